// The mouse driver the program expects, made from the terminal's mouse
// reports: a pointer in the driver's 640x200 virtual coordinates (8 units a
// cell), button states, and per-button release counts kept until the next
// release query.  The pointer can be put anywhere by the program; later
// reports move it by the distance the terminal's pointer moved, in cells.
#pragma once
#include <cstdint>

#include "platform/keydecode.h"

constexpr int MOUSE_BUTTONS = 3;  // driver order: 0 left, 1 right, 2 middle

struct MouseTrack {
  int x, y;         // virtual pointer
  int buttons;      // bit 0 left, bit 1 right, bit 2 middle
  bool anchored;    // col/row hold the terminal pointer's last cell
  int col, row;
  int releases[MOUSE_BUTTONS];  // at most 32767, as the driver's word counts
  int release_x[MOUSE_BUTTONS], release_y[MOUSE_BUTTONS];
  int last_pressed;  // the old report form names no button on release
  // The terminal cell (0-based) of each button's last release, once known.
  bool release_cell[MOUSE_BUTTONS];
  int release_row[MOUSE_BUTTONS], release_col[MOUSE_BUTTONS];
};

// Driver reset: pointer at the centre (320, 96), no buttons, counts cleared.
void mouse_track_reset(MouseTrack* m);
void mouse_track_report(MouseTrack* m, const MouseReport& r);
void mouse_track_move(MouseTrack* m, int x, int y);
// Release data of one button (0 left, 1 right, 2 middle); the count starts
// again from 0.
void mouse_track_releases(MouseTrack* m, int button, int* status, int* count, int* x, int* y);
// The cell of the button's last release: 1 and the cell, or 0 when none is known.
int mouse_track_release_cell(const MouseTrack* m, int button, int* row, int* col);
