// Clicks as a terminal's pointer gives them (a release at a screen cell) on
// the bar, each pull-down, the Quit confirmation and the Open picker, run as
// the whole program: a click on an item chooses that item as its hot letter
// would, whatever was highlighted; a click beside the items chooses nothing;
// while a pull-down is open, a click on another title of the bar opens that
// one and a click outside both closes it; a click from a pointer that tells
// no cell stays Enter on the highlight.
#include <string>
#include <vector>

#include "tests/commands_fixture.h"

namespace {

// Five records; by name Adams comes first, by company Brown (Alpha Ltd).
std::vector<AddressRecord> five() {
  return {typed_record({.first_name = "Ann", .last_name = "Adams", .company = "Zeta Corp"}), typed_record({.first_name = "Bob", .last_name = "Brown", .company = "Alpha Ltd"}),
          typed_record({.first_name = "Cy", .last_name = "Cole", .company = "Mid Co"}), typed_record({.first_name = "Di", .last_name = "Dunn", .company = "Nord AG"}),
          typed_record({.first_name = "Ed", .last_name = "Eves", .company = "Omega"})};
}

void click(int row, int col) {
  headless_call([row, col] { headless_mouse_click_at(0, row, col); });
  headless_idle(1);
}
// A click from a pointer that tells no cell.
void click_anywhere() {
  headless_call([] { headless_mouse_click(0); });
  headless_idle(1);
}

bool screen_has(const ScenarioResult& r, const std::string& text) {
  return r.screen().find(text) != std::string::npos;
}

struct Click {
  const char* what;
  std::vector<uint16_t> keys;  // after the file is open: the state clicked in
  int row, col;                // -1: a click with no cell
  const char* shows;           // text the screen shows afterwards
  const char* not_shown;       // and text it must not show (null: none)
  int status = HEADLESS_KEYS_EXHAUSTED;
  std::vector<uint16_t> after = {};  // keys read by kbd_wait after the click
};

constexpr uint16_t F = 0x2146, S = 0x1F53, R = 0x1352, P = 0x1950, Q = 0x1051, O = 0x184F;

// A second address file, listed after BOOK.KLV.
std::string zed_file() { return file_of({typed_record({.first_name = "Zoe", .last_name = "Zed"})}); }

TEST(MouseClicks, ChooseWhatTheyPointAt) {
  const Click cases[] = {
      // The bar (labels on row 1), File highlighted or Print highlighted.
      {"bar: Record", {}, 1, 33, " Search       ", nullptr},
      {"bar: Sort's leading blank", {}, 1, 16, " Sort by Name   ", nullptr},
      {"bar: Quit's last blank", {}, 1, 77, " Sure? ", nullptr},
      {"bar: Record with Print highlighted", {KEY_RIGHT, KEY_RIGHT, KEY_RIGHT}, 1, 33, " Search       ",
       " Current record "},
      {"bar: between two labels", {}, 1, 10, "File Routines", " Open "},
      {"bar: the help line", {}, 2, 20, "File Routines", " Open "},
      {"bar: the border above Record", {}, 0, 33, "File Routines", " Search "},
      {"bar: no cell, Enter on File", {}, -1, -1, " Open       ", nullptr},
      // File: Open clicked with Purge highlighted opens the picker, no purge.
      {"File: Open over Purge", {F, KEY_DOWN, KEY_DOWN}, 4, 6, "BOOK.KLV        ", nullptr},
      {"File: Create over Open", {F}, 5, 15, "[ Create new file ]", nullptr},
      {"File: the border beside Open", {F, KEY_DOWN, KEY_DOWN}, 4, 16, " Purge      ", "BOOK.KLV        "},
      // Another title of the bar while a pull-down is open opens that one.
      {"File open: Record's title", {F, KEY_DOWN, KEY_DOWN}, 1, 33, " Search       ", " Purge      "},
      {"Print open: File's title", {P}, 1, 5, " Open       ", " Current record "},
      {"Sort open: Quit's title", {S}, 1, 74, " Sure? ", " Sort by Name "},
      {"Quit open: Print's title", {Q}, 1, 50, " Current record ", " Sure? "},
      // Help has no pull-down: it shows, and after it the bar waits on Help
      // (a sideways walk would go on to Quit).
      {"File open: Help's title", {F}, 1, 62, "Help on program/commands", " Sure? ", HEADLESS_KEYS_EXHAUSTED,
       {KEY_ESC}},
      // The open pull-down's own title, the bar beside the titles, the
      // panel, the shadow: all outside the pull-down, which closes.
      {"File open: its own title", {F}, 1, 5, "File Routines", " Open "},
      {"File open: the bar between two labels", {F}, 1, 10, "File Routines", " Open "},
      {"File open: the panel", {F}, 12, 40, "File Routines", " Open "},
      {"Quit open: the panel", {Q}, 12, 40, "Exit program", " Sure? "},
      // Sort: by company puts Brown first.
      {"Sort: by Company", {S}, 5, 20, "Brown", nullptr},
      {"Sort: the shadow below", {S, KEY_DOWN}, 7, 9, "Sort data by Name/Company", " Sort by Company"},
      // Record, on the third record with Next highlighted.
      {"Record: First over Next", {KEY_PGDN, KEY_PGDN, R, KEY_DOWN, KEY_DOWN, KEY_DOWN, KEY_DOWN}, 10, 29,
       "Record 1 of 5", nullptr},
      {"Record: Prev's last shown column", {KEY_PGDN, KEY_PGDN, R, KEY_DOWN, KEY_DOWN, KEY_DOWN, KEY_DOWN}, 9,
       42, "Record 2 of 5", nullptr},
      {"Record: Last", {KEY_PGDN, KEY_PGDN, R, KEY_DOWN, KEY_DOWN, KEY_DOWN, KEY_DOWN}, 11, 35,
       "Record 5 of 5", nullptr},
      {"Record: Edit", {R}, 5, 33, "[ Record Update Window ]", nullptr},
      {"Record: Add", {R, KEY_DOWN}, 6, 30, "[ Record Entry Window ]", nullptr},
      {"Record: the border past Prev", {KEY_PGDN, KEY_PGDN, R, KEY_DOWN, KEY_DOWN, KEY_DOWN, KEY_DOWN}, 9, 43,
       "d 3 of 5", nullptr},  // the open pull-down covers the rest
      {"Record: no cell, Enter on Next", {KEY_PGDN, KEY_PGDN, R, KEY_DOWN, KEY_DOWN, KEY_DOWN, KEY_DOWN}, -1,
       -1, "Record 4 of 5", nullptr},
      // Print.
      {"Print: Phone list over Current", {P}, 6, 45, "How many lines per page:", nullptr},
      {"Print: Current record over Report", {P, KEY_UP}, 4, 58, "Print how many labels?:", nullptr},
      // The Quit confirmation: No highlighted, Yes clicked ends the program.
      {"Quit: Yes", {Q}, 7, 73, "", nullptr, 0},
      {"Quit: No over Yes", {Q, KEY_DOWN}, 6, 70, "Exit program", " Sure? "},
      {"Quit: Sure? is no item", {Q}, 4, 72, " Sure? ", nullptr},
      // The Open picker (window rows 6-22, columns 30-50; names from row 7):
      // a click on a name opens it, whatever is highlighted (the whole
      // header line of the panel shows only once the picker is gone);
      // beside the names nothing happens.
      {"Picker: the second name", {F, O}, 8, 36, "File: ZED.KLV  Record 1 of 1", nullptr},
      {"Picker: the second name's row, right end", {F, O}, 8, 49, "File: ZED.KLV", nullptr},
      {"Picker: the first name, second highlighted", {F, O, KEY_DOWN}, 7, 34, "File: BOOK.KLV  Record 1 of 5",
       nullptr},
      {"Picker: a row with no name", {F, O}, 9, 36, "ZED.KLV", "Record 1 of 1"},
      {"Picker: its border", {F, O}, 8, 30, "ZED.KLV", "Record 1 of 1"},
      {"Picker: outside it", {F, O}, 8, 60, "ZED.KLV", "Record 1 of 1"},
      {"Picker: no cell, Enter on the highlight", {F, O, KEY_DOWN}, -1, -1, "File: ZED.KLV", nullptr},
  };
  for (const Click& c : cases) {
    SCOPED_TRACE(c.what);
    const Click* cp = &c;
    ScenarioOptions options;
    options.files = {{"BOOK.KLV", file_of(five())}, {"ZED.KLV", zed_file()}};
    ScenarioResult r = run_scenario(
        [cp] {
          headless_mouse(true);
          notice_key(KEY_ENTER);
          open_first_file();
          for (uint16_t k : cp->keys) headless_key(k);
          if (cp->row < 0) click_anywhere();
          else click(cp->row, cp->col);
          for (uint16_t k : cp->after) waited_key(k);
          app_main();
        },
        options);
    EXPECT_EQ(r.status, c.status);
    if (c.status != 0) {
      EXPECT_TRUE(screen_has(r, c.shows)) << c.shows << "\n" << r.screen();
      if (c.not_shown) {
        EXPECT_FALSE(screen_has(r, c.not_shown)) << c.not_shown << "\n" << r.screen();
      }
    }
    // No click purged or changed the file.
    EXPECT_EQ(read_file(r.dir + "/BOOK.KLV"), file_of(five()));
    EXPECT_EQ(read_file(r.dir + "/ZED.KLV"), zed_file());
  }
}

}  // namespace
