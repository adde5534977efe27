// A record another program wrote with every field full to its width and no
// NUL anywhere, through each thing the program prints: the text label of
// Print, both listings, a sheet label and an envelope.  Each shows every
// field at its width and nothing of the bytes beyond it.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <functional>
#include <string>

#include "tests/pdf_fixture.h"
#include "tests/print_fixture.h"

namespace {

using namespace pdf_test;

constexpr double IN = 72.0, MM = 72.0 / 25.4;

// Inside the child: the settings file the program reads at start-up.
void load_settings(const char* text) {
  mkdir(".config", 0700);
  mkdir(".config/kolven", 0700);
  std::ofstream(".config/kolven/kolven.conf") << text;
  label_load_settings();
}

// The count, then the settings form typed: nine lines, no margin, the phone.
void answer_one_with_phone() {
  headless_type("01");
  headless_key(KEY_CTRL_ENTER);
  headless_type("0900yn");
  headless_key(KEY_CTRL_ENTER);
}

const std::string L20 = std::string(LAST_NAME_LEN, 'l'), F20 = std::string(FIRST_NAME_LEN, 'f');

TEST(PrintBrimful, EveryProductShowsEachFieldAtItsWidth) {
  std::string label;
  for (const std::string& line : brimful_label_lines()) label += line + "\r\n";
  label += "\r\n\r\n\r\n";
  const std::string pdf_words = brimful_label_words();
  const struct {
    const char* what;
    const char* settings;  // a settings file, or null for none
    std::function<void()> print;
    std::function<void(const std::string&)> check;
  } products[] = {
      {"Print, the current record's text label", nullptr,
       [] {
         answer_one_with_phone();
         label_print_current(the_book);
       },
       [&](const std::string& printed) { EXPECT_EQ(printed, label); }},
      {"Print, all records' text labels", nullptr,
       [] {
         answer_one_with_phone();
         label_print_all(the_book);
       },
       [&](const std::string& printed) { EXPECT_EQ(printed, label); }},
      {"the phone list", nullptr,
       [] {
         headless_key(KEY_CTRL_ENTER);
         report_phone_list(the_book);
       },
       [](const std::string& printed) {
         EXPECT_NE(printed.find("\r\n\r\n" + L20 + " " + F20 + " (555) 123-4567\r\n"), std::string::npos) << printed;
       }},
      {"the summary report", nullptr,
       [] {
         headless_key(KEY_CTRL_ENTER);
         report_summary(the_book);
       },
       [](const std::string& printed) {
         EXPECT_NE(printed.find("\r\n\r\n" + L20 + " ssss " + F20 + "\r\n     Phone: (555) 123-4567  " +
                                std::string(JOB_TITLE_LEN, 'j') + ", " + std::string(COMPANY_LEN, 'c') +
                                "\r\n     " + std::string(STREET_LEN, 'r') + "  " + std::string(CITY_LEN, 't') +
                                "  ee zzzzz\r\n\r\n"),
                   std::string::npos)
             << printed;
       }},
      {"a sheet label", "[labels]\nsheet = a4-3x7\n",
       [] {
         answer_one_with_phone();
         headless_type("1");
         headless_key(KEY_CTRL_ENTER);
         label_print_all(the_book);
       },
       [&](const std::string& printed) {
         const Pdf pdf = read_pdf(printed);
         ASSERT_TRUE(pdf.ok);
         EXPECT_EQ(text_in(pdf, 0, {7.2 * MM, 15.15 * MM, 63.5 * MM, 38.1 * MM}), pdf_words);
       }},
      {"an envelope", "[labels]\nsheet = env-10\n",
       [] {
         answer_one_with_phone();
         label_print_current(the_book);
       },
       [&](const std::string& printed) {
         const Pdf pdf = read_pdf(printed);
         ASSERT_TRUE(pdf.ok);
         EXPECT_EQ(text_in(pdf, 0, {4.0 * IN, 2.0625 * IN, 5.0 * IN, 1.4375 * IN}), pdf_words);
       }},
  };
  ScenarioOptions o;
  o.files = {{"T.KLV", file_of({brimful_record()})}};
  for (const auto& p : products) {
    SCOPED_TRACE(p.what);
    ScenarioResult r = run_scenario(
        [&p] {
          if (p.settings) load_settings(p.settings);
          SCENARIO_EXPECT_EQ(open_klv("T.KLV"), 1);
          open_panel();
          the_book.current_pos = 0;
          p.print();
          SCENARIO_EXPECT_EQ(headless_keys_left(), 0u);
          SCENARIO_EXPECT_EQ(headless_print_jobs(), 1);
        },
        o);
    EXPECT_EQ(r.status, 0);
    EXPECT_TRUE(r.failures.empty());
    p.check(r.printed);
    // Nothing of the NUL, spare or filler bytes, read as a PDF's text or
    // as the printed bytes.
    EXPECT_EQ(r.printed.compare(0, 5, "%PDF-") == 0 ? read_pdf(r.printed).text(0).find('#') : r.printed.find('#'),
              std::string::npos);
  }
}

}  // namespace
