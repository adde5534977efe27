// Address files made to order, and a fixture that opens them in a scratch
// directory of their own with the record panel on the screen.
#pragma once
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "app/app.h"
#include "platform/headless.h"
#include "tests/records.h"
#include "tests/scenario.h"
#include "winlib/winlib.h"

// A record with every field typed short, as Add stores it.
inline AddressRecord full_record() {
  return typed_record({.salutation = "Mr", .first_name = "Anne", .last_name = "Smith", .job_title = "Clerk",
                       .company = "Acme", .street = "1 Main St", .city = "Springfield", .state = "IL",
                       .zip = "62701", .phone = "2175550123", .notes = "call after 5", .print_run = 5});
}

// n distinct records: "First<i>", "Last<i>", print run i; every one's bytes
// differ, so a record read or written in the wrong place shows.
inline std::vector<AddressRecord> numbered_records(int n) {
  std::vector<AddressRecord> v;
  for (int i = 0; i < n; ++i) {
    char first[16], last[16];
    std::snprintf(first, sizeof first, "First%03d", i);
    std::snprintf(last, sizeof last, "Last%03d", i);
    v.push_back(typed_record({.first_name = first, .last_name = last, .company = "Firm",
                              .print_run = static_cast<int16_t>(i)}));
  }
  return v;
}

// The panel window as the main menu opens it; inside row r, column c is
// screen cell (7 + r, 21 + c).
inline void open_panel_window() {
  win_open(7, 18, 22, 58, BOX_NONE, 0x0E, 0x0F);
  app_panel_window = win_open(6, 20, 21, 60, BOX_DOUBLE, 0x4E, 0x4F);
  win_title("Current record", TITLE_CENTRE, 0x4E);
}
inline std::string panel_text(int row, int col = 0, int count = 39) {
  return headless_text(7 + row, 21 + col, count);
}
inline uint8_t panel_attr(int row, int col) { return headless_attr(7 + row, 21 + col); }

// Opens name as the file picker does (file_open sets the name once open).
inline int open_address_file(const char* name) { return file_open(name); }

// The program's state as at start-up: the open file closed, every window,
// hot key and setting of both layers put back.
inline void reset_store() {
  app_reset();
  winlib_reset();
}

// In-process tests: a fresh screen with the panel, an empty scratch
// directory as the current one, no file open.
class StoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    headless_reset();
    // An unexpected fatal exit fails the test instead of ending the binary.
    headless_exit_mode(HEADLESS_EXIT_THROW);
    reset_store();
    scr_init();
    old_dir_ = std::filesystem::current_path();
    dir_ = scratch_.emplace().path();
    std::filesystem::current_path(dir_);
    open_panel_window();
  }
  void TearDown() override {
    reset_store();
    std::filesystem::current_path(old_dir_);
    scratch_.reset();
  }
  // Writes the file and opens it.
  int open_with(const std::string& bytes, const char* name = "TEST.KLV") {
    write_file(name, bytes);
    return open_address_file(name);
  }
  std::optional<ScratchDir> scratch_;  // made in SetUp, removed in TearDown
  std::string dir_;                    // its path, the current directory meanwhile
  std::filesystem::path old_dir_;
};

// Fatal paths run in a child: body runs with the screen and the panel set up
// as in the program; the fatal-error window must show expected (a text that
// fits one row of it) and the program must end with status 1.
inline ScenarioResult expect_fatal(const std::function<void()>& body, const std::string& expected,
                                   const ScenarioOptions& options = {}) {
  ScenarioResult r = run_scenario(
      [&] {
        scr_init();
        app_saved_screen = scr_save();
        open_panel_window();
        headless_call([expected] {
          std::string screen = headless_dump();
          if (screen.find(expected) == std::string::npos)
            scenario_fail(__FILE__, __LINE__, "fatal window without \"" + expected + "\":\n" + screen);
        });
        headless_key(KEY_ENTER);
        body();
        scenario_fail(__FILE__, __LINE__, "the program went on after the failure");
      },
      options);
  EXPECT_EQ(r.status, 1) << expected;
  return r;
}

// Names in a directory, sorted.
inline std::vector<std::string> dir_names(const std::string& dir) {
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(dir)) names.push_back(e.path().filename());
  std::sort(names.begin(), names.end());
  return names;
}
