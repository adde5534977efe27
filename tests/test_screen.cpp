/*
 * Draws through the screen functions and checks the result cell by cell in the video memory of the
 * headless platform. A cell is a 16-bit word with the character in the low byte and the attribute
 * in the high one. Cells that a call must leave alone are compared with headless_user_cell, the
 * picture from before the drawing. Drawing takes one of two paths, chosen by the global
 * scr_use_bios; tests that compare both reset the screen first and then set the flag.
 */
#include <cstring>
#include <vector>

#include "tests/lib_fixture.h"

namespace {

// Copies the 25 rows of 80 cells, so later drawing does not change a picture already taken.
std::vector<uint16_t> picture() { return {plat_video(), plat_video() + 2000}; }

class ScreenTest : public LibTest {};

TEST_F(ScreenTest, PutStringRunsOnIntoTheNextRow) {
  scr_put_string(0, 78, 0x1F, "abcd");
  EXPECT_EQ(headless_cell(0, 78), cell('a', 0x1F));
  EXPECT_EQ(headless_cell(0, 79), cell('b', 0x1F));
  EXPECT_EQ(headless_cell(1, 0), cell('c', 0x1F));
  EXPECT_EQ(headless_cell(1, 1), cell('d', 0x1F));
  EXPECT_EQ(headless_cell(1, 2), headless_user_cell(1, 2));
}

TEST_F(ScreenTest, EmptyStringAndInvertedFillWriteNothing) {
  auto before = picture();
  scr_put_string(3, 3, 0x1F, "");
  // The bottom row 4 lies above the top row 5, and in the next call the right column 4 lies left
  // of column 5: both rectangles are empty.
  scr_fill(5, 0, 4, 79, 'x', 0x70);
  scr_fill(0, 5, 24, 4, 'x', 0x70);
  EXPECT_EQ(picture(), before);
}

TEST_F(ScreenTest, FillIsInclusive) {
  scr_fill(2, 3, 4, 6, '#', 0x4E);
  // The loops go one cell beyond the rectangle on each side, so a fill that is too large fails as
  // well.
  for (int r = 1; r <= 5; ++r)
    for (int c = 2; c <= 7; ++c) {
      bool in = r >= 2 && r <= 4 && c >= 3 && c <= 6;
      EXPECT_EQ(headless_cell(r, c), in ? cell('#', 0x4E) : headless_user_cell(r, c)) << r << "," << c;
    }
}

TEST_F(ScreenTest, RepaintKeepsCharactersAndLeavesCursorAfter) {
  scr_goto(5, 10);
  // 16 cells from column 10 are columns 10 to 25, which leaves the cursor at 26.
  scr_repaint(0x70, 16);
  for (int c = 9; c <= 26; ++c) {
    uint16_t user = headless_user_cell(5, c);
    bool in = c >= 10 && c <= 25;
    EXPECT_EQ(headless_cell(5, c), in ? cell(user & 0xFF, 0x70) : user) << c;
  }
  int r, c;
  scr_read_cursor(&r, &c);
  EXPECT_EQ(r, 5);
  EXPECT_EQ(c, 26);
  auto before = picture();
  scr_repaint(0x07, 0);
  scr_repaint(0x07, -3);
  EXPECT_EQ(picture(), before);
}

TEST_F(ScreenTest, CursorShapeAndPosition) {
  scr_cursor_shape(0x20, 0);
  int s, e;
  headless_cursor_shape(&s, &e);
  EXPECT_EQ(s, 0x20);
  scr_cursor_shape(6, 7);
  headless_cursor_shape(&s, &e);
  EXPECT_EQ(s, 6);
  EXPECT_EQ(e, 7);
  scr_goto(7, 9);
  int r, c;
  headless_cursor(&r, &c);
  EXPECT_EQ(r, 7);
  EXPECT_EQ(c, 9);
}

TEST_F(ScreenTest, InitChoosesSegmentByAdapter) {
  struct Case {
    bool colour;
    int adapter;
    int segment;
  } cases[] = {{true, 6, 0xB800}, {false, 0, 0xB000}};
  for (const Case& k : cases) {
    headless_set_colour(k.colour);
    EXPECT_EQ(scr_adapter_type(), k.adapter);
    scr_init();
    EXPECT_EQ(scr_video_segment, k.segment);
  }
  // The last case leaves the monochrome adapter and its segment in place, so colour is set and
  // chosen again.
  headless_set_colour(true);
  scr_init();
}

TEST_F(ScreenTest, SaveAndRestoreGiveBackThePictureOnBothPaths) {
  for (bool bios : {false, true}) {
    headless_reset();
    scr_use_bios = bios;
    auto before = picture();
    ScreenBuffer* saved = scr_save();
    ASSERT_NE(saved, nullptr);
    // The buffer holds the cells as little-endian words in row order.
    EXPECT_EQ(saved->bytes[0], headless_user_cell(0, 0) & 0xFF);
    // Row 1, column 1 is cell 80 + 1 = 81; at two bytes a cell its attribute is byte 163.
    EXPECT_EQ(saved->bytes[2 * 81 + 1], headless_user_cell(1, 1) >> 8);
    scr_fill(0, 0, 24, 79, 'z', 0x47);
    scr_put_string(10, 10, 0x1E, "drawn over");
    scr_goto(3, 3);
    scr_restore(saved);
    EXPECT_EQ(picture(), before);
    int r, c;
    headless_cursor(&r, &c);
    // The service path moves the cursor as it writes and ends on the last cell; the direct path
    // leaves it where scr_goto put it.
    if (bios) {
      EXPECT_EQ(r, 24);
      EXPECT_EQ(c, 79);
    } else {
      EXPECT_EQ(r, 3);
      EXPECT_EQ(c, 3);
    }
  }
}

// The service path draws the same picture as the direct one; it differs
// only in where the cursor ends up.
TEST_F(ScreenTest, ServicePathDrawsTheSamePicture) {
  auto draw = [] {
    scr_put_cell(0, 0, 0x1F, 'A');
    scr_put_string(2, 75, 0x4E, "wrapping text");
    scr_fill(5, 5, 8, 20, '.', 0x71);
    WindowHandle a = win_open(3, 3, 12, 40, 1, 0x1F, 0x1B);
    win_title("Title", 2, 0x1E);
    win_puts("line one\nline two\ttabbed");
    win_open(6, 20, 18, 60, 0, 0x4E, 0x4F);
    win_print_at(1, 1, 0x4E, "placed");
    win_center(3, 0x4F, "centred");
    for (int i = 0; i < 15; ++i) win_puts("scrolling line\n");
    win_activate(a);
    win_puts(" more");
    win_close();
    win_goto(2, 2);
    scr_repaint(0x70, 5);
  };
  std::vector<std::vector<uint16_t>> results;
  for (bool bios : {false, true}) {
    headless_reset();
    scr_use_bios = bios;
    draw();
    results.push_back(picture());
    // draw opens two windows and closes one, so the other must go before the next pass. The
    // picture is taken first.
    winlib_reset();
  }
  EXPECT_EQ(results[0], results[1]);
}

TEST_F(ScreenTest, ServicePathCursorPlacement) {
  scr_use_bios = true;
  scr_goto(4, 4);
  scr_put_cell(10, 10, 0x1F, 'x');
  scr_put_string(11, 10, 0x1F, "xyz");
  int r, c;
  headless_cursor(&r, &c);
  EXPECT_EQ(r, 4);
  EXPECT_EQ(c, 4);
  // Single cells and strings put the cursor back, but a fill leaves it in the last row at the left
  // column.
  scr_fill(2, 7, 6, 30, ' ', 0x07);
  headless_cursor(&r, &c);
  EXPECT_EQ(r, 6);
  EXPECT_EQ(c, 7);
}

TEST_F(ScreenTest, BellGoesToStandardOutput) {
  scr_stdout_putc(7);
  EXPECT_EQ(headless_stdout(), "\a");
}

}  // namespace
