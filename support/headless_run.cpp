/*
 * Runs a function in a forked child and carries what it leaves back to the parent over a pipe. In
 * the child, an exit hook writes the screen, both output streams, the printed bytes and the cursor
 * as tagged blocks, after any the function sent on its way. The parent reads to end of file, reaps
 * the child and sorts the blocks into the result. report_fd is the shared state: it is set in the
 * child alone, and so tells the two processes apart.
 */
#include "support/headless_run.h"

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/headless.h"

namespace {

constexpr size_t SCREEN_CELLS = 2000;

// The child's end of the pipe to its parent; -1 outside a child.
int report_fd = -1;

// Blocks on the pipe are a tag byte, a 32-bit length and the data.  The
// runner's own tags are control characters, so a caller's letters never
// meet them.
constexpr char TAG_SCREEN = '\x01', TAG_OUT = '\x02', TAG_ERR = '\x03', TAG_PRINTED = '\x04',
               TAG_CURSOR = '\x05';

// A block is 5 + n bytes, so a screen of 4000 goes out as 4005. The length is in the machine's own
// byte order, as both ends are the same program. A pipe may take a large block in pieces, hence
// the loop; a failed write drops the rest.
void put_block(int fd, char tag, std::string_view data) {
  uint32_t n = static_cast<uint32_t>(data.size());
  std::string block(1, tag);
  block.append(reinterpret_cast<const char*>(&n), sizeof n);
  block.append(data);
  size_t done = 0;
  while (done < block.size()) {
    ssize_t w = write(fd, block.data() + done, block.size() - done);
    if (w <= 0) break;
    done += static_cast<size_t>(w);
  }
}

std::string_view screen_bytes() {
  return {reinterpret_cast<const char*>(plat_video()), SCREEN_CELLS * sizeof(uint16_t)};
}

// The status argument is ignored: the parent learns the real one from waitpid.
void report_end(int) {
  put_block(report_fd, TAG_SCREEN, screen_bytes());
  put_block(report_fd, TAG_OUT, headless_stdout());
  put_block(report_fd, TAG_ERR, headless_stderr());
  put_block(report_fd, TAG_PRINTED, headless_printed());
  int cursor[4];
  headless_cursor(&cursor[0], &cursor[1]);
  headless_cursor_shape(&cursor[2], &cursor[3]);
  put_block(report_fd, TAG_CURSOR,
            std::string_view(reinterpret_cast<const char*>(cursor), sizeof cursor));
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

// The blocks back into the result; a block cut short (a child killed while
// writing) ends the reading.
void take_blocks(const std::string& all, HeadlessRun& run) {
  size_t at = 0;
  while (at + 5 <= all.size()) {
    char tag = all[at];
    uint32_t n;
    std::memcpy(&n, all.data() + at + 1, sizeof n);
    at += 5;
    // Compared with what is left, not as at + n, which could wrap where size_t has 32 bits.
    if (n > all.size() - at) break;
    std::string data = all.substr(at, n);
    at += n;
    switch (tag) {
      case TAG_SCREEN: run.cells = headless_run_cells(data); break;
      case TAG_OUT: run.out = std::move(data); break;
      case TAG_ERR: run.err = std::move(data); break;
      case TAG_PRINTED: run.printed = std::move(data); break;
      case TAG_CURSOR:
        // A block of another length leaves the cursor fields at -1.
        if (data.size() == 4 * sizeof(int)) {
          int cursor[4];
          std::memcpy(cursor, data.data(), sizeof cursor);
          run.cursor_row = cursor[0];
          run.cursor_col = cursor[1];
          run.cursor_start = cursor[2];
          run.cursor_end = cursor[3];
        }
        break;
      default: run.sent.push_back({tag, std::move(data)}); break;
    }
  }
}

}  // namespace

HeadlessRun headless_run(const std::string& dir, const std::function<void()>& body,
                         const HeadlessRunOptions& options) {
  HeadlessRun run;
  int fds[2];
  if (pipe(fds) != 0) return run;
  // Text still buffered in stdio would be copied by the fork and could come out twice.
  std::fflush(nullptr);
  pid_t pid = fork();
  if (pid < 0) {
    close(fds[0]);
    close(fds[1]);
    return run;
  }
  if (pid == 0) {
    close(fds[0]);
    report_fd = fds[1];
    headless_reset(options.colour);
    headless_on_exit(report_end);
    // _exit skips the exit hook, so the parent sees status 120 and no blocks.
    if (chdir(dir.c_str()) != 0) _exit(120);
    if (!options.config_home.empty()) setenv("XDG_CONFIG_HOME", options.config_home.c_str(), 1);
    body();
    plat_exit(0);
  }
  // While the parent holds its own write end open, read_all would never see end of file.
  close(fds[1]);
  // Read before waiting: a child with more to report than the pipe holds blocks until someone
  // reads, and would never exit.
  std::string all = read_all(fds[0]);
  close(fds[0]);
  int ws = 0;
  waitpid(pid, &ws, 0);
  if (WIFEXITED(ws)) run.status = WEXITSTATUS(ws);
  if (WIFSIGNALED(ws)) run.signal = WTERMSIG(ws);
  take_blocks(all, run);
  return run;
}

void headless_run_send(char tag, std::string_view data) {
  if (report_fd >= 0) put_block(report_fd, tag, data);
}

void headless_run_send_screen(char tag) { headless_run_send(tag, screen_bytes()); }

bool headless_run_in_child() { return report_fd >= 0; }

std::vector<uint16_t> headless_run_cells(std::string_view data) {
  std::vector<uint16_t> cells;
  if (data.size() != SCREEN_CELLS * sizeof(uint16_t)) return cells;
  cells.resize(SCREEN_CELLS);
  // Copied rather than cast, since the bytes of a string_view need not be aligned for uint16_t.
  std::memcpy(cells.data(), data.data(), data.size());
  return cells;
}
