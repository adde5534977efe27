/*
 * Checks the stack of overlapping windows on the headless 80x25 screen: opening, raising, closing,
 * titles, cursor movement and error codes. Most of the stacking tests take a snapshot of the
 * screen, change the stack and compare cells, since closing a window must bring back exactly what
 * it covered. Operations act on the active window, so a test raises a window by its handle before
 * it writes into or closes it. The last test plays random steps against a simple model of the
 * stack.
 */
#include <climits>
#include <cstring>
#include <random>
#include <vector>

#include "tests/lib_fixture.h"

namespace {

// Copies all 25 * 80 = 2000 cells, character and attribute together, so later drawing can't alter
// a snapshot. Row r, column c is at index r * 80 + c.
std::vector<uint16_t> picture() { return {plat_video(), plat_video() + 2000}; }

class WindowsTest : public LibTest {};

TEST_F(WindowsTest, FullScreenWindowDrawsBorderFillsAndHomesCursor) {
  // The expected handle is worked out from the counter, so the test holds whatever handles were
  // given out before.
  const WindowHandle before = win_last_handle;
  EXPECT_EQ(win_open(0, 0, 24, 79, 1, 0x1F, 0x1B), before + 1);
  EXPECT_EQ(headless_cell(0, 0), cell(0xC9, 0x1F));
  EXPECT_EQ(headless_cell(0, 40), cell(0xCD, 0x1F));
  EXPECT_EQ(headless_cell(0, 79), cell(0xBB, 0x1F));
  EXPECT_EQ(headless_cell(12, 0), cell(0xBA, 0x1F));
  EXPECT_EQ(headless_cell(12, 79), cell(0xBA, 0x1F));
  EXPECT_EQ(headless_cell(24, 0), cell(0xC8, 0x1F));
  EXPECT_EQ(headless_cell(24, 79), cell(0xBC, 0x1F));
  for (int r = 1; r <= 23; ++r)
    for (int c = 1; c <= 78; ++c) ASSERT_EQ(headless_cell(r, c), cell(' ', 0x1B));
  int r, c;
  headless_cursor(&r, &c);
  EXPECT_EQ(r, 1);
  EXPECT_EQ(c, 1);
  EXPECT_EQ(win_error, 0);
}

TEST_F(WindowsTest, BorderCharactersOfEveryBoxType) {
  // corner, top line, side, bottom-right corner for each type
  const uint8_t expected[6][4] = {{0xDA, 0xC4, 0xB3, 0xD9}, {0xC9, 0xCD, 0xBA, 0xBC},
                                  {0xD6, 0xC4, 0xBA, 0xBD}, {0xD5, 0xCD, 0xB3, 0xBE},
                                  {0xDC, 0xDC, 0xDD, 0xDF}, {0x20, 0x20, 0x20, 0x20}};
  for (int box = 0; box <= 4; ++box) {
    // Each type is drawn over the last in the same rectangle and needs no open window. The probes
    // are the top-left corner, the top line, the left side and the bottom-right corner.
    win_draw_border(2, 2, 6, 8, box, 0x1F);
    EXPECT_EQ(headless_char(2, 2), expected[box][0]) << box;
    EXPECT_EQ(headless_char(2, 5), expected[box][1]) << box;
    EXPECT_EQ(headless_char(4, 2), expected[box][2]) << box;
    EXPECT_EQ(headless_char(6, 8), expected[box][3]) << box;
  }
  EXPECT_EQ(headless_char(4, 8), 0xDE);  // half-block right side
  // A borderless window has no border cells at all: its inside is the rectangle.
  win_open(10, 10, 10, 10, 5, 0x1F, 0x2A);
  EXPECT_EQ(headless_cell(10, 10), cell(' ', 0x2A));
  EXPECT_EQ(headless_cell(10, 11), headless_user_cell(10, 11));
}

// Types outside 0-5 give error 10. A border needs at least two rows and two columns, so one row (5
// to 5) or one column gives error 4; without a border only reversed edges such as 5 to 4 are
// refused. A refused open returns 0 and leaves the screen and the window count alone.
TEST_F(WindowsTest, OpenRejectsBadArguments) {
  struct Case {
    int top, left, bottom, right, box;
    int error;
  } cases[] = {
      {0, 0, 10, 10, 6, 10}, {0, 0, 10, 10, -1, 10}, {5, 0, 4, 10, 1, 4},
      {5, 5, 5, 10, 1, 4},   {5, 5, 10, 5, 0, 4},    {5, 5, 4, 5, 5, 4},
  };
  auto before = picture();
  for (const Case& k : cases) {
    EXPECT_EQ(win_open(k.top, k.left, k.bottom, k.right, k.box, 0x1F, 0x1B), 0);
    EXPECT_EQ(win_error, k.error);
  }
  EXPECT_EQ(win_count, 0);
  EXPECT_EQ(picture(), before);
  win_error = 10;
  EXPECT_STREQ(win_error_text(), "Invalid box type");
  // A bordered window of two rows and columns opens with an empty inside.
  EXPECT_NE(win_open(5, 5, 6, 6, 1, 0x1F, 0x1B), 0);
  // The code was set to 10 above, so this shows that a successful open clears it.
  EXPECT_EQ(win_error, 0);
}

TEST_F(WindowsTest, HandlesKeepRising) {
  EXPECT_EQ(win_open(1, 1, 5, 5, 1, 0x1F, 0x1B), win_last_handle);
  WindowHandle first = win_last_handle;
  // Closing doesn't give the handle back for reuse, so an old handle can't come to mean the next
  // window.
  win_close();
  EXPECT_EQ(win_open(1, 1, 5, 5, 1, 0x1F, 0x1B), first + 1);
}

TEST_F(WindowsTest, HandlesSkipNoWindowAndOpenOnesAfterWrapping) {
  win_last_handle = 0;
  WindowHandle first = win_open(1, 1, 5, 5, 1, 0x1F, 0x1B);
  EXPECT_EQ(first, 1);
  win_last_handle = -1;  // the counter has gone all the way round
  WindowHandle next = win_open(2, 2, 6, 6, 1, 0x1F, 0x1B);
  EXPECT_EQ(next, 2);  // 0 means no window and 1 is still open
  EXPECT_EQ(win_error, 0);
  win_last_handle = INT_MAX;  // the counter itself wraps, into the negative handles
  EXPECT_EQ(win_open(3, 3, 7, 7, 1, 0x1F, 0x1B), INT_MIN);
}

// Two windows overlap in rows 6-12, columns 20-40. Raising A must show its covered cells again,
// and closing it must uncover B and the background without redrawing either by hand.
TEST_F(WindowsTest, RaisingAndClosingOverlappingWindowsRestoresExactly) {
  auto before = picture();
  WindowHandle a = win_open(2, 2, 12, 40, 1, 0x1F, 0x1B);
  win_title("A", 2, 0x1E);
  win_puts("window A text");
  WindowHandle b = win_open(6, 20, 18, 60, 0, 0x4E, 0x4F);
  win_puts("window B text");
  const auto with_b_on_top = picture();
  ASSERT_EQ(win_activate(a), 0);
  EXPECT_EQ(win_active_handle(), a);
  // A's whole content, title included, is in front now.
  EXPECT_EQ(headless_text(3, 3, 13), "window A text");
  // A is 39 columns wide, so its centred one-letter title is at 2 + 39/2 - 1/2 = 21.
  EXPECT_EQ(headless_char(2, 21), 'A');
  EXPECT_EQ(headless_cell(6, 20), cell(' ', 0x1B));
  EXPECT_EQ(headless_cell(12, 30), cell(0xCD, 0x1F));
  // Row 13 is just below A, so B must still show there.
  EXPECT_EQ(headless_cell(13, 30), with_b_on_top[13 * 80 + 30]);
  win_close();
  EXPECT_EQ(win_active_handle(), b);
  // B shows again exactly; where A alone was, the background is back.
  for (int r = 0; r < 25; ++r)
    for (int c = 0; c < 80; ++c) {
      bool in_b = r >= 6 && r <= 18 && c >= 20 && c <= 60;
      ASSERT_EQ(headless_cell(r, c), in_b ? with_b_on_top[r * 80 + c] : before[r * 80 + c]) << r << "," << c;
    }
  win_close();
  EXPECT_EQ(picture(), before);
}

TEST_F(WindowsTest, ThreeWindowsClosedInAnyOrderRestoreExactly) {
  const int orders[][3] = {{0, 1, 2}, {0, 2, 1}, {1, 0, 2}, {1, 2, 0}, {2, 0, 1}, {2, 1, 0}};
  for (const auto& order : orders) {
    headless_reset();
    auto before = picture();
    // A braced list is evaluated from left to right, so h[0] is opened first and starts at the
    // bottom of the stack.
    WindowHandle h[3] = {win_open(2, 2, 14, 40, 1, 0x1F, 0x1B), win_open(5, 15, 18, 55, 0, 0x4E, 0x4F),
                         win_open(8, 30, 22, 70, 3, 0x2F, 0x2E)};
    for (WindowHandle x : h) {
      win_activate(x);
      win_puts("some text written in this window");
    }
    // Changes the stacking order once more, so that the closing orders don't start from the order
    // of opening.
    win_activate(h[0]);
    for (int i : order) {
      // win_close takes no handle and closes the active window, so each one is raised first.
      ASSERT_EQ(win_activate(h[i]), 0);
      ASSERT_EQ(win_close(), 0);
    }
    EXPECT_EQ(picture(), before);
  }
}

TEST_F(WindowsTest, ActivateOwnAndClosedHandles) {
  WindowHandle a = win_open(2, 2, 10, 20, 1, 0x1F, 0x1B);
  auto before = picture();
  // Raising the window that is already active succeeds and changes no cell.
  EXPECT_EQ(win_activate(a), 0);
  EXPECT_EQ(picture(), before);
  WindowHandle b = win_open(4, 4, 12, 24, 1, 0x1F, 0x1B);
  win_close();
  EXPECT_EQ(win_activate(b), 2);
  EXPECT_STREQ(win_error_text(), "Window handle not found");
  EXPECT_EQ(win_find(b), nullptr);
  // The list starts with the active window, here the only one left.
  EXPECT_EQ(win_find(a), win_list);
}

TEST_F(WindowsTest, TitlePlacementAndLength) {
  win_open(2, 10, 8, 29, 1, 0x1F, 0x1B);  // width 20
  const std::string fits(18, 'T');
  // Width 20 less the two corners leaves 18 columns, so 18 characters just fit and 19 are refused.
  ASSERT_EQ(win_title(fits.c_str(), 2, 0x1E), 0);
  EXPECT_EQ(headless_cell(2, 11), cell('T', 0x1E));  // 10 + 20/2 - 18/2
  EXPECT_EQ(headless_cell(2, 28), cell('T', 0x1E));
  const std::string too_long(19, 'L');
  EXPECT_EQ(win_title(too_long.c_str(), 2, 0x1E), 8);
  EXPECT_STREQ(win_error_text(), "String is too long");
  // The failed title has already wiped the old one.
  EXPECT_EQ(headless_cell(2, 11), cell(0xCD, 0x1F));
  struct Case {
    int pos;
    int col;
  } cases[] = {{1, 12}, {2, 18}, {0, 24}, {3, 24}};
  // Position 1 starts two columns from the left edge (10 + 2) and 2 is centred (10 + 10 - 2). Both
  // 0 and 3 end at column 27, which leaves one line character before the right corner.
  for (const Case& k : cases) {
    ASSERT_EQ(win_title("abcd", k.pos, 0x1E), 0);
    EXPECT_EQ(headless_text(2, k.col, 4), "abcd") << k.pos;
    // The line runs right up to the title, with no blank in between.
    EXPECT_EQ(headless_char(2, k.col - 1), 0xCD) << k.pos;
  }
  EXPECT_EQ(win_title("x", 4, 0x1E), 11);
  // A null title removes the old one: the top line is whole again and the record holds no text.
  EXPECT_EQ(win_title(nullptr, 2, 0x1E), 0);
  for (int c = 11; c <= 28; ++c) EXPECT_EQ(headless_cell(2, c), cell(0xCD, 0x1F));
  EXPECT_EQ(win_list->title, nullptr);
}

TEST_F(WindowsTest, GotoAndWrap) {
  win_open(3, 5, 9, 16, 1, 0x1F, 0x1B);  // inside rows 4-8, columns 6-15: 5 x 10
  EXPECT_EQ(win_goto(4, 9), 0);
  int r, c;
  headless_cursor(&r, &c);
  EXPECT_EQ(r, 8);
  EXPECT_EQ(c, 15);
  // A position just outside the inside is refused and the cursor stays where the last good call
  // put it.
  EXPECT_EQ(win_goto(4, 10), 4);
  EXPECT_EQ(win_goto(5, 0), 4);
  EXPECT_EQ(win_goto(-20, 0), 4);
  headless_cursor(&r, &c);
  EXPECT_EQ(r, 8);
  EXPECT_EQ(c, 15);
  // Column 13 in a width of 10 carries into the next row: row 1, column 3.
  EXPECT_EQ(win_goto_wrap(0, 13), 0);  // w + 3
  int wr, wc;
  win_where(&wr, &wc);
  EXPECT_EQ(wr, 1);
  EXPECT_EQ(wc, 3);
  // Here the carry would lead to row 5, past the last row 4, so the call fails and the position is
  // kept.
  EXPECT_EQ(win_goto_wrap(4, 12), 4);
  win_where(&wr, &wc);
  EXPECT_EQ(wr, 1);
  EXPECT_EQ(wc, 3);
}

// The attribute given to win_clear colours only this fill: the stored text and window attributes
// stay as they were, and the cursor goes from 2,2 to the first inside cell.
TEST_F(WindowsTest, ClearAndTextAttribute) {
  win_open(3, 5, 9, 16, 1, 0x1F, 0x1B);
  win_goto(2, 2);
  ASSERT_EQ(win_text_attr(0x70), 0);
  ASSERT_EQ(win_clear(0x47), 0);
  EXPECT_EQ(headless_cell(4, 6), cell(' ', 0x47));
  EXPECT_EQ(headless_cell(8, 15), cell(' ', 0x47));
  EXPECT_EQ(headless_cell(3, 5), cell(0xC9, 0x1F));
  EXPECT_EQ(win_list->text_attr, 0x70);
  EXPECT_EQ(win_list->window_attr, 0x1B);
  int r, c;
  headless_cursor(&r, &c);
  EXPECT_EQ(r, 4);
  EXPECT_EQ(c, 6);
}

// With no window open, each of these calls returns 3, even where its other arguments would be
// valid. The active handle is then 0, the value that stands for no window.
TEST_F(WindowsTest, EveryOperationNeedsAWindow) {
  int r, c;
  EXPECT_EQ(win_close(), 3);
  EXPECT_EQ(win_activate(1), 3);
  EXPECT_EQ(win_title("x", 1, 0), 3);
  EXPECT_EQ(win_clear(0), 3);
  EXPECT_EQ(win_goto(0, 0), 3);
  EXPECT_EQ(win_goto_wrap(0, 0), 3);
  EXPECT_EQ(win_where(&r, &c), 3);
  EXPECT_EQ(win_text_attr(0), 3);
  EXPECT_EQ(win_putc('x'), 3);
  EXPECT_EQ(win_puts("x"), 3);
  EXPECT_EQ(win_printf("%d", 1), 3);
  EXPECT_EQ(win_put_padded("x", 2), 3);
  EXPECT_EQ(win_print_at(0, 0, 0, "x"), 3);
  EXPECT_EQ(win_center(0, 0, "x"), 3);
  EXPECT_EQ(win_scroll(1, true), 3);
  EXPECT_EQ(win_active_handle(), 0);
  EXPECT_EQ(win_error, 3);
  EXPECT_STREQ(win_error_text(), "No active window");
}

TEST_F(WindowsTest, MessageTable) {
  const char* expected[] = {"No error", "Memory allocation error", "Window handle not found",
                            "No active window", "Invalid coordinates", "Escape key was pressed",
                            "Invalid format string", "No input records defined", "String is too long",
                            "No menu records defined", "Invalid box type", "Invalid title position",
                            "Window has no border", "No selection records defined",
                            "Length of format string invalid", "No hidden windows",
                            "Window is not hidden"};
  for (int i = 0; i < 17; ++i) {
    win_error = i;
    EXPECT_STREQ(win_error_text(), expected[i]);
    // Asking for the text must not reset the code.
    EXPECT_EQ(win_error, i);
  }
  win_error = 0;
}

// Random stacks of overlapping windows, raised, written into and closed in
// random order: after every step each visible cell must be the content of
// the topmost window covering it, and closing them all must give back the
// first picture exactly.
TEST_F(WindowsTest, RandomStacksKeepEveryCellRight) {
  // The fixed seed makes each run draw the same sequence, so a failing round and step can be
  // repeated.
  std::mt19937 rng(12345);
  auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
  for (int round = 0; round < 300; ++round) {
    headless_reset();
    const auto background = picture();
    struct Model {
      WindowHandle handle;
      int top, left, bottom, right;
      std::vector<uint16_t> content;  // the window's own cells, row by row
    };
    std::vector<Model> stack;  // bottom first
    // Reads the window's cells from the screen, which is only right while it is on top with
    // nothing covering it. It is therefore called straight after opening or writing.
    auto capture_top = [&] {
      Model& m = stack.back();
      m.content.clear();
      for (int r = m.top; r <= m.bottom; ++r)
        for (int c = m.left; c <= m.right; ++c) m.content.push_back(headless_cell(r, c));
    };
    // Goes through the models from the bottom up, so the last window that covers a cell decides
    // what is wanted. In a window with columns 20-60 and top row 6, screen cell 7,22 is content
    // index 1 * 41 + 2 = 43.
    auto check = [&](int step) {
      for (int r = 0; r < 25; ++r)
        for (int c = 0; c < 80; ++c) {
          uint16_t want = background[r * 80 + c];
          for (const Model& m : stack)
            if (r >= m.top && r <= m.bottom && c >= m.left && c <= m.right)
              want = m.content[(r - m.top) * (m.right - m.left + 1) + (c - m.left)];
          ASSERT_EQ(headless_cell(r, c), want) << "round " << round << " step " << step << " at " << r << "," << c;
        }
    };
    const int steps = pick(5, 25);
    for (int step = 0; step < steps; ++step) {
      // An empty stack always opens a window. With eight open, action 0 falls through to the last
      // branch and closes one instead.
      const int action = stack.empty() ? 0 : pick(0, 3);
      if (action == 0 && stack.size() < 8) {
        // The limits leave at least two rows and two columns, so win_open accepts every box type.
        int top = pick(0, 22), left = pick(0, 76);
        int bottom = pick(top + 1, 24), right = pick(left + 1, 79);
        int box = pick(0, 5);
        WindowHandle h = win_open(top, left, bottom, right, box, pick(1, 0x7F), pick(1, 0x7F));
        ASSERT_NE(h, 0);
        // Type 5 has no border line to carry a title. The title is set before the capture, so it
        // belongs to the expected content.
        if (box != 5 && pick(0, 1)) win_title("T", pick(0, 3), 0x1E);
        stack.push_back({h, top, left, bottom, right, {}});
        capture_top();
      } else if (action == 1) {
        size_t i = static_cast<size_t>(pick(0, static_cast<int>(stack.size()) - 1));
        ASSERT_EQ(win_activate(stack[i].handle), 0);
        // Moves the model to the top with its old content and without a new capture, so the check
        // proves that raising brought back every covered cell.
        Model m = stack[i];
        stack.erase(stack.begin() + static_cast<long>(i));
        stack.push_back(m);
      } else if (action == 2) {
        // A small bordered window can have an empty inside, so the results aren't asserted. The
        // other models keep their content, so a character written outside this window fails the
        // check.
        win_puts("random text\n");
        win_print_at(0, 0, pick(1, 0x7F), "x");
        capture_top();
      } else {
        ASSERT_EQ(win_close(), 0);
        stack.pop_back();
      }
      check(step);
      // A failed ASSERT inside the lambda leaves only the lambda, so the test itself has to stop
      // here.
      if (HasFatalFailure()) return;
    }
    // Closes what is left in random order, raising each window first, until only the background
    // should remain.
    while (!stack.empty()) {
      size_t i = static_cast<size_t>(pick(0, static_cast<int>(stack.size()) - 1));
      win_activate(stack[i].handle);
      win_close();
      stack.erase(stack.begin() + static_cast<long>(i));
    }
    ASSERT_EQ(picture(), background) << "round " << round;
  }
}

}  // namespace
