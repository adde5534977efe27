// Helpers for the whole-program tests of Create, Open, Search, Add and Edit:
// records as the form stores them, address files made of them, and the
// keys that drive the program's menus.
#pragma once
#include <string>
#include <utility>
#include <vector>

#include "app/app.h"
#include "tests/shell_fixture.h"
#include "tests/store_fixture.h"

// A record's texts as typed; typed_record stores each as the form does
// (blank-padded to its width, then a NUL) and leaves the spare bytes and the
// filler 0.
struct RecordText {
  const char* salutation = "";
  const char* first_name = "";
  const char* last_name = "";
  const char* job_title = "";
  const char* company = "";
  const char* street = "";
  const char* city = "";
  const char* state = "";
  const char* zip = "";
  const char* phone = "";
  const char* notes = "";
  int16_t print_run = 0;
};

inline AddressRecord typed_record(const RecordText& t) {
  AddressRecord r = make_record({t.first_name, t.last_name, t.company}, t.print_run);
  set_text(r.salutation, SALUTATION_LEN, t.salutation);
  set_text(r.job_title, JOB_TITLE_LEN, t.job_title);
  set_text(r.street, STREET_LEN, t.street);
  set_text(r.city, CITY_LEN, t.city);
  set_text(r.state, STATE_LEN, t.state);
  set_text(r.zip, ZIP_LEN, t.zip);
  set_text(r.phone, PHONE_LEN, t.phone);
  set_text(r.notes, NOTES_LEN, t.notes);
  return r;
}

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
