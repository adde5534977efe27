// Terminal mouse reports as a text-mode mouse driver's pointer and buttons.
#include "platform/mousetrack.h"

namespace {

constexpr int MAX_X = 639, MAX_Y = 199, CELL_UNITS = 8;

int clamp(int v, int hi) { return v < 0 ? 0 : v > hi ? hi : v; }

// Report button number (0 left, 1 middle, 2 right) to driver order.
constexpr int DRIVER_BUTTON[3] = {0, 2, 1};

}  // namespace

void mouse_track_reset(MouseTrack* m) {
  bool anchored = m->anchored;
  const int col = m->col, row = m->row;
  *m = MouseTrack{};
  m->x = 320;
  m->y = 96;
  // Where the terminal's pointer is stays known: it has not moved.
  m->anchored = anchored;
  m->col = col;
  m->row = row;
}

void mouse_track_move(MouseTrack* m, int x, int y) {
  m->x = clamp(x, MAX_X);
  m->y = clamp(y, MAX_Y);
}

void mouse_track_report(MouseTrack* m, const MouseReport& r) {
  if (m->anchored) {
    m->x = clamp(m->x + (r.col - m->col) * CELL_UNITS, MAX_X);
    m->y = clamp(m->y + (r.row - m->row) * CELL_UNITS, MAX_Y);
  }
  // The first report only tells where the terminal's pointer is.
  m->anchored = true;
  m->col = r.col;
  m->row = r.row;

  if (r.button & 64) return;  // wheel: no button of the driver
  if (r.button & 32 && !r.release) return;  // motion (drag or plain)
  int b = r.button & 3;
  if (r.release) {
    if (b == 3) b = m->last_pressed;  // old form: the button last pressed
    if (b < 0 || b > 2) return;
    int d = DRIVER_BUTTON[b];
    m->buttons &= ~(1 << d);
    if (m->releases[d] < 32767) ++m->releases[d];
    m->release_x[d] = m->x;
    m->release_y[d] = m->y;
    // The terminal's cells are the screen's, top-left anchored.
    m->release_cell[d] = r.col >= 1 && r.row >= 1;
    m->release_row[d] = r.row - 1;
    m->release_col[d] = r.col - 1;
    return;
  }
  if (b == 3) return;
  m->last_pressed = b;
  m->buttons |= 1 << DRIVER_BUTTON[b];
}

void mouse_track_releases(MouseTrack* m, int button, int* status, int* count, int* x, int* y) {
  *status = m->buttons;
  if (button < 0 || button >= MOUSE_BUTTONS) {
    *count = *x = *y = 0;
    return;
  }
  *count = m->releases[button];
  *x = m->release_x[button];
  *y = m->release_y[button];
  m->releases[button] = 0;
}

int mouse_track_release_cell(const MouseTrack* m, int button, int* row, int* col) {
  if (button < 0 || button >= MOUSE_BUTTONS || !m->release_cell[button]) return 0;
  *row = m->release_row[button];
  *col = m->release_col[button];
  return 1;
}
