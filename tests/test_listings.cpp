#include <cstdio>
#include <deque>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/print_fixture.h"

namespace {

const std::string PHONE_HEADING =
    " KOLVEN V2.1 (USA Version)    TELEPHONE LISTING\r\n\r\n"
    "File: T.KLV  Date: September 5, 2026\r\n\r\n";
const std::string SUMMARY_HEADING =
    " KOLVEN V2.1 (USA Version)   SUMMARY REPORT\r\n\r\n"
    " File: T.KLV  Date: September 5, 2026\r\n\r\n";

enum Listing { PHONE_LIST, SUMMARY };

std::string dots(size_t n) { return std::string(n, '.'); }

// Runs one listing over the records of T.KLV with the page length typed into
// its form; inactive positions as given.  Returns what the child printed.
ScenarioResult run_listing(Listing which, const std::vector<TestAddress>& records,
                           const char* page_length, int cpi = 10) {
  ScenarioOptions o;
  o.files = {{"T.KLV", klv_file(records)}};
  const int count = static_cast<int>(records.size());
  const std::string last = records.empty() ? "" : records.back().last_name;
  return run_scenario(
      [which, count, last, page_length, cpi] {
        headless_set_clock(2026, 9, 5, 8, 30, 0);
        SCENARIO_EXPECT_EQ(open_klv("T.KLV"), count);
        open_panel();
        if (page_length) headless_type(page_length);
        headless_key(KEY_CTRL_ENTER);
        if (which == PHONE_LIST) report_phone_list(the_book);
        else report_summary(the_book);
        SCENARIO_EXPECT_EQ(headless_keys_left(), 0u);
        SCENARIO_EXPECT_EQ(headless_print_jobs(), 1);
        // The pitch the spooler is asked for, so that no line wraps.
        SCENARIO_EXPECT_EQ(headless_print_requests().at(0).cpi, cpi);
        // Both leave the last position current, inactive or not, trimmed.
        SCENARIO_EXPECT_EQ(the_book.current_pos, count - 1);
        if (count > 0) SCENARIO_EXPECT_EQ(std::string(the_book.record.last_name), last);
        SCENARIO_EXPECT_EQ(win_active_handle(), app_panel_window);
        expect_cursor_hidden();
      },
      o);
}

TestAddress person(const char* last, const char* first, const char* phone, int16_t active = 1) {
  TestAddress a = full_address();
  a.last_name = last;
  a.first_name = first;
  a.phone = phone;
  a.active = active;
  return a;
}

// Numbered records, for the page tests; inactive where asked.
std::vector<TestAddress> numbered(int n, std::vector<int> inactive = {}) {
  // The names must outlive the addresses that point at them.
  static std::deque<std::string> names;
  for (int i = static_cast<int>(names.size()); i < n; ++i) {
    char s[16];
    std::snprintf(s, sizeof s, "N%03d", i);
    names.push_back(s);
  }
  std::vector<TestAddress> v;
  for (int i = 0; i < n; ++i) v.push_back(person(names[static_cast<size_t>(i)].c_str(), "", "5550001111"));
  for (int i : inactive) v[static_cast<size_t>(i)].active = 0;
  return v;
}

// Splits the printed bytes at every form feed and counts, in each piece,
// how many times `what` occurs.
std::vector<int> per_page(const std::string& printed, const std::string& what) {
  std::vector<int> counts;
  size_t from = 0;
  for (;;) {
    size_t ff = printed.find('\x0C', from);
    std::string page = printed.substr(from, ff == std::string::npos ? std::string::npos : ff - from);
    int n = 0;
    for (size_t at = page.find(what); at != std::string::npos; at = page.find(what, at + 1)) ++n;
    counts.push_back(n);
    if (ff == std::string::npos) break;
    from = ff + 1;
  }
  return counts;
}

// ================================================================ phone list

TEST(PhoneList, HeadingDotLeadersAndInactiveRecordsLeftOut) {
  ScenarioResult r = run_listing(
      PHONE_LIST,
      {person("Doe", "John", "5551234567"),
       person("Abcdefghijklmnopqrst", "Abcdefghijklmn", "2125550100"),  // 35 characters
       person("Abcdefghijklmnopqrst", "Abcdefghijklmnopqrst", "2125550101"),
       person("Gone", "Away", "1112223333", 0),
       person("Smith", "", "3035550199"),
       person("", "", "")},
      nullptr);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.printed, PHONE_HEADING +                                     //
                           "Doe John" + dots(27) + " (555) 123-4567\r\n" +  //
                           "Abcdefghijklmnopqrst Abcdefghijklmn (212) 555-0100\r\n" +
                           "Abcdefghijklmnopqrst Abcdefghijklmnopqrst (212) 555-0101\r\n" +
                           "Smith " + dots(29) + " (303) 555-0199\r\n" +  //
                           " " + dots(34) + " (   )    -    \r\n" +     //
                           "\x0C");
}

TEST(PhoneList, PageBreaksCountEveryPosition) {
  // P = 64: form feeds before positions 56 and 116; the inactive positions 10
  // and 60 print nothing yet count.
  ScenarioResult r = run_listing(PHONE_LIST, numbered(125, {10, 60}), "64");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(per_page(r.printed, "\r\n"), (std::vector<int>{4 + 55, 59, 9, 0}));
  const size_t ff = r.printed.find('\x0C');
  ASSERT_GE(ff, 52u);
  EXPECT_EQ(r.printed.substr(ff - 52, 58), "N055 " + dots(30) + " (555) 000-1111\r\n\x0CN056 ");
}

TEST(PhoneList, SmallAndOddPageLengthsNeverFail) {
  struct Case {
    const char* typed;
    std::vector<int> lines_per_page;
  } cases[] = {
      // 4 would divide by zero: no page breaks inside the list.
      {"04", {14, 0}},
      {" 4", {14, 0}},
      // 0 (also a blank field) and 1: P - 4 negative, its size counts.
      {"00", {4, 4, 4, 2, 0}},
      {"  ", {4, 4, 4, 2, 0}},
      {"01", {6, 3, 3, 2, 0}},
      {"05", {4, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 0}},
  };
  for (const Case& c : cases) {
    ScenarioResult r = run_listing(PHONE_LIST, numbered(10), c.typed);
    EXPECT_EQ(r.status, 0) << '"' << c.typed << '"';
    EXPECT_EQ(r.signal, 0);
    EXPECT_EQ(per_page(r.printed, "\r\n"), c.lines_per_page) << '"' << c.typed << '"';
  }
}

// ================================================================ summary

TEST(SummaryReport, RecordLayout) {
  TestAddress no_title = full_address();
  no_title.job_title = "";
  TestAddress neither = full_address();
  neither.job_title = "";
  neither.company = "";
  neither.salutation = "";
  neither.street = "";
  neither.city = "";
  neither.phone = "";
  TestAddress no_last = full_address();
  no_last.last_name = "";
  no_last.first_name = "";
  ScenarioResult r = run_listing(
      SUMMARY, {full_address(), no_title, person("Gone", "Away", "1112223333", 0), neither, no_last},
      nullptr);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.printed, SUMMARY_HEADING +
                           crlf_lines({"Doe Mr John", "     Phone: (555) 123-4567  Manager, ABC Inc",
                                       "     1 Main Street  Middletown  AB 01234", "",
                                       "Doe Mr John", "     Phone: (555) 123-4567  , ABC Inc",
                                       "     1 Main Street  Middletown  AB 01234", "",
                                       "Doe John", "     Phone: (   )    -     ",
                                       "         AB 01234", "",
                                       "Mr ", "     Phone: (555) 123-4567  Manager, ABC Inc",
                                       "     1 Main Street  Middletown  AB 01234", ""}) +
                           "\x0C");
}

// A record's phone line runs up to 90 characters: the report then goes at
// 12 characters an inch, so each line stays one line and the pages break
// where the report counts them; the bytes are the same whatever the pitch.
TEST(SummaryReport, ThePitchFitsTheWidestLine) {
  TestAddress wide = full_address();
  wide.job_title = "Senior Vice President of Sales";          // 30 characters
  wide.company = "International Widget Holdings1";            // 30 characters
  ScenarioResult narrow = run_listing(SUMMARY, {full_address()}, nullptr, 10);
  EXPECT_TRUE(narrow.failures.empty());
  ScenarioResult r = run_listing(SUMMARY, {full_address(), wide}, nullptr, 12);
  EXPECT_TRUE(r.failures.empty());
  const std::string line = "     Phone: (555) 123-4567  Senior Vice President of Sales, International Widget Holdings1";
  EXPECT_EQ(line.size(), 90u);
  EXPECT_NE(r.printed.find("\r\n" + line + "\r\n"), std::string::npos);
  // The phone list's lines fit 80 columns at 10 an inch.
  EXPECT_TRUE(run_listing(PHONE_LIST, {wide}, nullptr, 10).failures.empty());
}

TEST(SummaryReport, PageBreaksByPrintedRecords) {
  struct Case {
    const char* typed;
    int records;
    std::vector<int> per_page;
  } cases[] = {
      // 64: the first form feed after the 14th record, then every 15.
      {"64", 31, {14, 15, 2, 0}},
      // 8 or less: after every record, so the list ends with two form feeds.
      {"08", 3, {1, 1, 1, 0, 0}},
      {"00", 2, {1, 1, 0, 0}},
      {"01", 2, {1, 1, 0, 0}},
      {"04", 2, {1, 1, 0, 0}},
      // 9 to 12: after the first record, then every second.
      {"09", 5, {1, 2, 2, 0, 0}},
      {"12", 4, {1, 2, 1, 0}},
  };
  for (const Case& c : cases) {
    ScenarioResult r = run_listing(SUMMARY, numbered(c.records), c.typed);
    EXPECT_EQ(r.status, 0) << c.typed;
    EXPECT_EQ(per_page(r.printed, "Phone:"), c.per_page) << c.typed;
    EXPECT_EQ(r.printed.back(), '\x0C') << c.typed;
  }
  // Inactive records take no lines, so they do not count towards a page.
  ScenarioResult r = run_listing(SUMMARY, numbered(6, {1, 2}), "09");
  EXPECT_EQ(per_page(r.printed, "Phone:"), (std::vector<int>{1, 2, 1, 0}));
}

// ================================================================ both

TEST(Listings, PageLengthFormAndTheTextKeptForTheRun) {
  ScenarioOptions o;
  o.files = {{"T.KLV", klv_file(numbered(3))}};
  ScenarioResult r = run_scenario(
      [] {
        open_klv("T.KLV");
        open_panel();
        headless_call([] {
          expect_dialog({4, 25, 8, 58}, {{1, 2, "How many lines per page:"}}, {{1, 27, "64"}});
          // The shadow's left edge, beside the window.
          SCENARIO_EXPECT_EQ(headless_cell(5, 23), uint16_t(0x0F20));
          SCENARIO_EXPECT_EQ(headless_cell(9, 56), uint16_t(0x0F20));
        });
        headless_type("05");
        headless_key(KEY_CTRL_ENTER);
        report_phone_list(the_book);
        // Esc in the form: nothing printed, the page length kept.
        headless_type("9");
        headless_key(KEY_ESC);
        report_summary(the_book);
        SCENARIO_EXPECT_EQ(std::string(print_settings.lines_per_page), std::string("05"));
        headless_call([] {
          expect_dialog({4, 25, 8, 58}, {{1, 2, "How many lines per page:"}}, {{1, 27, "05"}});
        });
        headless_key(KEY_CTRL_ENTER);
        report_summary(the_book);
        SCENARIO_EXPECT_EQ(headless_print_jobs(), 2);
      },
      o);
  EXPECT_EQ(r.status, 0);
  // The phone list at 5: a form feed before every position.  The summary at
  // 5: a form feed after every record, and the closing one.
  EXPECT_EQ(per_page(r.printed, "\r\n"), (std::vector<int>{4, 1, 1, 1, 4 + 4, 4, 4, 0, 0}));
}

TEST(Listings, NoFileOpenStillPrintsHeadingAndFormFeed) {
  ScenarioResult r = run_scenario([] {
    headless_set_clock(2026, 9, 5, 8, 30, 0);
    open_panel();
    headless_key(KEY_CTRL_ENTER);
    report_phone_list(the_book);
    headless_key(KEY_CTRL_ENTER);
    report_summary(the_book);
    SCENARIO_EXPECT_EQ(headless_keys_left(), 0u);
  });
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.printed,
            " KOLVEN V2.1 (USA Version)    TELEPHONE LISTING\r\n\r\n"
            "File:   Date: September 5, 2026\r\n\r\n\x0C"
            " KOLVEN V2.1 (USA Version)   SUMMARY REPORT\r\n\r\n"
            " File:   Date: September 5, 2026\r\n\r\n\x0C");
}

// Open takes any name the directory holds, up to 255 characters: the
// headings still come out whole, date and line ends included.
TEST(Listings, ALongFileNameIsPrintedWholeInBothHeadings) {
  const std::string name = std::string(240, 'n') + ".klv";
  ScenarioResult r = run_scenario([&name] {
    headless_set_clock(2026, 9, 5, 8, 30, 0);
    std::snprintf(the_book.file_name, sizeof the_book.file_name, "%s", name.c_str());
    open_panel();
    headless_key(KEY_CTRL_ENTER);
    report_phone_list(the_book);
    headless_key(KEY_CTRL_ENTER);
    report_summary(the_book);
  });
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.printed,
            " KOLVEN V2.1 (USA Version)    TELEPHONE LISTING\r\n\r\n"
            "File: " + name + "  Date: September 5, 2026\r\n\r\n\x0C"
            " KOLVEN V2.1 (USA Version)   SUMMARY REPORT\r\n\r\n"
            " File: " + name + "  Date: September 5, 2026\r\n\r\n\x0C");
}

TEST(Listings, NotReadyPrinterEscGivesUpAndAKeyOnceReadyPrints) {
  ScenarioOptions o;
  o.files = {{"T.KLV", klv_file({full_address()})}};
  ScenarioResult r = run_scenario(
      [] {
        open_klv("T.KLV");
        open_panel();
        headless_printer_ready(false);
        // Given up: the page length is not even asked.
        headless_key(KEY_ESC);
        report_phone_list(the_book);
        SCENARIO_EXPECT_EQ(headless_keys_left(), 0u);
        SCENARIO_EXPECT_EQ(headless_printed(), std::string());
        SCENARIO_EXPECT_EQ(headless_print_jobs(), 0);
        // Put on-line while the message waits: the next key goes on.
        headless_call([] { headless_printer_ready(true); });
        headless_key(KEY_ENTER);
        headless_key(KEY_CTRL_ENTER);
        report_summary(the_book);
        SCENARIO_EXPECT_EQ(headless_keys_left(), 0u);
      },
      o);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.printed.substr(0, 43), SUMMARY_HEADING.substr(0, 43));
  EXPECT_EQ(per_page(r.printed, "Phone:"), (std::vector<int>{1, 0}));
}

}  // namespace
