// Cell access shared by the library's window units.  They reach the screen
// only through these and the scr_ operations, so the choice between video
// memory and the BIOS services stays in the screen unit.
#pragma once
#include "winlib/winlib_private.h"

// Direct path: the cell in video memory.  Service path: the cursor is set to
// (row, col) and the cell read or written there, and the cursor stays there.
ScreenCell scr_read_cell(int16_t row, int16_t col);
void scr_write_cell(int16_t row, int16_t col, ScreenCell cell);
// Always the BIOS scroll services: n lines up (up != 0) or down, the opened
// lines blank in attr; n = 0 blanks the whole rectangle.
void scr_scroll(int16_t top, int16_t left, int16_t bottom, int16_t right, int16_t n, int16_t up,
                int16_t attr);
