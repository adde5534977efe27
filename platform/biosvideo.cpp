// BIOS video services over the 80x25 cell array.
#include "platform/biosvideo.h"

// Row by row, attribute in the high byte and character in the low: 'A' in 1Fh is 0x1F41.
uint16_t bios_screen[PLAT_ROWS * PLAT_COLS];

namespace {

uint16_t* const cells = bios_screen;
int cur_row, cur_col, shape_start = 6, shape_end = 7;

bool cursor_on_screen() { return cur_row >= 0 && cur_row < PLAT_ROWS && cur_col >= 0 && cur_col < PLAT_COLS; }

}  // namespace

// Kept unchecked, even off the screen; the cell services test the position when they use it.
void plat_bios_set_cursor(int row, int col) {
  cur_row = row;
  cur_col = col;
}
void plat_bios_read_cursor(int* row, int* col) {
  *row = cur_row;
  *col = cur_col;
}
void plat_bios_set_cursor_type(int start, int end) {
  shape_start = start;
  shape_end = end;
}
void plat_bios_read_cursor_type(int* start, int* end) {
  *start = shape_start;
  *end = shape_end;
}

uint16_t plat_bios_read_cell() { return cursor_on_screen() ? cells[cur_row * PLAT_COLS + cur_col] : 0; }

// The cursor stays put. Five cells from row 3, column 78 fill indexes 318 to 322, the last three
// in row 4.
void plat_bios_write_cell(uint8_t ch, uint8_t attr, int n) {
  if (cur_row < 0 || cur_row >= PLAT_ROWS || cur_col < 0) return;
  // Like the BIOS, a count runs on across the row's end into the next rows.
  const int at = cur_row * PLAT_COLS + cur_col;
  for (int i = 0; i < n && at + i < PLAT_ROWS * PLAT_COLS; ++i)
    cells[at + i] = static_cast<uint16_t>(attr << 8 | ch);
}

void plat_bios_scroll(int top, int left, int bottom, int right, int n, int up, uint8_t attr) {
  if (top < 0) top = 0;
  if (left < 0) left = 0;
  if (bottom >= PLAT_ROWS) bottom = PLAT_ROWS - 1;
  if (right >= PLAT_COLS) right = PLAT_COLS - 1;
  if (top > bottom || left > right) return;
  const int h = bottom - top + 1;
  // Zero, a negative count or the full height blanks the whole rectangle.
  if (n <= 0 || n >= h) n = h;
  const uint16_t blank = static_cast<uint16_t>(attr << 8 | ' ');
  // Filling starts at the edge the text moves towards, so each source row is read before it is
  // overwritten: up 1 over rows 2 to 5, row 2 takes row 3 and row 5 goes blank.
  for (int i = 0; i < h; ++i) {
    const int r = up ? top + i : bottom - i;  // row being filled
    const int src = up ? r + n : r - n;       // row it takes its cells from
    for (int c = left; c <= right; ++c)
      cells[r * PLAT_COLS + c] = (src >= top && src <= bottom) ? cells[src * PLAT_COLS + c] : blank;
  }
}
