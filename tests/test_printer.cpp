#include <algorithm>
#include <string>

#include "app/app.h"
#include "tests/lib_fixture.h"

namespace {

class PrinterTest : public LibTest {};

TEST_F(PrinterTest, PutcSendsLineFeedAsCrLfAndEverythingElseAsItsLowByte) {
  struct Case {
    int16_t ch;
    std::string sent;
  } cases[] = {
      {0x0A, "\r\n"},     {0x0D, "\r"},      {0x0C, "\x0C"},      {'A', "A"},
      {0x00, std::string(1, '\0')},          {0xE9, "\xE9"},       {0xFF, "\xFF"},
      // Only the low byte counts, also for a value that is not a line feed.
      {0x0141, "A"},      {-23, "\xE9"},      {0x010A, "\n"},
  };
  for (const Case& c : cases) {
    headless_reset();
    prn_putc(c.ch);
    EXPECT_EQ(headless_printed(), c.sent) << c.ch;
  }
}

TEST_F(PrinterTest, PutsSendsEachCharacterThroughTheTranslation) {
  struct Case {
    const char* text;
    std::string sent;
  } cases[] = {
      {"A\nB", "A\r\nB"},
      {"\r\n", "\r\r\n"},
      {"\x0C\xC9\xCD\xBB\n\n", "\x0C\xC9\xCD\xBB\r\n\r\n"},
      {"", ""},
  };
  for (const Case& c : cases) {
    headless_reset();
    prn_puts(c.text);
    EXPECT_EQ(headless_printed(), c.sent) << c.text;
  }
}

TEST_F(PrinterTest, PrintfFormatsAndCutsAt255Characters) {
  prn_printf("%s %d-%s\n", "Phone", 555, "x");
  EXPECT_EQ(headless_printed(), "Phone 555-x\r\n");

  // User text is an argument, never the format: a percent sign stays as it is.
  headless_reset();
  prn_printf("%s", "100% %s %n");
  EXPECT_EQ(headless_printed(), "100% %s %n");

  const std::string longer(300, 'x');
  for (size_t len : {size_t{254}, size_t{255}, size_t{256}, size_t{300}}) {
    headless_reset();
    prn_printf("%s", longer.substr(0, len).c_str());
    EXPECT_EQ(headless_printed(), longer.substr(0, std::min<size_t>(len, 255))) << len;
  }
  // The cut counts the characters formatted, before line feeds become CR LF.
  headless_reset();
  prn_printf("%s\n%s", std::string(250, 'a').c_str(), "bcdefgh");
  EXPECT_EQ(headless_printed(), std::string(250, 'a') + "\r\nbcde");
}

// ---------------------------------------------------------------- ready check

constexpr int MSG_TOP = 4, MSG_LEFT = 14;

void expect_message_shown() {
  // Shadow one row lower and two columns to the left, blanks in 0Fh.
  EXPECT_EQ(headless_cell(11, 12), cell(' ', 0x0F));
  EXPECT_EQ(headless_cell(5, 12), cell(' ', 0x0F));
  EXPECT_EQ(headless_cell(11, 63), cell(' ', 0x0F));
  EXPECT_EQ(headless_cell(11, 64), headless_user_cell(11, 64));
  EXPECT_EQ(headless_cell(12, 12), headless_user_cell(12, 12));
  // Double border in 4Eh, inside 4Fh.
  EXPECT_EQ(headless_cell(MSG_TOP, MSG_LEFT), cell(0xC9, 0x4E));
  EXPECT_EQ(headless_cell(10, 65), cell(0xBC, 0x4E));
  EXPECT_EQ(headless_cell(MSG_TOP, 40), cell(0xCD, 0x4E));
  EXPECT_EQ(headless_cell(5, 15), cell(' ', 0x4F));
  EXPECT_EQ(headless_cell(9, 64), cell(' ', 0x4F));
  // The two lines at inside rows 1 and 3, column 2, in 4Eh.
  const std::string first = "Your printer is not ready.";
  const std::string second = "Please set printer on-line, then hit a key....";
  EXPECT_EQ(headless_text(MSG_TOP + 2, MSG_LEFT + 3, static_cast<int>(first.size())), first);
  EXPECT_EQ(headless_text(MSG_TOP + 4, MSG_LEFT + 3, static_cast<int>(second.size())), second);
  EXPECT_EQ(headless_attr(MSG_TOP + 2, MSG_LEFT + 3), 0x4E);
  EXPECT_EQ(headless_attr(MSG_TOP + 4, MSG_LEFT + 3 + 45), 0x4E);
  EXPECT_EQ(headless_cell(MSG_TOP + 2, MSG_LEFT + 3 + 26), cell(' ', 0x4F));
  EXPECT_EQ(win_count, 2);
}

void expect_screen_untouched() {
  for (int r = 0; r < 25; ++r)
    for (int c = 0; c < 80; ++c) ASSERT_EQ(headless_cell(r, c), headless_user_cell(r, c));
}

TEST_F(PrinterTest, ReadyPrinterPassesAtOnceWithoutAWindow) {
  EXPECT_TRUE(app_printer_ready());
  EXPECT_EQ(win_count, 0);
  expect_screen_untouched();
  EXPECT_EQ(headless_printed(), "");
}

TEST_F(PrinterTest, OnlyStatus90hIsReady) {
  // Ready but with the acknowledge, error, paper or time-out bit set is not.
  for (int status : {0xD0, 0x98, 0xB0, 0x91, 0x10, 0x80, 0x00, 0x08}) {
    headless_reset();
    headless_printer_status(status);
    int shown = 0;
    headless_call([&] { shown = win_count; });
    headless_key(KEY_ESC);
    EXPECT_FALSE(app_printer_ready()) << status;
    EXPECT_EQ(shown, 2) << status;
  }
}

TEST_F(PrinterTest, NotReadyShowsTheMessageUntilTheUserGivesUpWithEsc) {
  headless_printer_ready(false);
  int rounds = 0;
  // Three keys that are not Esc retry; the message comes back each time.
  for (uint16_t key : {uint16_t{KEY_ENTER}, uint16_t{0x1E61}, uint16_t{KEY_F2}}) {
    headless_call([&] {
      ++rounds;
      expect_message_shown();
    });
    headless_key(key);
  }
  headless_call([&] { ++rounds; });
  headless_key(KEY_ESC);
  EXPECT_FALSE(app_printer_ready());
  EXPECT_EQ(rounds, 4);
  EXPECT_EQ(win_count, 0);
  expect_screen_untouched();
  EXPECT_EQ(headless_printed(), "");
}

TEST_F(PrinterTest, AKeyAfterThePrinterComesOnLineReturnsReady) {
  headless_printer_ready(false);
  headless_call([] {
    expect_message_shown();
    headless_printer_ready(true);
  });
  headless_key(KEY_ENTER);
  headless_call([] { ADD_FAILURE() << "asked again although the printer is ready"; });
  headless_key(KEY_ESC);
  EXPECT_TRUE(app_printer_ready());
  EXPECT_EQ(win_count, 0);
  expect_screen_untouched();
  EXPECT_EQ(headless_keys_left(), 1u);
}

}  // namespace
