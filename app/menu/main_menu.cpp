// The main screen (menu bar, record panel, clock on the bottom border) and
// the command loop: bar, pull-down, command, bar.
#include <cstddef>
#include <cstring>

#include "app/menu/main_menu.h"

WindowHandle app_bar_window = 0;


namespace {

// ================================================================ the bar

struct BarItem {
  int col;
  const char* label;
  char hot;
  const char* help;
};

constexpr BarItem BAR_ITEMS[] = {
    {2, " File ", 'F', "   File Routines: Open/Create/Purge"},
    {15, " Sort ", 'S', "   Sort data by Name/Company"},
    {31, " Record ", 'R', "   Search/Add/Delete/Edit/Next/Prev/First/Last"},
    {47, " Print ", 'P', "   Print Labels/Lists"},
    {59, " Help ", 'H', "   Help on program/commands"},
    {71, " Quit ", 'Q', "   Exit program"},
};
constexpr size_t BAR_COUNT = sizeof BAR_ITEMS / sizeof BAR_ITEMS[0];

// The bar window's screen cells: its labels stand on the first row inside
// its border.
constexpr int BAR_TOP = 0, BAR_LEFT = 0, BAR_BOTTOM = 3, BAR_RIGHT = 79;
constexpr int BAR_LABEL_ROW = BAR_TOP + 1;

// The bar item whose label holds the screen cell, or null.
const BarItem* bar_item_at(int row, int col) {
  if (row != BAR_LABEL_ROW) return nullptr;
  for (const BarItem& item : BAR_ITEMS) {
    const int first = BAR_LEFT + 1 + item.col;
    if (col >= first && col < first + static_cast<int>(std::strlen(item.label))) return &item;
  }
  return nullptr;
}

// A pull-down (or the Quit question) closed by a click outside it: when the
// click was on another title of the bar, the bar is to choose that title at
// once, as LeftArrow and RightArrow choose a neighbour: highlight becomes
// the title before it and the bar's mode MENU_STEP_NEXT.  True when so.
bool follow_click_to_bar(int* highlight, int* mode) {
  int row, col;
  if (*mode != MENU_ESCAPED || !kbd_click_cell(&row, &col)) return false;
  const BarItem* hit = bar_item_at(row, col);
  if (!hit || hit->hot == *highlight) return false;
  const BarItem* before = hit == BAR_ITEMS ? &BAR_ITEMS[BAR_COUNT - 1] : hit - 1;
  *highlight = before->hot;
  *mode = MENU_STEP_NEXT;
  return true;
}

// ================================================================ pull-downs

// Commands that take more than the book or do more than one thing, in the
// form the pull-down table holds.
void cmd_create(Book& book) {
  file_create(book);
  rec_show(book, book.current_pos);
}
void cmd_sort_by_name(Book& book) { show_sorted(book, SORT_BY_NAME); }
void cmd_sort_by_company(Book& book) { show_sorted(book, SORT_BY_COMPANY); }
void cmd_edit(Book& book) { rec_edit(book, book.current_pos); }
void cmd_toggle_active(Book& book) { rec_toggle_active(book, book.current_pos); }
void cmd_print_current(Book& book) {
  if (app_printer_ready()) label_print_current(book);
}

struct PullDownItem {
  const char* label;
  char hot;
  void (*command)(Book& book);
};

struct Rect {
  int top, left, bottom, right;
};

// Each menu window has its shadow one row lower and two columns to the left,
// as every dialog has.
struct PullDown {
  char bar_hot;
  Rect menu;
  const PullDownItem* items;
  size_t count;
  // Record's commands open windows of their own (the form, the search), so
  // its pull-down goes first; the others' commands run under the pull-down.
  bool close_before_command;
};

constexpr PullDownItem FILE_ITEMS[] = {
    {" Open       ", 'O', file_choose_and_open},
    {" Create     ", 'C', cmd_create},
    {" Purge      ", 'P', file_purge},
};
constexpr PullDownItem SORT_ITEMS[] = {
    {" Sort by Name    ", 'N', cmd_sort_by_name},
    {" Sort by Company ", 'C', cmd_sort_by_company},
};
constexpr PullDownItem RECORD_ITEMS[] = {
    {" Search       ", 'S', rec_search},       {" Edit         ", 'E', cmd_edit},
    {" Add          ", 'A', rec_add},          {" Delete       ", 'D', cmd_toggle_active},
    {" Next (Pg Dn) ", 'N', rec_next},         {" Prev (Pg Up)  ", 'P', rec_prev},
    {" First (Home)  ", 'F', rec_first},       {" Last (End)    ", 'L', rec_last},
};
constexpr PullDownItem PRINT_ITEMS[] = {
    {" Current record   ", 'C', cmd_print_current},
    {" All records      ", 'A', label_print_all},
    {" Phone list       ", 'P', report_phone_list},
    {" Report           ", 'R', report_summary},
};

template <size_t N>
constexpr PullDown pull_down(char bar_hot, Rect menu, const PullDownItem (&items)[N], bool close_before) {
  return {bar_hot, menu, items, N, close_before};
}

// The first item of each is the one highlighted when it opens.
constexpr PullDown PULL_DOWNS[] = {
    pull_down('F', {3, 3, 7, 16}, FILE_ITEMS, false),
    pull_down('S', {3, 10, 6, 27}, SORT_ITEMS, false),
    pull_down('R', {3, 28, 12, 43}, RECORD_ITEMS, true),
    pull_down('P', {3, 40, 8, 59}, PRINT_ITEMS, false),
};

constexpr Rect QUIT_MENU = {3, 69, 9, 78};

// A missing shadow only spoils the look; a missing menu window is fatal.
AppDialog open_menu_windows(const Rect& menu) {
  return app_open_dialog(menu.top, menu.left, menu.bottom, menu.right, SHADOW_OPTIONAL);
}

// Runs one pull-down and the command chosen in it; the result is the
// pull-down's menu result, which becomes the bar's next mode.
int run_pull_down(Book& book, const PullDown& p) {
  const AppDialog windows = open_menu_windows(p.menu);
  int status = 0;
  for (size_t i = 0; i < p.count; ++i)
    status = menu_item(i, 0, PROMPT, p.items[i].label, p.items[i].hot,
                       app_hot_attr, nullptr);
  if (status) app_fatal();
  const int result = menu_run(app_select_attr, p.items[0].hot, MENU_PULLDOWN);
  void (*command)(Book&) = nullptr;
  for (size_t i = 0; i < p.count; ++i)
    if (result == p.items[i].hot) command = p.items[i].command;
  if (p.close_before_command) {
    app_close_dialog(windows);
    if (command) command(book);
  } else {
    if (command) command(book);
    app_close_dialog(windows);
  }
  return result;
}

// The Quit confirmation: true when the user said Yes; *mode gets the bar's
// next mode.
bool confirm_quit(int* mode) {
  const AppDialog windows = open_menu_windows(QUIT_MENU);
  win_clear(SURE_INSIDE);
  win_print_at(0, 1, DIALOG_INSIDE, " Sure? ");
  menu_item(2, 0, PROMPT, "  No   ", 'N', app_hot_attr, nullptr);
  if (menu_item(3, 0, PROMPT, "  Yes  ", 'Y', app_hot_attr, nullptr)) app_fatal();
  const int result = menu_run(app_select_attr, 'N', MENU_PULLDOWN);
  const bool yes = result == 'Y';
  // Esc, LeftArrow and RightArrow hand their codes on as the pull-downs do.
  *mode = (result == 'N' || yes) ? MENU_BAR : result;
  app_close_dialog(windows);
  return yes;
}

// ================================================================ main screen

// The book the main screen shows, for the navigation keys: a hot key's
// handler takes no argument.
Book* shown_book = nullptr;

template <void (*command)(Book&)>
void on_shown_book() {
  if (shown_book) command(*shown_book);
}

struct NavKey {
  int key;
  HotKeyHandler command;
};

constexpr NavKey NAV_KEYS[] = {
    {KEY_PGUP, on_shown_book<rec_prev>},
    {KEY_PGDN, on_shown_book<rec_next>},
    {KEY_CTRL_PGUP, on_shown_book<rec_skip_back>},
    {KEY_CTRL_PGDN, on_shown_book<rec_skip_forward>},
    {KEY_HOME, on_shown_book<rec_first>},
    {KEY_END, on_shown_book<rec_last>},
};

void build_main_screen() {
  win_open(7, 18, 22, 58, BOX_NONE, SHADOW, SHADOW);  // the panel's shadow; may fail
  app_panel_window = win_open(6, 20, 21, 60, BOX_DOUBLE, DIALOG_BORDER, DIALOG_INSIDE);
  if (!app_panel_window) app_fatal_error("Could not open window. w2,main_menu");
  win_title("Current record", TITLE_CENTRE, DIALOG_BORDER);
  app_bar_window = win_open(BAR_TOP, BAR_LEFT, BAR_BOTTOM, BAR_RIGHT, BOX_DOUBLE, FRAME_BORDER, FRAME_INSIDE);
  if (!app_bar_window) app_fatal_error("Could not open window. w1,main_menu");
  // Join the bar's bottom border to the frame's sides.
  scr_put_cell(3, 0, FRAME_BORDER, 204);
  scr_put_cell(3, 79, FRAME_BORDER, 185);
}

}  // namespace

namespace {
bool nav_keys_bound = false;
}  // namespace

void app_bind_nav_keys() {
  for (const NavKey& k : NAV_KEYS) hotkey_set(k.key, k.command, 0);
  nav_keys_bound = true;
}

void app_unbind_nav_keys() {
  for (const NavKey& k : NAV_KEYS) hotkey_set(k.key, nullptr, 0);
  nav_keys_bound = false;
}

void app_help_key() {
  const bool nav_keys = nav_keys_bound;
  if (nav_keys) app_unbind_nav_keys();
  help_show();
  if (nav_keys) app_bind_nav_keys();
}

void app_main_menu_reset() {
  app_bar_window = 0;
  nav_keys_bound = false;
  shown_book = nullptr;
}

void app_draw_clock() {
  // The date is one character shorter on days 1 to 9; the frame's border is
  // put back behind it so a day change leaves no stray digit.
  constexpr int DATE_COL = 2, DATE_WIDTH = 9;
  const char* date = date_text(1);
  int n = 0;
  while (date[n] && n < DATE_WIDTH) ++n;
  scr_put_string(24, DATE_COL, FRAME_INSIDE, date);
  for (int c = n; c < DATE_WIDTH; ++c) scr_put_cell(24, DATE_COL + c, FRAME_BORDER, 205);
  scr_put_string(24, 70, FRAME_INSIDE, time_text(1));
}

void app_main_menu(Book& book, const char* start_file) {
  shown_book = &book;
  build_main_screen();
  int highlight = 'F';  // the bar item to highlight next; 0 ends the loop
  int mode = MENU_BAR;
  rec_show(book, -1);
  win_activate(app_bar_window);
  win_title(app_title, TITLE_CENTRE, FRAME_BORDER);
  kbd_idle_hook = app_draw_clock;
  char bar_line[79];
  std::memset(bar_line, ' ', 78);
  bar_line[78] = '\0';
  win_print_at(0, 0, BAR_LINE, bar_line);
  app_choose_colours();
  // A file named on the command line opens over the finished main screen,
  // as if chosen with Open.
  if (start_file) file_open_named(book, start_file);

  bool clicked = false;  // the bar's next choice is a title clicked over a pull-down
  while (highlight != 0) {
    const bool by_click = clicked;
    clicked = false;
    app_bind_nav_keys();
    win_activate(app_bar_window);
    int status = 0;
    for (const BarItem& item : BAR_ITEMS)
      status = menu_item(0, item.col, PROMPT, item.label, item.hot, app_hot_attr, item.help);
    if (status) app_fatal();
    // Esc on the bar would leave the loop with nothing chosen.
    win_escape_enabled = 0;
    highlight = menu_run(app_select_attr, highlight, mode);
    win_escape_enabled = 1;
    app_unbind_nav_keys();

    if (highlight == 'H') {
      help_show();
      // The mode stays, so a sideways walk goes on past Help; a click on
      // its title opened Help alone.
      if (by_click) mode = MENU_BAR;
    } else if (highlight == 'Q') {
      if (confirm_quit(&mode)) highlight = 0;
      else clicked = follow_click_to_bar(&highlight, &mode);
    } else {
      for (const PullDown& p : PULL_DOWNS)
        if (highlight == p.bar_hot) {
          mode = run_pull_down(book, p);
          clicked = follow_click_to_bar(&highlight, &mode);
          break;  // highlight may now name another pull-down, for the bar to choose
        }
    }
  }
  win_close();
  app_exit();
}
