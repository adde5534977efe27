// The main screen and the command loop, run as the whole program in a child:
// the screen after start-up cell for cell, the ways between the bar and its
// pull-downs, Quit, the navigation keys and the clock.
#include <string_view>
#include <vector>

#include "tests/shell_fixture.h"

namespace {

// The main screen waiting on the bar after start-up, at the headless clock's
// start.  '?' marks the record panel's inside, which the panel unit draws.
constexpr std::string_view kMainRows[25] = {
    "╔══════════════════════════ KOLVEN V2.1 (USA Version) ═════════════════════════╗",
    "║   File         Sort            Record          Print       Help        Quit  ║",
    "║   File Routines: Open/Create/Purge                                           ║",
    "╠══════════════════════════════════════════════════════════════════════════════╣",
    "║                                                                              ║",
    "║                                                                              ║",
    "║                   ╔════════════Current record═════════════╗                  ║",
    "║                   ║???????????????????????????????????????║                  ║",
    "║                   ║???????????????????????????????????????║                  ║",
    "║                   ║???????????????????????????????????????║                  ║",
    "║                   ║???????????????????????????????????????║                  ║",
    "║                   ║???????????????????????????????????????║                  ║",
    "║                   ║???????????????????????????????????????║                  ║",
    "║                   ║???????????????????????????????????????║                  ║",
    "║                   ║???????????????????????????????????????║                  ║",
    "║                   ║???????????????????????????????????????║                  ║",
    "║                   ║???????????????????????????????????????║                  ║",
    "║                   ║???????????????????????????????????????║                  ║",
    "║                   ║???????????????????????????????????????║                  ║",
    "║                   ║???????????????????????????????????????║                  ║",
    "║                   ║???????????????????????????????????????║                  ║",
    "║                   ╚═══════════════════════════════════════╝                  ║",
    "║                                                                              ║",
    "║                                                                              ║",
    "╚═22 Dec 26═══════════════════════════════════════════════════════════10:00:00═╝",
};

// W frame and bar border 1Fh, c frame inside and help line 1Bh, r bar line
// 40h, y labels and panel border 4Eh, k shadow 0Fh; H hot letters and S the
// highlight depend on the display.
constexpr std::string_view kMainAttrs[25] = {
    "WWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWW",
    "WrrSSSSSSrrrrrrryHyyyyrrrrrrrrrryHyyyyyyrrrrrrrryHyyyyyrrrrryHyyyyrrrrrryHyyyyrW",
    "WccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccW",
    "WWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWW",
    "WccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccW",
    "WccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccW",
    "WcccccccccccccccccccyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyccccccccccccccccccW",
    "Wccccccccccccccccckky???????????????????????????????????????yccccccccccccccccccW",
    "Wccccccccccccccccckky???????????????????????????????????????yccccccccccccccccccW",
    "Wccccccccccccccccckky???????????????????????????????????????yccccccccccccccccccW",
    "Wccccccccccccccccckky???????????????????????????????????????yccccccccccccccccccW",
    "Wccccccccccccccccckky???????????????????????????????????????yccccccccccccccccccW",
    "Wccccccccccccccccckky???????????????????????????????????????yccccccccccccccccccW",
    "Wccccccccccccccccckky???????????????????????????????????????yccccccccccccccccccW",
    "Wccccccccccccccccckky???????????????????????????????????????yccccccccccccccccccW",
    "Wccccccccccccccccckky???????????????????????????????????????yccccccccccccccccccW",
    "Wccccccccccccccccckky???????????????????????????????????????yccccccccccccccccccW",
    "Wccccccccccccccccckky???????????????????????????????????????yccccccccccccccccccW",
    "Wccccccccccccccccckky???????????????????????????????????????yccccccccccccccccccW",
    "Wccccccccccccccccckky???????????????????????????????????????yccccccccccccccccccW",
    "Wccccccccccccccccckky???????????????????????????????????????yccccccccccccccccccW",
    "WccccccccccccccccckkyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyccccccccccccccccccW",
    "WccccccccccccccccckkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkccccccccccccccccccccW",
    "WccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccW",
    "WWcccccccccWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWccccccccWW",
};

void expect_main_screen(const ScenarioResult& r, uint8_t hot, uint8_t select) {
  int wrong = 0;
  for (int row = 0; row < 25; ++row) {
    const std::string chars = cp437(kMainRows[row]);
    ASSERT_EQ(chars.size(), 80u);
    ASSERT_EQ(kMainAttrs[row].size(), 80u);
    for (int col = 0; col < 80; ++col) {
      const char code = kMainAttrs[row][col];
      if (code == '?') continue;
      const uint8_t attr = code == 'W' ? 0x1F : code == 'c' ? 0x1B : code == 'r' ? 0x40
                         : code == 'y' ? 0x4E : code == 'k' ? 0x0F : code == 'H' ? hot : select;
      if ((r.ch(row, col) != static_cast<uint8_t>(chars[col]) || r.attr(row, col) != attr) && ++wrong <= 8)
        ADD_FAILURE() << "cell (" << row << "," << col << ") holds " << std::hex << r.cell(row, col)
                      << ", wanted " << (attr << 8 | static_cast<uint8_t>(chars[col]));
    }
  }
  EXPECT_EQ(wrong, 0);
}

// Starts the program and dismisses the notice; the body then queues the keys
// of the main screen.  When the keys run out the child ends (status 99) with
// the screen as it was while the program waited.
ScenarioResult run_main(const std::function<void()>& keys, bool colour = true) {
  ScenarioOptions options;
  options.colour = colour;
  return run_scenario(
      [&keys] {
        notice_key(KEY_ENTER);
        keys();
        app_main();
      },
      options);
}

void expect_no_pull_down(const ScenarioResult& r) {
  for (int row = 4; row <= 13; ++row) {
    EXPECT_EQ(r.cell(row, 3), 0x1B20) << "row " << row;   // where File's and Record's would lie
    EXPECT_EQ(r.cell(row, 70), 0x1B20) << "row " << row;  // and Quit's
  }
}

// ---------------------------------------------------------------- screen

TEST(MainScreen, AfterStartUpCellForCell) {
  struct Display {
    bool colour;
    uint8_t hot, select;
  };
  for (const Display d : {Display{true, 0x4F, 0x71}, Display{false, 0x07, 0x70}}) {
    SCOPED_TRACE(d.colour ? "colour" : "monochrome");
    ScenarioResult r = run_main([] {}, d.colour);
    EXPECT_EQ(r.status, HEADLESS_KEYS_EXHAUSTED);
    expect_main_screen(r, d.hot, d.select);
  }
}

// ---------------------------------------------------------------- bar and pull-downs

TEST(MainMenu, EachPullDownWithItsGeometryAndFirstHighlight) {
  struct PullDown {
    const char* key;
    int top, left, bottom, right;  // the menu window; its shadow one down, two left
    const char* first;             // the first item, highlighted
    const char* last;              // the last item, in the label attribute
    char last_hot;                 // with its hot letter in the hot attribute
  };
  for (const PullDown p : {PullDown{"F", 3, 3, 7, 16, " Open       ", " Purge      ", 'P'},
                           PullDown{"s", 3, 10, 6, 27, " Sort by Name   ", " Sort by Company", 'C'},
                           PullDown{"R", 3, 28, 12, 43, " Search       ", " Last (End)   ", 'L'},
                           PullDown{"p", 3, 40, 8, 59, " Current record   ", " Report           ", 'R'}}) {
    SCOPED_TRACE(p.key);
    ScenarioResult r = run_main([&p] { headless_type(p.key); });
    EXPECT_EQ(r.status, HEADLESS_KEYS_EXHAUSTED);
    result_expect(r, p.top, p.left, "╔", 0x4E);
    result_expect(r, p.bottom, p.right, "╝", 0x4E);
    result_expect(r, p.top + 1, p.left + 1, p.first, 0x71);
    const std::string last = p.last;
    EXPECT_EQ(r.text(p.bottom - 1, p.left + 1, static_cast<int>(last.size())), last);
    for (size_t i = 0; i < last.size(); ++i)
      EXPECT_EQ(r.attr(p.bottom - 1, p.left + 1 + static_cast<int>(i)), i == last.find(p.last_hot) ? 0x4F : 0x4E)
          << "column " << i << " of the last item";
    // The shadow shows below and to the left of the menu window.
    result_expect(r, p.bottom + 1, p.left - 2, "    ", 0x0F);
    result_expect(r, p.top + 1, p.left - 2, "  ", 0x0F);
  }
}

TEST(MainMenu, RightArrowInFileOpensSortAndEscLeavesTheBarThere) {
  ScenarioResult open = run_main([] { headless_keys({0x2146 /* F */, KEY_RIGHT}); });
  EXPECT_EQ(open.status, HEADLESS_KEYS_EXHAUSTED);
  result_expect(open, 4, 11, " Sort by Name   ", 0x71);
  EXPECT_EQ(open.cell(4, 4), 0x1B20);  // File's pull-down is gone
  result_expect(open, 1, 16, " Sort ", 0x71);

  ScenarioResult back = run_main([] { headless_keys({0x2146, KEY_RIGHT, KEY_ESC}); });
  EXPECT_EQ(back.status, HEADLESS_KEYS_EXHAUSTED);
  expect_no_pull_down(back);
  EXPECT_EQ(back.cell(4, 11), 0x1B20);
  result_expect(back, 1, 16, " Sort ", 0x71);
  result_expect(back, 1, 3, " ", 0x4E);
  result_expect(back, 2, 1, "   Sort data by Name/Company        ", 0x1B);
}

TEST(MainMenu, LeftArrowInFileOpensTheQuitConfirmation) {
  ScenarioResult r = run_main([] { headless_keys({0x2146, KEY_LEFT}); });
  EXPECT_EQ(r.status, HEADLESS_KEYS_EXHAUSTED);
  result_expect(r, 3, 69, "╔════════╗", 0x4E);
  result_expect(r, 4, 70, " ", 0x41);
  result_expect(r, 4, 71, " Sure? ", 0x4F);
  result_expect(r, 5, 70, "        ", 0x41);
  result_expect(r, 6, 70, "  No   ", 0x71);
  result_expect(r, 6, 77, " ", 0x41);
  result_expect(r, 7, 70, "  ", 0x4E);
  result_expect(r, 7, 72, "Y", 0x4F);
  result_expect(r, 7, 73, "es  ", 0x4E);
  result_expect(r, 10, 67, "        ", 0x0F);
  result_expect(r, 1, 72, " Quit ", 0x71);
}

TEST(MainMenu, QuitYesEndsWithTheUserScreenOtherAnswersGoOn) {
  // Yes in the confirmation, and Ctrl-C from inside a pull-down, both end the
  // program with status 0 and give the user's screen back.
  for (const std::vector<uint16_t>& keys : {std::vector<uint16_t>{0x1071 /* q */, 0x1579 /* y */},
                                            std::vector<uint16_t>{0x2166 /* f */, KEY_CTRL_C}}) {
    SCOPED_TRACE(keys[0]);
    ScenarioResult r = run_scenario([&keys] {
      place_user_cursor();
      notice_key(KEY_ENTER);
      for (uint16_t k : keys) headless_key(k);
      app_main();
    });
    EXPECT_EQ(r.status, 0);
    expect_user_screen(r);
  }

  // No, Esc and Enter on "No" close the confirmation and the bar waits on
  // Quit.
  for (const uint16_t answer : {uint16_t{0x314E} /* N */, uint16_t{KEY_ESC}, uint16_t{KEY_ENTER}}) {
    SCOPED_TRACE(answer);
    ScenarioResult r = run_main([answer] { headless_keys({0x1071 /* q */, answer}); });
    EXPECT_EQ(r.status, HEADLESS_KEYS_EXHAUSTED);
    expect_no_pull_down(r);
    result_expect(r, 1, 72, " Quit ", 0x71);
    result_expect(r, 2, 1, "   Exit program ", 0x1B);
  }
}

TEST(MainMenu, EscOnTheBarIsIgnored) {
  ScenarioResult r = run_main([] { headless_key(KEY_ESC); });
  EXPECT_EQ(r.status, HEADLESS_KEYS_EXHAUSTED);
  expect_main_screen(r, 0x4F, 0x71);
}

TEST(MainMenu, HelpKeepsASidewaysWalkGoing) {
  // From Print, RightArrow opens the help; when it closes the walk goes on
  // to the Quit confirmation.
  ScenarioResult r = run_main([] {
    headless_keys({0x1970 /* p */, KEY_RIGHT});
    headless_call([] { SCREEN_EXPECT(0, 29, "[ Lintrel Help Screen ]", 0x4F); });
    help_key(KEY_ESC);
  });
  EXPECT_EQ(r.status, HEADLESS_KEYS_EXHAUSTED);
  result_expect(r, 4, 71, " Sure? ", 0x4F);
  result_expect(r, 1, 72, " Quit ", 0x71);
}

// ---------------------------------------------------------------- navigation keys

TEST(MainMenu, NavigationKeysBelongToTheBarOnly) {
  // On the bar End steps through the records, so the bar's highlight stays
  // on Sort instead of moving to Quit; with no file open nothing changes.
  ScenarioResult bar = run_main([] { headless_keys({KEY_RIGHT, KEY_END, KEY_PGDN, KEY_HOME}); });
  EXPECT_EQ(bar.status, HEADLESS_KEYS_EXHAUSTED);
  result_expect(bar, 1, 16, " Sort ", 0x71);
  result_expect(bar, 2, 1, "   Sort data by Name/Company ", 0x1B);
  expect_no_pull_down(bar);

  // In a pull-down End is the menu's own key again.
  ScenarioResult pull = run_main([] { headless_keys({0x1352 /* R */, KEY_END}); });
  EXPECT_EQ(pull.status, HEADLESS_KEYS_EXHAUSTED);
  result_expect(pull, 11, 29, " Last (End)   ", 0x71);
  result_expect(pull, 4, 29, " ", 0x4E);
}

TEST(MainMenu, PgDnWithNoFileChangesNothing) {
  ScenarioResult before = run_main([] {});
  ScenarioResult after = run_main([] { headless_key(KEY_PGDN); });
  EXPECT_EQ(after.status, HEADLESS_KEYS_EXHAUSTED);
  EXPECT_EQ(after.cells, before.cells);
}

// ---------------------------------------------------------------- clock

TEST(MainMenu, ClockRunsWhileADialogWaits) {
  // The Quit confirmation waits across midnight: the clock on the bottom
  // border moves on to the new day, and the shorter date leaves no digit of
  // the old one behind.
  ScenarioResult r = run_main([] {
    headless_set_clock(2026, 12, 31, 23, 59, 59, 50);
    headless_type("q");
    headless_idle(1);
    headless_call([] {
      SCREEN_EXPECT(24, 2, "31 Dec 26", 0x1B);
      SCREEN_EXPECT(24, 70, "23:59:59", 0x1B);
    });
    headless_idle(1);
  });
  EXPECT_EQ(r.status, HEADLESS_KEYS_EXHAUSTED);
  result_expect(r, 4, 71, " Sure? ", 0x4F);
  result_expect(r, 24, 2, "1 Jan 27", 0x1B);
  result_expect(r, 24, 10, "═", 0x1F);
  result_expect(r, 24, 70, "00:00:0", 0x1B);
}

}  // namespace
