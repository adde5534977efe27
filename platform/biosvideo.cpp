// BIOS video services over the 80x25 cell array.
#include "platform/biosvideo.h"

#include "platform/platform.h"

void bios_write_cells(uint16_t* video, int row, int col, uint8_t ch, uint8_t attr, int n) {
  if (row < 0 || row >= PLAT_ROWS || col < 0) return;
  const int at = row * PLAT_COLS + col;
  for (int i = 0; i < n && at + i < PLAT_ROWS * PLAT_COLS; ++i)
    video[at + i] = static_cast<uint16_t>(attr << 8 | ch);
}

void bios_scroll(uint16_t* video, int top, int left, int bottom, int right, int n, int up, uint8_t attr) {
  if (top < 0) top = 0;
  if (left < 0) left = 0;
  if (bottom >= PLAT_ROWS) bottom = PLAT_ROWS - 1;
  if (right >= PLAT_COLS) right = PLAT_COLS - 1;
  if (top > bottom || left > right) return;
  const int h = bottom - top + 1;
  if (n <= 0 || n >= h) n = h;
  const uint16_t blank = static_cast<uint16_t>(attr << 8 | ' ');
  for (int i = 0; i < h; ++i) {
    const int r = up ? top + i : bottom - i;  // row being filled
    const int src = up ? r + n : r - n;       // row it takes its cells from
    for (int c = left; c <= right; ++c)
      video[r * PLAT_COLS + c] = (src >= top && src <= bottom) ? video[src * PLAT_COLS + c] : blank;
  }
}
