/*
 * Checks what the text functions leave in the headless screen's cells, which cursor position they
 * end on and which error code they return. The window tests share one small bordered window,
 * opened afresh in SetUp, and compare window-relative positions with absolute screen cells. The
 * last test needs no window and checks only the tab-stop arithmetic.
 */
#include <string>

#include "tests/lib_fixture.h"

namespace {

class OutputTest : public LibTest {
 protected:
  // A bordered window at rows 2-7, columns 0-11: inside rows 3-6, columns 1-10.
  void SetUp() override {
    LibTest::SetUp();
    win_open(2, 0, 7, 11, 1, 0x1F, 0x1B);
    // The text attribute differs from the window's own 0x1B, so a cell's colour tells written text
    // from a blank left by filling or scrolling.
    win_text_attr(0x1E);
  }
  void where(int* r, int* c) { win_where(r, c); }
  // Compares the position win_where reports, relative to the inside, with the absolute one kept in
  // the window record; the inside starts at screen row 3, column 1.
  void expect_cursor(int row, int col) {
    int r, c;
    win_where(&r, &c);
    EXPECT_EQ(r, row);
    EXPECT_EQ(c, col);
    EXPECT_EQ(win_list->cur_row, 3 + row);
    EXPECT_EQ(win_list->cur_col, 1 + col);
  }
};

// A line feed also returns to the first column: 'c' lands at window row 1, column 0.
TEST_F(OutputTest, TeletypeWithLineFeed) {
  ASSERT_EQ(win_puts("ab\nc"), 0);
  EXPECT_EQ(headless_cell(3, 1), cell('a', 0x1E));
  EXPECT_EQ(headless_cell(3, 2), cell('b', 0x1E));
  EXPECT_EQ(headless_cell(4, 1), cell('c', 0x1E));
  expect_cursor(1, 1);
}

TEST_F(OutputTest, LastCellScrollsTheWindowUp) {
  win_puts("first");
  win_goto(3, 9);
  ASSERT_EQ(win_putc('z'), 0);
  expect_cursor(3, 0);
  EXPECT_EQ(headless_cell(5, 10), cell('z', 0x1E));      // moved up one row
  EXPECT_EQ(headless_cell(6, 5), cell(' ', 0x1B));       // the new line in window_attr
  EXPECT_EQ(headless_text(3, 1, 5), std::string(5, ' '));  // "first" scrolled away
  EXPECT_EQ(headless_cell(2, 0), cell(0xC9, 0x1F));      // border untouched
  EXPECT_EQ(headless_cell(7, 5), cell(0xCD, 0x1F));
}

// Unlike a full last row, the scroll here comes from the line feed alone: 'q' moves from screen
// row 6 to 5.
TEST_F(OutputTest, LineFeedOnLastRowScrolls) {
  win_goto(3, 4);
  win_puts("q\n");
  expect_cursor(3, 0);
  EXPECT_EQ(headless_cell(5, 5), cell('q', 0x1E));
}

TEST_F(OutputTest, ControlCharacters) {
  struct Case {
    int row, col;
    int ch;
    int want_row, want_col;
  } cases[] = {
      {2, 0, 8, 1, 9},   // backspace at the first column goes to the row above's end
      {0, 0, 8, 0, 9},   // at the top-left corner it stays on row 0
      {1, 5, 8, 1, 4},
      {0, 0, 9, 0, 7},   // tab stops are absolute columns: screen 1 -> 8
      {0, 7, 9, 1, 0},   // screen 8 -> 16 is past the inside: wraps
      {1, 4, 13, 1, 0},
      {1, 4, 7, 1, 4},   // bell
  };
  for (const Case& k : cases) {
    win_goto(k.row, k.col);
    // Read before the call, so that a control code drawn as a glyph would show as a changed cell.
    uint16_t under = headless_cell(3 + k.row, 1 + k.col);
    ASSERT_EQ(win_putc(k.ch), 0);
    expect_cursor(k.want_row, k.want_col);
    EXPECT_EQ(headless_cell(3 + k.row, 1 + k.col), under) << "nothing is written for " << k.ch;
  }
  // One case rings the bell, so exactly one BEL may reach standard output and the other codes must
  // add nothing.
  EXPECT_EQ(headless_stdout(), "\a");
}

TEST_F(OutputTest, PutPadded) {
  // Padding fills all ten columns, so the cursor wraps to the next row.
  win_put_padded("abc", 10);
  EXPECT_EQ(headless_text(3, 1, 10), "abc       ");
  expect_cursor(1, 0);
  win_put_padded("0123456789ABCDE", 10);
  EXPECT_EQ(headless_text(4, 1, 10), "0123456789");
  EXPECT_EQ(headless_char(5, 1), ' ');
  // A zero or negative width writes nothing and leaves the cursor where it was.
  win_put_padded("xyz", 0);
  win_put_padded("xyz", -2);
  expect_cursor(2, 0);
}

TEST_F(OutputTest, PrintAtFillsToTheLastCellAndNoFurther) {
  // 4 rows of 10 columns hold 40 characters; text runs on from row to row.
  const std::string whole(40, 'w');
  EXPECT_EQ(win_print_at(0, 0, 0x70, whole.c_str()), 0);
  EXPECT_EQ(headless_cell(6, 10), cell('w', 0x70));
  expect_cursor(0, 0);
  EXPECT_EQ(win_print_at(0, 0, 0x71, (whole + "!").c_str()), 8);
  EXPECT_EQ(headless_cell(6, 10), cell('w', 0x71));  // what fits is written
  EXPECT_EQ(win_print_at(4, 0, 0x70, "x"), 4);
  EXPECT_EQ(win_print_at(0, 10, 0x70, "x"), 4);
  EXPECT_EQ(win_print_at(3, 8, 0x47, "ab"), 0);
  EXPECT_EQ(headless_cell(6, 9), cell('a', 0x47));
  EXPECT_EQ(headless_cell(6, 10), cell('b', 0x47));
}

TEST_F(OutputTest, PrintAtOnTheServicePathPutsTheCursorBack) {
  scr_use_bios = true;
  // Window position 1,1 is screen row 4, column 2, where the hardware cursor must be again after
  // printing.
  win_goto(1, 1);
  win_print_at(0, 0, 0x70, "placed text");
  int r, c;
  headless_cursor(&r, &c);
  EXPECT_EQ(r, 4);
  EXPECT_EQ(c, 2);
  EXPECT_EQ(headless_text(3, 1, 10), "placed tex");
}

TEST_F(OutputTest, Centre) {
  EXPECT_EQ(win_center(1, 0x4F, "abcd"), 0);
  EXPECT_EQ(headless_text(4, 4, 4), "abcd");  // 1 + 10/2 - 4/2
  EXPECT_EQ(headless_attr(4, 4), 0x4F);
  EXPECT_EQ(win_center(0, 0x4F, "0123456789"), 0);
  EXPECT_EQ(headless_text(3, 1, 10), "0123456789");
  EXPECT_EQ(win_center(0, 0x4F, "0123456789A"), 8);
  EXPECT_EQ(win_center(4, 0x4F, "x"), 4);
  EXPECT_EQ(win_center(-10, 0x4F, "x"), 4);
  expect_cursor(0, 0);
}

TEST_F(OutputTest, PrintfCutsAt255) {
  win_close();
  win_open(0, 0, 24, 79, 5, 0x07, 0x07);
  std::string longer(300, 'p');
  ASSERT_EQ(win_printf("%s", longer.c_str()), 0);
  int r, c;
  win_where(&r, &c);
  // The text is cut to 255 characters, and 255 = 3 * 80 + 15, so the next free cell is row 3,
  // column 15.
  EXPECT_EQ(r * 80 + c, 255);
  EXPECT_EQ(headless_char(3, 14), 'p');
  EXPECT_EQ(headless_char(3, 15), ' ');
  win_printf("%d-%s", 42, "x");
  EXPECT_EQ(headless_text(3, 15, 4), "42-x");
}

TEST_F(OutputTest, ScrollBothWaysAndBlankAll) {
  win_print_at(0, 0, 0x1E, "row0");
  win_print_at(1, 0, 0x1E, "row1");
  // false scrolls down and true scrolls up.
  ASSERT_EQ(win_scroll(1, false), 0);
  EXPECT_EQ(headless_text(4, 1, 4), "row0");
  EXPECT_EQ(headless_cell(3, 1), cell(' ', 0x1B));
  win_scroll(1, true);
  EXPECT_EQ(headless_text(3, 1, 4), "row0");
  // A count beyond the four rows blanks the inside, and so does a count of 0 below.
  win_scroll(99, true);
  for (int r = 3; r <= 6; ++r) EXPECT_EQ(headless_text(r, 1, 10), std::string(10, ' '));
  win_print_at(2, 0, 0x1E, "back");
  win_scroll(0, true);
  EXPECT_EQ(headless_text(5, 1, 4), "    ");
}

// The result is strictly greater than the input: 8 gives 16, not 8.
TEST(TextHelpers, NextMultiple) {
  const int cases[][3] = {{0, 8, 8}, {7, 8, 8}, {8, 8, 16}, {15, 8, 16}, {16, 8, 24}, {1, 3, 3}};
  for (const auto& k : cases) EXPECT_EQ(txt_next_multiple(k[0], k[1]), k[2]) << k[0];
}

}  // namespace
