// Headless platform: the screen, keyboard, mouse, clock and printer live in
// memory so tests can drive the library and the whole program and look at
// exactly what it did.
#include "platform/headless.h"

#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <ctime>
#include <algorithm>
#include <deque>

#include "platform/biosvideo.h"
#include "platform/keydecode.h"

namespace {

// The cells, cursor and BIOS video services are platform/biosvideo.cpp's.
uint16_t* const video = bios_screen;
// Only changes what the adapter queries below answer; the cells in the video buffer are the same
// either way.
bool colour_adapter = true;

// One step of the script. KEY uses code, IDLE uses idle as the number of timed waits still to
// come, CALL uses fn; the other fields stay zero or empty.
struct Event {
  enum Kind { KEY, IDLE, CALL } kind;
  uint16_t code;
  int idle;
  std::function<void()> fn;
};
// Filled at the back by headless_key, headless_idle and headless_call and consumed at the front by
// the keyboard services. Printer waits that watch the keys also use up IDLE events.
std::deque<Event> script;

// The clock counts milliseconds since local midnight of the set day.
int clk_year, clk_month, clk_day;
// advance_clock folds whole days into the date, leaving this below 86400000; 10:00:00.00 is
// 36000000.
long clk_ms;

bool mouse_present;
int mouse_x, mouse_y, mouse_buttons, mouse_h, mouse_v;
// Clicks per button since plat_mouse_releases last read them, and where the latest one happened.
int releases[2], release_x[2], release_y[2];
bool release_cell[2];  // a click given with its cell (a pointer that reports absolute cells)
int release_row[2], release_col[2];

int printer_status = PLAT_PRINTER_READY;
std::string printed;
int print_jobs;
// A printer that takes bytes at a rate (unlimited, or 0 for one that takes
// nothing), and one that fails after so many bytes.
long printer_rate = HEADLESS_PRINTER_UNLIMITED;
// Bytes the program has sent that the printer has not yet taken into printed.
std::string printer_pending;
// Negative means the printer does not fail. The limit is compared with the whole of printed, which
// runs on across jobs until headless_reset.
long printer_fail_after = -1;
std::string printer_fail_reason;
// Stays set until a job begins, ends or is cancelled; meanwhile plat_printer_out drops its bytes.
bool printer_failed;
std::vector<std::string> print_titles;
std::vector<HeadlessJobRequest> print_requests;
int print_cancels;
// What the spooler's watch of a submitted job comes to, after how long, and
// how long the present job has been watched.
std::string printer_outcome;
long printer_watch_ms;
long printer_watched_ms;
// The text of a printer that is absent altogether ("" when it is not).
std::string printer_absent;
int print_watch_stops;
std::string out_text, err_text;
HeadlessExitMode exit_mode = HEADLESS_EXIT_REAL;
std::function<void(int)> exit_hook;

[[noreturn]] void end_process(int status) {
  if (exit_hook) {
    // The hook is moved out and cleared before it runs, so an exit from inside the hook does not
    // run it a second time.
    auto fn = std::move(exit_hook);
    exit_hook = nullptr;
    fn(status);
  }
  if (exit_mode == HEADLESS_EXIT_THROW) throw HeadlessExit{status};
  // _exit skips the C library's own clean-up, so buffered output would be lost without these
  // flushes.
  std::fflush(stdout);
  std::fflush(stderr);
  _exit(status);
}

// Runs the calls at the head of the script, then tells whether a key is next.
bool key_at_head() {
  while (!script.empty() && script.front().kind == Event::CALL) {
    // The event leaves the queue before its function runs: fn may add to the script or ask for
    // keys itself, and must not meet its own event again.
    auto fn = std::move(script.front().fn);
    script.pop_front();
    fn();
  }
  return !script.empty() && script.front().kind == Event::KEY;
}

void advance_clock(long ms) {
  clk_ms += ms;
  // Takes off one day per turn. On 2026-12-31 at 23:59:59, adding 2000 ms gives 86401000, which
  // becomes 1000 ms on 2027-01-01.
  while (clk_ms >= 86400000L) {
    clk_ms -= 86400000L;
    std::tm t{};
    t.tm_year = clk_year - 1900;
    t.tm_mon = clk_month - 1;
    // May be one past the month's end, such as 32 December; mktime turns it into the right date
    // and fills the fields read back below.
    t.tm_mday = clk_day + 1;
    // Noon keeps a daylight-saving shift of an hour from moving the result to another date.
    t.tm_hour = 12;
    std::mktime(&t);
    clk_year = t.tm_year + 1900;
    clk_month = t.tm_mon + 1;
    clk_day = t.tm_mday;
  }
}

}  // namespace

// ================================================================ control

uint16_t headless_user_cell(int row, int col) {
  // Printable characters and attributes that vary from cell to cell.
  uint8_t ch = static_cast<uint8_t>(0x21 + (row * 7 + col) % 94);
  // Gives 07h, 17h or 27h, so neighbours in a row differ in attribute too. Row 1, column 2 has
  // character 21h + 9 = 2Ah and attribute 07h, which makes the cell 072Ah.
  uint8_t attr = static_cast<uint8_t>(0x07 + ((row + col) % 3) * 0x10);
  return static_cast<uint16_t>(attr << 8 | ch);
}

void headless_reset(bool colour) {
  for (int r = 0; r < PLAT_ROWS; ++r)
    for (int c = 0; c < PLAT_COLS; ++c) video[r * PLAT_COLS + c] = headless_user_cell(r, c);
  plat_bios_set_cursor(0, 0);
  plat_bios_set_cursor_type(6, 7);
  colour_adapter = colour;
  script.clear();
  headless_set_clock(2026, 12, 22, 10, 0, 0, 0);
  mouse_present = false;
  mouse_x = mouse_y = mouse_buttons = mouse_h = mouse_v = 0;
  releases[0] = releases[1] = 0;
  release_cell[0] = release_cell[1] = false;
  printer_status = PLAT_PRINTER_READY;
  printed.clear();
  print_jobs = 0;
  printer_rate = HEADLESS_PRINTER_UNLIMITED;
  printer_pending.clear();
  printer_fail_after = -1;
  printer_fail_reason.clear();
  printer_failed = false;
  print_titles.clear();
  print_requests.clear();
  print_cancels = 0;
  printer_outcome.clear();
  printer_watch_ms = 0;
  printer_watched_ms = 0;
  printer_absent.clear();
  print_watch_stops = 0;
  out_text.clear();
  err_text.clear();
  exit_mode = HEADLESS_EXIT_REAL;
  // A hook still waiting is dropped without being run.
  exit_hook = nullptr;
  // The file faults are not among this file's variables, so they need a call of their own.
  plat_fault_clear();
}

void headless_set_colour(bool colour) { colour_adapter = colour; }

// Row and column are not checked: they must lie within PLAT_ROWS and PLAT_COLS. The low byte of a
// cell is its character, the high byte its attribute.
uint16_t headless_cell(int row, int col) { return video[row * PLAT_COLS + col]; }
uint8_t headless_char(int row, int col) { return headless_cell(row, col) & 0xFF; }
uint8_t headless_attr(int row, int col) { return headless_cell(row, col) >> 8; }

std::string headless_text(int row, int col, int count) {
  std::string s;
  // Stops at the right edge, so the result can be shorter than count: 10 cells from column 75 give
  // 5 characters.
  for (int i = 0; i < count && col + i < PLAT_COLS; ++i)
    s += static_cast<char>(headless_char(row, col + i));
  return s;
}

std::string headless_row(int row) { return headless_text(row, 0, PLAT_COLS); }

std::string headless_dump(bool attrs) {
  std::string s;
  for (int r = 0; r < PLAT_ROWS; ++r) {
    s += headless_row(r);
    s += '\n';
    if (attrs) {
      char hex[3];
      for (int c = 0; c < PLAT_COLS; ++c) {
        std::snprintf(hex, sizeof hex, "%02X", headless_attr(r, c));
        s += hex;
      }
      s += '\n';
    }
  }
  return s;
}

void headless_cursor(int* row, int* col) { plat_bios_read_cursor(row, col); }
void headless_cursor_shape(int* start, int* end) { plat_bios_read_cursor_type(start, end); }

void headless_key(uint16_t code) { script.push_back({Event::KEY, code, 0, {}}); }
void headless_keys(std::initializer_list<uint16_t> codes) {
  for (uint16_t k : codes) headless_key(k);
}

// The terminal's key decoder holds the one table of US scan codes.
uint8_t headless_scan_code(char c) { return static_cast<uint8_t>(kd_ascii_key(static_cast<uint8_t>(c)) >> 8); }

void headless_type(const char* text) {
  for (; *text; ++text) {
    uint8_t ch = static_cast<uint8_t>(*text);
    // 'a' becomes 1E61h. A character outside 20h-7Eh gets scan code 0, so '\n' is queued as 000Ah
    // and not as KEY_ENTER.
    headless_key(static_cast<uint16_t>(headless_scan_code(*text) << 8 | ch));
  }
}

void headless_idle(int n) {
  if (n > 0) script.push_back({Event::IDLE, 0, n, {}});
}
void headless_call(std::function<void()> fn) { script.push_back({Event::CALL, 0, 0, std::move(fn)}); }
size_t headless_keys_left() {
  size_t n = 0;
  // Counts key presses only; pauses and calls still in the script are left out.
  for (const Event& e : script) n += e.kind == Event::KEY;
  return n;
}

void headless_set_clock(int year, int month, int day, int hour, int minute, int second,
                        int hundredths) {
  clk_year = year;
  clk_month = month;
  clk_day = day;
  // The values are stored as given, without a range check; month counts from 1. 10:20:30.45
  // becomes 37230450.
  clk_ms = ((hour * 60L + minute) * 60L + second) * 1000L + hundredths * 10L;
}
void headless_advance_ms(long ms) { advance_clock(ms); }

void headless_mouse(bool present) { mouse_present = present; }
void headless_mouse_position(int x, int y) {
  mouse_x = x;
  mouse_y = y;
}
void headless_mouse_click(int button) {
  if (button < 0 || button > 1) return;
  ++releases[button];
  release_x[button] = mouse_x;
  release_y[button] = mouse_y;
  release_cell[button] = false;
}
void headless_mouse_click_at(int button, int row, int col) {
  if (button < 0 || button > 1) return;
  // Must come first: it records the click at the pointer's position and clears release_cell, which
  // is then set again here.
  headless_mouse_click(button);
  release_cell[button] = true;
  release_row[button] = row;
  release_col[button] = col;
}
void headless_mouse_ratio(int* h, int* v) {
  *h = mouse_h;
  *v = mouse_v;
}

void headless_printer_ready(bool ready) { printer_status = ready ? PLAT_PRINTER_READY : 0x08; }
void headless_printer_status(int status) { printer_status = status; }
const std::string& headless_printed() { return printed; }
int headless_print_jobs() { return print_jobs; }
void headless_printer_rate(long bytes_per_second) { printer_rate = bytes_per_second; }
// A negative after_bytes turns the failure off. reason is copied into a std::string, so it must
// not be null.
void headless_printer_fail(long after_bytes, const char* reason) {
  printer_fail_after = after_bytes;
  printer_fail_reason = reason;
}
const std::vector<std::string>& headless_print_titles() { return print_titles; }
const std::vector<HeadlessJobRequest>& headless_print_requests() { return print_requests; }
int headless_print_cancels() { return print_cancels; }
void headless_printer_outcome(const char* text, long after_ms) {
  printer_outcome = text ? text : "";
  printer_watch_ms = after_ms;
}
void headless_printer_absent(const char* text) { printer_absent = text ? text : ""; }
int headless_print_watch_stops() { return print_watch_stops; }

const std::string& headless_stdout() { return out_text; }
const std::string& headless_stderr() { return err_text; }
void headless_exit_mode(HeadlessExitMode mode) { exit_mode = mode; }
void headless_on_exit(std::function<void(int)> fn) { exit_hook = std::move(fn); }

// ================================================================ video

uint16_t* plat_video() { return video; }

int plat_bios_video_mode() { return colour_adapter ? 3 : 7; }
int plat_bios_display_combination() { return colour_adapter ? 0x1A : 0; }
// In monochrome bl comes back unchanged, as from a BIOS that does not know the call.
int plat_bios_ega_info(int bl) { return colour_adapter ? 0 : bl; }
uint8_t plat_port_3ba() { return 0; }  // no retrace bit toggling: a plain monochrome adapter
int plat_desqview_check() { return 0xFF; }
uint16_t plat_desqview_video_buffer() { return 0xB800; }
void plat_stdout_putc(int ch) { out_text += static_cast<char>(ch); }
void plat_flush() {}

// ================================================================ keyboard

int plat_key_waiting() {
  plat_flush();
  // Asking is enough to run the calls at the head of the script, so the screen or mouse may have
  // changed when this returns.
  return key_at_head();
}

int plat_wait_key(int timeout_ms) {
  plat_flush();
  if (key_at_head()) return 1;
  // Tested before the timeout, so even a wait of 0 ms ends the process once the script is used up.
  if (script.empty()) end_process(HEADLESS_KEYS_EXHAUSTED);
  if (timeout_ms <= 0) return 0;
  advance_clock(timeout_ms);
  Event& e = script.front();  // an IDLE event
  // Each timed wait uses one count of the pause. After headless_idle(2) and a key, a first wait of
  // 50 ms returns 0 and a second returns 1, with the clock 100 ms further on.
  if (--e.idle <= 0) script.pop_front();
  return key_at_head();
}

uint16_t plat_read_key() {
  plat_flush();
  for (;;) {
    if (key_at_head()) {
      uint16_t k = script.front().code;
      script.pop_front();
      return k;
    }
    if (script.empty()) end_process(HEADLESS_KEYS_EXHAUSTED);
    // A pause with nobody polling: the time passes all the same.
    advance_clock(static_cast<long>(script.front().idle) * 10);
    // The whole pause goes at once, at 10 ms a count: headless_idle(3) moves the clock 30 ms.
    script.pop_front();
  }
}

// ================================================================ mouse

int plat_dos_version() { return 5; }
// Only interrupt 33h, the mouse driver's, ever has a vector here, and only while a mouse is
// present.
uint32_t plat_int_vector(int n) { return (n == 0x33 && mouse_present) ? 0xC8000100u : 0; }
int plat_mouse_reset() {
  if (!mouse_present) return 0;
  // Clicks not yet read are forgotten. Without a mouse the function has already returned 0 and
  // changed nothing.
  releases[0] = releases[1] = 0;
  mouse_x = 320;
  mouse_y = 96;
  return 0xFFFF;
}
void plat_mouse_state(int* buttons, int* x, int* y) {
  *buttons = mouse_buttons;
  *x = mouse_x;
  *y = mouse_y;
}
void plat_mouse_move(int x, int y) {
  mouse_x = x;
  mouse_y = y;
}
void plat_mouse_releases(int button, int* status, int* count, int* x, int* y) {
  int b = (button == 1) ? 1 : 0;
  *status = mouse_buttons;
  *count = releases[b];
  *x = release_x[b];
  *y = release_y[b];
  // Reading takes the count, so a click is reported once; its position stays until the next click.
  releases[b] = 0;
}
int plat_mouse_release_cell(int button, int* row, int* col) {
  // Returns 0 and leaves row and col alone unless the button's latest click was given by cell.
  // Reading does not clear the flag, so this can follow plat_mouse_releases.
  if (button < 0 || button > 1 || !release_cell[button]) return 0;
  *row = release_row[button];
  *col = release_col[button];
  return 1;
}
void plat_mouse_ratio(int h, int v) {
  mouse_h = h;
  mouse_v = v;
}

// ================================================================ clock

void plat_get_date(int* year, int* month, int* day) {
  *year = clk_year;
  *month = clk_month;
  *day = clk_day;
}
void plat_get_time(int* hour, int* minute, int* second, int* hundredths) {
  long ms = clk_ms;
  *hour = static_cast<int>(ms / 3600000L);
  *minute = static_cast<int>(ms / 60000L % 60);
  *second = static_cast<int>(ms / 1000L % 60);
  *hundredths = static_cast<int>(ms / 10 % 100);
}
// Ranges from 1 to 1000: exactly on a second it gives the full 1000 and not 0, and at .45 it gives
// 550.
int plat_ms_to_next_second() { return static_cast<int>(1000 - clk_ms % 1000); }

// ================================================================ printer

namespace {

// The printer takes up to n of the waiting bytes; false once it has failed.
bool printer_take(size_t n) {
  n = std::min(n, printer_pending.size());
  if (printer_fail_after >= 0) {
    const size_t room = printed.size() < static_cast<size_t>(printer_fail_after)
                            ? static_cast<size_t>(printer_fail_after) - printed.size()
                            : 0;
    // Reaching the limit exactly still succeeds; only a byte beyond it fails. With a limit of 10,
    // 8 bytes printed and 5 to take, 2 are printed and the rest of the waiting bytes are dropped.
    if (n > room) {
      printed += printer_pending.substr(0, room);
      printer_pending.clear();
      printer_failed = true;
      return false;
    }
  }
  printed += printer_pending.substr(0, n);
  printer_pending.erase(0, n);
  return true;
}

}  // namespace

int plat_printer_status() { return printer_status; }
void plat_printer_out(uint8_t ch) {
  if (printer_failed) return;
  printer_pending += static_cast<char>(ch);
  // An unlimited printer takes the byte at once; otherwise it waits for plat_printer_pump.
  if (printer_rate < 0) printer_take(1);
}
void plat_printer_begin_job(const char* title) {
  print_titles.push_back(title ? title : "");
  printer_watched_ms = 0;
  printer_pending.clear();
  printer_failed = false;
}
void plat_printer_begin_request(const PlatJobRequest* request) {
  plat_printer_begin_job(request ? request->title : "");
  // A null request still begins a job, with an empty title, but adds nothing to print_requests.
  if (request)
    print_requests.push_back({request->kind, request->lines_per_page, request->media ? request->media : "",
                              request->cpi, request->orientation, request->book != nullptr});
}
void plat_printer_end_job() {
  // Counts a watch that was begun but not finished. One that was never begun, or that reached its
  // full time, does not count.
  if (printer_watched_ms > 0 && printer_watched_ms < printer_watch_ms) ++print_watch_stops;
  ++print_jobs;
  printer_pending.clear();
  printer_failed = false;
}
size_t plat_printer_pending() { return printer_pending.size(); }

// A wait of the printer moves the clock on by its timeout, as a real one
// would take that long; a waiting key ends it at once when keys are watched.
int plat_printer_pump(int timeout_ms, int, int watch_keys) {
  // Must come before the test for an empty queue: a failure empties the queue too and would
  // otherwise read as done.
  if (printer_failed) return PLAT_PRINT_FAILED;
  if (printer_pending.empty()) return PLAT_PRINT_DONE;
  if (watch_keys && key_at_head()) return PLAT_PRINT_GOING;
  if (timeout_ms > 0) {
    // A printer that takes nothing, with no key left to stop it, would
    // wait for ever.
    if (printer_rate == 0 && script.empty()) end_process(HEADLESS_KEYS_EXHAUSTED);
    if (watch_keys && !script.empty() && script.front().kind == Event::IDLE &&
        --script.front().idle <= 0)
      script.pop_front();
    advance_clock(timeout_ms);
    // An unlimited rate is scaled from the waiting bytes so that even a 1 ms wait takes them all.
    const long rate = printer_rate < 0 ? static_cast<long>(printer_pending.size()) * 1000 : printer_rate;
    // The division rounds down: at 100 bytes a second, 50 ms takes 5 bytes and 5 ms takes none.
    if (!printer_take(static_cast<size_t>(rate * timeout_ms / 1000))) return PLAT_PRINT_FAILED;
  }
  return printer_pending.empty() ? PLAT_PRINT_DONE : PLAT_PRINT_GOING;
}
const char* plat_printer_error() {
  return printer_failed ? printer_fail_reason.c_str() : "";
}
int plat_printer_watch(int timeout_ms, int watch_keys) {
  if (printer_watched_ms >= printer_watch_ms) return PLAT_PRINT_DONE;
  if (watch_keys && key_at_head()) return PLAT_PRINT_GOING;
  if (watch_keys && !script.empty() && script.front().kind == Event::IDLE && --script.front().idle <= 0)
    script.pop_front();
  // A timeout of 0 still counts as 1 ms, so a caller that polls without waiting reaches the end of
  // the watch.
  const long step = timeout_ms > 0 ? timeout_ms : 1;
  advance_clock(step);
  printer_watched_ms += step;
  // With a watch of 250 ms and waits of 100 ms, the first two calls give GOING and the third, at
  // 300, gives DONE.
  return printer_watched_ms >= printer_watch_ms ? PLAT_PRINT_DONE : PLAT_PRINT_GOING;
}
const char* plat_printer_outcome() {
  // The text is held back until the watch has run its full time.
  return printer_watched_ms >= printer_watch_ms ? printer_outcome.c_str() : "";
}
const char* plat_printer_absent() { return printer_status == PLAT_PRINTER_READY ? "" : printer_absent.c_str(); }
void plat_printer_cancel() {
  // Only the waiting bytes are dropped: what is already in printed stays, and print_jobs does not
  // move.
  ++print_cancels;
  printer_pending.clear();
  printer_failed = false;
}

// ================================================================ process

void plat_exit(int status) { end_process(status); }
void plat_abort() {
  static constexpr char ABORT_TEXT[] = "Abnormal program termination\n";
  err_text += ABORT_TEXT;
  // In real mode the process and its err_text are about to go, so the message is also written
  // straight to descriptor 2, without its terminating zero.
  if (exit_mode == HEADLESS_EXIT_REAL) {
    ssize_t w = write(2, ABORT_TEXT, sizeof ABORT_TEXT - 1);
    (void)w;
  }
  end_process(3);
}
void plat_stdout_write(const char* text, size_t n) { out_text.append(text, n); }
