#include "tests/scenario.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

namespace {

int report_fd = -1;

void put_block(int fd, char tag, const std::string& data) {
  uint32_t n = static_cast<uint32_t>(data.size());
  std::string head(1, tag);
  head.append(reinterpret_cast<const char*>(&n), sizeof n);
  ssize_t w = write(fd, head.data(), head.size());
  size_t done = 0;
  while (w >= 0 && done < data.size()) {
    w = write(fd, data.data() + done, data.size() - done);
    if (w > 0) done += static_cast<size_t>(w);
  }
}

void report_end(int status) {
  std::string cells(reinterpret_cast<const char*>(plat_video()), 2000 * sizeof(uint16_t));
  put_block(report_fd, 'S', cells);
  put_block(report_fd, 'O', headless_stdout());
  put_block(report_fd, 'E', headless_stderr());
  put_block(report_fd, 'P', headless_printed());
  int cursor[4];
  headless_cursor(&cursor[0], &cursor[1]);
  headless_cursor_shape(&cursor[2], &cursor[3]);
  put_block(report_fd, 'C', std::string(reinterpret_cast<const char*>(cursor), sizeof cursor));
  (void)status;
}

std::string read_all(int fd) {
  std::string all;
  char buf[65536];
  for (;;) {
    ssize_t r = read(fd, buf, sizeof buf);
    if (r <= 0) break;
    all.append(buf, static_cast<size_t>(r));
  }
  return all;
}

}  // namespace

std::string ScenarioResult::text(int r, int col, int count) const {
  std::string s;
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
  if (report_fd >= 0) put_block(report_fd, 'F', m.str());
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
  int fds[2];
  if (pipe(fds) != 0) {
    ADD_FAILURE() << "pipe failed";
    return result;
  }
  std::fflush(nullptr);
  pid_t pid = fork();
  if (pid == 0) {
    close(fds[0]);
    report_fd = fds[1];
    headless_reset(options.colour);
    headless_on_exit(report_end);
    if (chdir(result.dir.c_str()) != 0) _exit(120);
    // The user's own settings file never reaches a test: a test that wants
    // one points XDG_CONFIG_HOME at a file of its own.
    setenv("XDG_CONFIG_HOME", (result.dir + "/.config").c_str(), 1);
    body();
    plat_exit(0);
  }
  close(fds[1]);
  std::string all = read_all(fds[0]);
  close(fds[0]);
  int ws = 0;
  waitpid(pid, &ws, 0);
  if (WIFEXITED(ws)) result.status = WEXITSTATUS(ws);
  if (WIFSIGNALED(ws)) result.signal = WTERMSIG(ws);
  size_t at = 0;
  while (at + 5 <= all.size()) {
    char tag = all[at];
    uint32_t n;
    std::memcpy(&n, all.data() + at + 1, sizeof n);
    at += 5;
    std::string data = all.substr(at, n);
    at += n;
    switch (tag) {
      case 'S':
        result.cells.resize(2000);
        std::memcpy(result.cells.data(), data.data(), std::min<size_t>(data.size(), 4000));
        break;
      case 'O': result.out = data; break;
      case 'E': result.err = data; break;
      case 'P': result.printed = data; break;
      case 'F': result.failures.push_back(data); break;
      case 'C':
        if (data.size() == 4 * sizeof(int)) {
          int cursor[4];
          std::memcpy(cursor, data.data(), sizeof cursor);
          result.cursor_row = cursor[0];
          result.cursor_col = cursor[1];
          result.cursor_start = cursor[2];
          result.cursor_end = cursor[3];
        }
        break;
    }
  }
  for (const std::string& f : result.failures) ADD_FAILURE() << "in the program: " << f;
  if (result.cells.empty()) result.cells.resize(2000);
  return result;
}
