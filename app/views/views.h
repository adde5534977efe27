// The views: the record panel (with what the user is told of the open file)
// and the printer channel.  Over the kit; the commands show and print
// through these, each on the book it is given.
#pragma once
#include <cstddef>
#include <cstdint>

#include "app/kit/kit.h"

// ================================================================ panel

// The panel's window, opened by the main screen under the bar.
extern WindowHandle app_panel_window;
void rec_show(Book& book, int position);
// The index sorted (idx_sort_by) under the blinking "Sorting" window, then
// the panel at the first position; with no records nothing is drawn.
void show_sorted(Book& book, int kind);
void rec_next(Book& book);
void rec_prev(Book& book);
void rec_skip_forward(Book& book);
void rec_skip_back(Book& book);
void rec_first(Book& book);
void rec_last(Book& book);

// The user told of what the store kept for telling: a file closed because
// another program changed it (typed_lost: after Add or Edit, what was typed
// was not saved), what Open found, a read-only book.  file_tell_changed
// shows nothing when no change is untold.
void file_tell_changed(Book& book, bool typed_lost);
void file_tell_opened(Book& book);
void file_tell_read_only(const Book& book);
// A write that failed: the book's name with what (" : the record was not
// written:"), then the system's reason kept in its file.
void file_tell_not_written(const Book& book, const char* what);

// ================================================================ printing

// Reads record n into book.record as printing wants it: trimmed like the
// panel shows it, and with any control byte a foreign file may hold in a
// text field turned into a blank, so record content can never become a
// printer control code.
void prn_load_record(Book& book, int n);

void prn_putc(int ch);
void prn_puts(const char* s);
void prn_printf(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
bool app_printer_ready();

// A print command's job, begun once the checks and forms are past: the
// spooler's title is "KOLVEN " + product + the book's file name, and the
// progress window counts total units ("label", "line", "page").  prn_job_next comes
// before each unit, prn_job_poll between (both keep the job moving, read
// Esc and show progress); prn_job_stopped tells the loops to end early
// (Esc, or the printer failed); prn_job_end completes the job and removes
// the progress window; after its redraw the command calls prn_job_tell,
// which says why a job did not complete and waits for a key.
// lines_per_page is the page length the job's text counts on (0: the
// spooler's own), so the spooler can make a page hold exactly that many.
// With pdf_media the job is a PDF for a sheet of that medium, its bytes
// sent with prn_put_raw, its pages drawn in orientation (3 portrait, 4
// landscape, as the spooler counts them).  A text job is set
// at cpi characters an inch.  Either goes one page to a sheet.
void prn_job_begin(const Book& book, const char* product, const char* unit, int total,
                   int lines_per_page = 0, const char* pdf_media = nullptr, int cpi = 10,
                   int orientation = 3);
void prn_put_raw(const unsigned char* data, size_t n);
// Ends the job as failed (nothing is submitted), with the reason
// prn_job_tell shows.
void prn_job_fail(const char* why);
// The page length for text labels: a whole number of labels within the
// listings' page length.
int label_page_lines();
void prn_job_next();
void prn_job_poll();
bool prn_job_stopped();
void prn_job_end();
// After prn_job_end: the job went out whole (not stopped, not failed).
bool prn_job_completed();
void prn_job_tell();
// The book's file name as it may reach the printer: control bytes blanked.
const char* prn_file_name(const Book& book);

struct PrintSettings {
  char lines_per_label[3];
  char left_margin[3];
  char lines_per_page[3];
  char print_phone[2];
  char formal_address[2];
};
extern PrintSettings print_settings;

// ================================================================ reset

// The views' parts of app_reset.
void rec_panel_reset();
void prn_reset();
