// The real program's printer: a file or device named by KOLVEN_PRINTER, or
// the system spooler (see printer_posix.h).  Its waits also watch the
// keyboard, when asked, and the wake-up pipe of the signal handlers, so a
// printer that takes nothing never keeps a key or a signal waiting.
#include <string>

#include "platform/cp437.h"
#include "platform/platform.h"
#include "platform/printer_posix.h"
#include "platform/terminal.h"

int plat_printer_status() {
  term_ensure();
  const int watch[1] = {term_wake_fd()};
  const int status = posix_printer_status(watch, 1);
  term_drain_wake();
  term_service();
  return status;
}
const char* plat_printer_absent() { return posix_printer_absent(); }
void plat_printer_out(uint8_t ch) { posix_printer_out(ch); }
void plat_printer_end_job() { posix_printer_release(); }
void plat_printer_begin_job(const char* title) { posix_printer_begin_job(title); }
void plat_printer_begin_request(const PlatJobRequest* request) { posix_printer_begin_request(request); }
size_t plat_printer_pending() { return posix_printer_pending(); }

int plat_printer_pump(int timeout_ms, int finish, int watch_keys) {
  term_ensure();
  const int watch[2] = {term_wake_fd(), watch_keys ? term_input_fd() : -1};
  int state = posix_printer_pump(timeout_ms, finish != 0, watch, 2);
  // A signal that woke the wait is acted on now (a termination request
  // ends the program here).
  term_drain_wake();
  term_service();
  return state;
}

int plat_printer_watch(int timeout_ms, int watch_keys) {
  term_ensure();
  const int watch[2] = {term_wake_fd(), watch_keys ? term_input_fd() : -1};
  int state = posix_printer_watch(timeout_ms, watch, 2);
  term_drain_wake();
  term_service();
  return state;
}

// The spooler speaks UTF-8; the screen shows code page 437.
const char* plat_printer_error() {
  static std::string text;
  text = cp437_shown_utf8(posix_printer_error());
  return text.c_str();
}
const char* plat_printer_outcome() {
  static std::string text;
  text = cp437_shown_utf8(posix_printer_outcome());
  return text.c_str();
}

void plat_printer_cancel() { posix_printer_cancel(); }
