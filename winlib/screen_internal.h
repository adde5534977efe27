// Cell access shared by the library's window units.  They reach the screen
// only through these and the scr_ operations, so the choice between video
// memory and the BIOS services stays in the screen unit.
#pragma once
#include "winlib/winlib_private.h"

// Direct path: the cell in video memory.  Service path: the cursor is set to
// (row, col) and the cell read or written there, and the cursor stays there.
ScreenCell scr_read_cell(int row, int col);
void scr_write_cell(int row, int col, ScreenCell cell);
// A rectangle's cells row by row, copied out of the screen or back onto it
// by the same paths; a cell off the screen reads as 0 and is not written.
void scr_read_rect(int top, int left, int bottom, int right, ScreenCell* out);
void scr_write_rect(int top, int left, int bottom, int right, const ScreenCell* in);
// Always the BIOS scroll services: n lines up (up) or down, the opened
// lines blank in attr; n = 0 blanks the whole rectangle.
void scr_scroll(int top, int left, int bottom, int right, int n, bool up, int attr);
