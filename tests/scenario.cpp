/*
 * Runs a test body through headless_run in a scratch directory and gathers what comes back into a
 * ScenarioResult. A check that fails in the child travels to the parent as a message tagged 'F',
 * and run_scenario turns each of these into a GoogleTest failure.
 */
#include "tests/scenario.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "support/headless_run.h"

std::string ScenarioResult::text(int r, int col, int count) const {
  std::string s;
  // Stops at the right edge: col 78 with count 5 gives two characters.
  for (int i = 0; i < count && col + i < 80; ++i) s += static_cast<char>(ch(r, col + i));
  return s;
}

std::string ScenarioResult::screen() const {
  std::string s;
  for (int r = 0; r < 25; ++r) s += row(r) + (r < 24 ? "\n" : "");
  return s;
}

void scenario_fail(const char* file, int line, const std::string& what) {
  std::ostringstream m;
  m << file << ":" << line << ": " << what;
  // A GoogleTest failure recorded in the forked child would stay in the child's memory, so there
  // the text is sent to the parent instead.
  if (headless_run_in_child()) headless_run_send('F', m.str());
  else ADD_FAILURE() << m.str();
}

std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

void write_file(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

ScenarioResult run_scenario(const std::function<void()>& body, const ScenarioOptions& options) {
  ScenarioResult result;
  result.scratch.emplace();
  result.dir = result.scratch->path();
  for (const auto& [name, bytes] : options.files) write_file(result.dir + "/" + name, bytes);
  // The user's own settings file never reaches a test: a test that wants
  // one points XDG_CONFIG_HOME at a file of its own.
  HeadlessRun run = headless_run(result.dir, body, {options.colour, result.dir + "/.config"});
  result.status = run.status;
  result.signal = run.signal;
  result.cells = std::move(run.cells);
  result.out = std::move(run.out);
  result.err = std::move(run.err);
  result.printed = std::move(run.printed);
  result.cursor_row = run.cursor_row;
  result.cursor_col = run.cursor_col;
  result.cursor_start = run.cursor_start;
  result.cursor_end = run.cursor_end;
  // Messages with other tags are passed over.
  for (HeadlessSent& s : run.sent)
    if (s.tag == 'F') result.failures.push_back(std::move(s.data));
  for (const std::string& f : result.failures) ADD_FAILURE() << "in the program: " << f;
  // With no screen brought back, 80 x 25 zero cells keep cell()'s bounds-checked at() from
  // throwing for on-screen positions.
  if (result.cells.empty()) result.cells.resize(2000);
  return result;
}
