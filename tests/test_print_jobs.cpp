// A print job on the headless platform: a slow printer shows the progress
// window and stops on Esc, a failing one is told (a long reason whole), a
// spooler's word on a submitted job is told and Esc only stops waiting for
// it, no spooler at all is said once, a foreign file's print runs are
// bounded, each job tells the spooler its page length, and the file name
// reaches the printer and the job title with its control bytes blanked.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "tests/print_fixture.h"

namespace {

constexpr int PROGRESS_ROW = 11, PROGRESS_COL = 19;  // the text inside the progress window
constexpr int MESSAGE_ROW = 6, MESSAGE_COL = 17;     // first line of the message window

std::vector<TestAddress> three(int16_t print_run) {
  TestAddress a;
  a.first_name = "Al";
  a.last_name = "Roe";
  a.city = "Town";
  a.state = "ST";
  a.zip = "12345";
  a.print_run = print_run;
  return {a, a, a};
}

ScenarioOptions with_file(const std::string& name, const std::vector<TestAddress>& records) {
  ScenarioOptions o;
  o.files = {{name, klv_file(records)}};
  return o;
}

void open_file(const char* name, int16_t records) {
  SCENARIO_EXPECT_EQ(open_klv(name), records);
  open_panel();
}

// All records, count then the settings: lines per label, no margin, no
// phone, informal.
void answer_all(const char* count, const char* lines) {
  headless_type(count);
  headless_key(KEY_CTRL_ENTER);
  headless_type(lines);
  headless_type("00nn");
  headless_key(KEY_CTRL_ENTER);
}

std::string label(const char* lines) {
  std::string s = "Al Roe \r\nTown ST 12345\r\n";
  for (int i = 2; i < std::stoi(lines); ++i) s += "\r\n";
  return s;
}

TEST(PrintJobs, ASlowPrinterShowsProgressAndEscStopsTheJob) {
  ScenarioResult r = run_scenario(
      [] {
        open_file("T.KLV", 3);
        answer_all("99", "99");
        // 297 labels of 99 lines at 10 KB/s: about 20 s of printing.
        headless_call([] {
          const std::string shown = headless_text(PROGRESS_ROW, PROGRESS_COL, 44);
          SCENARIO_EXPECT_EQ(shown.substr(0, 15), std::string("Printing label "));
          SCENARIO_EXPECT(shown.find(" of 297 - Esc stops") != std::string::npos);
          SCENARIO_EXPECT_EQ(headless_attr(PROGRESS_ROW, PROGRESS_COL), 0x4E);
          SCENARIO_EXPECT_EQ(headless_cell(PROGRESS_ROW - 1, PROGRESS_COL - 3), uint16_t(0x4EC9));
          // Half a second has passed, and not the whole job.
          int h, m, s, hs;
          plat_get_time(&h, &m, &s, &hs);
          SCENARIO_EXPECT_EQ(h * 3600 + m * 60 + s, 10 * 3600);
          SCENARIO_EXPECT(hs >= 50);
        });
        headless_key(KEY_ESC);
        headless_call([] {
          SCENARIO_EXPECT_EQ(headless_text(MESSAGE_ROW, MESSAGE_COL, 17), std::string("Printing stopped."));
          SCENARIO_EXPECT_EQ(headless_text(MESSAGE_ROW + 2, MESSAGE_COL, 25),
                             std::string("Hit a key to continue...."));
          // The progress window is gone: what is under the message is the panel.
          SCENARIO_EXPECT_EQ(headless_text(PROGRESS_ROW, PROGRESS_COL, 8) == "Printing", false);
        });
        headless_key(KEY_ENTER);
        headless_printer_rate(10000);
        label_print_all(the_book);
        SCENARIO_EXPECT_EQ(headless_print_jobs(), 1);
        SCENARIO_EXPECT_EQ(headless_print_cancels(), 1);
        SCENARIO_EXPECT_EQ(headless_keys_left(), size_t{0});
        SCENARIO_EXPECT_EQ(win_active_handle(), app_panel_window);
        SCENARIO_EXPECT(headless_print_titles() == std::vector<std::string>{"KOLVEN labels T.KLV"});
      },
      with_file("T.KLV", three(1)));
  EXPECT_EQ(r.status, 0);
  EXPECT_TRUE(r.failures.empty()) << r.failures.front();
  // Stopped early: far less than the 297 labels, and nothing after the stop.
  EXPECT_GT(r.printed.size(), 0u);
  EXPECT_LT(r.printed.size(), 297 * label("99").size() / 4);
  EXPECT_EQ(r.printed, repeat(label("99"), 300).substr(0, r.printed.size()));
}

TEST(PrintJobs, AFailedPrinterIsToldWithItsReason) {
  ScenarioResult r = run_scenario(
      [] {
        open_file("T.KLV", 3);
        answer_all(" 1", "02");
        headless_call([] {
          SCENARIO_EXPECT_EQ(headless_text(MESSAGE_ROW, MESSAGE_COL, 40),
                             std::string("Printing failed: No space left on device"));
          SCENARIO_EXPECT_EQ(headless_text(MESSAGE_ROW + 2, MESSAGE_COL, 25),
                             std::string("Hit a key to continue...."));
        });
        headless_key(KEY_ENTER);
        headless_printer_fail(30, "No space left on device");
        label_print_all(the_book);
        SCENARIO_EXPECT_EQ(headless_keys_left(), size_t{0});
        SCENARIO_EXPECT_EQ(win_active_handle(), app_panel_window);
      },
      with_file("T.KLV", three(1)));
  EXPECT_EQ(r.status, 0);
  EXPECT_TRUE(r.failures.empty()) << r.failures.front();
  EXPECT_EQ(r.printed, (label("02") + label("02")).substr(0, 30));
}

TEST(PrintJobs, AFastPrintShowsNoWindowAndAsksNothing) {
  ScenarioResult r = run_scenario(
      [] {
        open_file("T.KLV", 3);
        answer_all(" 2", "02");
        headless_printer_rate(1000000);
        label_print_all(the_book);
        SCENARIO_EXPECT_EQ(headless_keys_left(), size_t{0});
        SCENARIO_EXPECT_EQ(headless_print_cancels(), 0);
      },
      with_file("T.KLV", three(1)));
  EXPECT_EQ(r.status, 0);
  EXPECT_TRUE(r.failures.empty()) << r.failures.front();
  EXPECT_EQ(r.printed, repeat(label("02"), 6));
}

// A foreign file's print run is bounded where it is used: 32767 prints 999,
// a negative one nothing.
TEST(PrintJobs, PrintRunsOutsideTheFormsRangeAreBounded) {
  std::vector<TestAddress> records = three(32767);
  records[1].print_run = -5;
  records[2].print_run = 999;
  ScenarioResult r = run_scenario(
      [] {
        open_file("T.KLV", 3);
        answer_all("0 ", "02");
        label_print_all(the_book);
      },
      with_file("T.KLV", records));
  EXPECT_EQ(r.status, 0);
  EXPECT_TRUE(r.failures.empty()) << r.failures.front();
  EXPECT_EQ(r.printed.size(), 2 * 999 * label("02").size());
  EXPECT_EQ(r.printed, repeat(label("02"), 2 * 999));
}

// A file name holding ESC [31m: the heading and the job's title get blanks
// for its control bytes, like every text from a file.
TEST(PrintJobs, TheFileNameReachesThePrinterWithoutControlBytes) {
  const std::string name = "A\x1b[31m\x07.KLV";
  ScenarioResult r = run_scenario(
      [name] {
        open_file(name.c_str(), 3);
        headless_key(KEY_CTRL_ENTER);
        report_phone_list(the_book);
        headless_key(KEY_CTRL_ENTER);
        report_summary(the_book);
        SCENARIO_EXPECT(headless_print_titles() ==
                        (std::vector<std::string>{"KOLVEN phone list A [31m .KLV",
                                                  "KOLVEN summary report A [31m .KLV"}));
      },
      with_file(name, three(1)));
  EXPECT_EQ(r.status, 0);
  EXPECT_TRUE(r.failures.empty()) << r.failures.front();
  EXPECT_NE(r.printed.find("File: A [31m .KLV  Date:"), std::string::npos);
  EXPECT_NE(r.printed.find(" File: A [31m .KLV  Date:"), std::string::npos);
  EXPECT_EQ(r.printed.find('\x1b'), std::string::npos);
  EXPECT_EQ(r.printed.find('\x07'), std::string::npos);
}

// A book named with its folders is printed under its own name: the job's
// title and the heading carry the last component.
TEST(PrintJobs, ABookNamedWithFoldersIsPrintedUnderItsOwnName) {
  ScenarioResult r = run_scenario([] {
    SCENARIO_EXPECT(mkdir("books", 0700) == 0);
    write_file("books/CUSTOMERS.KLV", klv_file(three(1)));
    open_file("books/CUSTOMERS.KLV", 3);
    headless_key(KEY_CTRL_ENTER);
    report_phone_list(the_book);
    SCENARIO_EXPECT(headless_print_titles() == std::vector<std::string>{"KOLVEN phone list CUSTOMERS.KLV"});
  });
  EXPECT_EQ(r.status, 0);
  EXPECT_TRUE(r.failures.empty()) << r.failures.front();
  EXPECT_NE(r.printed.find("File: CUSTOMERS.KLV  Date:"), std::string::npos) << r.printed;
}

// The message window's rows from its first line of text to its bottom
// border, each as the 48 columns inside less the left margin.
std::vector<std::string> message_rows(int rows) {
  std::vector<std::string> got;
  for (int r = MESSAGE_ROW; r < MESSAGE_ROW + rows; ++r) got.push_back(headless_text(r, MESSAGE_COL, 48));
  return got;
}

std::string padded(const std::string& s) { return s + std::string(48 - s.size(), ' '); }

TEST(PrintJobs, ALongReasonIsToldWholeInAWindowThatGrows) {
  // 48 columns a line, broken at a blank; a word longer than half a line is
  // broken where the line ends.
  static const char* REASON =
      "The printer at the far end of the hall reports that its second paper tray is empty, and "
      "it asks for A4 paper of 80 g/m2 before the job can go on: "
      "https://printer.example/status/trays/second/needs-paper-now";
  ScenarioResult r = run_scenario(
      [] {
        open_file("T.KLV", 3);
        answer_all(" 1", "02");
        headless_call([] {
          SCENARIO_EXPECT(message_rows(6) == (std::vector<std::string>{
                                                  padded("Printing failed: The printer at the far end of"),
                                                  padded("the hall reports that its second paper tray is"),
                                                  padded("empty, and it asks for A4 paper of 80 g/m2"),
                                                  padded("before the job can go on:"),
                                                  padded("https://printer.example/status/trays/second/need"),
                                                  padded("s-paper-now"),
                                              }));
          SCENARIO_EXPECT_EQ(headless_text(MESSAGE_ROW + 6, MESSAGE_COL, 25), std::string("Hit a key to continue...."));
          // The window has grown by four rows below its usual bottom (row
          // 10), its shadow one row lower still.
          SCENARIO_EXPECT_EQ(headless_cell(MESSAGE_ROW + 7, MESSAGE_COL - 1), uint16_t(0x4F20));
          SCENARIO_EXPECT_EQ(headless_cell(14, 14), uint16_t(0x4EC8));
          SCENARIO_EXPECT_EQ(headless_cell(14, 65), uint16_t(0x4EBC));
          SCENARIO_EXPECT_EQ(headless_cell(15, 12), uint16_t(0x0F20));
        });
        headless_key(KEY_ENTER);
        headless_printer_fail(10, REASON);
        label_print_all(the_book);
        SCENARIO_EXPECT_EQ(headless_keys_left(), size_t{0});
        SCENARIO_EXPECT_EQ(win_active_handle(), app_panel_window);
      },
      with_file("T.KLV", three(1)));
  EXPECT_EQ(r.status, 0);
  EXPECT_TRUE(r.failures.empty()) << r.failures.front();
}

// A reason of 4 KiB is shown whole, a page of 15 lines at a time: every
// word once, in order, and Esc on a page leaves the rest unshown.
TEST(PrintJobs, AReasonLongerThanTheScreenIsShownPageByPage) {
  static std::string reason;
  static std::vector<std::string> words;
  for (int i = 1; reason.size() < 4096; ++i) {
    words.push_back("word" + std::to_string(10000 + i));
    reason += words.back() + " ";
  }
  reason += "end.";
  for (bool esc : {false, true}) {
    ScenarioResult r = run_scenario(
        [esc] {
          open_file("T.KLV", 3);
          answer_all(" 1", "02");
          static std::string seen;
          static int pages;
          seen.clear();
          pages = 0;
          // Each page is read as it is shown, then turned (or left with Esc);
          // the keys beyond the last page are never read.
          for (int page = 0; page < 12; ++page) {
            headless_call([] {
              ++pages;
              for (int row = MESSAGE_ROW; row < MESSAGE_ROW + 16; ++row) seen += headless_text(row, MESSAGE_COL, 48) + " ";
            });
            headless_key(esc && page == 0 ? KEY_ESC : KEY_ENTER);
            if (esc) break;
          }
          headless_printer_fail(10, reason.c_str());
          label_print_all(the_book);
          // The key after the last page is the menu's, left unread.
          SCENARIO_EXPECT_EQ(win_active_handle(), app_panel_window);
          if (esc) {
            SCENARIO_EXPECT_EQ(pages, 1);
            SCENARIO_EXPECT_EQ(seen.find("end."), std::string::npos);
            return;
          }
          size_t at = 0;
          for (const std::string& w : words) {
            at = seen.find(w, at);
            SCENARIO_EXPECT(at != std::string::npos);
            if (at == std::string::npos) break;
          }
          SCENARIO_EXPECT(seen.find("end.") != std::string::npos);
          SCENARIO_EXPECT(seen.find("More follows: hit a key (Esc ends)....") != std::string::npos);
          SCENARIO_EXPECT(pages >= 6);
        },
        with_file("T.KLV", three(1)));
    EXPECT_EQ(r.status, 0);
    EXPECT_TRUE(r.failures.empty()) << r.failures.front();
  }
}

// What the spooler says of the job it took is told as it is; a job that
// prints shows nothing (the next key is the menu's).
TEST(PrintJobs, TheSpoolersWordOnASubmittedJobIsTold) {
  for (const char* outcome : {"PDF is stopped: the job waits in its queue.", ""}) {
    SCOPED_TRACE(outcome);
    ScenarioResult r = run_scenario(
        [outcome] {
          open_file("T.KLV", 3);
          answer_all(" 1", "02");
          headless_printer_outcome(outcome, 300);
          if (*outcome) {
            headless_call([outcome] {
              SCENARIO_EXPECT(message_rows(3) == (std::vector<std::string>{padded(outcome), padded(""),
                                                                           padded("Hit a key to continue....")}));
            });
            headless_key(KEY_ENTER);
          }
          label_print_all(the_book);
          SCENARIO_EXPECT_EQ(headless_keys_left(), size_t{0});
          SCENARIO_EXPECT_EQ(headless_print_cancels(), 0);
          SCENARIO_EXPECT_EQ(headless_print_watch_stops(), 0);
        },
        with_file("T.KLV", three(1)));
    EXPECT_EQ(r.status, 0);
    EXPECT_TRUE(r.failures.empty()) << r.failures.front();
    EXPECT_EQ(r.printed, repeat(label("02"), 3));
  }
}

TEST(PrintJobs, EscWhileTheSubmittedJobIsWatchedStopsOnlyTheWatching) {
  ScenarioResult r = run_scenario(
      [] {
        open_file("T.KLV", 3);
        answer_all(" 1", "02");
        headless_printer_outcome("never told", 5000);
        headless_call([] {
          SCENARIO_EXPECT_EQ(headless_text(PROGRESS_ROW, PROGRESS_COL, 44),
                             std::string("Job sent; checking it prints - Esc skips    "));
        });
        headless_key(KEY_ESC);
        label_print_all(the_book);
        SCENARIO_EXPECT_EQ(headless_keys_left(), size_t{0});
        SCENARIO_EXPECT_EQ(headless_print_watch_stops(), 1);
        SCENARIO_EXPECT_EQ(headless_print_cancels(), 0);
        SCENARIO_EXPECT_EQ(headless_print_jobs(), 1);
        // No message: the panel is what is shown.
        SCENARIO_EXPECT_EQ(win_active_handle(), app_panel_window);
        SCENARIO_EXPECT(headless_text(MESSAGE_ROW, MESSAGE_COL, 10) != "never told");
      },
      with_file("T.KLV", three(1)));
  EXPECT_EQ(r.status, 0);
  EXPECT_TRUE(r.failures.empty()) << r.failures.front();
  EXPECT_EQ(r.printed, repeat(label("02"), 3));
}

// No spooler at all: said once, and nothing else is asked or printed.
TEST(PrintJobs, NoSpoolerAtAllIsSaidOnce) {
  ScenarioResult r = run_scenario(
      [] {
        open_file("T.KLV", 3);
        headless_printer_ready(false);
        headless_printer_absent("Printing needs CUPS: lp was not found.");
        headless_call([] {
          SCENARIO_EXPECT(message_rows(3) ==
                          (std::vector<std::string>{padded("Printing needs CUPS: lp was not found."), padded(""),
                                                    padded("Hit a key to continue....")}));
        });
        headless_key(KEY_ENTER);
        report_phone_list(the_book);
        // All records asks its forms first, then says it once too.
        answer_all(" 1", "02");
        headless_key(KEY_ENTER);
        label_print_all(the_book);
        SCENARIO_EXPECT_EQ(headless_keys_left(), size_t{0});
        SCENARIO_EXPECT_EQ(win_active_handle(), app_panel_window);
        SCENARIO_EXPECT(headless_print_titles().empty());
      },
      with_file("T.KLV", three(1)));
  EXPECT_EQ(r.status, 0);
  EXPECT_TRUE(r.failures.empty()) << r.failures.front();
  EXPECT_EQ(r.printed, "");
}

// The page length each job gives the spooler: the listings' own (the
// spooler's when the listings' pages would outgrow it), and for text labels
// a whole number of labels within it.
TEST(PrintJobs, EachJobTellsTheSpoolerItsPageLength) {
  struct Case {
    const char* page;   // lines per page
    const char* label;  // lines per label
    int listing, labels;
  };
  constexpr Case cases[] = {
      {"64", "09", 64, 63}, {"64", "08", 64, 64}, {"66", "06", 66, 66}, {"64", "00", 64, 64},
      {"20", "30", 20, 30}, {"09", "04", 9, 8},   {"08", "03", 0, 6},   {"00", "09", 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.page) + " lines a page, " + c.label + " a label");
    ScenarioResult r = run_scenario(
        [c] {
          open_file("T.KLV", 3);
          std::memcpy(print_settings.lines_per_page, c.page, 3);
          headless_key(KEY_CTRL_ENTER);
          report_phone_list(the_book);
          headless_key(KEY_CTRL_ENTER);
          report_summary(the_book);
          answer_all(" 1", c.label);
          label_print_all(the_book);
          const auto& requests = headless_print_requests();
          SCENARIO_EXPECT_EQ(requests.size(), size_t{3});
          if (requests.size() != 3) return;
          for (const auto& request : requests) SCENARIO_EXPECT_EQ(request.kind, int{PLAT_DOC_TEXT});
          SCENARIO_EXPECT_EQ(requests[0].lines_per_page, c.listing);
          SCENARIO_EXPECT_EQ(requests[1].lines_per_page, c.listing);
          SCENARIO_EXPECT_EQ(requests[2].lines_per_page, c.labels);
        },
        with_file("T.KLV", three(1)));
    EXPECT_EQ(r.status, 0);
    EXPECT_TRUE(r.failures.empty()) << r.failures.front();
  }
}

}  // namespace
