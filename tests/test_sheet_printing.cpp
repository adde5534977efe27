// The Print menu's labels on a sheet named by the settings file: the start
// prompt, one PDF job with the sheet's medium, the labels where the sheet
// and the start say, lines cut told; and a bad settings file told at
// start-up with text labels printed as before.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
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

// For scenarios that call the print functions directly: app_main does not run there, so the
// settings are loaded here by hand.
void load_settings(const std::string& text) {
  settings_file(text);
  label_load_settings();
}

// Only the name and the town line are filled in, so a label reads "Al Alpha Town ST 12345". An
// active of 0 makes the record inactive.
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
  // The keys are only queued here, so answer() has to come before the print call that reads them.
  // The count is typed as two characters, such as "02" or " 3".
  headless_type(count);
  headless_key(KEY_CTRL_ENTER);
  headless_key(KEY_CTRL_ENTER);
  // An empty start stops after the settings form, for a caller that queues its own key at the
  // prompt or expects no prompt at all.
  if (!*start) return;
  // The check is queued among the keys, so it runs when the program has read the ones before it
  // and the prompt is up. The third number of headless_text is the length of the text to read.
  headless_call([] {
    SCENARIO_EXPECT_EQ(headless_text(6, 23, 15), std::string("Start at label:"));
  });
  headless_type(start);
  headless_key(KEY_CTRL_ENTER);
}

constexpr double MM = 72.0 / 25.4;
// The a4-3x7 sheet as published: label k (1-based).
Box a4_3x7(int k) {
  // For k = 20 the column is 19 % 3 = 1 and the row 19 / 3 = 6, so the box starts 73.2 mm across
  // and 243.75 mm down, in the last row.
  return {(7.2 + ((k - 1) % 3) * 66.0) * MM, (15.15 + ((k - 1) / 3) * 38.1) * MM, 63.5 * MM, 38.1 * MM};
}

// Where a word is: page and label of a4-3x7, or (-1, 0).
std::pair<int, int> place(const Pdf& pdf, const std::string& word) {
  // The first match in the file's word order wins. A word that lies in no label's box counts as
  // not found, just like a missing one.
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
        label_print_all(the_book);
        SCENARIO_EXPECT_EQ(headless_print_jobs(), 1);
        SCENARIO_EXPECT_EQ(headless_print_requests().size(), size_t(1));
        SCENARIO_EXPECT_EQ(headless_print_requests()[0].kind, int(PLAT_DOC_PDF));
        SCENARIO_EXPECT_EQ(headless_print_requests()[0].media, std::string("A4"));
        SCENARIO_EXPECT_EQ(headless_print_titles()[0], std::string("KOLVEN labels T.KLV"));
        SCENARIO_EXPECT_EQ(the_book.current_pos, 3);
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
        the_book.current_pos = 1;
        answer(" 3", "22");
        headless_call([] {
          SCENARIO_EXPECT_EQ(headless_text(6, 17, 38), std::string("Start at label: a number from 1 to 21."));
        });
        headless_key(KEY_ENTER);
        headless_call([] { SCENARIO_EXPECT_EQ(headless_text(6, 23, 15), std::string("Start at label:")); });
        headless_type("21");
        headless_key(KEY_CTRL_ENTER);
        label_print_current(the_book);
        SCENARIO_EXPECT_EQ(the_book.current_pos, 1);
        SCENARIO_EXPECT_EQ(headless_print_requests().at(0).media, std::string("A4"));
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

// The letter-3x10 sheet as published: label k (1-based).
Box letter_3x10(int k) {
  return {(0.1875 + ((k - 1) % 3) * 2.75) * 72, (0.5 + ((k - 1) / 3) * 1.0) * 72, 2.625 * 72, 1.0 * 72};
}

// The start prompt's miniature of letter-3x10, one cell a label: the glyph
// of each, from the screen.
std::string miniature() {
  std::string cells;
  for (int k = 0; k < 30; ++k) cells += static_cast<char>(plat_video()[(8 + k / 3) * 80 + 37 + (k % 3) * 2] & 0xFF);
  return cells;
}

std::string expected_miniature(int start) {
  std::string cells;
  for (int k = 1; k <= 30; ++k) cells += k < start ? '\xB0' : k == start ? '\xDB' : '\xFE';
  return cells;
}

// The scenario printed Alpha's one label, inside label.
void expect_one_label_in(const ScenarioResult& r, const Box& label) {
  EXPECT_EQ(r.status, 0);
  EXPECT_TRUE(r.failures.empty());
  const Pdf pdf = read_pdf(r.printed);
  ASSERT_TRUE(pdf.ok);
  ASSERT_EQ(pdf.find("Alpha").size(), 1u);
  EXPECT_TRUE(label.holds(pdf.find("Alpha")[0].box));
}

// What is typed at "Start at label:" is the label the print starts at: the
// first digit replaces the shown 1, Enter alone takes 1, BackSpace takes a
// digit back, a number beyond the sheet is told and asked again; the
// miniature follows every key.
TEST(SheetPrinting, TheStartLabelIsWhatIsTyped) {
  struct Row {
    const char* what;
    std::vector<uint16_t> keys;  // after the prompt opens; Enter ends them
    int start;                   // the miniature just before Enter, and the label printed on
    bool told_beyond = false;    // 31 was told first
  } rows[] = {
      {"2", {'2'}, 2},
      {"14", {'1', '4'}, 14},
      {"30", {'3', '0'}, 30},
      {"31 is told, then 5", {'3', '1', KEY_ENTER, KEY_ENTER, '5'}, 5, true},
      {"Enter alone", {}, 1},
      {"14, BackSpace", {'1', '4', KEY_BACKSPACE}, 1},
      {"2, BackSpace, 3", {'2', KEY_BACKSPACE, '3'}, 3},
      {"BackSpace on the default", {KEY_BACKSPACE}, 1},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    ScenarioResult r = run_scenario(
        [&row] {
          load_settings("[labels]\nsheet = letter-3x10\n");
          SCENARIO_EXPECT_EQ(open_klv("T.KLV"), 1);
          open_panel();
          answer("01", "");
          headless_call([] {
            SCENARIO_EXPECT_EQ(headless_text(6, 23, 25), std::string("Start at label:  1 (1 to "));
            SCENARIO_EXPECT_EQ(miniature(), expected_miniature(1));
          });
          bool told = false;
          for (uint16_t key : row.keys) {
            if (key == KEY_ENTER || key == KEY_BACKSPACE) {
              headless_key(key);
            } else {
              const char digit[2] = {static_cast<char>(key), '\0'};
              headless_type(digit);
            }
            if (key == KEY_ENTER && !told)
              headless_call([] {
                SCENARIO_EXPECT_EQ(headless_text(6, 17, 38), std::string("Start at label: a number from 1 to 30."));
              });
            told = told || key == KEY_ENTER;
          }
          SCENARIO_EXPECT_EQ(told, row.told_beyond);
          headless_call([&row] { SCENARIO_EXPECT_EQ(miniature(), expected_miniature(row.start)); });
          headless_key(KEY_ENTER);
          label_print_current(the_book);
          SCENARIO_EXPECT_EQ(headless_keys_left(), size_t(0));
        },
        book({named("Alpha")}));
    expect_one_label_in(r, letter_3x10(row.start));
  }
}

// Template sheets whose labels lie in more than one grid: the miniature
// draws each grid under the one before, a blank row between; a sheet too
// tall to draw says the start label's group, row and column instead.
TEST(SheetPrinting, TheStartPromptShowsEachGridOfATemplateSheet) {
  constexpr char TEMPLATES[] = R"(<?xml version="1.0"?>
<Glabels-templates>
  <Template brand="Testa" part="TWO" size="Other" width="5in" height="280.5">
    <Label-rectangle id="0" width="2in" height="1in">
      <Layout nx="2" ny="1" x0="0.25in" y0="0.25in" dx="2.25in" dy="1in"/>
      <Layout nx="1" ny="2" x0="1.5in" y0="1.5in" dx="2in" dy="1.25in"/>
    </Label-rectangle>
  </Template>
  <Template brand="Testa" part="MANY" size="US-Letter">
    <Label-rectangle id="0" width="1.9in" height="0.3in">
      <Layout nx="4" ny="15" x0="0.25in" y0="0.25in" dx="2in" dy="0.35in"/>
      <Layout nx="4" ny="15" x0="0.25in" y0="5.6in" dx="2in" dy="0.35in"/>
    </Label-rectangle>
  </Template>
</Glabels-templates>
)";
  struct Row {
    const char* sheet;
    const char* typed;
    std::vector<std::pair<int, std::string>> shown;  // from column 21 of a screen row
    Box label;                                        // where the record lands
  } rows[] = {
      {"Testa TWO", "3", {{8, "                 \xB0 \xB0"}, {9, "                    "},
                          {10, "                 \xDB  "}, {11, "                 \xFE  "}},
       {1.5 * 72, 1.5 * 72, 2 * 72, 72}},
      {"Testa MANY", "75", {{8, "  Label 75: group 2, row 4, column 3"}}, {4.25 * 72, 6.65 * 72, 1.9 * 72, 0.3 * 72}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.sheet);
    ScenarioResult r = run_scenario(
        [&row, &TEMPLATES] {
          mkdir("templates", 0700);
          std::ofstream("templates/testa.xml") << TEMPLATES;
          char here[512];
          SCENARIO_EXPECT_EQ(getcwd(here, sizeof here) != nullptr, true);
          setenv("KOLVEN_TEMPLATE_PATH", (std::string(here) + "/templates").c_str(), 1);
          load_settings(std::string("[labels]\nsheet = ") + row.sheet + "\n");
          SCENARIO_EXPECT_EQ(open_klv("T.KLV"), 1);
          open_panel();
          answer("01", "");
          headless_type(row.typed);
          headless_call([&row] {
            for (const auto& [screen_row, text] : row.shown)
              SCENARIO_EXPECT_EQ(headless_text(screen_row, 21, static_cast<int>(text.size())), text);
          });
          headless_key(KEY_ENTER);
          label_print_current(the_book);
          SCENARIO_EXPECT_EQ(headless_keys_left(), size_t(0));
        },
        book({named("Alpha")}));
    expect_one_label_in(r, row.label);
  }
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
          if (all) label_print_all(the_book);
          else label_print_current(the_book);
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
          SCENARIO_EXPECT_EQ(headless_text(6, 17, 41), std::string("Some labels did not hold all their lines:"));
          // The last name as stored: its field holds 20 characters.
          SCENARIO_EXPECT_EQ(headless_text(7, 17, 47), std::string("record 2, Al Featherstonehaugh-Sm: the name cut"));
          SCENARIO_EXPECT_EQ(headless_text(8, 17, 7), std::string("to fit "));
        });
        headless_key(KEY_ENTER);
        label_print_all(the_book);
        SCENARIO_EXPECT_EQ(headless_print_requests().at(0).media, std::string("Letter"));
      },
      book({named("Lee"), named("Featherstonehaugh-Smyth")}));
  EXPECT_EQ(r.status, 0);
  const Pdf pdf = read_pdf(r.printed);
  ASSERT_TRUE(pdf.ok);
  EXPECT_EQ(pdf.text(0).substr(0, 30), "Al Lee Town ST 12345 Al Feathe");
}

// A small label keeps its address: the phone, the job title and the company
// give way first, and the closing window names each record and what it
// lost; a label too small even for its address is told as not mailable.
TEST(SheetPrinting, OnSmallLabelsTheAddressComesFirstAndWhatGaveWayIsTold) {
  ScenarioResult r = run_scenario(
      [] {
        // 1.75 x 0.5 in: four lines at the smallest size.
        load_settings(
            "[labels]\nsheet = small\n[sheet small]\npage-width = 8.5in\npage-height = 11in\n"
            "label-width = 1.75in\nlabel-height = 0.5in\ncolumns = 4\nrows = 20\nleft = 0.3in\ntop = 0.5in\n"
            "pitch-x = 2in\npitch-y = 0.5in\n");
        SCENARIO_EXPECT_EQ(open_klv("T.KLV"), 2);
        open_panel();
        headless_type("01");
        headless_key(KEY_CTRL_ENTER);
        headless_type("09");
        headless_type("01");
        headless_type("y");
        headless_key(KEY_CTRL_ENTER);
        headless_key(KEY_ENTER);  // from label 1
        headless_call([] {
          SCENARIO_EXPECT_EQ(headless_text(6, 17, 41), std::string("Some labels did not hold all their lines:"));
          SCENARIO_EXPECT_EQ(headless_text(7, 17, 44), std::string("record 1, Jos\x82 N\xA3\xA4" "ez: the job title and the "));
          SCENARIO_EXPECT_EQ(headless_text(8, 17, 15), std::string("phone left off "));
          SCENARIO_EXPECT_EQ(headless_text(9, 17, 37), std::string("record 2, Al Lee: the phone left off "));
        });
        headless_key(KEY_ENTER);
        label_print_all(the_book);
        SCENARIO_EXPECT_EQ(headless_keys_left(), size_t(0));
      },
      [] {
        TestAddress full = full_address();
        full.first_name = "Jos\x82";
        full.last_name = "N\xA3\xA4" "ez";
        full.city = "Miami";
        full.state = "FL";
        full.zip = "33135";
        TestAddress plain = named("Lee");
        plain.street = "2 Elm Road";
        plain.company = "Acme";
        return book({full, plain});
      }());
  EXPECT_EQ(r.status, 0);
  const Pdf pdf = read_pdf(r.printed);
  ASSERT_TRUE(pdf.ok);
  // The first label keeps its name, company, street and city line.
  EXPECT_EQ(pdf.find("Miami").size(), 1u);
  EXPECT_EQ(pdf.find("Manager").size(), 0u);
  EXPECT_EQ(pdf.find("Phone:").size(), 0u);
  EXPECT_EQ(pdf.find("ABC").size(), 1u);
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
        label_print_all(the_book);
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
        label_print_all(the_book);
        SCENARIO_EXPECT_EQ(headless_keys_left(), size_t(0));
        SCENARIO_EXPECT_EQ(headless_print_requests().size(), size_t(1));
        SCENARIO_EXPECT_EQ(headless_print_requests()[0].kind, int(PLAT_DOC_PDF));
        SCENARIO_EXPECT_EQ(headless_print_requests()[0].media, std::string("iso_dl_110x220mm"));
        SCENARIO_EXPECT_EQ(headless_print_requests()[0].orientation, int(PLAT_LANDSCAPE));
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

  // A return line too wide for its corner is told once, after the job, on
  // its own: no envelope's address lost a line.
  r = run_scenario(
      [] {
        load_settings("[labels]\nsheet = env-monarch\n[envelope]\n"
                      "return-1 = Kimberly Sender-Featherstonehaugh, Chief Executive Officer\n");
        SCENARIO_EXPECT_EQ(open_klv("T.KLV"), 3);
        open_panel();
        answer("02", "");
        headless_call([] {
          SCENARIO_EXPECT_EQ(headless_text(6, 17, 46), std::string("The return address did not fit its corner and "));
          SCENARIO_EXPECT_EQ(headless_text(7, 17, 8), std::string("was cut."));
        });
        headless_key(KEY_ENTER);
        label_print_all(the_book);
        SCENARIO_EXPECT_EQ(headless_keys_left(), size_t(0));
      },
      book({named("Alpha"), named("Bravo", 0), named("Charlie")}));
  EXPECT_EQ(r.status, 0);
  EXPECT_TRUE(r.failures.empty());
  EXPECT_EQ(read_pdf(r.printed).pages.size(), 4u);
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
