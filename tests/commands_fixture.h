// Helpers for the whole-program tests of Create, Open, Search, Add and Edit:
// records as the form stores them, address files made of them, and the
// keys that drive the program's menus.
#pragma once
#include <dirent.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "app/app.h"
#include "tests/shell_fixture.h"

// A record's texts as typed; make_record pads each to its width with blanks
// and ends it with a NUL, and leaves the spare bytes and the filler 0.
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
  int16_t active = 1;
};

inline void pad_field(char* field, int width, const char* text) {
  std::memset(field, ' ', static_cast<size_t>(width));
  std::memcpy(field, text, std::min(std::strlen(text), static_cast<size_t>(width)));
  field[width] = '\0';
}

inline AddressRecord make_record(const RecordText& t) {
  AddressRecord r;
  std::memset(&r, 0, sizeof r);
  pad_field(r.salutation, SALUTATION_LEN, t.salutation);
  pad_field(r.first_name, FIRST_NAME_LEN, t.first_name);
  pad_field(r.last_name, LAST_NAME_LEN, t.last_name);
  pad_field(r.job_title, JOB_TITLE_LEN, t.job_title);
  pad_field(r.company, COMPANY_LEN, t.company);
  pad_field(r.street, STREET_LEN, t.street);
  pad_field(r.city, CITY_LEN, t.city);
  pad_field(r.state, STATE_LEN, t.state);
  pad_field(r.zip, ZIP_LEN, t.zip);
  pad_field(r.phone, PHONE_LEN, t.phone);
  pad_field(r.notes, NOTES_LEN, t.notes);
  r.print_run = t.print_run;
  r.active = t.active;
  return r;
}

inline std::string record_bytes(const AddressRecord& r) {
  return std::string(reinterpret_cast<const char*>(&r), sizeof r);
}

inline std::string file_of(const std::vector<AddressRecord>& records) {
  std::string bytes;
  for (const AddressRecord& r : records) bytes += record_bytes(r);
  return bytes;
}

// n records with distinct names, in file order "Name000", "Name001", ...
inline std::vector<AddressRecord> numbered_records(int n) {
  std::vector<AddressRecord> records;
  for (int i = 0; i < n; ++i) {
    char last[16];
    std::snprintf(last, sizeof last, "Name%03d", i);
    records.push_back(make_record({.first_name = "First", .last_name = last, .company = "Co"}));
  }
  return records;
}

// The names in a directory, sorted, "." and ".." left out.
inline std::vector<std::string> dir_names(const std::string& dir) {
  std::vector<std::string> names;
  if (DIR* d = opendir(dir.c_str())) {
    while (dirent* e = readdir(d))
      if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0) names.push_back(e->d_name);
    closedir(d);
  }
  std::sort(names.begin(), names.end());
  return names;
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

// ---------------------------------------------------------------- screen places

// Panel inside (row 0, column 0) on the screen.
constexpr int kPanelRow = 7, kPanelCol = 21;
// The record form's inside.
constexpr int kFormRow = 6, kFormCol = 16;
