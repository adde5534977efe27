// The message window: its size and place from its lines, its look, the key
// it returns, and the screen given back.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "app/kit/kit.h"
#include "lib_fixture.h"
#include "platform/keycodes.h"

namespace {

using MessageWindowTest = LibTest;

constexpr uint8_t TOP_LEFT = 0xC9, SIDE = 0xBA, BOTTOM_LEFT = 0xC8;

TEST_F(MessageWindowTest, DialogSizesToItsLinesAndCentresWithItsTitle) {
  struct Case {
    const char* name;
    const char* lines[2];
    int16_t width_least;
    int left, right;  // the borders' columns
  };
  const std::string wide(60, 'w');
  const Case kCases[] = {
      // the key line is the widest: 25 + 2 * 2 + 2
      {"sized to the key line", {"Short", "A line of 22 letters.."}, 0, 24, 54},
      {"held to its least width", {"Short", "Two"}, 52, 14, 65},
      {"grown past its least width by a long line", {"Short", wide.c_str()}, 52, 7, 72},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    headless_reset();
    const std::string before = headless_dump(true);
    headless_call([&c] {
      EXPECT_EQ(headless_char(4, c.left), TOP_LEFT);
      EXPECT_EQ(headless_attr(4, c.left), DIALOG_BORDER);
      EXPECT_NE(headless_row(4).find(" Note "), std::string::npos) << headless_row(4);
      EXPECT_EQ(headless_text(6, c.left + 3, 5), "Short");
      EXPECT_EQ(headless_attr(6, c.left + 3), PROMPT);
      EXPECT_EQ(headless_text(7, c.left + 3, static_cast<int>(std::strlen(c.lines[1]))), c.lines[1]);
      EXPECT_EQ(headless_text(9, c.left + 3, 25), "Hit a key to continue....");
      EXPECT_EQ(headless_char(9, c.right), SIDE);
      EXPECT_EQ(headless_char(11, c.left), BOTTOM_LEFT);  // one blank row under the key line
    });
    headless_key(KEY_ENTER);
    const uint16_t key = app_message({.title = " Note ", .lines = c.lines, .count = 2, .width_least = c.width_least});
    EXPECT_EQ(key, KEY_ENTER);
    EXPECT_EQ(headless_dump(true), before);
  }
}

TEST_F(MessageWindowTest, ErrorLookPushesLinesUnderARunOnLineAndShowsTheKey) {
  const std::string run_on(20, 'x');  // 16 on the first row (inside 18, margin 2), 4 on the next
  const char* const lines[] = {run_on.c_str(), "next"};
  headless_call([] {
    EXPECT_EQ(headless_attr(4, 0), ERROR_WINDOW);
    EXPECT_EQ(headless_char(11, 0), BOTTOM_LEFT);
    EXPECT_EQ(headless_text(6, 3, 16), std::string(16, 'x'));
    EXPECT_EQ(headless_text(8, 3, 4), "next");  // pushed down a row
    EXPECT_EQ(headless_text(9, 3, 5), "Go on");
  });
  headless_type("a");
  headless_call([] { EXPECT_EQ(headless_text(9, 3, 6), "Go ona"); });
  const uint16_t key = app_message({.look = MESSAGE_ERROR, .lines = lines, .count = 2, .key_line = "Go on",
                                    .left = 0, .width_least = 20, .width_most = 20, .keep_open = true});
  EXPECT_EQ(key, 'a');
  EXPECT_EQ(headless_text(9, 3, 6), "Go ona");  // left open
}

}  // namespace

// How every message text is broken into lines, the long messages' and the
// settings file's alike.
TEST(MessageLines, BrokenAtTheLastBlankPastHalfElseInTheWordAndAtLineFeeds) {
  struct Case {
    const char* text;
    size_t width;
    std::vector<std::string> lines;
  } cases[] = {
      {"", 10, {""}},
      {"fits exactly", 12, {"fits exactly"}},
      {"one two three four", 10, {"one two", "three four"}},
      // A blank at exactly half the width leaves the line only half full:
      // the word is broken at the width instead.
      {"abcde fghijklmno", 10, {"abcde fghi", "jklmno"}},
      {"abcdef ghijklmno", 10, {"abcdef", "ghijklmno"}},
      {"abcdefghijklmnopqrstuvwxy", 10, {"abcdefghij", "klmnopqrst", "uvwxy"}},
      {"first\nsecond line\n", 20, {"first", "second line", ""}},
      {"a b", 0, {"a", "b"}},
  };
  for (const Case& c : cases) EXPECT_EQ(app_wrapped(c.text, c.width), c.lines) << '"' << c.text << '"';
}
