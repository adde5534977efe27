// The two listings of the active records, in display order: the telephone
// listing (one line a record, dot leaders to the number) and the summary
// report (four lines a record).  Both share the page length of the print
// settings, asked for by the page-length form before each run.
#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "app/commands/commands.h"
#include "platform/platform.h"

namespace {

constexpr char FORM_FEED = 0x0C;
// The name part of a phone line is dotted out to this many characters.
constexpr size_t NAME_PART_WIDTH = 35;

constexpr DialogLine LINES_PROMPTS[] = {{1, 2, "How many lines per page:"}};

// Both listings begin the same way: a ready printer, then the page length.
bool listing_may_start() {
  return app_printer_ready() && report_lines_form();
}

// Reads entry i's record into book.record and makes it the current position;
// true when it is active and so belongs in a listing.
bool listing_read(Book& book, int i) {
  prn_load_record(book, book.index[i].record_number);
  book.current_pos = i;
  return book.record.active != 0;
}

int listing_count(const Book& book) { return std::min(book.record_count, MAX_RECORDS); }

void listing_end(Book& book) {
  prn_putc(FORM_FEED);
  prn_job_end();
  rec_show(book, book.current_pos);
  prn_job_tell();
}

// The page length the listings break their pages at, for the spooler.  Up
// to 8 lines the listings' own pages come out longer than that (a heading,
// or a whole record of the report, before the first break), so the
// spooler keeps its own page length then.
int listing_page_lines() {
  const int page = form_number(print_settings.lines_per_page);
  return page > 8 ? page : 0;
}

// The active records of the listing, for its progress window.
int listing_active_count(Book& book) {
  int n = 0;
  for (int i = 0; i < listing_count(book); ++i) {
    book.read_record(book.index[i].record_number);
    if (book.record.active != 0) ++n;
  }
  return n;
}

// The summary report's page-break rule: k counts the lines on the page
// (the heading's four to begin with); each record adds its four, and past
// the page length less five the page ends there and k starts again.
bool summary_record_ends_page(int& k) {
  k = k + 4;
  if (k <= form_number(print_settings.lines_per_page) - 5) return false;
  k = 0;
  return true;
}

// The pages the summary report will fill: its page-break rule run over the
// active records.  A break right after the last record starts no page of
// its own worth counting.
int summary_pages(int active) {
  int pages = 1;
  int k = 4;
  bool broke_last = false;
  for (int i = 0; i < active; ++i) {
    broke_last = summary_record_ends_page(k);
    if (broke_last) ++pages;
  }
  return broke_last ? pages - 1 : pages;
}

// A line of the report's text: the width of its printed characters.
size_t printed_width(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
size_t printed_width(const char* fmt, ...) {
  char buf[256];
  va_list args;
  va_start(args, fmt);
  const int n = std::vsnprintf(buf, sizeof buf, fmt, args);
  va_end(args);
  return n > 0 ? static_cast<size_t>(n) : 0;
}

// The widest line the summary report prints: its heading, and each active
// record's three lines as report_summary sends them; active is the count
// of those records, for the report's progress.
size_t summary_widest(Book& book, int* active) {
  *active = 0;
  size_t widest = printed_width("%s  SUMMARY REPORT", app_title);
  widest = std::max(widest, printed_width(" File: %s  Date: %s", prn_file_name(book), date_text(0)));
  for (int i = 0; i < listing_count(book); ++i) {
    prn_load_record(book, book.index[i].record_number);
    const AddressRecord& r = book.record;
    if (r.active == 0) continue;
    ++*active;
    widest = std::max(widest, printed_width("%s %s %s", r.last_name, r.salutation, r.first_name));
    const bool title_or_company = *r.job_title || *r.company;
    const LabelPhone p = label_split_phone(r.phone);
    widest = std::max(widest, printed_width("     Phone: (%s) %s-%s %s%s%s%s", p.area, p.exchange, p.number,
                                            title_or_company ? " " : "", r.job_title, title_or_company ? ", " : "",
                                            r.company));
    widest = std::max(widest, printed_width("     %s  %s  %s %s", r.street, r.city, r.state, r.zip));
  }
  return widest;
}

// The pitch a listing is set at: 10 characters an inch while its lines fit
// 80 columns, else the first of 12, 15 and 17 at which its widest line fits
// the same eight inches, so no line wraps and the pages break where the
// listing counts them.
int listing_pitch(size_t widest) {
  for (int cpi : {10, 12, 15})
    if (widest <= static_cast<size_t>(cpi) * 8) return cpi;
  return 17;
}

}  // namespace

bool report_lines_form() {
  const DialogField fields[] = {{1, 27, print_settings.lines_per_page, "%#"}};
  const DialogForm form = {nullptr, LINES_PROMPTS, 1, fields, 1, 1, true, 5};
  return app_run_dialog(4, 25, 8, 58, form) == 0;
}

void report_phone_list(Book& book) {
  if (!listing_may_start()) return;
  prn_job_begin(book, "phone list", "line", listing_active_count(book), listing_page_lines());
  // The name can be as long as a directory entry, more than prn_printf's
  // 255 characters hold, so it goes out whole through prn_puts.
  prn_printf("%s   TELEPHONE LISTING\n\nFile: ", app_title);
  prn_puts(prn_file_name(book));
  prn_printf("  Date: %s\n\n", date_text(0));
  for (int i = 0; i < listing_count(book) && !prn_job_stopped(); ++i) {
    prn_job_poll();
    // Every position counts towards the page, printed or not.  A page of
    // four lines would make the step 0: such a list runs on without breaks.
    int step = form_number(print_settings.lines_per_page) - 4;
    if (step != 0 && (i + 4) % step == 0) prn_putc(FORM_FEED);
    if (!listing_read(book, i)) continue;
    prn_job_next();
    // Two trimmed names of at most 20 and a blank between them.
    char name[LAST_NAME_LEN + 1 + FIRST_NAME_LEN + 1];
    std::snprintf(name, sizeof name, "%.*s %.*s", LAST_NAME_LEN, book.record.last_name,
                  FIRST_NAME_LEN, book.record.first_name);
    size_t len = std::strlen(name);
    if (len < NAME_PART_WIDTH) {
      std::memset(name + len, '.', NAME_PART_WIDTH - len);
      name[NAME_PART_WIDTH] = '\0';
    }
    prn_printf("%s", name);
    LabelPhone p = label_split_phone(book.record.phone);
    prn_printf(" (%s) %s-%s\n", p.area, p.exchange, p.number);
  }
  listing_end(book);
}

void report_summary(Book& book) {
  if (!listing_may_start()) return;
  int active;
  const size_t widest = summary_widest(book, &active);
  prn_job_begin(book, "summary report", "page", summary_pages(active), listing_page_lines(), nullptr,
                listing_pitch(widest));
  prn_job_next();
  prn_printf("%s  SUMMARY REPORT\n\n File: ", app_title);
  prn_puts(prn_file_name(book));
  prn_printf("  Date: %s\n\n", date_text(0));
  int k = 4;
  bool page_ended = false;
  for (int i = 0; i < listing_count(book) && !prn_job_stopped(); ++i) {
    prn_job_poll();
    if (!listing_read(book, i)) continue;
    // A page counts from its first record, so the count never runs past
    // the total when a break follows the last record.
    if (page_ended) prn_job_next();
    page_ended = false;
    const AddressRecord& r = book.record;
    if (*r.last_name) prn_printf("%s ", r.last_name);
    if (*r.salutation) prn_printf("%s ", r.salutation);
    if (*r.first_name) prn_printf("%s", r.first_name);
    LabelPhone p = label_split_phone(r.phone);
    prn_printf("\n     Phone: (%s) %s-%s ", p.area, p.exchange, p.number);
    if (*r.job_title || *r.company) prn_printf(" %s, %s", r.job_title, r.company);
    prn_printf("\n     %s  %s  %s %s\n\n", r.street, r.city, r.state, r.zip);
    if (summary_record_ends_page(k)) {
      prn_putc(FORM_FEED);
      page_ended = true;
    }
  }
  listing_end(book);
}
