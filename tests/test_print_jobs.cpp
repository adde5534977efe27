// A print job on the headless platform: a slow printer shows the progress
// window and stops on Esc, a failing one is told, a foreign file's print runs
// are bounded, and the file name reaches the printer and the job title with
// its control bytes blanked.
#include <gtest/gtest.h>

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
        label_print_all();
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
        label_print_all();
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
        label_print_all();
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
        label_print_all();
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
        report_phone_list();
        headless_key(KEY_CTRL_ENTER);
        report_summary();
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

}  // namespace
