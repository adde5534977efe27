// Date and time texts at fixed clock values, and the two string helpers.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <utility>

#include "platform/headless.h"
#include "winlib/winlib.h"

namespace {

// Checks date and time texts against a clock the tests set themselves, then two helpers that edit
// a string in place. Each table-driven test walks its rows with non-fatal checks, so one bad row
// does not hide the rest. The date and time loops reset the headless platform and set its clock
// before asking for a text, so no row depends on the one before.
struct DateCase {
  int year, month, day;
  int format;
  const char* text;
};

TEST(DateText, FormatsAtFixedDates) {
  // Format -1 expects the same day-first text as format 4, which pins the result for a number
  // outside 0 to 4.
  const DateCase cases[] = {
      {2026, 1, 5, 0, "January 5, 2026"},
      {2026, 1, 5, 1, "5 Jan 26"},
      {2026, 1, 5, 2, "1-5-26"},
      {2026, 1, 5, 3, "1/5/26"},
      {2026, 1, 5, 4, "5/1/26"},
      {2026, 1, 5, -1, "5/1/26"},
      {1999, 9, 30, 0, "September 30, 1999"},  // the longest text there is
      {1999, 9, 30, 1, "30 Sep 99"},
      {2007, 12, 22, 2, "12-22-07"},  // the short year keeps its leading zero
  };
  for (const DateCase& c : cases) {
    headless_reset();
    headless_set_clock(c.year, c.month, c.day, 10, 0, 0);
    EXPECT_STREQ(date_text(c.format), c.text) << c.year << "-" << c.month << "-" << c.day
                                              << " format " << c.format;
  }
}

struct TimeCase {
  int hour, minute, second, hundredths;
  int format;
  const char* text;
};

TEST(TimeText, FormatsAtFixedTimes) {
  // The 12-hour forms take 12 off only above 12: 13 gives 1 and 23 gives 11, while 12 stays 12 and
  // midnight stays 0.
  const TimeCase cases[] = {
      {13, 5, 9, 42, 0, "13:05:09.42"},
      {13, 5, 9, 42, 1, "13:05:09"},
      {13, 5, 9, 42, 2, "1:05 PM"},
      {13, 5, 9, 42, 3, "1:05p"},
      {13, 5, 9, 42, 7, "1:05"},
      {0, 30, 0, 0, 2, "0:30 AM"},
      {0, 30, 0, 0, 3, "0:30a"},
      {12, 0, 0, 0, 2, "12:00 PM"},
      {12, 0, 0, 0, 4, "12:00"},
      {23, 59, 0, 0, 2, "11:59 PM"},
      {11, 59, 0, 0, 3, "11:59a"},
      {9, 5, 3, 0, 1, "09:05:03"},
      {0, 0, 0, 7, 0, "00:00:00.07"},
  };
  for (const TimeCase& c : cases) {
    headless_reset();
    headless_set_clock(2026, 12, 22, c.hour, c.minute, c.second, c.hundredths);
    EXPECT_STREQ(time_text(c.format), c.text)
        << c.hour << ":" << c.minute << ":" << c.second << " format " << c.format;
  }
}

TEST(DateText, ReadsTheClockAnewAtEveryCall) {
  headless_reset();
  headless_set_clock(2026, 12, 31, 23, 59, 59, 99);
  EXPECT_STREQ(date_text(1), "31 Dec 26");
  EXPECT_STREQ(time_text(1), "23:59:59");
  // Ten milliseconds are one hundredth, so 23:59:59.99 carries through every field into the next
  // year.
  headless_advance_ms(10);
  EXPECT_STREQ(date_text(1), "1 Jan 27");
  EXPECT_STREQ(time_text(1), "00:00:00");
}

TEST(TrimRight, CutsOnlyTrailingBlanks) {
  // Only spaces count as blanks: "tab\t " loses its space and stops at the tab.
  const std::pair<const char*, const char*> cases[] = {
      {"word  ", "word"},
      {"   ", ""},
      {"", ""},
      {"two words", "two words"},
      {"  lead", "  lead"},
      {"tab\t", "tab\t"},
      {"tab\t ", "tab\t"},
  };
  for (const auto& [in, out] : cases) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%s", in);
    // Compares addresses, not characters: the helper must return the very buffer it was given.
    EXPECT_EQ(txt_trim_right(buf), buf);
    EXPECT_STREQ(buf, out) << "'" << in << "'";
  }
}

TEST(ReplaceChar, ReplacesEveryMatchAndCountsThem) {
  struct Case {
    const char* in;
    // Kept as int so that -126 and 0x82 (130) stay different values.
    int from, to;
    const char* out;
    int count;
  };
  const Case cases[] = {
      {"two words", ' ', '-', "two-words", 1},
      {"a b c ", ' ', '-', "a-b-c-", 3},
      {"none", 'x', 'y', "none", 0},
      {"", ' ', '-', "", 0},
      // A high byte matches only when given as the negative signed value.
      {"\x82t\x82", -126, 'e', "ete", 2},
      {"\x82t\x82", 0x82, 'e', "\x82t\x82", 0},
  };
  for (const Case& c : cases) {
    char buf[32];
    // The helper writes into its argument, so it needs a copy; a literal must not be modified.
    std::snprintf(buf, sizeof buf, "%s", c.in);
    EXPECT_EQ(txt_replace_char(buf, c.from, c.to), c.count) << c.in;
    EXPECT_STREQ(buf, c.out) << c.in;
  }
}

}  // namespace
