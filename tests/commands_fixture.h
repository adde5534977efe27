// Helpers for the whole-program tests of Create, Open, Search, Add and Edit:
// the keys that drive the program's menus, and where the panel and the form
// are on the screen.  Records: tests/records.h, through store_fixture.h.
#pragma once
#include <string>
#include <utility>
#include <vector>

#include "app/app.h"
#include "tests/shell_fixture.h"
#include "tests/store_fixture.h"

// ---------------------------------------------------------------- keys

inline void pass_notice() { notice_key(KEY_ENTER); }

// A pull-down command from the bar: its bar letter, then its own letter.
inline void menu_command(const char* letters) { headless_type(letters); }

// The open file through the picker: the first name listed.
inline void open_first_file() {
  menu_command("fo");
  headless_key(KEY_ENTER);
}

// A key read by kbd_wait (help pages, the editing-keys window), which drops
// keys typed ahead after it as well: a second pause keeps the next keys.
inline void waited_key(uint16_t key) {
  help_key(key);
  headless_idle(1);
}

// Creates a file through the dialog with the name typed.
inline void create_file(const char* typed) {
  menu_command("fc");
  headless_type(typed);
  headless_key(KEY_CTRL_ENTER);
}

// Ends a script: Ctrl-C leaves the program with status 0.
inline void quit_program() {
  headless_key(KEY_CTRL_C);
}

// Runs the program over a script; ends it with Ctrl-C.
template <typename Script>
ScenarioResult run_program(Script script, const ScenarioOptions& options = {}) {
  return run_scenario(
      [script] {
        pass_notice();
        script();
        quit_program();
        app_main();
      },
      options);
}

// ---------------------------------------------------------------- cursor

// From inside the child: the hardware cursor's place, and whether it shows
// (a start line of 6, as forms set it) or is hidden (32).
inline std::pair<int, int> cursor_place() {
  int row, col;
  headless_cursor(&row, &col);
  return {row, col};
}
inline int cursor_start() {
  int start, end;
  headless_cursor_shape(&start, &end);
  return start;
}
#define CURSOR_EXPECT(row, col) SCENARIO_EXPECT(cursor_place() == std::make_pair(row, col))

// ---------------------------------------------------------------- screen places

// Panel inside (row 0, column 0) on the screen.
constexpr int kPanelRow = 7, kPanelCol = 21;
// The record form's inside.
constexpr int kFormRow = 6, kFormCol = 16;
