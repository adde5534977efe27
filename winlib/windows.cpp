// The window stack: bordered, titled windows over the screen, each keeping a
// copy of what lies beneath it so that windows can be raised and closed in
// any order and the screen still comes back exactly.
#include <cstdlib>
#include <cstring>

#include "winlib/screen_internal.h"
#include "winlib/winlib_private.h"

Window* win_list = nullptr;
int win_count = 0;
WindowHandle win_last_handle = 0;
int win_error = 0;

namespace {

// The border characters, one column per BoxType: top-left, top, top-right,
// bottom-left, bottom, bottom-right, left side, right side.
enum BorderPart { TL, TOP, TR, BL, BOTTOM, BR, LEFT, RIGHT, BORDER_PARTS };
constexpr uint8_t BOX_CHARS[BORDER_PARTS][6] = {
    {0xDA, 0xC9, 0xD6, 0xD5, 0xDC, 0x20},  // top-left corner
    {0xC4, 0xCD, 0xC4, 0xCD, 0xDC, 0x20},  // top line
    {0xBF, 0xBB, 0xB7, 0xB8, 0xDC, 0x20},  // top-right corner
    {0xC0, 0xC8, 0xD3, 0xD4, 0xDF, 0x20},  // bottom-left corner
    {0xC4, 0xCD, 0xC4, 0xCD, 0xDF, 0x20},  // bottom line
    {0xD9, 0xBC, 0xBD, 0xBE, 0xDF, 0x20},  // bottom-right corner
    {0xB3, 0xBA, 0xBA, 0xB3, 0xDD, 0x20},  // left side
    {0xB3, 0xBA, 0xBA, 0xB3, 0xDE, 0x20},  // right side
};

constexpr const char* ERROR_MESSAGES[] = {
    "No error",
    "Memory allocation error",
    "Window handle not found",
    "No active window",
    "Invalid coordinates",
    "Escape key was pressed",
    "Invalid format string",
    "No input records defined",
    "String is too long",
    "No menu records defined",
    "Invalid box type",
    "Invalid title position",
    "Window has no border",
    "No selection records defined",
    "Length of format string invalid",
    "No hidden windows",
    "Window is not hidden",
};
constexpr int MESSAGE_COUNT = sizeof ERROR_MESSAGES / sizeof ERROR_MESSAGES[0];

int fail(int code) {
  win_error = code;
  return code;
}

bool contains(const Window* w, int row, int col) {
  return row >= w->top && row <= w->bottom && col >= w->left && col <= w->right;
}

ScreenCell& saved_cell(Window* w, int row, int col) {
  SavedRegion* s = w->saved;
  return win_region_cells(s)[(row - s->top) * (s->right - s->left + 1) + (col - s->left)];
}

void push_on_top(Window* w) {
  w->next = win_list;
  w->prev = nullptr;
  if (win_list) win_list->prev = w;
  win_list = w;
}

void unlink(Window* w) {
  if (w->prev) w->prev->next = w->next;
  else win_list = w->next;
  if (w->next) w->next->prev = w->prev;
  w->next = w->prev = nullptr;
}

}  // namespace

// The windows are freed without touching the screen: the caller gives the
// screen a fresh start of its own.
void win_reset() {
  while (Window* w = win_list) {
    win_list = w->next;
    std::free(w->saved);
    std::free(w);
  }
  win_count = 0;
  win_last_handle = 0;
  win_error = 0;
}

// ================================================================ regions

ScreenCell* win_region_cells(SavedRegion* region) { return reinterpret_cast<ScreenCell*>(region + 1); }

SavedRegion* win_save_region(int top, int left, int bottom, int right) {
  const long cells = long(bottom - top + 1) * (right - left + 1);
  if (cells <= 0) return nullptr;
  auto* region = static_cast<SavedRegion*>(std::malloc(sizeof(SavedRegion) + cells * sizeof(ScreenCell)));
  if (!region) return nullptr;
  *region = {top, left, bottom, right};
  scr_read_rect(top, left, bottom, right, win_region_cells(region));
  return region;
}

void win_restore_region(SavedRegion* region) {
  if (!region) return;
  scr_write_rect(region->top, region->left, region->bottom, region->right, win_region_cells(region));
  std::free(region);
}

// ================================================================ borders

void win_draw_border(int top, int left, int bottom, int right, int box, int attr) {
  if (box < 0 || box > 5) return;
  auto part = [box](BorderPart p) { return BOX_CHARS[p][box]; };
  scr_put_cell(top, left, attr, part(TL));
  for (int c = left + 1; c <= right - 1; ++c) scr_put_cell(top, c, attr, part(TOP));
  scr_put_cell(top, right, attr, part(TR));
  for (int r = top + 1; r <= bottom - 1; ++r) {
    scr_put_cell(r, left, attr, part(LEFT));
    scr_put_cell(r, right, attr, part(RIGHT));
  }
  scr_put_cell(bottom, left, attr, part(BL));
  for (int c = left + 1; c <= right - 1; ++c) scr_put_cell(bottom, c, attr, part(BOTTOM));
  scr_put_cell(bottom, right, attr, part(BR));
}

// ================================================================ open and close

WindowHandle win_open(int top, int left, int bottom, int right, int box, int border_attr,
                      int window_attr) {
  if (box < 0 || box > 5) {
    fail(WERR_BOX_TYPE);
    return 0;
  }
  const int b = box != BOX_NONE ? 1 : 0;
  if (bottom - b < top || right - b < left) {
    fail(WERR_COORDS);
    return 0;
  }
  auto* w = static_cast<Window*>(std::calloc(1, sizeof(Window)));
  if (!w) {
    fail(WERR_MEMORY);
    return 0;
  }
  w->saved = win_save_region(top, left, bottom, right);
  if (!w->saved) {
    std::free(w);
    fail(WERR_MEMORY);
    return 0;
  }
  push_on_top(w);
  if (b) win_draw_border(top, left, bottom, right, box, border_attr);
  scr_fill(top + b, left + b, bottom - b, right - b, ' ', window_attr);
  // Handles keep rising; once the counter wraps (round through the negative
  // ones), 0 (no window) and handles still open are passed over, so a long
  // session never gets a handle that reads as a failure or names two windows.
  do {
    win_last_handle = static_cast<int>(static_cast<unsigned>(win_last_handle) + 1u);
  } while (win_last_handle == 0 || win_find(win_last_handle));
  w->handle = win_last_handle;
  w->top = static_cast<uint8_t>(top);
  w->left = static_cast<uint8_t>(left);
  w->bottom = static_cast<uint8_t>(bottom);
  w->right = static_cast<uint8_t>(right);
  w->box_type = static_cast<uint8_t>(box);
  w->window_attr = static_cast<uint8_t>(window_attr);
  w->border_attr = static_cast<uint8_t>(border_attr);
  w->border = static_cast<uint8_t>(b);
  w->text_attr = static_cast<uint8_t>(window_attr);
  w->title = nullptr;
  w->title_pos = 0;
  w->scroll_top = static_cast<uint8_t>(top + b);
  w->scroll_left = static_cast<uint8_t>(left + b);
  w->scroll_bottom = static_cast<uint8_t>(bottom - b);
  w->scroll_right = static_cast<uint8_t>(right - b);
  w->cur_row = static_cast<uint8_t>(top + b);
  w->cur_col = static_cast<uint8_t>(left + b);
  ++win_count;
  win_goto(0, 0);  // a bordered window with an empty inside has no cell to go to
  win_error = 0;
  return w->handle;
}

int win_close() {
  if (win_count == 0) return fail(WERR_NO_WINDOW);
  Window* w = win_list;
  win_restore_region(w->saved);
  --win_count;
  win_list = w->next;
  if (win_list) win_list->prev = nullptr;
  std::free(w);
  return fail(WERR_NONE);
}

Window* win_find(WindowHandle handle) {
  for (Window* w = win_list; w; w = w->next)
    if (w->handle == handle) return w;
  return nullptr;
}

// Raising a window exchanges, cell by cell, the screen and the saved copies
// of the lowest window above it that covers the cell, so every copy still
// holds what would show if its window went.
int win_activate(WindowHandle handle) {
  if (win_count == 0) return fail(WERR_NO_WINDOW);
  if (win_list->handle == handle) return fail(WERR_NONE);
  Window* w = win_find(handle);
  if (!w) return fail(WERR_HANDLE);
  for (int r = w->top; r <= w->bottom; ++r) {
    for (int c = w->left; c <= w->right; ++c) {
      Window* u = w->prev;
      while (u && !contains(u, r, c)) u = u->prev;
      if (!u) continue;
      const ScreenCell shown = scr_read_cell(r, c);
      scr_write_cell(r, c, saved_cell(u, r, c));
      saved_cell(u, r, c) = saved_cell(w, r, c);
      saved_cell(w, r, c) = shown;
    }
  }
  unlink(w);
  push_on_top(w);
  scr_goto(w->cur_row, w->cur_col);
  return fail(WERR_NONE);
}

// ================================================================ title, clear, cursor

int win_title(const char* title, int position, int attr) {
  if (win_count == 0) return fail(WERR_NO_WINDOW);
  if (position < 0 || position > 3) return fail(WERR_TITLE_POS);
  Window* w = win_list;
  if ((!title || w->title) && w->border)
    win_draw_border(w->top, w->left, w->bottom, w->right, w->box_type, w->border_attr);
  if (title) {
    const int width = w->right - w->left + 1;
    const int n = static_cast<int>(std::strlen(title));
    if (n > width - 2) return fail(WERR_TOO_LONG);
    if (w->border) {
      int col;
      if (position == TITLE_LEFT) col = w->left + 2;
      else if (position == TITLE_CENTRE) col = w->left + width / 2 - n / 2;
      else col = w->right - n - 1;
      scr_put_string(w->top, col, attr, title);
    }
  }
  w->title = title;
  w->title_pos = static_cast<uint8_t>(position);
  w->title_attr = static_cast<uint8_t>(attr);
  return fail(WERR_NONE);
}

int win_clear(int attr) {
  if (win_count == 0) return fail(WERR_NO_WINDOW);
  const Window* w = win_list;
  scr_fill(w->top + w->border, w->left + w->border, w->bottom - w->border, w->right - w->border, ' ', attr);
  win_goto(0, 0);
  return fail(WERR_NONE);
}

int win_goto(int row, int col) {
  if (win_count == 0) return fail(WERR_NO_WINDOW);
  Window* w = win_list;
  const int r = w->top + row + w->border;
  const int c = w->left + col + w->border;
  // Unsigned, so a position left of or above the inside counts as beyond it.
  if (static_cast<unsigned>(r) > static_cast<unsigned>(w->bottom - w->border) ||
      static_cast<unsigned>(c) > static_cast<unsigned>(w->right - w->border))
    return fail(WERR_COORDS);
  w->cur_row = static_cast<uint8_t>(r);
  w->cur_col = static_cast<uint8_t>(c);
  scr_goto(r, c);
  return fail(WERR_NONE);
}

int win_goto_wrap(int row, int col) {
  if (win_count == 0) return fail(WERR_NO_WINDOW);
  const Window* w = win_list;
  const int step = w->right - w->left - 1;
  int r = row, c = col;
  // Each failed try moves one row down, so the loop ends past the last row.
  while (w->top + r + w->border <= w->bottom - w->border) {
    if (win_goto(r, c) == 0) return 0;
    c -= step;
    ++r;
  }
  return fail(WERR_COORDS);
}

int win_where(int* row, int* col) {
  if (win_count == 0) return fail(WERR_NO_WINDOW);
  const Window* w = win_list;
  int r, c;
  scr_read_cursor(&r, &c);
  *row = r - w->top - w->border;
  *col = c - w->left - w->border;
  return fail(WERR_NONE);
}

int win_text_attr(int attr) {
  if (win_count == 0) return fail(WERR_NO_WINDOW);
  win_list->text_attr = static_cast<uint8_t>(attr);
  return fail(WERR_NONE);
}

WindowHandle win_active_handle() {
  if (win_count == 0) {
    fail(WERR_NO_WINDOW);
    return 0;
  }
  win_error = 0;
  return win_list->handle;
}

const char* win_error_text() {
  if (win_error < 0 || win_error >= MESSAGE_COUNT) return "Unknown error";
  return ERROR_MESSAGES[win_error];
}
