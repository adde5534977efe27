// The Print menu's labels on a sheet named by the settings file: the start
// prompt, one PDF job with the sheet's medium, the labels where the sheet
// and the start say, lines cut told; and a bad settings file told at
// start-up with text labels printed as before.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <fstream>
#include <string>
#include <vector>

#include "app/app.h"
#include "tests/commands_fixture.h"
#include "tests/pdf_fixture.h"
#include "tests/print_fixture.h"

namespace {

using namespace pdf_test;

// Inside the child: the settings file where the scenario's XDG_CONFIG_HOME
// points, read as the program reads it at start-up.
void settings_file(const std::string& text) {
  mkdir(".config", 0700);
  mkdir(".config/kolven", 0700);
  std::ofstream(".config/kolven/kolven.conf") << text;
}

void load_settings(const std::string& text) {
  settings_file(text);
  label_load_settings();
}

TestAddress named(const char* last, int16_t active = 1) {
  TestAddress a;
  a.first_name = "Al";
  a.last_name = last;
  a.city = "Town";
  a.state = "ST";
  a.zip = "12345";
  a.active = active;
  return a;
}

ScenarioOptions book(const std::vector<TestAddress>& records) {
  ScenarioOptions o;
  o.files = {{"T.KLV", klv_file(records)}};
  return o;
}

// The count, the settings form as it stands, then the start position.
void answer(const char* count, const char* start) {
  headless_type(count);
  headless_key(KEY_CTRL_ENTER);
  headless_key(KEY_CTRL_ENTER);
  if (!*start) return;
  headless_call([] {
    SCENARIO_EXPECT_EQ(headless_text(6, 23, 15), std::string("Start at label:"));
  });
  headless_type(start);
  headless_key(KEY_CTRL_ENTER);
}

constexpr double MM = 72.0 / 25.4;
// The a4-3x7 sheet as published: label k (1-based).
Box a4_3x7(int k) {
  return {(7.2 + ((k - 1) % 3) * 66.0) * MM, (15.15 + ((k - 1) / 3) * 38.1) * MM, 63.5 * MM, 38.1 * MM};
}

// Where a word is: page and label of a4-3x7, or (-1, 0).
std::pair<int, int> place(const Pdf& pdf, const std::string& word) {
  for (const Word& w : pdf.words)
    if (w.text == word)
      for (int k = 1; k <= 21; ++k)
        if (a4_3x7(k).holds(w.box)) return {w.page, k};
  return {-1, 0};
}

TEST(SheetPrinting, AllRecordsFromTheStartPositionAsOnePdfJobOnTheSheetsMedium) {
  ScenarioResult r = run_scenario(
      [] {
        load_settings("[labels]\nsheet = a4-3x7\n");
        SCENARIO_EXPECT_EQ(open_klv("T.KLV"), 4);
        open_panel();
        answer("02", "20");
        label_print_all();
        SCENARIO_EXPECT_EQ(headless_print_jobs(), 1);
        SCENARIO_EXPECT_EQ(headless_print_specs().size(), size_t(1));
        SCENARIO_EXPECT_EQ(headless_print_specs()[0].kind, int(PLAT_DOC_PDF));
        SCENARIO_EXPECT_EQ(headless_print_specs()[0].media, std::string("A4"));
        SCENARIO_EXPECT_EQ(headless_print_titles()[0], std::string("KOLVEN labels T.KLV"));
        SCENARIO_EXPECT_EQ(address_file.current_pos, 3);
      },
      book({named("Alpha"), named("Bravo", 0), named("Charlie"), named("Delta")}));
  EXPECT_EQ(r.status, 0);
  ASSERT_EQ(r.printed.compare(0, 5, "%PDF-"), 0);
  const Pdf pdf = read_pdf(r.printed);
  ASSERT_TRUE(pdf.ok);
  EXPECT_EQ(pdf.title, "KOLVEN labels T.KLV");
  ASSERT_EQ(pdf.pages.size(), 2u);
  // Two of each active record from label 20: Alpha 20 21, Charlie on the
  // next sheet's 1 2, Delta 3 4; the inactive Bravo nowhere.
  std::vector<std::pair<int, int>> at;
  for (const Word& w : pdf.words)
    if (w.text == "Alpha" || w.text == "Charlie" || w.text == "Delta" || w.text == "Bravo")
      for (int k = 1; k <= 21; ++k)
        if (a4_3x7(k).holds(w.box)) at.push_back({w.page, k});
  std::sort(at.begin(), at.end());
  EXPECT_EQ(at, (std::vector<std::pair<int, int>>{{0, 20}, {0, 21}, {1, 1}, {1, 2}, {1, 3}, {1, 4}}));
  EXPECT_EQ(pdf.find("Bravo").size(), 0u);
  EXPECT_EQ(text_in(pdf, 1, a4_3x7(2)), "Al Charlie Town ST 12345");
  EXPECT_EQ(text_in(pdf, 1, a4_3x7(3)), "Al Delta Town ST 12345");
}

TEST(SheetPrinting, CurrentRecordAsksTheStartAndTellsAWrongOne) {
  ScenarioResult r = run_scenario(
      [] {
        load_settings("[labels]\nsheet = a4-3x7\n");
        SCENARIO_EXPECT_EQ(open_klv("T.KLV"), 2);
        open_panel();
        address_file.current_pos = 1;
        answer(" 3", "22");
        headless_call([] {
          SCENARIO_EXPECT_EQ(headless_text(6, 17, 38), std::string("Start at label: a number from 1 to 21."));
        });
        headless_key(KEY_ENTER);
        headless_call([] { SCENARIO_EXPECT_EQ(headless_text(6, 23, 15), std::string("Start at label:")); });
        headless_type("21");
        headless_key(KEY_CTRL_ENTER);
        label_print_current();
        SCENARIO_EXPECT_EQ(address_file.current_pos, 1);
        SCENARIO_EXPECT_EQ(headless_print_specs().at(0).media, std::string("A4"));
      },
      book({named("Alpha"), named("Bravo", 0)}));
  EXPECT_EQ(r.status, 0);
  const Pdf pdf = read_pdf(r.printed);
  ASSERT_TRUE(pdf.ok);
  ASSERT_EQ(pdf.pages.size(), 2u);
  EXPECT_EQ(place(pdf, "Bravo"), std::make_pair(0, 21));  // the inactive current record prints too
  EXPECT_EQ(pdf.text(1), "Al Bravo Town ST 12345 Al Bravo Town ST 12345");
  EXPECT_TRUE(a4_3x7(2).holds(pdf.find("Bravo").at(2).box));
}

TEST(SheetPrinting, EscAtTheStartPromptPrintsNothing) {
  for (bool all : {false, true}) {
    ScenarioResult r = run_scenario(
        [all] {
          load_settings("[labels]\nsheet = letter-3x10\n");
          SCENARIO_EXPECT_EQ(open_klv("T.KLV"), 1);
          open_panel();
          answer("01", "");
          headless_key(KEY_ESC);
          if (all) label_print_all();
          else label_print_current();
          SCENARIO_EXPECT_EQ(headless_keys_left(), size_t(0));
          SCENARIO_EXPECT_EQ(headless_print_jobs(), 0);
          SCENARIO_EXPECT_EQ(win_active_handle(), app_panel_window);
        },
        book({named("Alpha")}));
    EXPECT_EQ(r.status, 0) << all;
    EXPECT_EQ(r.printed, "") << all;
  }
}

TEST(SheetPrinting, ALineCutToFitIsToldWithItsRecord) {
  ScenarioResult r = run_scenario(
      [] {
        load_settings(
            "[labels]\nsheet = narrow\n[sheet narrow]\npage-width = 8.5in\npage-height = 11in\n"
            "label-width = 1.25in\nlabel-height = 1in\ncolumns = 1\nrows = 10\nleft = 0.5in\ntop = 0.5in\n"
            "pitch-y = 1in\n");
        SCENARIO_EXPECT_EQ(open_klv("T.KLV"), 2);
        open_panel();
        answer("01", " 1");
        headless_call([] {
          SCENARIO_EXPECT_EQ(headless_text(6, 17, 47), std::string("A line was too long for the label even in small"));
          SCENARIO_EXPECT_EQ(headless_text(7, 17, 28), std::string("print and was cut: record 2."));
        });
        headless_key(KEY_ENTER);
        label_print_all();
        SCENARIO_EXPECT_EQ(headless_print_specs().at(0).media, std::string("Letter"));
      },
      book({named("Lee"), named("Featherstonehaugh-Smyth")}));
  EXPECT_EQ(r.status, 0);
  const Pdf pdf = read_pdf(r.printed);
  ASSERT_TRUE(pdf.ok);
  EXPECT_EQ(pdf.text(0).substr(0, 30), "Al Lee Town ST 12345 Al Feathe");
}

TEST(SheetPrinting, APrinterThatFailsMidwayIsToldAndNothingElse) {
  ScenarioResult r = run_scenario(
      [] {
        load_settings(
            "[labels]\nsheet = narrow\n[sheet narrow]\npage-width = 8.5in\npage-height = 11in\n"
            "label-width = 1.25in\nlabel-height = 1in\ncolumns = 1\nrows = 10\nleft = 0.5in\ntop = 0.5in\n"
            "pitch-y = 1in\n");
        SCENARIO_EXPECT_EQ(open_klv("T.KLV"), 1);
        open_panel();
        headless_printer_fail(200, "Out of paper");
        answer("01", " 1");
        headless_call([] {
          SCENARIO_EXPECT_EQ(headless_text(6, 17, 29), std::string("Printing failed: Out of paper"));
        });
        headless_key(KEY_ENTER);
        label_print_all();
        // The line cut is not told for a job that did not go out.
        SCENARIO_EXPECT_EQ(headless_keys_left(), size_t(0));
        SCENARIO_EXPECT_EQ(headless_print_cancels() > 0, true);
      },
      book({named("Featherstonehaugh-Smyth")}));
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.printed.size(), 200u);
}

TEST(SheetPrinting, EnvelopesFromAllRecordsOnePageEachWithNoStartPromptAsALandscapeJobOfTheirMedium) {
  ScenarioResult r = run_scenario(
      [] {
        load_settings("[labels]\nsheet = env-dl\n[envelope]\nreturn-1 = Kim Sender\nreturn-2 = 9 Side Street\n");
        SCENARIO_EXPECT_EQ(open_klv("T.KLV"), 3);
        open_panel();
        answer("02", "");  // the count and the settings form, then printing at once
        label_print_all();
        SCENARIO_EXPECT_EQ(headless_keys_left(), size_t(0));
        SCENARIO_EXPECT_EQ(headless_print_specs().size(), size_t(1));
        SCENARIO_EXPECT_EQ(headless_print_specs()[0].kind, int(PLAT_DOC_PDF));
        SCENARIO_EXPECT_EQ(headless_print_specs()[0].media, std::string("iso_dl_110x220mm"));
        SCENARIO_EXPECT_EQ(headless_print_specs()[0].landscape, true);
        SCENARIO_EXPECT_EQ(headless_print_titles()[0], std::string("KOLVEN envelopes T.KLV"));
      },
      book({named("Alpha"), named("Bravo", 0), named("Charlie")}));
  EXPECT_EQ(r.status, 0);
  EXPECT_TRUE(r.failures.empty());
  const Pdf pdf = read_pdf(r.printed);
  ASSERT_TRUE(pdf.ok);
  EXPECT_EQ(pdf.title, "KOLVEN envelopes T.KLV");
  ASSERT_EQ(pdf.pages.size(), 4u);  // two of each active record, one a page
  const Box window{20 * MM, 50 * MM, 90 * MM, 45 * MM}, corner{0, 0, 110 * MM, 50 * MM};
  const char* expected[] = {"Alpha", "Alpha", "Charlie", "Charlie"};
  for (int p = 0; p < 4; ++p) {
    EXPECT_NEAR(pdf.pages[p].w, 220 * MM, 0.05);
    EXPECT_NEAR(pdf.pages[p].h, 110 * MM, 0.05);
    EXPECT_EQ(text_in(pdf, p, window), std::string("Al ") + expected[p] + " Town ST 12345");
    EXPECT_EQ(text_in(pdf, p, corner), "Kim Sender 9 Side Street");
  }
}

// The whole program: a bad settings file is told after the opening notice,
// and the labels are the text labels, byte for byte.
TEST(SheetPrinting, ABadSettingsFileIsToldAtStartUpAndTextLabelsStayAsTheyWere) {
  ScenarioResult r = run_scenario(
      [] {
        settings_file("[labels]\nsheet = a4-3x9\noffset-x = 1\nscale-x = 200\n");
        pass_notice();
        headless_call([] {
          SCENARIO_EXPECT_EQ(headless_text(6, 17, 37), std::string("kolven.conf: these lines are ignored:"));
          SCENARIO_EXPECT_EQ(headless_text(7, 17, 48), std::string("line 2: sheet: no sheet \"a4-3x9\" (klvtool sheets"));
          SCENARIO_EXPECT_EQ(headless_text(8, 17, 11), std::string("lists them)"));
          SCENARIO_EXPECT_EQ(headless_text(9, 17, 47), std::string("line 4: scale-x: \"200\" is not a percentage from"));
          SCENARIO_EXPECT_EQ(headless_text(10, 17, 9), std::string("90 to 110"));
          SCENARIO_EXPECT_EQ(headless_text(11, 17, 21), std::string("Labels print as text."));
          SCENARIO_EXPECT_EQ(headless_text(13, 17, 25), std::string("Hit a key to continue...."));
        });
        headless_key(KEY_ENTER);
        open_first_file();
        menu_command("pa");
        answer("01", "");
        quit_program();
        app_main();
      },
      book({named("Alpha")}));
  EXPECT_EQ(r.status, 0);
  EXPECT_TRUE(r.failures.empty());
  EXPECT_EQ(r.printed, crlf_lines({" Al Alpha ", " Town ST 12345", "", "", "", "", "", "", ""}));
}

}  // namespace
