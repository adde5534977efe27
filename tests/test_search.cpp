// Search by the start of a last name, run as the whole program: which record
// each text finds in the present order, and the no-match message.
#include "tests/commands_fixture.h"

namespace {

// File order; the companies put them in another order when sorted by company.
const std::vector<AddressRecord> kPeople = {
    typed_record({.first_name = "Sam", .last_name = "Smith", .company = "Zeta"}),
    typed_record({.first_name = "Jim", .last_name = "Johnson", .company = "Beta"}),
    typed_record({.first_name = "Jan", .last_name = "Jones", .company = "Alpha"}),
    typed_record({.first_name = "Dan", .last_name = "Doe", .company = "Gamma"}),
    typed_record({.first_name = "Vic", .last_name = "Van Dyke", .company = "Delta"}),
    typed_record({.first_name = "Lee", .last_name = " Lead", .company = "Omega"}),
};

ScenarioOptions people() {
  ScenarioOptions options;
  options.files = {{"PEOPLE.KLV", file_of(kPeople)}};
  return options;
}

// Opens the file, moves off the first record, sorts if asked, then searches
// for text and confirms it.
void search_for(const std::string& text, const char* sort) {
  open_first_file();
  if (sort) menu_command(sort);
  headless_keys({KEY_PGDN, KEY_PGDN});
  menu_command("rs");
  headless_type(text.c_str());
  headless_key(KEY_CTRL_ENTER);
}

std::string panel_header(int position) {
  return "  File: PEOPLE.KLV  Record " + std::to_string(position + 1) + " of 6";
}

TEST(Search, FindsTheFirstLastNameBeginningWithTheText) {
  struct Case {
    const char* text;
    const char* sort;  // menu keys of a sort before the search, or none
    int found;         // index position
    const char* shown; // the panel's name line
  };
  const Case cases[] = {
      {"jo", nullptr, 1, "  Jim Johnson"},   {"JO", nullptr, 1, "  Jim Johnson"},
      {"Jo", nullptr, 1, "  Jim Johnson"},   {"Jon", nullptr, 2, "  Jan Jones"},
      {"Doe", nullptr, 3, "  Dan Doe"},      {"do", nullptr, 3, "  Dan Doe"},
      {"Van D", nullptr, 4, "  Vic Van Dyke"}, {" le", nullptr, 5, "  Lee  Lead"},
      {"", nullptr, 0, "  Sam Smith"},
      // By company the order is Alpha, Beta, Delta, Gamma, Omega, Zeta.
      {"jo", "sc", 0, "  Jan Jones"},      {"sm", "sc", 5, "  Sam Smith"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string("\"") + c.text + "\"" + (c.sort ? " after a company sort" : ""));
    const std::string text = c.text, shown = c.shown;
    const char* sort = c.sort;
    const int found = c.found;
    ScenarioResult r = run_program(
        [text, sort, found, shown] {
          search_for(text, sort);
          headless_call([found, shown] {
            SCENARIO_EXPECT_EQ(the_book.current_pos, found);
            SCREEN_EXPECT(kPanelRow, kPanelCol, panel_header(found), 0x4F);
            SCREEN_EXPECT(kPanelRow + 2, kPanelCol, shown, 0x4F);
            SCREEN_EXPECT(5, 13, " ", 0x1B);  // the prompt is gone, no message waits
            SCENARIO_EXPECT_EQ(plat_file_calls(PLAT_WRITE), 0);
          });
        },
        people());
    EXPECT_EQ(r.status, 0);
  }
}

TEST(Search, TheDialogAsItWaits) {
  ScenarioResult r = run_program(
      [] {
        open_first_file();
        menu_command("rs");
        headless_type("van d");
        headless_call([] {
          SCREEN_EXPECT(5, 13, "╔═══", 0x4E);
          SCREEN_EXPECT(7, 16, "Enter Last Name of record you wish to find", 0x4F);
          SCREEN_EXPECT(8, 16, "(Entering Jo will find first name beginning Jo)", 0x4F);
          SCREEN_EXPECT(10, 16, "Last name?", 0x4E);
          SCREEN_EXPECT(10, 29, "Van D               ", 0x71);
          SCREEN_EXPECT(13, 11, "  ", 0x0F);  // the shadow
          SCENARIO_EXPECT_EQ(cursor_start(), 6);
        });
        headless_key(KEY_ESC);
        headless_call([] {
          SCREEN_EXPECT(5, 13, " ", 0x1B);
          SCENARIO_EXPECT_EQ(the_book.current_pos, 0);
          SCENARIO_EXPECT_EQ(cursor_start(), 32);
        });
      },
      people());
  EXPECT_EQ(r.status, 0);
}

// The text is compared with the blank-padded name: a longer text does not
// find a shorter name.  Nothing found makes the first record current.
TEST(Search, NoMatchSaysSoAndMakesTheFirstRecordCurrent) {
  for (const char* sort : {static_cast<const char*>(nullptr), "sc"}) {
    SCOPED_TRACE(sort ? "after a company sort" : "file order");
    ScenarioResult r = run_program(
        [sort] {
          search_for("Doex", sort);
          headless_call([] {
            SCREEN_EXPECT(11, 16, "No match found. Hit a key to continue...", 0x4F);
            SCENARIO_EXPECT_EQ(the_book.current_pos, 2);  // not yet changed
          });
          headless_key(KEY_ENTER);
          headless_call([sort] {
            SCENARIO_EXPECT_EQ(the_book.current_pos, 0);
            SCREEN_EXPECT(kPanelRow, kPanelCol, panel_header(0), 0x4F);
            SCREEN_EXPECT(kPanelRow + 2, kPanelCol, sort ? "  Jan Jones" : "  Sam Smith", 0x4F);
            SCREEN_EXPECT(11, 16, "  ", 0x1B);  // the message is gone
          });
        },
        people());
    EXPECT_EQ(r.status, 0);
  }
}

TEST(Search, NeedsRecordsToOpenItsWindow) {
  ScenarioOptions empty;
  empty.files = {{"EMPTY.KLV", ""}};
  for (bool open : {false, true}) {
    SCOPED_TRACE(open ? "empty file" : "no file");
    ScenarioResult r = run_program(
        [open] {
          if (open) open_first_file();
          menu_command("rs");
          headless_call([] { SCREEN_EXPECT(5, 13, " ", 0x1B); });
        },
        empty);
    EXPECT_EQ(r.status, 0);
  }
}

}  // namespace
