// Text in the active window: teletype output at the window cursor (wrapping,
// scrolling, control characters) and placed output that leaves the cursor
// alone.
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "winlib/screen_internal.h"
#include "winlib/winlib_private.h"

namespace {

// Writes text into the window at the head of win_list, whose cursor is kept in absolute screen
// coordinates. Teletype output passes through put_one, which moves only the stored cursor; its
// callers then bring the hardware cursor to it. Placed output computes its own position and leaves
// the stored cursor unchanged. Status codes go through this function, success included, so a
// completed call clears an earlier error.
int fail(int code) {
  win_error = code;
  return code;
}

struct Inside {
  int first_row, last_row, first_col, last_col;
};

// Bounds are inclusive: top 5, bottom 10 and border 1 give rows 6 to 9.
Inside inside_of(const Window* w) {
  return {w->top + w->border, w->bottom - w->border, w->left + w->border, w->right - w->border};
}

ScreenCell cell_of(uint8_t ch, int attr) { return static_cast<ScreenCell>((attr & 0xFF) << 8 | ch); }

}  // namespace

int txt_next_multiple(int value, int step) {
  if (step == 0) return value;  // no multiple to find; callers pass 8
  const int sum = value + step;
  // The result lies beyond value even when value is already a multiple: with step 8, 10 gives 18 -
  // 2 = 16, and 8 gives 16.
  return sum - sum % step;
}

int win_scroll(int n, bool up) {
  if (win_count == 0) return fail(WERR_NO_WINDOW);
  const Window* w = win_list;
  const int h = w->scroll_bottom - w->scroll_top + 1;
  // Scrolling by the full height already empties the region, so a larger n adds nothing.
  if (n > h) n = h;
  scr_scroll(w->scroll_top, w->scroll_left, w->scroll_bottom, w->scroll_right, n, up, w->window_attr);
  return fail(WERR_NONE);
}

namespace {

// One character at the window cursor, the cursor moved on in the window;
// the hardware cursor is left for the caller to place.
void put_one(int ch) {
  // Callers check win_count first; there is no null test here.
  Window* w = win_list;
  const Inside in = inside_of(w);
  int r = w->cur_row, c = w->cur_col;
  switch (ch) {
    case 7:
      scr_stdout_putc(7);
      break;
    case 8:
      // Backspace erases nothing. At the first column it goes to the last column of the row above,
      // or of the same row when already at the top.
      if (c == in.first_col) {
        c = in.last_col;
        if (r - 1 >= in.first_row) --r;
      } else {
        --c;
      }
      break;
    case 9:
      // Tab stops count from the screen's column 0, not from the window's edge.
      c = txt_next_multiple(c, 8);
      break;
    case 10:
      ++r;
      // A line feed also returns to the first column, so a preceding carriage return makes no
      // difference.
      c = in.first_col;
      break;
    case 13:
      c = in.first_col;
      break;
    default:
      scr_write_cell(r, c, cell_of(static_cast<uint8_t>(ch & 0xFF), w->text_attr));
      ++c;
      break;
  }
  // The column is settled before the row because wrapping can itself pass the last row: a
  // character in the bottom right cell scrolls the window at once.
  if (c > in.last_col) {
    c = in.first_col;
    ++r;
  }
  if (r > in.last_row) {
    win_scroll(1, true);
    r = in.last_row;
  }
  w->cur_row = static_cast<uint8_t>(r);
  w->cur_col = static_cast<uint8_t>(c);
}

void place_hardware_cursor() { scr_goto(win_list->cur_row, win_list->cur_col); }

}  // namespace

int win_putc(int ch) {
  if (win_count == 0) return fail(WERR_NO_WINDOW);
  put_one(ch);
  place_hardware_cursor();
  return fail(WERR_NONE);
}

// The hardware cursor goes to where the text ended, once.
int win_puts(const char* s) {
  if (win_count == 0) return fail(WERR_NO_WINDOW);
  if (!s || !*s) return fail(WERR_NONE);
  for (; *s; ++s) put_one(static_cast<uint8_t>(*s));
  place_hardware_cursor();
  return fail(WERR_NONE);
}

int win_printf(const char* fmt, ...) {
  if (win_count == 0) return fail(WERR_NO_WINDOW);
  char buffer[256];  // at most 255 characters; longer output is cut
  va_list args;
  va_start(args, fmt);
  const int n = std::vsnprintf(buffer, sizeof buffer, fmt, args);
  va_end(args);
  // After a formatting failure the buffer's contents cannot be relied on, so it is made an empty
  // string.
  if (n < 0) buffer[0] = '\0';
  win_puts(buffer);
  return win_error;
}

int win_put_padded(const char* s, int n) {
  if (win_count == 0) return fail(WERR_NO_WINDOW);
  for (int i = 0; i < n; ++i) {
    // Exactly n characters go out: "ab" with n = 5 gets three blanks, and a longer string is cut.
    // The test also stops s from moving past its terminator.
    const bool have = s && *s;
    win_putc(have ? static_cast<uint8_t>(*s) : ' ');
    if (have) ++s;
  }
  return fail(WERR_NONE);
}

int win_print_at(int row, int col, int attr, const char* s) {
  if (win_count == 0) return fail(WERR_NO_WINDOW);
  const Window* w = win_list;
  const Inside in = inside_of(w);
  int r = w->top + row + w->border;
  int c = w->left + col + w->border;
  if (r > in.last_row || c > in.last_col) return fail(WERR_COORDS);
  int keep_row = 0, keep_col = 0;
  // On the service path each cell write moves the hardware cursor; the direct path has nothing to
  // put back.
  if (scr_use_bios) scr_read_cursor(&keep_row, &keep_col);
  int status = WERR_NONE;
  for (; s && *s; ++s) {
    // Control characters are stored as cells here, not acted on.
    scr_write_cell(r, c, cell_of(static_cast<uint8_t>(*s), attr));
    if (++c > in.last_col) {
      c = in.first_col;
      // Looking at the next character lets text that ends exactly in the last cell succeed.
      // Otherwise what fitted stays on the screen and WERR_TOO_LONG is returned.
      if (++r > in.last_row && s[1]) {
        status = WERR_TOO_LONG;
        break;
      }
    }
  }
  if (scr_use_bios) scr_goto(keep_row, keep_col);
  return fail(status);
}

int win_center(int row, int attr, const char* s) {
  if (win_count == 0) return fail(WERR_NO_WINDOW);
  const Window* w = win_list;
  const Inside in = inside_of(w);
  const int r = w->top + row + w->border;
  if (static_cast<unsigned>(r) > static_cast<unsigned>(in.last_row)) return fail(WERR_COORDS);
  const int first = in.first_col;
  const int width = w->right - first;
  const int n = s ? static_cast<int>(std::strlen(s)) : 0;
  if (n > width) return fail(WERR_TOO_LONG);
  // With a border, left 10 and right 20, first is 11 and width 9, so four characters start at 11 +
  // 4 - 2 = 13.
  scr_put_string(r, first + width / 2 - n / 2, attr, s);
  return fail(WERR_NONE);
}
