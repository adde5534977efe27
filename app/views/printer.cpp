// The printer channel: every printed character goes through prn_putc, which
// turns a line feed into CR LF so the stream on the wire is plain printer
// text.  app_printer_ready is the check every print command makes before its
// first character, with the message that lets the user put the printer
// on-line or give up.
#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>

#include "app/views/views.h"
#include "platform/platform.h"

// ================================================================ output

namespace {
void job_take_output();
}

void prn_putc(int ch) {
  if (prn_job_stopped()) return;
  if (ch == '\n') plat_printer_out('\r');
  plat_printer_out(static_cast<uint8_t>(ch & 0xFF));
  job_take_output();
}

// A PDF's bytes go out as they are: no line end may be touched.
void prn_put_raw(const unsigned char* data, size_t n) {
  for (size_t i = 0; i < n && !prn_job_stopped(); ++i) {
    plat_printer_out(data[i]);
    job_take_output();
  }
}

void prn_puts(const char* s) {
  if (!s) return;
  for (; *s; ++s) prn_putc(static_cast<uint8_t>(*s));
}

// Callers keep their formats short (a label's phone line is the longest);
// anything beyond 255 characters is cut, never written past the buffer.
void prn_printf(const char* fmt, ...) {
  char buf[256];
  va_list args;
  va_start(args, fmt);
  int n = std::vsnprintf(buf, sizeof buf, fmt, args);
  va_end(args);
  if (n < 0) return;
  prn_puts(buf);
}

// ================================================================ ready check

namespace {


constexpr const char* NOT_READY[] = {"Your printer is not ready."};
constexpr char NOT_READY_KEY[] = "Please set printer on-line, then hit a key....";
constexpr int NOT_READY_WIDTH = 52;  // borders included

}  // namespace

namespace {
void tell(const char* first, const char* rest);
}

bool app_printer_ready() {
  // Only "not busy and selected" with no other bit counts: an acknowledge or
  // error bit alongside means the printer is not ready to take a job.
  while (plat_printer_status() != PLAT_PRINTER_READY) {
    // No printer at all (no spooler): putting it on-line cannot help, so
    // this is said once.
    if (const char* absent = plat_printer_absent(); absent && *absent) {
      tell(absent, "");
      return false;
    }
    const int key = app_message({.lines = NOT_READY, .count = 1, .key_line = NOT_READY_KEY,
                                      .width_least = NOT_READY_WIDTH, .width_most = NOT_READY_WIDTH});
    if (app_key_scan(key) == app_key_scan(KEY_ESC)) return false;
  }
  return true;
}

// ================================================================ records for printing

namespace {

// In place: a control byte becomes a blank, so a file name can never become
// a printer control code.
void blank_controls(char* field, size_t size) { txt_shown(field, size, field, size, SHOWN_CONTROLS, ' '); }

}  // namespace

void prn_load_record(Book& book, int n) {
  book.read_record(n);
  rec_prepare_for_print(book.record);
}

// ================================================================ print jobs

// A print command's job runs on the one thread of the program without ever
// blocking it: output waits in the platform until the printer takes it, and
// while it waits the keys are read, so Esc stops the job and Ctrl-C (or a
// termination signal) ends the program.  A job that takes longer than half
// a second shows how far it has got.
namespace {

constexpr long DAY_MS = 86400000L;
// After this long the progress window shows and the keys are read.
constexpr long PROGRESS_AFTER_MS = 500;
// The window is redrawn at most this often.
constexpr long PROGRESS_EVERY_MS = 250;
// A fast printer is looked at (keys, failures) this often between steps.
constexpr long POLL_EVERY_MS = 50;
// One wait of the printer: short, so that keys and the clock are seen.
constexpr int PRINTER_WAIT_MS = 100;
// Output kept before the printer must take some, and what it must come down to.
constexpr size_t HIGH_WATER = 16384, LOW_WATER = 4096;
// How long the spooler may take to end once it has the whole job.
constexpr long SPOOLER_END_MS = 30000;

constexpr int MSG_WINDOW[4] = {4, 14, 10, 65};
// The message window grows downwards for a long text, its shadow still on
// the screen.
constexpr int MSG_LAST_BOTTOM = 23;
constexpr int PROGRESS_WINDOW[4] = {10, 16, 12, 64};
constexpr size_t PROGRESS_TEXT_WIDTH = 44;

// A reason or outcome is shown whole up to this many bytes; beyond that it
// is no message a person reads.
constexpr size_t MESSAGE_MOST = 8192;

// Copies text into a message buffer of MESSAGE_MOST + 1 bytes; a longer
// one ends in "...".
void bounded(char (&to)[MESSAGE_MOST + 1], const char* text) {
  const size_t n = strnlen(text, MESSAGE_MOST + 1);
  if (n <= MESSAGE_MOST) {
    std::memcpy(to, text, n);
    to[n] = '\0';
    return;
  }
  std::memcpy(to, text, MESSAGE_MOST - 3);
  std::memcpy(to + MESSAGE_MOST - 3, "...", 4);
}

struct PrintJob {
  bool running;         // between prn_job_begin and prn_job_end
  bool stopped;         // the user pressed Esc
  bool failed;          // the printer failed; reason says why
  char reason[MESSAGE_MOST + 1];
  bool watching;        // the spooler has the job and is being watched
  bool watch_stopped;   // the user ended the watch with Esc
  bool watch_shown;     // the progress window says the job is being watched
  char outcome[MESSAGE_MOST + 1];  // why the submitted job will not print, "" when it will
  const char* unit;     // "label", "line", "page"
  int done, total;      // the unit being printed (1-based) and how many
  long start_ms;        // time of day the job began
  long last_poll_ms;    // last look at keys and printer
  long shown_ms;        // last progress drawing
  int shown_done;       // the number that drawing showed
  bool window;          // the progress window is open
  AppDialog dialog;     // and its windows
  bool told;            // the outcome has been shown
};
PrintJob job;

long clock_ms() {
  int h, m, s, hs;
  plat_get_time(&h, &m, &s, &hs);
  return ((h * 60L + m) * 60L + s) * 1000L + hs * 10L;
}

long since(long then, long now) {
  long d = now - then;
  return d < 0 ? d + DAY_MS : d;
}

bool keys_watched(long now) { return job.running && since(job.start_ms, now) >= PROGRESS_AFTER_MS; }

// Opens the progress window, once a job, and writes its one line, padded
// or cut to the line's width, so a shorter text leaves nothing of a longer.
void show_progress_line(const char* text) {
  if (!job.window) {
    job.dialog = app_open_dialog(PROGRESS_WINDOW[0], PROGRESS_WINDOW[1], PROGRESS_WINDOW[2], PROGRESS_WINDOW[3]);
    job.window = true;
  }
  char line[PROGRESS_TEXT_WIDTH + 1];
  std::snprintf(line, sizeof line, "%-*.*s", static_cast<int>(PROGRESS_TEXT_WIDTH),
                static_cast<int>(PROGRESS_TEXT_WIDTH), text);
  win_print_at(0, 2, PROMPT, line);
  plat_flush();
}

void show_progress(long now) {
  if (!keys_watched(now) || job.stopped || job.failed) return;
  if (job.window && (job.shown_done == job.done || since(job.shown_ms, now) < PROGRESS_EVERY_MS)) return;
  const int n = job.done < 1 ? 1 : job.done > job.total ? job.total : job.done;
  char text[80];
  std::snprintf(text, sizeof text, "Printing %s %d of %d - Esc stops", job.unit, n, job.total);
  show_progress_line(text);
  job.shown_ms = now;
  job.shown_done = job.done;
}

void close_progress() {
  if (!job.window) return;
  app_close_dialog(job.dialog);
  job.window = false;
}

// The printer failed: the job fails with the printer's reason.
void job_fail() {
  const char* why = plat_printer_error();
  prn_job_fail((why && *why) ? why : "the printer failed");
}

void job_stop() {
  job.stopped = true;
  plat_printer_cancel();
}

// Keys typed while a job runs: Esc stops it (once the spooler has it, Esc
// only stops the watching), hot keys act as anywhere, anything else is
// dropped.
void read_keys() {
  while (!job.stopped && !job.failed && !job.watch_stopped && plat_key_waiting()) {
    if (app_key_scan(kbd_getkey()) != app_key_scan(KEY_ESC)) continue;
    if (job.watching) job.watch_stopped = true;
    else job_stop();
  }
}

// One move of the job: the printer takes what it can within wait_ms, the
// progress is drawn and the keys are read.  Returns the printer's state.
int job_move(int wait_ms, bool finish) {
  const int state = plat_printer_pump(wait_ms, finish ? 1 : 0, keys_watched(clock_ms()) ? 1 : 0);
  if (state == PLAT_PRINT_FAILED) {
    job_fail();
    return state;
  }
  const long now = clock_ms();
  job.last_poll_ms = now;
  show_progress(now);
  if (keys_watched(now)) read_keys();
  return state;
}

void job_take_output() {
  if (!job.running || plat_printer_pending() < HIGH_WATER) return;
  while (!prn_job_stopped() && plat_printer_pending() >= LOW_WATER)
    if (job_move(PRINTER_WAIT_MS, false) == PLAT_PRINT_DONE) break;
}

void tell(const char* first, const char* rest) {
  // The whole message, over as many lines as it needs: the window grows
  // downwards from its usual two lines of text, and a message longer than
  // the screen holds is shown a page at a time.
  const std::string text = std::string(first) + rest;
  constexpr int MOST = MSG_LAST_BOTTOM - MSG_WINDOW[0] - 4;
  constexpr int width = MSG_WINDOW[3] - MSG_WINDOW[1] + 1;
  app_message_long(text.c_str(), {.top = MSG_WINDOW[0], .left = MSG_WINDOW[1], .width_least = width,
                                  .width_most = width, .key_gap = 0},
                   MOST, 2);
}

// The spooler has the whole job: it is watched for a few seconds, so that a
// job that is not going to print is told.  Esc ends the watching, never the
// job.
void job_watch() {
  job.watching = true;
  while (!job.watch_stopped) {
    const long now = clock_ms();
    const int state = plat_printer_watch(PRINTER_WAIT_MS, keys_watched(now) ? 1 : 0);
    if (state != PLAT_PRINT_GOING) {
      const char* outcome = plat_printer_outcome();
      bounded(job.outcome, outcome ? outcome : "");
      break;
    }
    const long later = clock_ms();
    if (keys_watched(later)) {
      if (!job.watch_shown) {
        show_progress_line("Job sent; checking it prints - Esc skips");
        job.watch_shown = true;
      }
      read_keys();
    }
  }
}

}  // namespace

void prn_job_begin(const Book& book, const char* product, const char* unit, int total, int lines_per_page,
                   const char* pdf_media, int cpi, int orientation) {
  job = PrintJob{};
  job.running = true;
  job.unit = unit;
  job.total = total;
  job.start_ms = job.last_poll_ms = clock_ms();
  char title[64 + FILE_NAME_SIZE];
  const char* name = prn_file_name(book);
  std::snprintf(title, sizeof title, "KOLVEN %s%s%s", product, *name ? " " : "", name);
  // The printer file must never be the open book, whatever its name.
  PlatFileId book_id{};
  const bool have_book = book.descriptor > 0 && plat_file_id(book.descriptor, &book_id) == 0;
  PlatJobRequest request = {title, PLAT_DOC_TEXT, lines_per_page > 0 ? lines_per_page : 0, ""};
  if (pdf_media) request = {title, PLAT_DOC_PDF, 0, pdf_media};
  request.cpi = cpi;
  request.orientation = orientation;
  request.book = have_book ? &book_id : nullptr;
  plat_printer_begin_request(&request);
}

void prn_job_fail(const char* why) {
  if (!job.running || job.failed || job.stopped) return;
  job.failed = true;
  bounded(job.reason, why);
  plat_printer_cancel();
}

void prn_job_poll() {
  if (!job.running || prn_job_stopped()) return;
  const long now = clock_ms();
  if (plat_printer_pending() < LOW_WATER && since(job.last_poll_ms, now) < POLL_EVERY_MS) return;
  job_move(0, false);
}

void prn_job_next() {
  if (!job.running) return;
  ++job.done;
  prn_job_poll();
}

bool prn_job_stopped() { return job.running && (job.stopped || job.failed); }

bool prn_job_completed() { return !job.running && !job.stopped && !job.failed; }

void prn_job_end() {
  if (!job.running) return;
  if (!prn_job_stopped()) {
    // What the user sees while the spooler finishes is the last picture.
    plat_flush();
    long all_sent_ms = -1;
    while (!prn_job_stopped()) {
      if (job_move(PRINTER_WAIT_MS, true) == PLAT_PRINT_DONE) break;
      if (plat_printer_pending() != 0) continue;
      const long now = clock_ms();
      if (all_sent_ms < 0) all_sent_ms = now;
      if (since(all_sent_ms, now) >= SPOOLER_END_MS) {
        char why[64];
        std::snprintf(why, sizeof why, "the spooler did not finish within %ld seconds", SPOOLER_END_MS / 1000);
        prn_job_fail(why);
      }
    }
  }
  if (!prn_job_stopped()) job_watch();
  close_progress();
  plat_printer_end_job();
  job.running = false;
}

void prn_job_tell() {
  if (job.told) return;
  job.told = true;
  if (job.stopped) tell("Printing stopped.", "");
  else if (job.failed) tell("Printing failed: ", job.reason);
  else if (job.outcome[0]) tell(job.outcome, "");
}

// Text labels run on without form feeds: a page of a whole number of
// labels keeps every label on one page.
int label_page_lines() {
  const int page = form_number(print_settings.lines_per_page);
  const int label = form_number(print_settings.lines_per_label);
  if (page <= 0 || label <= 0) return page > 0 ? page : 0;
  // A label longer than the page gets a page of its own.
  return std::max(1, page / label) * label;
}

namespace {
char shown_file_name[FILE_NAME_SIZE];  // the file name as printing sends it
}

const char* prn_file_name(const Book& book) {
  std::snprintf(shown_file_name, sizeof shown_file_name, "%s", af_base_name(book.file_name));
  blank_controls(shown_file_name, sizeof shown_file_name);
  return shown_file_name;
}

// A job cut short by a test's end (or a fuzz run's) is forgotten whole.
PrintSettings print_settings = {"09", "01", "64", "n", "n"};

void prn_reset() {
  print_settings = {"09", "01", "64", "n", "n"};
  job = {};
  std::memset(shown_file_name, 0, sizeof shown_file_name);
}
