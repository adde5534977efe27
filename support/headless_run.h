// The program headless: a piece of it (usually app_main behind a script of
// keys) in a forked child on a fresh headless platform, in a directory the
// caller gives, and what it left: its exit status, the screen and cursor
// when it ended, standard output and error, the printed bytes, and what it
// sent on the way (a screen at a point of the script, a failed check).  The
// child's static state starts fresh each time and its exit status is real.
#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

struct HeadlessRunOptions {
  bool colour = true;       // false: the adapter answers as a monochrome one
  std::string config_home;  // XDG_CONFIG_HOME in the child; empty: as inherited
};

// A block the child sent with headless_run_send, in the order sent.
struct HeadlessSent {
  char tag;
  std::string data;
};

struct HeadlessRun {
  int status = -1;  // exit status; -1 when a signal ended the child
  int signal = 0;   // that signal, if any
  // Filled when the child ended through the platform's exit (the program's
  // own, the key script running out, body returning): empty cells else.
  std::vector<uint16_t> cells;  // the 2000 screen cells
  std::string out, err, printed;
  int cursor_row = -1, cursor_col = -1;    // the hardware cursor
  int cursor_start = -1, cursor_end = -1;  // and its shape
  std::vector<HeadlessSent> sent;
};

// body runs in the child after headless_reset and a change to dir; it
// queues keys (headless_key, headless_call...) and calls the code under
// test.  The child ends through plat_exit: the program's, the script's
// HEADLESS_KEYS_EXHAUSTED, or plat_exit(0) when body returns.
HeadlessRun headless_run(const std::string& dir, const std::function<void()>& body,
                         const HeadlessRunOptions& options = {});

// In the child of headless_run: a block for the parent's HeadlessRun::sent.
void headless_run_send(char tag, std::string_view data);
// The 2000 cells on the screen now, sent with the tag.
void headless_run_send_screen(char tag);
// True in the child of headless_run, where headless_run_send reaches the
// parent.
bool headless_run_in_child();
// The cells of a screen that headless_run_send_screen sent (empty when the
// data is not a whole screen).
std::vector<uint16_t> headless_run_cells(std::string_view data);
