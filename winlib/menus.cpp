// Bar and pull-down menus: items are added one by one into the active
// window (each drawn at once), then run with a moving highlight until one is
// chosen; the run frees the items.  Also the two cell-level window writes the
// drawing needs.
#include <cstring>
#include <new>

#include "platform/ascii.h"
#include "winlib/step.h"
#include "winlib/winlib_private.h"

MenuRecord* menu_list = nullptr;
bool menu_help_enabled = false;
bool win_escape_enabled = true;

namespace {

int report(int code) {
  win_error = code;
  return code;
}

uint8_t upper(uint8_t c) { return static_cast<uint8_t>(ascii_upper(c)); }

// Every run that delivers a result ends here: the items are gone afterwards,
// what they drew stays on the screen.
int finish(int result) {
  menu_free();
  win_error = WERR_NONE;
  return result;
}

// The chosen item stays highlighted, so a bar shows which pull-down is open.
int choose(MenuRecord* item, int sel_attr) {
  menu_draw_item(item, sel_attr);
  return finish(item->hot);
}

// Leaving without a choice shows the item unhighlighted again.
int leave(MenuRecord* item, int result) {
  menu_draw_item(item, item->attr);
  return finish(result);
}

// Hot characters compare upper-cased; the newest item wins a shared one.
MenuRecord* hot_match(int key) {
  const uint8_t c = upper(static_cast<uint8_t>(key & 0xFF));
  for (MenuRecord* it = menu_list; it; it = it->older)
    if (upper(it->hot) == c) return it;
  return nullptr;
}

// The item whose drawn label holds the screen cell, or null.  Only what is
// shown counts: a label's characters past the window's inner edge are not.
// Where labels overlap, the newest item was drawn last and is the one seen.
MenuRecord* item_at(int row, int col) {
  const Window* w = win_list;
  const int r = row - (w->top + w->border);
  const int c = col - (w->left + w->border);
  if (r < 0 || c < 0 || row > w->bottom - w->border || col > w->right - w->border) return nullptr;
  for (MenuRecord* it = menu_list; it; it = it->older) {
    if (it->row != r || c < it->col || !it->text) continue;
    const size_t len = std::strlen(it->text);
    if (static_cast<size_t>(c - it->col) < len) return it;
  }
  return nullptr;
}

// True when the screen cell lies outside the active window, border included.
bool outside_window(int row, int col) {
  const Window* w = win_list;
  return row < w->top || row > w->bottom || col < w->left || col > w->right;
}

}  // namespace

// ================================================================ cell writes

int win_put_cell(int row, int col, int attr, int ch) {
  const Window* w = win_list;
  if (!w) return report(WERR_NO_WINDOW);
  // Negative positions are refused too: they would land outside the window
  // (or before the screen's first cell).
  const int r = w->top + w->border + row;
  const int c = w->left + w->border + col;
  if (row < 0 || col < 0 || r > w->bottom - w->border || c > w->right - w->border)
    return report(WERR_COORDS);
  // scr_put_cell puts the hardware cursor back itself on the BIOS path.
  scr_put_cell(r, c, attr, ch);
  return report(WERR_NONE);
}

int win_clear_eol() {
  const Window* w = win_list;
  if (!w) return report(WERR_NO_WINDOW);
  for (int c = w->cur_col; c <= w->right - w->border; ++c)
    scr_put_cell(w->cur_row, c, w->text_attr, ' ');
  return report(WERR_NONE);
}

// ================================================================ building

int menu_item(int row, int col, int attr, const char* text, int hot, int hot_attr, const char* help) {
  if (!win_list) return report(WERR_NO_WINDOW);
  auto* item = new (std::nothrow) MenuRecord{};
  if (!item) return report(WERR_MEMORY);
  item->older = menu_list;
  if (menu_list) menu_list->newer = item;
  menu_list = item;
  item->row = static_cast<uint8_t>(row);
  item->col = static_cast<uint8_t>(col);
  item->attr = static_cast<uint8_t>(attr);
  item->text = text;
  item->hot = upper(static_cast<uint8_t>(hot));
  item->hot_attr = static_cast<uint8_t>(hot_attr);
  item->help = help;
  menu_help_enabled = false;
  menu_draw_item(item, attr);
  return report(WERR_NONE);
}

void menu_free() {
  while (menu_list) {
    MenuRecord* older = menu_list->older;
    delete menu_list;
    menu_list = older;
  }
}

void menu_reset() {
  menu_free();
  menu_help_enabled = false;
  win_escape_enabled = true;
}

void menu_draw_item(MenuRecord* item, int attr) {
  if (!item) return;
  const bool plain = static_cast<uint8_t>(attr) == item->attr;
  bool hot_done = false;
  if (item->text) {
    for (int k = 0; item->text[k]; ++k) {
      const uint8_t ch = static_cast<uint8_t>(item->text[k]);
      int a = attr;
      if (plain && !hot_done && ch == item->hot) {
        a = item->hot_attr;
        hot_done = true;
      }
      // A label that runs past the window's inner edge is simply cut there.
      win_put_cell(item->row, item->col + k, a, ch);
    }
  }
  if (item->help && menu_help_enabled) {
    const int help_row = item->row + 1;
    // With no row below the item inside the window, the help has nowhere to go.
    if (win_goto(help_row, 0) != WERR_NONE) return;
    win_clear_eol();
    win_goto(help_row, 0);
    win_puts(item->help);
  }
}

MenuRecord* menu_step(MenuRecord* item, int direction) {
  if (!menu_list) return nullptr;
  if (!item) item = menu_list;
  // Positions count the window's outer cells, border included.
  int height = PLAT_ROWS, width = PLAT_COLS;  // without a window, the whole screen
  if (const Window* w = win_list) {
    height = w->bottom - w->top + 1;
    width = w->right - w->left + 1;
  }
  return step_find(menu_list, item, direction, height, width,
                   [](MenuRecord* it) { menu_draw_item(it, it->attr); });
}

// ================================================================ running

int menu_run(int sel_attr, int initial, int mode) {
  if (!win_list) {
    win_error = WERR_NO_WINDOW;
    return 0;
  }
  if (!menu_list) {
    win_error = WERR_NO_MENU;
    return 0;
  }
  MenuRecord* current = nullptr;
  for (MenuRecord* it = menu_list; it && !current; it = it->older)
    if (it->hot == initial) current = it;
  if (!current) current = menu_step(menu_list, STEP_FIRST);

  if (mode == MENU_STEP_PREV || mode == MENU_STEP_NEXT)
    return choose(menu_step(current, mode == MENU_STEP_PREV ? STEP_PREV : STEP_NEXT), sel_attr);

  const bool pulldown = mode == MENU_PULLDOWN;
  const bool bar = mode == MENU_BAR;
  menu_help_enabled = true;
  for (;;) {
    menu_draw_item(current, sel_attr);
    const int key = kbd_getkey();
    switch (key) {
      case KEY_ENTER: {
        // A terminal's pointer is absolute, so a click chooses the item it
        // is on, as that item's hot letter would; a click beside every item
        // chooses nothing, and one outside a pull-down's window closes it
        // as Esc would (the caller can ask kbd_click_cell where it went).
        // A click from a pointer that tells no cell is Enter on the
        // highlighted item.
        int row, col;
        if (!kbd_click_cell(&row, &col)) return choose(current, sel_attr);
        if (MenuRecord* hit = item_at(row, col)) {
          menu_draw_item(current, current->attr);
          return choose(hit, sel_attr);
        }
        if (pulldown && outside_window(row, col)) return leave(current, MENU_ESCAPED);
        break;
      }
      case KEY_ESC:
        if (pulldown) return leave(current, MENU_ESCAPED);
        if (win_escape_enabled) {
          leave(current, 0);
          win_error = WERR_ESCAPE;
          return 0;
        }
        break;
      case KEY_HOME:
        current = menu_step(current, STEP_FIRST);
        break;
      case KEY_END:
        current = menu_step(current, STEP_LAST);
        break;
      case KEY_UP:
        current = menu_step(current, STEP_UP);
        break;
      case KEY_DOWN:
        if (bar) return choose(current, sel_attr);
        current = menu_step(current, STEP_DOWN);
        break;
      case KEY_LEFT:
        if (pulldown) return leave(current, MENU_LEFT);
        current = menu_step(current, STEP_PREV);
        break;
      case KEY_RIGHT:
        if (pulldown) return leave(current, MENU_RIGHT);
        current = menu_step(current, STEP_NEXT);
        break;
      case KEY_SHIFT_TAB:
        current = menu_step(current, STEP_PREV);
        break;
      case KEY_TAB:
        current = menu_step(current, STEP_NEXT);
        break;
      default:
        if (MenuRecord* match = hot_match(key)) {
          menu_draw_item(current, current->attr);
          return choose(match, sel_attr);
        }
        break;  // no item has it: the menu waits on
    }
  }
}
