// The help screens: the six pages, the ways out of them, F1 from inside other
// waits and from inside the help itself, and the cursor put back afterwards.
#include <cstring>

#include "tests/shell_fixture.h"

namespace {

// Help window: rows 0-23, columns 5-75, so inside (r, c) is screen (r + 1, c + 6).
constexpr int kTop = 1, kLeft = 6;

struct PageText {
  int row, col;  // inside the help window
  const char* text;
  int attr;
};

// Headings, a few body lines (the two numbers among them) and the prompts
// of each page.
const std::vector<PageText> kPages[6] = {
    {{0, 27, "KOLVEN ", 0x4E},
     {1, 16, "Lintrel and Label Program", 0x4E},
     {3, 0, "  This program enables you to enter and store names and addresses", 0x4F},
     {9, 0, "  The program has an upper limit of 500 address records per ", 0x4F},
     {12, 0, "  228 bytes.", 0x4F},
     {19, 0, "  This saves the chore of continually changing stationary. ", 0x4F},
     {21, 10, "Hit any key to continue, Escape to quit.....", 0x4E}},
    {{1, 0, "   The address record consists of the following fields:-", 0x4E},
     {3, 0, "   Field              Type                 Example", 0x4E},
     {4, 0, "   Title        -  Max 4  characters        Mr", 0x4F},
     {16, 0, "   Notes        -  Max 30 characters", 0x4F},
     {18, 0, "   All fields are optional.", 0x4E},
     {21, 10, "Hit any key to continue, Escape to quit.....", 0x4E}},
    {{1, 18, "MAIN MENU COMMANDS:-", 0x4E},
     {3, 0, "  FILE   Open     Open an existing address file.", 0x4F},
     {16, 0, "                  Last/First Name", 0x4F},
     {21, 10, "Hit any key to continue, Escape to quit.....", 0x4E}},
    {{1, 18, "MAIN MENU COMMANDS (continued):-", 0x4E},
     {3, 0, "  RECORD Search   Search for a record", 0x4F},
     {18, 0, "         <Ctrl><Page Up>    Move up 10 records", 0x4F},
     {21, 10, "Hit any key to continue, Escape to quit.....", 0x4E}},
    {{1, 18, "MAIN MENU COMMANDS (continued):-", 0x4E},
     {2, 0, "  PRINT", 0x4F},
     {18, 0, "          eg Mr Doe, or informal eg John Doe.", 0x4F},
     {21, 10, "Hit any key to continue, Escape to quit.....", 0x4E}},
    {{1, 18, "MAIN MENU COMMANDS (continued):-", 0x4E},
     {6, 0, "  HELP   Displays these help screens. F1 is also set for Help.", 0x4F},
     {13, 0, "               *** END OF ONLINE HELP ***", 0x4F},
     {21, 20, "Hit any key to continue.....", 0x4E}},
};

// Queues a check of one page as it waits for its key.  The pause first keeps
// the check from running in the key drain of the page before.
void check_page(int page) {
  headless_idle(1);
  headless_call([page] {
    SCREEN_EXPECT(0, 29, "[ Lintrel Help Screen ]", 0x4F);
    for (const PageText& t : kPages[page]) SCREEN_EXPECT(t.row + kTop, t.col + kLeft, t.text, t.attr);
  });
}

ScenarioResult run_main(const std::function<void()>& keys) {
  return run_scenario([&keys] {
    notice_key(KEY_ENTER);
    keys();
    app_main();
  });
}

void expect_help_closed(const ScenarioResult& r) {
  result_expect(r, 0, 27, app_title, 0x1F);
  for (int row = 4; row <= 23; ++row) EXPECT_EQ(r.ch(row, 75), ' ') << "row " << row;
}

TEST(Help, EnterShowsAllSixPagesThenCloses) {
  ScenarioResult r = run_main([] {
    headless_type("h");
    for (int page = 0; page < 6; ++page) {
      check_page(page);
      help_key(KEY_ENTER);
    }
  });
  EXPECT_EQ(r.status, HEADLESS_KEYS_EXHAUSTED);
  expect_help_closed(r);
  result_expect(r, 1, 60, " Help ", 0x71);
}

TEST(Help, EscOnAPageBeforeTheLastClosesAtOnce) {
  // Esc on page 1; a further key, were the help still open, would only turn
  // the page.
  ScenarioResult r = run_main([] {
    headless_type("h");
    check_page(0);
    help_key(KEY_ESC);
  });
  EXPECT_EQ(r.status, HEADLESS_KEYS_EXHAUSTED);
  expect_help_closed(r);
}

TEST(Help, F1FromInsideAPullDown) {
  // The pull-down goes on waiting afterwards: DownArrow moves its highlight.
  ScenarioResult r = run_main([] {
    headless_type("f");
    headless_key(KEY_F1);
    check_page(0);
    help_key(KEY_ESC);
    headless_idle(1);
    headless_key(KEY_DOWN);
  });
  EXPECT_EQ(r.status, HEADLESS_KEYS_EXHAUSTED);
  result_expect(r, 5, 4, " Create     ", 0x71);
  result_expect(r, 4, 4, " ", 0x4E);
  EXPECT_EQ(r.ch(10, 75), ' ');
}

TEST(Help, F1InsideTheHelpOpensASecondOne) {
  // Page 2 of the first help waits while a second help shows page 1; after
  // the second closes, Enter turns the first on to page 3.
  ScenarioResult r = run_main([] {
    headless_type("h");
    help_key(KEY_ENTER);
    check_page(1);
    help_key(KEY_F1);
    check_page(0);
    help_key(KEY_ESC);
    check_page(1);
    help_key(KEY_ENTER);
  });
  EXPECT_EQ(r.status, HEADLESS_KEYS_EXHAUSTED);
  result_expect(r, kTop + 1, kLeft + 18, "MAIN MENU COMMANDS:-", 0x4E);
}

TEST(Help, F1OnTheBarLeavesTheNavigationKeysToThePages) {
  // F1 while the bar waits, where PgDn and End step through the records:
  // in the help they turn the page and leave the record alone, and on the
  // bar afterwards PgDn steps again.
  std::string file;
  for (const char* last : {"Ames", "Bell", "Carr"}) {
    AddressRecord rec{};
    std::memset(&rec, ' ', sizeof rec);
    std::memcpy(rec.last_name, last, 4);
    rec.first_name[FIRST_NAME_LEN] = rec.last_name[LAST_NAME_LEN] = rec.company[COMPANY_LEN] = '\0';
    rec.active = 1;
    file.append(reinterpret_cast<const char*>(&rec), sizeof rec);
  }
  ScenarioOptions o;
  o.files = {{"T.KLV", file}};
  ScenarioResult r = run_scenario(
      [] {
        notice_key(KEY_ENTER);
        headless_call([] {
          std::snprintf(the_book.file_name, sizeof the_book.file_name, "T.KLV");
          file_open("T.KLV");
        });
        headless_key(KEY_F1);
        help_key(KEY_PGDN);
        check_page(1);
        help_key(KEY_END);
        check_page(2);
        headless_call([] { SCENARIO_EXPECT_EQ(the_book.current_pos, 0); });
        help_key(KEY_ESC);
        headless_idle(1);
        headless_key(KEY_PGDN);
        headless_call([] { SCENARIO_EXPECT_EQ(the_book.current_pos, 1); });
        app_main();
      },
      o);
  EXPECT_EQ(r.status, HEADLESS_KEYS_EXHAUSTED);
  expect_help_closed(r);
}

TEST(Help, TheCursorGoesBackWhereItWas) {
  // A prompt waiting in a window of its own at inside (3, 5); F1 there.
  ScenarioResult r = run_scenario([] {
    app_init();
    win_open(0, 0, 24, 79, BOX_DOUBLE, 0x1F, 0x1B);
    hotkey_set(KEY_F1, help_show, 0);
    win_open(10, 30, 20, 60, BOX_SINGLE, 0x0F, 0x0F);
    win_goto(3, 5);
    headless_key(KEY_F1);
    help_key(KEY_ESC);
    headless_idle(1);  // the help has closed by the time the check runs
    headless_call([] {
      int row, col;
      headless_cursor(&row, &col);
      SCENARIO_EXPECT_EQ(row, 10 + 1 + 3);
      SCENARIO_EXPECT_EQ(col, 30 + 1 + 5);
    });
    win_getc();
  });
  EXPECT_EQ(r.status, HEADLESS_KEYS_EXHAUSTED);
  EXPECT_EQ(r.ch(0, 29), 0xCD);  // no help title left on the frame's border
}

}  // namespace
