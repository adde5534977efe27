// What the tests get on top of the platform interface when they link the
// headless implementation: a memory screen they can read, a script of keys
// (with pauses and checks between them), a settable clock, a scripted mouse,
// a captured printer and standard output, injectable file-service failures,
// and a process exit that either really ends the (child) process or throws
// back to the test.
#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/file_faults.h"
#include "platform/platform.h"

// Puts the whole platform back to its start: screen filled with the "user's
// screen" pattern (headless_user_cell), cursor at (0, 0) with shape 6-7,
// empty key script, clock at 2026-12-22 10:00:00.00, no mouse, printer ready
// and empty, nothing captured, no file faults, exit mode HEADLESS_EXIT_REAL.
// colour = false makes the adapter answer as a monochrome one (mode 7).
void headless_reset(bool colour = true);
void headless_set_colour(bool colour);

// ---- screen
uint16_t headless_cell(int row, int col);
uint8_t headless_char(int row, int col);
uint8_t headless_attr(int row, int col);
// The 80 characters of a row as bytes (code page 437, unchanged).
std::string headless_row(int row);
// The characters of row from col, count cells.
std::string headless_text(int row, int col, int count);
// All 25 rows joined by '\n'; with attrs, each row is followed by a row of
// attributes as two hex digits per cell.
std::string headless_dump(bool attrs = false);
// The picture headless_reset puts on the screen: every cell distinct enough
// that a wrong restore shows.
uint16_t headless_user_cell(int row, int col);
void headless_cursor(int* row, int* col);
void headless_cursor_shape(int* start, int* end);

// ---- keys: a queue of events consumed by the keyboard services
void headless_key(uint16_t code);
void headless_keys(std::initializer_list<uint16_t> codes);
void headless_type(const char* text);         // printable ASCII with US scan codes
// The next n key-status tests (and timed waits) find no key, so the reader's
// idle hook runs; each timed wait also moves the clock on by its timeout.
void headless_idle(int n);
// Runs fn when the script reaches it (a check on the screen, a mouse move).
void headless_call(std::function<void()> fn);
size_t headless_keys_left();
// When the script is used up and the program waits for a key, the process
// ends with this status (or throws HeadlessExit in throw mode).
constexpr int HEADLESS_KEYS_EXHAUSTED = 99;
// Scan code of a printable ASCII character on a US keyboard (0 if none).
uint8_t headless_scan_code(char c);

// ---- clock
void headless_set_clock(int year, int month, int day, int hour, int minute, int second,
                        int hundredths = 0);
void headless_advance_ms(long ms);

// ---- mouse
void headless_mouse(bool present);
void headless_mouse_position(int x, int y);
void headless_mouse_click(int button);        // one press and release
// A click whose release the pointer reports at a screen cell, as a
// terminal's mouse does.
void headless_mouse_click_at(int button, int row, int col);
void headless_mouse_ratio(int* h, int* v);

// ---- printer
void headless_printer_ready(bool ready);
// Any status byte, for the bits that make a printer not ready (D0h, 98h).
void headless_printer_status(int status);
const std::string& headless_printed();
int headless_print_jobs();                    // plat_printer_end_job calls
// A slow printer: it takes bytes_per_second (0: nothing at all, a blocked
// one); every wait of the printer moves the clock on by its timeout.
constexpr long HEADLESS_PRINTER_UNLIMITED = -1;
void headless_printer_rate(long bytes_per_second);
// The printer fails once after_bytes have been printed, with this reason.
void headless_printer_fail(long after_bytes, const char* reason);
const std::vector<std::string>& headless_print_titles();  // one per begun job
// What plat_printer_begin_request said of each job begun through it.
struct HeadlessJobRequest {
  int kind;                // PLAT_DOC_TEXT or PLAT_DOC_PDF
  int lines_per_page;
  std::string media;
  int cpi;
  int orientation;
  bool book;               // the open book's identity was given
};
const std::vector<HeadlessJobRequest>& headless_print_requests();
int headless_print_cancels();                 // plat_printer_cancel calls
// The spooler's watch of each submitted job: it takes after_ms (of the
// clock, moved on by the waits) and then says text ("" for a job that
// prints).  Initially nothing is watched.
void headless_printer_outcome(const char* text, long after_ms);
// Jobs whose watch was ended before it was over (Esc).
int headless_print_watch_stops();
// A printer that is not ready is absent altogether with this text ("" for
// one that may come on-line, as initially).
void headless_printer_absent(const char* text);

// ---- standard output and error as the program wrote them
const std::string& headless_stdout();
const std::string& headless_stderr();

// ---- process exit
enum HeadlessExitMode { HEADLESS_EXIT_REAL, HEADLESS_EXIT_THROW };
void headless_exit_mode(HeadlessExitMode mode);
struct HeadlessExit {
  int status;
};
// Runs just before the process ends (either mode), with the exit status.
void headless_on_exit(std::function<void(int status)> fn);

// ---- file faults: platform/file_faults.h
