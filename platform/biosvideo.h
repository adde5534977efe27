// The BIOS video services that work on the cell array itself (write n cells
// from the cursor, scroll a rectangle), shared by both platforms so the
// terminal and the tests' memory screen behave alike.
#pragma once
#include <cstdint>

// 09h: n cells from (row, col) on, running on across the row's end into the
// next rows like the BIOS does; nothing past the screen's last cell.
void bios_write_cells(uint16_t* video, int row, int col, uint8_t ch, uint8_t attr, int n);
// 06h (up != 0) / 07h: scroll the rectangle by n lines, the opened lines
// blanks in attr; n = 0 (or n >= height) blanks the whole rectangle.
void bios_scroll(uint16_t* video, int top, int left, int bottom, int right, int n, int up, uint8_t attr);
