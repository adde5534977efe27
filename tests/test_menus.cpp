// Menus: stepping between items by position, running a menu in each mode,
// drawing items with hot letters and help lines, and the two cell writes.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/headless.h"
#include "winlib/winlib.h"
#include "winlib/winlib_private.h"

namespace {

constexpr int ATTR = 0x1E, HOT = 0x1F, SEL = 0x70;

// A bordered window at rows 2-9, columns 10-49: outer size 8 x 40, inside
// starting at screen (3, 11).
constexpr int TOP = 2, LEFT = 10;

// A 2 x 3 grid, defined out of order so that only positions count:
//   row 1:  A  B  C        reading order A B C D E F
//   row 3:  D  E  F        column order  A D B E C F
struct GridItem {
  char hot;
  int row, col;
  const char* label;
};
constexpr GridItem kGrid[] = {
    {'E', 3, 12, " Echo "}, {'A', 1, 2, " Alpha "}, {'F', 3, 22, " Fox "},
    {'C', 1, 22, " Charlie "}, {'D', 3, 2, " Delta "}, {'B', 1, 12, " Bravo "},
};

class Menus : public ::testing::Test {
 protected:
  void SetUp() override {
    headless_reset();
    headless_exit_mode(HEADLESS_EXIT_THROW);
    winlib_reset();
  }
  void TearDown() override {
    // A menu binds no hot key of its own, whatever way its run ended.
    EXPECT_EQ(hotkey_list, nullptr);
    winlib_reset();
  }
  void open_window() { ASSERT_NE(win_open(TOP, LEFT, 9, 49, BOX_SINGLE, 0x07, 0x07), 0); }
  void build_grid() {
    for (const GridItem& g : kGrid) ASSERT_EQ(menu_item(g.row, g.col, ATTR, g.label, g.hot, HOT, nullptr), 0);
  }
  static MenuRecord* find(char hot) {
    for (MenuRecord* it = menu_list; it; it = it->older)
      if (it->hot == hot) return it;
    return nullptr;
  }
  struct StepCase {
    char from;
    int direction;
    char to;
  };
  template <size_t N>
  static void expect_steps(const StepCase (&cases)[N]) {
    for (const StepCase& c : cases) {
      MenuRecord* to = menu_step(find(c.from), c.direction);
      ASSERT_NE(to, nullptr);
      EXPECT_EQ(to->hot, c.to) << c.from << " direction " << c.direction;
    }
  }
  // The grid items drawn in the highlight, by their first (blank) cell.
  static std::string lit() {
    std::string s;
    for (char h = 'A'; h <= 'F'; ++h)
      for (const GridItem& g : kGrid)
        if (g.hot == h && headless_attr(TOP + 1 + g.row, LEFT + 1 + g.col) == SEL) s += h;
    return s;
  }
};

// ================================================================ stepping

TEST_F(Menus, StepFollowsReadingAndColumnOrder) {
  const StepCase cases[] = {
      {'E', STEP_FIRST, 'A'}, {'A', STEP_LAST, 'F'},  {'B', STEP_LAST, 'F'},
      {'B', STEP_PREV, 'A'},  {'D', STEP_PREV, 'C'},  {'C', STEP_NEXT, 'D'},
      {'F', STEP_NEXT, 'A'},  {'A', STEP_PREV, 'F'},  // wrapping
      {'A', STEP_DOWN, 'D'},  {'D', STEP_DOWN, 'B'},  {'E', STEP_DOWN, 'C'},
      {'B', STEP_UP, 'D'},    {'C', STEP_UP, 'E'},
      {'F', STEP_DOWN, 'A'},  {'A', STEP_UP, 'F'},    // wrapping
  };
  open_window();
  build_grid();
  expect_steps(cases);
}

TEST_F(Menus, StepWrapsIntoReadingOrderAndTiesGoToTheFirstDefined) {
  open_window();
  // P is first in reading order but last in column order, Q the other way
  // round; T1 and T2 share a place, T1 defined first.
  ASSERT_EQ(menu_item(0, 30, ATTR, "P", 'P', HOT, nullptr), 0);
  ASSERT_EQ(menu_item(2, 1, ATTR, "Q", 'Q', HOT, nullptr), 0);
  ASSERT_EQ(menu_item(1, 5, ATTR, "1", '1', HOT, nullptr), 0);
  ASSERT_EQ(menu_item(1, 5, ATTR, "2", '2', HOT, nullptr), 0);
  ASSERT_EQ(menu_item(1, 20, ATTR, "U", 'U', HOT, nullptr), 0);
  const StepCase cases[] = {
      {'P', STEP_DOWN, 'P'},  // past the column end: the first in reading order
      {'Q', STEP_UP, 'Q'},    // before the column start: the last in reading order
      {'U', STEP_PREV, '1'},  {'P', STEP_NEXT, '1'},  {'Q', STEP_FIRST, 'P'},
      {'U', STEP_UP, '1'},
  };
  expect_steps(cases);
}

TEST_F(Menus, StepRedrawsTheItemBeingLeft) {
  open_window();
  build_grid();
  menu_draw_item(find('B'), SEL);
  EXPECT_EQ(lit(), "B");
  EXPECT_EQ(menu_step(find('B'), STEP_NEXT)->hot, 'C');
  EXPECT_EQ(lit(), "");
}

// ================================================================ running

struct RunCase {
  const char* what;
  int initial, mode, escape;
  std::vector<uint16_t> keys;
  int result, error;
  const char* lit;  // grid items highlighted afterwards
};

TEST_F(Menus, RunTable) {
  const RunCase cases[] = {
      {"enter on initial", 'B', MENU_PLAIN, 1, {KEY_ENTER}, 'B', 0, "B"},
      {"initial not found", 'Z', MENU_PLAIN, 1, {KEY_ENTER}, 'A', 0, "A"},
      {"initial lower case", 'b', MENU_PLAIN, 1, {KEY_ENTER}, 'A', 0, "A"},
      {"right along the row", 'A', MENU_PLAIN, 1, {KEY_RIGHT, KEY_RIGHT, KEY_ENTER}, 'C', 0, "C"},
      {"right onto next row", 'C', MENU_PLAIN, 1, {KEY_RIGHT, KEY_ENTER}, 'D', 0, "D"},
      {"left onto row above", 'D', MENU_PLAIN, 1, {KEY_LEFT, KEY_ENTER}, 'C', 0, "C"},
      {"down the column", 'A', MENU_PLAIN, 1, {KEY_DOWN, KEY_ENTER}, 'D', 0, "D"},
      {"down into next column", 'D', MENU_PLAIN, 1, {KEY_DOWN, KEY_ENTER}, 'B', 0, "B"},
      {"up into previous column", 'B', MENU_PLAIN, 1, {KEY_UP, KEY_ENTER}, 'D', 0, "D"},
      {"tab wraps to first", 'F', MENU_PLAIN, 1, {KEY_TAB, KEY_ENTER}, 'A', 0, "A"},
      {"shift-tab wraps to last", 'A', MENU_PLAIN, 1, {KEY_SHIFT_TAB, KEY_ENTER}, 'F', 0, "F"},
      {"right wraps", 'F', MENU_PLAIN, 1, {KEY_RIGHT, KEY_ENTER}, 'A', 0, "A"},
      {"left wraps", 'A', MENU_PLAIN, 1, {KEY_LEFT, KEY_ENTER}, 'F', 0, "F"},
      {"down wraps", 'F', MENU_PLAIN, 1, {KEY_DOWN, KEY_ENTER}, 'A', 0, "A"},
      {"up wraps", 'A', MENU_PLAIN, 1, {KEY_UP, KEY_ENTER}, 'F', 0, "F"},
      {"home", 'E', MENU_PLAIN, 1, {KEY_HOME, KEY_ENTER}, 'A', 0, "A"},
      {"end", 'B', MENU_PLAIN, 1, {KEY_END, KEY_ENTER}, 'F', 0, "F"},
      {"hot letter lower case", 'A', MENU_PLAIN, 1, {0x1265}, 'E', 0, "E"},
      {"hot letter upper case", 'A', MENU_BAR, 1, {0x1245}, 'E', 0, "E"},
      {"hot letter in pull-down", 'A', MENU_PULLDOWN, 1, {0x2064}, 'D', 0, "D"},
      {"unknown letter ignored", 'C', MENU_PLAIN, 1, {0x2D78, KEY_F1, KEY_ENTER}, 'C', 0, "C"},
      {"bar: down chooses", 'B', MENU_BAR, 1, {KEY_DOWN}, 'B', 0, "B"},
      {"bar: up moves", 'B', MENU_BAR, 1, {KEY_UP, KEY_DOWN}, 'D', 0, "D"},
      {"bar: left moves", 'B', MENU_BAR, 1, {KEY_LEFT, KEY_ENTER}, 'A', 0, "A"},
      {"other mode value is plain", 'A', 9, 1, {KEY_DOWN, KEY_ENTER}, 'D', 0, "D"},
      {"pull-down esc", 'B', MENU_PULLDOWN, 1, {KEY_ESC}, MENU_ESCAPED, 0, ""},
      {"pull-down esc, disabled", 'B', MENU_PULLDOWN, 0, {KEY_ESC}, MENU_ESCAPED, 0, ""},
      {"pull-down left", 'B', MENU_PULLDOWN, 1, {KEY_LEFT}, MENU_LEFT, 0, ""},
      {"pull-down left, disabled", 'B', MENU_PULLDOWN, 0, {KEY_LEFT}, MENU_LEFT, 0, ""},
      {"pull-down right", 'B', MENU_PULLDOWN, 0, {KEY_RIGHT}, MENU_RIGHT, 0, ""},
      {"pull-down down moves", 'A', MENU_PULLDOWN, 1, {KEY_DOWN, KEY_ENTER}, 'D', 0, "D"},
      {"plain esc", 'B', MENU_PLAIN, 1, {KEY_ESC}, 0, WERR_ESCAPE, ""},
      {"bar esc", 'B', MENU_BAR, 1, {KEY_ESC}, 0, WERR_ESCAPE, ""},
      {"plain esc ignored", 'B', MENU_PLAIN, 0, {KEY_ESC, KEY_ENTER}, 'B', 0, "B"},
      {"bar esc ignored", 'B', MENU_BAR, 0, {KEY_ESC, KEY_RIGHT, KEY_DOWN}, 'C', 0, "C"},
      {"step prev", 'D', MENU_STEP_PREV, 1, {}, 'C', 0, "C"},
      {"step next wraps", 'F', MENU_STEP_NEXT, 1, {}, 'A', 0, "A"},
      {"step prev wraps", 'A', MENU_STEP_PREV, 1, {}, 'F', 0, "F"},
  };
  for (const RunCase& c : cases) {
    SetUp();
    open_window();
    build_grid();
    for (uint16_t k : c.keys) headless_key(k);
    headless_key(KEY_F2);  // must still be there afterwards
    win_escape_enabled = c.escape;
    win_error = WERR_COORDS;
    EXPECT_EQ(menu_run(SEL, c.initial, c.mode), c.result) << c.what;
    EXPECT_EQ(win_error, c.error) << c.what;
    EXPECT_EQ(lit(), c.lit) << c.what;
    EXPECT_EQ(headless_keys_left(), 1u) << c.what;
    EXPECT_EQ(menu_list, nullptr) << c.what;
    // The items are gone: running again has nothing to run.
    EXPECT_EQ(menu_run(SEL, c.initial, c.mode), 0) << c.what;
    EXPECT_EQ(win_error, WERR_NO_MENU) << c.what;
    TearDown();
  }
}

TEST_F(Menus, OneItemKeepsItsPlace) {
  const std::vector<uint16_t> moves = {KEY_HOME, KEY_END, KEY_UP, KEY_DOWN, KEY_LEFT,
                                       KEY_RIGHT, KEY_TAB, KEY_SHIFT_TAB, KEY_ENTER};
  for (int mode : {MENU_PLAIN, MENU_STEP_PREV, MENU_STEP_NEXT}) {
    SetUp();
    open_window();
    ASSERT_EQ(menu_item(2, 4, ATTR, " Only ", 'o', HOT, nullptr), 0);
    EXPECT_EQ(menu_list->hot, 'O');  // stored upper-cased
    if (mode == MENU_PLAIN)
      for (uint16_t k : moves) headless_key(k);
    EXPECT_EQ(menu_run(SEL, 'O', mode), 'O') << mode;
    EXPECT_EQ(headless_attr(TOP + 3, LEFT + 5), SEL);
    EXPECT_EQ(headless_keys_left(), 0u);
    TearDown();
  }
}

TEST_F(Menus, ErrorReturns) {
  // No window: items are neither added nor run.
  EXPECT_EQ(menu_item(0, 0, ATTR, "X", 'X', HOT, nullptr), WERR_NO_WINDOW);
  EXPECT_EQ(win_error, WERR_NO_WINDOW);
  EXPECT_EQ(menu_list, nullptr);

  open_window();
  EXPECT_EQ(menu_run(SEL, 'A', MENU_PLAIN), 0);
  EXPECT_EQ(win_error, WERR_NO_MENU);

  // Items built, then the window goes: the run fails and keeps them.
  build_grid();
  win_close();
  headless_key(KEY_ENTER);
  EXPECT_EQ(menu_run(SEL, 'A', MENU_PLAIN), 0);
  EXPECT_EQ(win_error, WERR_NO_WINDOW);
  EXPECT_NE(menu_list, nullptr);
  EXPECT_EQ(headless_keys_left(), 1u);
  menu_free();
  EXPECT_EQ(menu_list, nullptr);
}

// ================================================================ drawing

TEST_F(Menus, HotLetterDrawing) {
  struct Case {
    const char* label;
    char hot;
    int attr;
    const char* attrs;  // per character: h hot_attr, n attr, s SEL
  };
  const Case cases[] = {
      {" File ", 'F', ATTR, "nhnnnn"},
      {" File ", 'F', SEL, "ssssss"},
      {" file ", 'F', ATTR, "nnnnnn"},  // only the exact character counts
      {"FiFo", 'F', ATTR, "hnnn"},      // only its first occurrence
      {"Exit", 'x', ATTR, "nnnn"},      // the hot character is kept as X
  };
  for (const Case& c : cases) {
    SetUp();
    open_window();
    ASSERT_EQ(menu_item(1, 3, ATTR, c.label, c.hot, HOT, nullptr), 0);
    if (c.attr != ATTR) menu_draw_item(menu_list, c.attr);
    for (size_t k = 0; k < std::strlen(c.label); ++k) {
      const int r = TOP + 2, col = LEFT + 4 + static_cast<int>(k);
      EXPECT_EQ(headless_char(r, col), static_cast<uint8_t>(c.label[k])) << c.label;
      const int want = c.attrs[k] == 'h' ? HOT : c.attrs[k] == 's' ? SEL : ATTR;
      EXPECT_EQ(headless_attr(r, col), want) << c.label << " at " << k;
    }
    TearDown();
  }
}

TEST_F(Menus, LabelIsCutAtTheWindowEdge) {
  open_window();
  const uint16_t border = headless_cell(TOP + 1, 49);
  // The inside is 38 columns wide: D would land on the border.
  ASSERT_EQ(menu_item(0, 35, ATTR, "ABCDEFG", 'A', HOT, nullptr), 0);
  EXPECT_EQ(headless_text(TOP + 1, LEFT + 36, 3), "ABC");
  EXPECT_EQ(headless_cell(TOP + 1, 49), border);
  EXPECT_EQ(headless_cell(TOP + 1, 50), headless_user_cell(TOP + 1, 50));
  EXPECT_EQ(win_error, WERR_NONE);
}

// A bar window (rows 0-3, bordered): labels on inside row 0, help on row 1.
TEST_F(Menus, HelpLineShowsTheHighlightedItemsHelp) {
  ASSERT_NE(win_open(0, 0, 3, 79, BOX_DOUBLE, 0x07, 0x17), 0);
  ASSERT_EQ(menu_item(0, 2, ATTR, " File ", 'F', HOT, "Open or create a file"), 0);
  ASSERT_EQ(menu_item(0, 10, ATTR, " Sort ", 'S', HOT, "Sort"), 0);
  ASSERT_EQ(menu_item(0, 18, ATTR, " Quit ", 'Q', HOT, nullptr), 0);
  EXPECT_FALSE(menu_help_enabled);
  const std::string blank(40, ' ');
  EXPECT_EQ(headless_text(2, 1, 40), blank);  // building draws no help

  std::vector<std::string> seen;
  auto look = [&seen] { seen.push_back(headless_text(2, 1, 24)); };
  headless_call(look);
  headless_key(KEY_RIGHT);
  headless_call(look);
  headless_key(KEY_RIGHT);  // Quit has no help: the row keeps what it had
  headless_call(look);
  headless_key(KEY_ENTER);
  EXPECT_EQ(menu_run(SEL, 'F', MENU_BAR), 'Q');
  EXPECT_TRUE(menu_help_enabled);
  ASSERT_EQ(seen.size(), 3u);
  EXPECT_EQ(seen[0], "Open or create a file   ");
  EXPECT_EQ(seen[1], "Sort                    ");  // the longer text is gone
  EXPECT_EQ(seen[2], "Sort                    ");
  // Help is written in the window's text attribute, blanks to the inside's end.
  EXPECT_EQ(headless_attr(2, 1), 0x17);
  EXPECT_EQ(headless_cell(2, 78), (0x17 << 8) | ' ');
  EXPECT_NE(headless_char(2, 79), ' ');  // the border stays

  // A step-mode run draws no help.
  ASSERT_EQ(menu_item(0, 2, ATTR, " File ", 'F', HOT, "Open or create a file"), 0);
  ASSERT_EQ(menu_item(0, 10, ATTR, " Sort ", 'S', HOT, "Sort by name"), 0);
  EXPECT_EQ(menu_run(SEL, 'S', MENU_STEP_PREV), 'F');
  EXPECT_FALSE(menu_help_enabled);
  EXPECT_EQ(headless_text(2, 1, 4), "Sort");
}

TEST_F(Menus, HelpCursorStaysBehindTheText) {
  ASSERT_NE(win_open(0, 0, 3, 79, BOX_DOUBLE, 0x07, 0x17), 0);
  ASSERT_EQ(menu_item(0, 2, ATTR, " File ", 'F', HOT, "Files"), 0);
  headless_key(KEY_ENTER);
  EXPECT_EQ(menu_run(SEL, 'F', MENU_PLAIN), 'F');
  int row, col;
  win_where(&row, &col);
  EXPECT_EQ(row, 1);
  EXPECT_EQ(col, 5);
}

// ================================================================ cell writes

TEST_F(Menus, PutCell) {
  struct Case {
    int row, col, result;
    int sr, sc;  // the screen cell written
  };
  const Case cases[] = {
      {0, 0, 0, TOP + 1, LEFT + 1},   {5, 37, 0, TOP + 6, LEFT + 38},
      {6, 0, WERR_COORDS, 0, 0},      {0, 38, WERR_COORDS, 0, 0},
      {-1, 0, WERR_COORDS, 0, 0},     {0, -1, WERR_COORDS, 0, 0},
  };
  open_window();
  ASSERT_EQ(win_goto(1, 1), 0);
  const std::string before = headless_dump(true);
  for (const Case& c : cases) {
    EXPECT_EQ(win_put_cell(c.row, c.col, 0x5A, 'Q'), c.result) << c.row << "," << c.col;
    EXPECT_EQ(win_error, c.result);
    if (c.result == 0) {
      EXPECT_EQ(headless_cell(c.sr, c.sc), 0x5A51);
    }
  }
  int row, col;
  win_where(&row, &col);
  EXPECT_EQ(row, 1);
  EXPECT_EQ(col, 1);
  // Apart from the two cells written, nothing changed.
  scr_put_cell(TOP + 1, LEFT + 1, 0x07, ' ');
  scr_put_cell(TOP + 6, LEFT + 38, 0x07, ' ');
  EXPECT_EQ(headless_dump(true), before);

  // Borderless: the inside is the whole rectangle.
  ASSERT_NE(win_open(15, 20, 16, 29, BOX_NONE, 0x07, 0x07), 0);
  EXPECT_EQ(win_put_cell(1, 9, 0x5A, 'Q'), 0);
  EXPECT_EQ(headless_cell(16, 29), 0x5A51);
  EXPECT_EQ(win_put_cell(2, 0, 0x5A, 'Q'), WERR_COORDS);
  win_close();
  win_close();
  EXPECT_EQ(win_put_cell(0, 0, 0x5A, 'Q'), WERR_NO_WINDOW);
  EXPECT_EQ(win_error, WERR_NO_WINDOW);
}

TEST_F(Menus, ClearToEndOfLine) {
  open_window();
  for (int c = 0; c < 38; ++c) win_put_cell(2, c, 0x5A, 'Q');
  ASSERT_EQ(win_text_attr(0x2F), 0);
  ASSERT_EQ(win_goto(2, 30), 0);
  const uint16_t border = headless_cell(TOP + 3, 49);
  EXPECT_EQ(win_clear_eol(), 0);
  EXPECT_EQ(headless_cell(TOP + 3, LEFT + 30), 0x5A51);
  for (int c = 31; c <= 38; ++c) EXPECT_EQ(headless_cell(TOP + 3, LEFT + c), 0x2F20) << c;
  EXPECT_EQ(headless_cell(TOP + 3, 49), border);
  int row, col;
  win_where(&row, &col);
  EXPECT_EQ(row, 2);
  EXPECT_EQ(col, 30);
  win_close();
  EXPECT_EQ(win_clear_eol(), WERR_NO_WINDOW);
  EXPECT_EQ(win_error, WERR_NO_WINDOW);
}

}  // namespace
