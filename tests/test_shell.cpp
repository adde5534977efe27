// Start-up, the opening notice and the three ways out, each run as the whole
// program (or its start) in a child process.
#include "tests/shell_fixture.h"

namespace {

// ---------------------------------------------------------------- notice

TEST(Notice, FillsItsWindowWithoutScrolling) {
  ScenarioResult r = run_scenario([] {
    app_init();
    app_show_notice();  // no key: the child ends while the notice waits
  });
  EXPECT_EQ(r.status, HEADLESS_KEYS_EXHAUSTED);
  result_expect(r, 0, 0, "╔══", 0x1E);
  result_expect(r, 24, 77, "══╝", 0x1E);
  // Heading on the first inside row and prompt on the 21st: anything that
  // wrapped or scrolled would have moved one of them.
  result_expect(r, 1, 32, "KOLVEN", 0x1E);
  result_expect(r, 3, 1, "  KOLVEN stores names and addresses and prints mailing labels from them.", 0x1F);
  result_expect(r, 21, 24, "Hit any key to continue...", 0x1E);
  result_expect(r, 22, 1, std::string(78, ' '), 0x1F);
  for (int row = 1; row <= 23; ++row) EXPECT_EQ(r.ch(row, 78), ' ') << "row " << row << " reaches the last column";
}

TEST(Notice, TypedAheadKeysAreDroppedAndTheDismissingKeyEchoed) {
  ScenarioResult r = run_scenario([] {
    headless_type("xy");
    headless_idle(1);  // the user pauses, then presses z
    headless_type("z");
    app_init();
    app_show_notice();
    SCENARIO_EXPECT_EQ(headless_keys_left(), 0u);
  });
  EXPECT_EQ(r.status, 0);
  // Only z, right after the prompt: an echoed x or y would stand there.
  result_expect(r, 21, 24, "Hit any key to continue...z", 0x1E);
  EXPECT_EQ(r.ch(21, 51), ' ');
}

TEST(Notice, F1OnlyDismissesIt) {
  ScenarioResult notice = run_scenario([] {
    notice_key(KEY_F1);
    app_init();
    app_show_notice();
  });
  EXPECT_EQ(notice.status, 0);
  result_expect(notice, 21, 48, "..", 0x1E);
  EXPECT_EQ(notice.ch(21, 50), ' ');  // nothing echoed after the prompt

  // In the whole program F1 leads to the main screen, not to the help.
  ScenarioResult whole = run_scenario([] {
    notice_key(KEY_F1);
    app_main();
  });
  EXPECT_EQ(whole.status, HEADLESS_KEYS_EXHAUSTED);
  result_expect(whole, 0, 27, app_title, 0x1F);
  EXPECT_EQ(whole.screen().find("Help Screen"), std::string::npos);
}

// ---------------------------------------------------------------- exits

TEST(Exit, CtrlCOnTheNoticeGivesTheUserScreenBack) {
  ScenarioResult r = run_scenario([] {
    place_user_cursor();
    notice_key(KEY_CTRL_C);
    app_main();
  });
  EXPECT_EQ(r.status, 0);
  expect_user_screen(r);
}

TEST(Exit, FatalErrorWindowThenTheUserScreen) {
  // Any key ends with status 1; Ctrl-C still goes through the orderly exit.
  struct Case {
    uint16_t key;
    int status;
  };
  for (const Case c : {Case{0x1071 /* q */, 1}, Case{KEY_CTRL_C, 0}}) {
    SCOPED_TRACE(c.key);
    ScenarioResult r = run_scenario([c] {
      place_user_cursor();
      app_init();
      win_open(0, 0, 24, 79, BOX_DOUBLE, 0x1F, 0x1B);
      headless_call([] {
        SCREEN_EXPECT(5, 10, "\xDA\xC4\xC4", 0x0F);
        SCREEN_EXPECT(8, 13, "Fatal error detected:", 0x0F);
        SCREEN_EXPECT(10, 13, "Trying to read beyond end of file.", 0x0F);
        SCREEN_EXPECT(13, 13, "Hit a key to exit....", 0x0F);
      });
      headless_key(c.key);
      app_fatal_error("Trying to read beyond end of file.");
    });
    EXPECT_EQ(r.status, c.status);
    expect_user_screen(r);
  }
}

TEST(Exit, FatalAfterALibraryFailure) {
  // With a library error its text goes to standard output and the status is
  // 1; with none the process ends abnormally.  The screen stays as it was.
  struct Case {
    int error;
    int status;
    const char* out;
    const char* err;
  };
  for (const Case c : {Case{WERR_MEMORY, 1, "\nError:  Memory allocation error      ", ""},
                       Case{WERR_NONE, 3, "", "Abnormal program termination\n"}}) {
    SCOPED_TRACE(c.error);
    ScenarioResult r = run_scenario([c] {
      app_init();
      win_open(0, 0, 24, 79, BOX_DOUBLE, 0x1F, 0x1B);
      win_error = c.error;
      app_fatal();
    });
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.out, c.out);
    EXPECT_EQ(r.err, c.err);
    result_expect(r, 0, 0, "╔", 0x1F);
    EXPECT_EQ(r.cursor_start, 6);
    EXPECT_EQ(r.cursor_end, 7);
  }
}

}  // namespace
