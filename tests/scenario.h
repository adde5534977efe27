// Whole-program and fatal-path tests: run a piece of the program in a forked
// child on a fresh headless platform, in a scratch directory of its own, and
// bring back its exit status, its last screen, what it printed and wrote to
// standard output, and every SCENARIO_EXPECT that failed inside it.
#pragma once
#include <gtest/gtest-printers.h>

#include <cstdio>
#include <functional>
#include <optional>
#include <string>
#include <type_traits>
#include <vector>

#include "platform/headless.h"
#include "support/scratch_dir.h"

struct ScenarioResult {
  int status = -1;              // exit status; -1 when the child died by a signal
  int signal = 0;               // the signal that killed it, if any
  std::vector<uint16_t> cells;  // the 2000 screen cells when it ended
  std::string out;              // standard output
  std::string err;              // standard error
  std::string printed;          // printer bytes
  std::vector<std::string> failures;
  std::string dir;              // the scratch directory, there as long as the result
  std::optional<ScratchDir> scratch;  // owns dir: removes it when the result goes
  int cursor_row = -1, cursor_col = -1;      // the hardware cursor when it ended
  int cursor_start = -1, cursor_end = -1;    // and its shape

  uint16_t cell(int row, int col) const { return cells.at(static_cast<size_t>(row * 80 + col)); }
  uint8_t ch(int row, int col) const { return cell(row, col) & 0xFF; }
  uint8_t attr(int row, int col) const { return cell(row, col) >> 8; }
  std::string text(int row, int col, int count) const;
  std::string row(int r) const { return text(r, 0, 80); }
  std::string screen() const;   // 25 rows joined by '\n'
};

struct ScenarioOptions {
  bool colour = true;
  // Files to put into the scratch directory before the child starts.
  std::vector<std::pair<std::string, std::string>> files;
};

// body runs in the child after headless_reset and chdir to the scratch
// directory; it queues keys (headless_key, headless_type, headless_call with
// SCENARIO_EXPECT checks) and then calls the code under test, typically
// app_main().  The child ends through the program's own exit, or with
// HEADLESS_KEYS_EXHAUSTED when the key script runs out, or with 0 when body
// returns.
ScenarioResult run_scenario(const std::function<void()>& body, const ScenarioOptions& options = {});

// Records a failed check inside the child; the parent turns each into a test
// failure.
void scenario_fail(const char* file, int line, const std::string& what);
#define SCENARIO_EXPECT(cond)                                       \
  do {                                                              \
    if (!(cond)) scenario_fail(__FILE__, __LINE__, "failed: " #cond); \
  } while (0)

// A value as a failed check shows it: integers in decimal and hexadecimal
// (screen cells and attributes read best in hex), anything else as
// GoogleTest prints it.
template <typename T>
std::string scenario_show(const T& v) {
  if constexpr (std::is_integral_v<T> && !std::is_same_v<T, bool> && sizeof(T) > 1) {
    char hex[32];
    std::snprintf(hex, sizeof hex, " (0x%llX)",
                  static_cast<unsigned long long>(v) & (~0ULL >> (64 - 8 * sizeof(T))));
    return std::to_string(v) + hex;
  } else {
    return ::testing::PrintToString(v);
  }
}
#define SCENARIO_EXPECT_EQ(a, b)                                                             \
  do {                                                                                       \
    auto scenario_a_ = (a);                                                                  \
    auto scenario_b_ = (b);                                                                  \
    if (!(scenario_a_ == scenario_b_))                                                       \
      scenario_fail(__FILE__, __LINE__,                                                      \
                    "failed: " #a " == " #b "\n  " #a " is " + scenario_show(scenario_a_) + \
                        "\n  " #b " is " + scenario_show(scenario_b_));                      \
  } while (0)

// Reads a whole file of the scratch directory (or any path); empty if absent.
std::string read_file(const std::string& path);
void write_file(const std::string& path, const std::string& bytes);
