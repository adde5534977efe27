// klvtool labels: an address file's labels on a sheet, as a PDF, and the
// sheet's calibration page.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "store/envelope.h"
#include "store/settings.h"
#include "store/sheet_labels.h"
#include "store/sheet_templates.h"
#include "klvtool/klvtool.h"

namespace {

constexpr size_t BOOK_LIMIT = 64u * 1024 * 1024;

// Names of files and sheets are outside text: shown with '?' for their
// control bytes.
int failed(const std::string& message) {
  std::fprintf(stderr, "klvtool: %s\n", klv_shown(message).c_str());
  return KLV_EXIT_FAILED;
}

bool to_file(void* ctx, const unsigned char* data, size_t n) {
  const int fd = *static_cast<int*>(ctx);
  while (n > 0) {
    const ssize_t w = ::write(fd, data, n);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) return false;
    data += w;
    n -= static_cast<size_t>(w);
  }
  return true;
}

// The PDF is made beside OUT under a name of its own and put in place
// whole, so OUT is never left half-written.  An OUT that is there already
// must be a PDF: a swapped pair of names must not overwrite an address file.
struct Output {
  std::string path, temp;
  int fd = -1;
};

// The PDF's mode and owner: an earlier file's own when it is replaced;
// else 0644 less the umask, or 0600 when the book it is made of is not
// readable by others, since the labels hold its addresses.
bool open_output(Output& o, const std::string& path, bool private_book, std::string& error) {
  o.path = path;
  struct stat st;
  bool replaces = false;
  mode_t mode = 0644 & ~[] { mode_t m = ::umask(0); ::umask(m); return m; }();
  if (private_book) mode = 0600;
  if (::lstat(path.c_str(), &st) == 0) {
    replaces = true;
    if (!S_ISREG(st.st_mode)) return error = path + ": exists and is not an ordinary file; not overwritten", false;
    char head[5] = "";
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    const ssize_t got = fd >= 0 ? ::read(fd, head, 4) : -1;
    if (fd >= 0) ::close(fd);
    if (st.st_size > 0 && (got != 4 || std::memcmp(head, "%PDF", 4) != 0))
      return error = path + ": exists and is not a PDF; not overwritten", false;
  }
  const size_t slash = path.rfind('/');
  const std::string dir = slash == std::string::npos ? "." : path.substr(0, slash == 0 ? 1 : slash);
  o.temp = dir + "/.klvtool-labels-XXXXXX";
  std::vector<char> name(o.temp.begin(), o.temp.end());
  name.push_back('\0');
  o.fd = ::mkstemp(name.data());
  if (o.fd < 0) return error = dir + ": " + std::strerror(errno), false;
  o.temp = name.data();
  if (replaces) {
    // The owner first: a change of owner may clear the set-id bits, which
    // the mode then puts back.  One the user may not give is left as it is.
    if (::fchown(o.fd, st.st_uid, st.st_gid) != 0) {
      const int group_kept = ::fchown(o.fd, static_cast<uid_t>(-1), st.st_gid);
      (void)group_kept;
    }
    mode = st.st_mode & 07777;
  }
  ::fchmod(o.fd, mode);
  return true;
}

bool close_output(Output& o, bool keep, std::string& error) {
  bool ok = keep;
  if (o.fd >= 0) {
    if (keep && ::fsync(o.fd) != 0) ok = false, error = o.path + ": " + std::strerror(errno);
    if (::close(o.fd) != 0 && ok) ok = false, error = o.path + ": " + std::strerror(errno);
    o.fd = -1;
  }
  if (ok && ::rename(o.temp.c_str(), o.path.c_str()) != 0) ok = false, error = o.path + ": " + std::strerror(errno);
  if (!ok) ::unlink(o.temp.c_str());
  return ok;
}

std::string plural(size_t n, const char* one, const char* many) {
  return std::to_string(n) + " " + (n == 1 ? one : many);
}

}  // namespace

int klv_run_labels(const std::string& book, const std::string& out, const KlvLabelOptions& options) {
  // The settings file: its sheets, its sheet and its correction.
  SettingsFile settings;
  klv_read_settings(settings);
  const std::string settings_shown = klv_shown(settings.path);

  LabelSheet chosen = *sheet_builtin_find("letter-3x10");
  if (!options.sheet.empty()) {
    std::string why;
    if (!klv_find_sheet(options.sheet, settings, chosen, why)) return failed(why);
  } else if (settings.labels.sheet_set) {
    chosen = settings.labels.sheet;
  }
  const LabelSheet* sheet = &chosen;
  const bool envelope = sheet->kind == SHEET_ENVELOPE;
  const int count = sheet_label_count(*sheet);
  if (envelope && options.start != 1)
    return failed("--start " + std::to_string(options.start) + ": " + sheet->name +
                  " is an envelope, one address a page");
  if (options.start < 1 || options.start > count)
    return failed("--start " + std::to_string(options.start) + ": the sheet " + sheet->name + " has labels 1 to " +
                  std::to_string(count));

  // The labels to print: every active record, in the file's order.
  struct Label {
    AddressRecord record;
    LabelLines lines;
    int number, copies;
  };
  std::vector<Label> labels;
  KlvReport report;
  report.source = klv_shown(book);
  report.verbose = options.verbose;
  size_t total = 0;
  bool private_book = false;  // the book not readable by others: nor is its PDF
  if (!options.calibrate) {
    std::string error;
    KlvBook read;
    if (!klv_read_book(book, BOOK_LIMIT, read, error)) return failed(error);
    klv_tell_held(book, read);
    private_book = !read.readable_by_others;
    for (size_t i = 0; i < read.records.size(); ++i) {
      AddressRecord& record = read.records[i];
      const int number = static_cast<int>(i + 1);
      report.line = number;
      if (read.partial && i + 1 == read.records.size()) klv_warn_partial(report, number, read.partial);
      if (record.active == 0) continue;
      int copies = options.copies;
      if (options.print_run) {
        const int16_t run = record.print_run;
        copies = run < 0 ? 0 : run > LABEL_RUN_MAX ? LABEL_RUN_MAX : run;
      }
      if (copies == 0) continue;
      rec_prepare_for_print(record);
      labels.push_back({record, label_lines_of(record, options.formal, options.phone), number, copies});
      total += static_cast<size_t>(copies);
    }
    if (total == 0) {
      klv_flush(report);
      return failed(book + ": no labels to print (no active record" +
                    std::string(options.print_run ? " with a print run" : "") + "); nothing written");
    }
  }

  Output o;
  std::string error;
  if (!open_output(o, out, private_book, error)) return klv_flush(report), failed(error);
  SheetPdf pdf;
  char why[160];
  const std::string title = options.calibrate ? std::string("KOLVEN calibration ") + sheet->name
                                              : std::string(envelope ? "KOLVEN envelopes " : "KOLVEN labels ") +
                                                    klv_shown(book.substr(book.rfind('/') + 1));
  if (!sheet_pdf_begin(pdf, *sheet, settings.labels.correction, options.start, title.c_str(), to_file, &o.fd, why,
                       sizeof why)) {
    close_output(o, false, error);
    return klv_flush(report), failed(out + ": " + why);
  }
  if (options.calibrate && envelope) {
    envelope_pdf_calibration(pdf, settings.labels.correction);
  } else if (options.calibrate) {
    sheet_pdf_calibration(pdf, settings.labels.correction);
  } else {
    for (const Label& l : labels)
      for (int c = 0; c < l.copies; ++c) {
        if (envelope)
          envelope_pdf_page(pdf, settings.labels.envelope, l.record, options.formal, options.phone,
                            options.no_return, l.number);
        else
          sheet_pdf_label(pdf, l.lines, l.number);
      }
  }
  const int32_t pages = pdf.pages;
  if (!sheet_pdf_end(pdf, why, sizeof why)) {
    close_output(o, false, error);
    return klv_flush(report), failed(out + ": " + why + "; nothing written");
  }
  if (!close_output(o, true, error)) return klv_flush(report), failed(error + "; nothing written");

  // Each line that did not fit once, with its record (copies cut alike).
  int32_t last_record = -1, last_line = -1;
  const char* where = envelope ? "the address block" : "the label";
  for (const SheetCut& c : pdf.cuts) {
    if (c.record == last_record && c.line <= last_line) continue;
    last_record = c.record;
    last_line = c.line;
    if (c.record == 0) {
      // The return address: in the settings file, once for every envelope.
      if (c.left_off)
        std::fprintf(stderr, "klvtool: %s: [envelope] return line %d \"%s\" finds no room in its corner; left off\n",
                     settings_shown.c_str(), c.line, klv_shown(c.text).c_str());
      else
        std::fprintf(stderr, "klvtool: %s: [envelope] return line %d \"%s\" is too wide for its corner; printed as "
                     "\"%s\"\n", settings_shown.c_str(), c.line, klv_shown(c.text).c_str(), klv_shown(c.printed).c_str());
      report.lost = true;
      continue;
    }
    report.line = c.record;
    if (c.left_off && c.unmailable)
      klv_warn(report, "record " + std::to_string(c.record), true, "label not mailable",
               "not mailable: line %d, %s \"%s\", finds no room on %s", c.line, label_line_name(c.kind),
               c.text, where);
    else if (c.left_off)
      klv_warn(report, "record " + std::to_string(c.record), true, "line left off the label",
               "line %d, %s \"%s\", left off: %s has room for the address alone", c.line,
               label_line_name(c.kind), c.text, where);
    else
      klv_warn(report, "record " + std::to_string(c.record), true, "line cut to fit the label",
               "line %d \"%s\" is too wide for %s even at %g pt; printed as \"%s\"", c.line, c.text, where,
               envelope ? ENVELOPE_FONT_MIN_PT : SHEET_FONT_MIN_PT, c.printed);
  }
  klv_flush(report);
  if (options.calibrate)
    std::fprintf(stderr, "klvtool: %s: the calibration page of %s\n", klv_shown(out).c_str(),
                 klv_shown(sheet->name).c_str());
  else if (envelope)
    std::fprintf(stderr, "klvtool: %s: %s of %s\n", klv_shown(out).c_str(),
                 plural(total, "envelope", "envelopes").c_str(), klv_shown(sheet->name).c_str());
  else
    std::fprintf(stderr, "klvtool: %s: %s on %s of %s, from label %d\n", klv_shown(out).c_str(),
                 plural(total, "label", "labels").c_str(), plural(static_cast<size_t>(pages), "sheet", "sheets").c_str(),
                 klv_shown(sheet->name).c_str(), options.start);
  return report.lost ? KLV_EXIT_LOSS : KLV_EXIT_OK;
}
