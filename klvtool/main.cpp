// klvtool's command line: export an address file as CSV or vCard, import
// CSV or vCards into a new address file or onto the end of one.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "store/sheet_labels.h"
#include "platform/ascii.h"
#include "platform/path_guard.h"
#include "klvtool/klvtool.h"

namespace {

// Input larger than this is refused before it is read through: 500 cards
// with photographs stay well below it.
constexpr size_t INPUT_LIMIT = 64u * 1024 * 1024;

constexpr const char usage_text[] =
    "usage: klvtool export [--vcard | --layout google|outlook] [--active] FILE.KLV\n"
    "       klvtool import [--append | --split] [--verbose] IN.csv|IN.vcf OUT.KLV\n"
    "       klvtool labels [--sheet NAME] [--start N] [--copies N | --print-run] [--formal] [--phone]\n"
    "                      [--no-return] [--verbose] BOOK.KLV OUT.pdf\n"
    "       klvtool labels --calibrate [--sheet NAME] OUT.pdf\n"
    "       klvtool sheets [--verbose] [WORD...]\n"
    "       klvtool --help | --version\n";

constexpr const char help_text[] =
    "klvtool converts address files of kolven to CSV and vCard and back.\n"
    "\n"
    "  klvtool export [--vcard | --layout google|outlook] [--active] FILE.KLV\n"
    "      Writes the records of FILE.KLV to standard output as CSV (a header\n"
    "      row naming the fields, UTF-8) or, with --vcard, as vCard 4.0. With\n"
    "      --layout google or --layout outlook the CSV has the columns those\n"
    "      address books import. Inactive records are included (and marked\n"
    "      active 0 in klvtool's own layout) unless --active is given.\n"
    "\n"
    "  klvtool import [--append | --split] [--verbose] IN.csv|IN.vcf OUT.KLV\n"
    "      Builds the new address file OUT.KLV from CSV or vCards. CSV columns\n"
    "      are found by the header row: klvtool's own, and the exports of the\n"
    "      common address books (Google, Outlook, Thunderbird, LinkedIn) and\n"
    "      spreadsheets with plain headings; UTF-8, UTF-16 and Windows-1252\n"
    "      are read. vCards of version 2.1, 3.0 and 4.0 are read. An existing\n"
    "      OUT.KLV is refused unless --append is given, which adds the records\n"
    "      to its end. An address file holds at most 500 records: --split\n"
    "      writes more into NAME1.KLV, NAME2.KLV, ... of 500 each. Fields are\n"
    "      converted to code page 437 (other scripts in Latin letters) and cut\n"
    "      to their width, the phone is reduced to its ten digits, the state\n"
    "      upper-cased. Every change is reported on standard error with the\n"
    "      input line or card, a kind met often summed up in one line;\n"
    "      --verbose lists every one.\n"
    "\n"
    "  klvtool labels [--sheet NAME] [--start N] [--copies N | --print-run]\n"
    "                 [--formal] [--phone] [--no-return] [--verbose] BOOK.KLV OUT.pdf\n"
    "      Lays the labels of BOOK.KLV's active records out on a sheet of\n"
    "      labels and writes them to OUT.pdf (an existing OUT.pdf is replaced,\n"
    "      any other file refused). Sheets: letter-3x10 (the default, or the\n"
    "      sheet of the settings file; Avery 5160), a4-3x7 (Avery L7160),\n"
    "      a4-3x8 (Avery L7159), the envelopes env-10, env-monarch, env-dl and\n"
    "      env-c5 (one address a page, the return address of [envelope] in\n"
    "      the corner unless --no-return), the [sheet NAME] sections of the\n"
    "      settings file, and every rectangular template of the label-template\n"
    "      database by brand and part (\"Avery L7163\"; case, blanks and\n"
    "      hyphens do not matter). --start N begins on label N of the\n"
    "      first sheet (1 = top left). One label of each record, N with\n"
    "      --copies N, or each record's own print run with --print-run.\n"
    "      --formal puts the salutation before the last name, --phone adds\n"
    "      the phone line. A line too wide is set smaller, down to 6 pt, and\n"
    "      then cut; each cut is reported with its record.\n"
    "\n"
    "  klvtool labels --calibrate [--sheet NAME] OUT.pdf\n"
    "      Writes the sheet's calibration page: every label's outline and\n"
    "      number, rulers in mm and inches in the margins; for an envelope its\n"
    "      edge, the address block and the return address corner.\n"
    "\n"
    "  klvtool sheets [--verbose] [WORD...]\n"
    "      Lists every sheet there is to print on (built in, the settings\n"
    "      file's, the template database's) with its paper, label size and\n"
    "      labels per sheet, those whose text holds every WORD (klvtool sheets\n"
    "      5160; klvtool sheets a4 address). --verbose adds the geometry.\n"
    "      The database is read from $KOLVEN_TEMPLATE_PATH (directories\n"
    "      separated by colons) or else $XDG_DATA_HOME/libglabels-3.0/templates\n"
    "      and /usr/share/libglabels-3.0/templates (Debian package glabels-data).\n"
    "\n"
    "The settings file is $XDG_CONFIG_HOME/kolven/kolven.conf (by default\n"
    "~/.config/kolven/kolven.conf); its [labels] section names the sheet and\n"
    "the printer's correction: sheet, offset-x, offset-y (mm), scale-x,\n"
    "scale-y (percent).\n"
    "\n"
    "CSV columns of klvtool's own layout: salutation, first_name, last_name,\n"
    "job_title, company, street, city, state, zip, phone, active, print_run,\n"
    "notes.\n"
    "\n"
    "klvtool --version prints the version.\n"
    "\n"
    "Exit status: 0 nothing lost, 1 something cut, replaced or skipped (the\n"
    "output is still complete), 2 nothing could be written.\n";

// Every message names files, and a file's name is outside text: its control
// bytes are shown as '?', so no name can steer the terminal.
int failed(const std::string& message) {
  std::fprintf(stderr, "klvtool: %s\n", klv_shown(message).c_str());
  return KLV_EXIT_FAILED;
}

bool ends_with_ci(const std::string& s, const char* suffix) {
  size_t n = std::strlen(suffix);
  if (s.size() < n) return false;
  for (size_t i = 0; i < n; ++i) {
    if (static_cast<char>(ascii_lower(static_cast<unsigned char>(s[s.size() - n + i]))) != suffix[i]) return false;
  }
  return true;
}

// ================================================================ export

int run_export(const std::string& path, bool vcard, KlvLayout layout, bool active_only) {
  std::string error;
  KlvBook book;
  if (!klv_read_book(path, INPUT_LIMIT, book, error)) return failed(error);
  klv_tell_held(path, book);
  KlvReport report;
  report.source = klv_shown(path);
  const size_t count = book.records.size();
  if (count > static_cast<size_t>(MAX_RECORDS))
    klv_warn(report, "", false, "more records than kolven opens",
             "%zu records; kolven opens files of at most %d", count,
             MAX_RECORDS);
  std::vector<KlvEntry> entries;
  for (size_t i = 0; i < count; ++i) {
    const AddressRecord& record = book.records[i];
    int number = static_cast<int>(i + 1);
    report.line = number;
    if (book.partial && i + 1 == count) klv_warn_partial(report, number, book.partial);
    if (active_only && record.active == 0) continue;
    entries.push_back(klv_entry_from_record(record, number, report));
  }
  bool ok = vcard ? klv_vcard_write(stdout, entries)
                  : klv_csv_write(stdout, entries, layout);
  klv_flush(report);
  if (std::fflush(stdout) != 0 || !ok) return failed("standard output: write error");
  return report.lost ? KLV_EXIT_LOSS : KLV_EXIT_OK;
}

// ================================================================ import

// NAME.KLV's parts for --split: NAME1.KLV, NAME2.KLV, ...
std::string split_name(const std::string& out, size_t n) {
  size_t slash = out.rfind('/');
  size_t dot = out.rfind('.');
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash))
    return out + std::to_string(n);
  return out.substr(0, dot) + std::to_string(n) + out.substr(dot);
}

// The program's Open lists the ordinary files of the current directory
// whose names end in .KLV in any case and do not start with a dot.
void check_listed(const std::string& out) {
  std::string base = out.substr(out.rfind('/') + 1);
  if (base.size() > static_cast<size_t>(FILE_NAME_SIZE - 1) || !ends_with_ci(base, ".klv") ||
      base[0] == '.')
    std::fprintf(stderr, "klvtool: %s: kolven's Open lists only files whose names end in .KLV "
                 "and do not start with a dot\n", klv_shown(out).c_str());
}

// The records of an import, built as the reader gives their entries.  One
// address file's records are held at a time: with --split each part is
// written as soon as it is full.
struct Books {
  const std::string& out;
  bool split;
  size_t old_count;   // records in the file appended to; the new ones follow
  KlvReport& built;   // the messages of building the records
  size_t entries = 0;
  std::vector<AddressRecord> records;  // the file (or part) being filled
  size_t parts = 0;                    // parts begun
  std::vector<std::pair<std::string, size_t>> written;  // parts written, with their records
  std::string refused;  // a part that exists already: nothing is written
  std::string error;    // a part that could not be written

  Books(const std::string& out_name, bool split_parts, size_t old, KlvReport& report)
      : out(out_name), split(split_parts), old_count(old), built(report) {}
  void take(KlvEntry&& e) {
    ++entries;
    if (!refused.empty()) return;
    if (!split) {
      // More than a file holds is refused once they are all counted.
      if (old_count + entries <= static_cast<size_t>(MAX_RECORDS))
        records.push_back(klv_record_from_entry(e, static_cast<int>(old_count + entries), built));
      return;
    }
    const size_t index = (entries - 1) % MAX_RECORDS;
    if (index == 0) {
      ++parts;
      struct stat st;
      if (::lstat(split_name(out, parts).c_str(), &st) == 0) return void(refused = split_name(out, parts));
    }
    records.push_back(klv_record_from_entry(e, static_cast<int>(index + 1), built));
    if (records.size() == static_cast<size_t>(MAX_RECORDS)) write_part();
  }
  // Writes the part being filled.  After a part has failed, the records
  // are still built (for their messages) but no longer written.  The
  // parts share a folder, which is forced onto the disk once, after the
  // last (sync_parts).
  void write_part() {
    std::string name = split_name(out, parts);
    if (error.empty() && klv_write_address_file(name, records, error, false))
      written.emplace_back(name, records.size());
    records.clear();
  }
  bool sync_parts() { return written.empty() || klv_sync_folder(written.back().first, error); }
  void remove_written() {
    for (const auto& part : written) ::unlink(part.first.c_str());
    written.clear();
  }
};

struct ImportOptions {
  bool append = false;
  bool split = false;
  bool verbose = false;
};

int run_import(const std::string& in, std::string out, const ImportOptions& options) {
  bool append = options.append;
  std::string old_bytes, error;
  struct stat old_st;
  bool exists = ::lstat(out.c_str(), &old_st) == 0;
  if (exists && !append) return failed(out + ": exists already (--append adds to it)");
  if (exists) {
    // Appending writes into the file itself, not a link that names it, and
    // only into an address file: a link someone else put into a shared
    // folder is not followed, and whatever the name leads to must be an
    // ordinary file named NAME.KLV, so no link can point the records at
    // another kind of file whose length happens to fit.
    if (path_is_planted_link(out.c_str()))
      return failed(out + ": a link in a shared folder that belongs to another user; not "
                    "followed, nothing appended");
    char real[PATH_MAX];
    if (!::realpath(out.c_str(), real)) return failed(out + ": " + std::strerror(errno));
    const std::string named = out;
    out = real;
    if (::stat(out.c_str(), &old_st) != 0 || !S_ISREG(old_st.st_mode))
      return failed(out + ": not an ordinary file; nothing appended");
    if (!ends_with_ci(out.substr(out.rfind('/') + 1), ".klv"))
      return failed(named + (named == out ? "" : " (" + out + ")") +
                    ": --append adds only to an address file whose name ends in .KLV; nothing "
                    "appended");
    if (klv_lock_file(out, true, error) < 0) return failed(error);
    if (!klv_read_locked(out, old_bytes, error)) return failed(error);
  }
  // A trailing partial record counts as one, as kolven reads it; the
  // append completes it first.
  size_t old_count = af_record_count(old_bytes.size());

  KlvInput input;
  if (!input.map(in, klv_shown(in), INPUT_LIMIT, error)) return failed(error);
  KlvReport report, built;  // what reading the input said, what building its records did
  report.source = built.source = klv_shown(in);
  report.verbose = built.verbose = options.verbose;
  bool vcard = ends_with_ci(in, ".vcf") || ends_with_ci(in, ".vcard");
  if (input.bytes().find_first_not_of(" \t\r\n") == std::string::npos)
    return failed(in + ": empty; nothing written");
  // vCards name their character set property by property (2.1); a CSV file
  // is in one, which is found here.
  std::string converted;
  std::string_view data = klv_decode_input(input.bytes(), !vcard, report, converted);
  if (!vcard && !ends_with_ci(in, ".csv") && klv_looks_like_vcard(data)) vcard = true;
  if (!vcard) klv_expect_text(data);  // the vCard reader tells it line by line
  Books books{out, options.split, old_count, built};
  const KlvEntrySink put = [&books](KlvEntry&& e) { books.take(std::move(e)); };
  bool read = vcard ? klv_vcard_read(data, put, report, error) : klv_csv_read(data, put, report, error);
  // Refusals come after what was found on the way.
  if (!read)
    return books.remove_written(), klv_flush(report), failed(in + ": " + error + "; nothing written");
  // Cards and rows alike: with nothing to write, no file is made (an empty
  // address file would only hide that nothing came).
  if (books.entries == 0)
    return klv_flush(report), failed(in + ": no record could be read; nothing written");
  size_t total = old_count + books.entries;
  // Too many for one file is said alone, without the messages gathered.
  if (total > static_cast<size_t>(MAX_RECORDS) && !options.split && exists) {
    // --split makes new files only, so the way out is a new file of them.
    size_t room = static_cast<size_t>(MAX_RECORDS) - std::min(old_count, static_cast<size_t>(MAX_RECORDS));
    return failed(in + ": " + std::to_string(books.entries) + " records and the " +
                  std::to_string(old_count) + " of " + out + " are more than the " +
                  std::to_string(MAX_RECORDS) + " an address file holds (" +
                  std::to_string(room) + " more fit); nothing appended (import them into "
                  "new files instead: klvtool import --split " + in + " NEW.KLV)");
  }
  if (total > static_cast<size_t>(MAX_RECORDS) && !options.split) {
    return failed(in + ": " + std::to_string(total) + " records are more than the " +
                  std::to_string(MAX_RECORDS) +
                  " an address file holds; nothing written (--split writes them into " +
                  split_name(out, 1) + ", " + split_name(out, 2) + ", ...)");
  }
  const int status = report.lost + built.lost ? KLV_EXIT_LOSS : KLV_EXIT_OK;
  if (options.split) {
    // A part that exists already refuses the whole import, with what the
    // reading found but nothing of records that are not written.
    if (!books.refused.empty())
      return books.remove_written(), klv_flush(report),
             failed(books.refused + ": exists already; nothing written");
    if (!books.records.empty()) books.write_part();
    klv_flush(report, built);
    if (books.error.empty()) books.sync_parts();
    if (!books.error.empty()) return books.remove_written(), failed(books.error + "; nothing written");
    for (const auto& [name, count] : books.written)
      std::fprintf(stderr, "klvtool: %s: %zu record%s written\n", klv_shown(name).c_str(), count,
                   count == 1 ? "" : "s");
    check_listed(split_name(out, books.parts));
    return status;
  }

  const std::vector<AddressRecord>& records = books.records;
  klv_flush(report, built);
  // An existing file is appended to in place under its lock, as Add does;
  // a change another program made since it was read refuses the append.
  if (exists ? !klv_append_locked(out, old_count, records, error)
             : !klv_write_address_file(out, records, error))
    return failed(error + (exists ? "; nothing appended" : "; nothing written"));
  std::fprintf(stderr, "klvtool: %s: %zu record%s %s (%zu in the file)\n", klv_shown(out).c_str(),
               records.size(), records.size() == 1 ? "" : "s", exists ? "appended" : "written",
               total);
  check_listed(out);
  return status;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args;
  bool vcard = false, active_only = false, help = false, version = false, options = true;
  KlvLayout layout = KlvLayout::own;
  ImportOptions import;
  KlvLabelOptions labels;
  bool copies_given = false, start_given = false;
  bool sheets_verbose = false, sheets_names = false;
  std::string command = argc > 1 ? argv[1] : "";
  for (int i = 2; i < argc; ++i) {
    std::string a = argv[i];
    if (options && a == "--") {
      options = false;
    } else if (options && a.size() > 1 && a[0] == '-') {
      if (a == "--vcard" && command == "export")
        vcard = true;
      else if (a == "--active" && command == "export")
        active_only = true;
      else if (a == "--layout" && command == "export" && i + 1 < argc &&
               (std::strcmp(argv[i + 1], "google") == 0 || std::strcmp(argv[i + 1], "outlook") == 0))
        layout = std::strcmp(argv[++i], "google") == 0 ? KlvLayout::google : KlvLayout::outlook;
      else if (a == "--append" && command == "import")
        import.append = true;
      else if (a == "--split" && command == "import")
        import.split = true;
      else if (a == "--verbose" && command == "import")
        import.verbose = true;
      else if (command == "labels" && (a == "--sheet" || a == "--start" || a == "--copies")) {
        if (i + 1 >= argc) return std::fputs(usage_text, stderr), failed(a + " needs a value");
        const std::string v = argv[++i];
        if (a == "--sheet") {
          labels.sheet = v;
          continue;
        }
        char* end = nullptr;
        errno = 0;
        const long n = std::strtol(v.c_str(), &end, 10);
        const long most = a == "--copies" ? LABEL_RUN_MAX : SHEET_LABELS_MAX;
        if (v.empty() || *end || errno || n < 1 || n > most)
          return std::fputs(usage_text, stderr),
                 failed(a + " " + klv_shown(v) + ": a whole number from 1 to " + std::to_string(most));
        if (a == "--start") labels.start = static_cast<int>(n), start_given = true;
        else labels.copies = static_cast<int>(n), copies_given = true;
      } else if (command == "labels" && a == "--print-run")
        labels.print_run = true;
      else if (command == "labels" && a == "--formal")
        labels.formal = true;
      else if (command == "labels" && a == "--phone")
        labels.phone = true;
      else if (command == "labels" && a == "--calibrate")
        labels.calibrate = true;
      else if (command == "labels" && a == "--verbose")
        labels.verbose = true;
      else if (command == "labels" && a == "--no-return")
        labels.no_return = true;
      else if (command == "sheets" && a == "--verbose")
        sheets_verbose = true;
      else if (command == "sheets" && a == "--names")
        sheets_names = true;
      else if (a == "--help" || a == "-h")
        help = true;
      else if (a == "--version" || a == "-V")
        version = true;
      else
        return std::fputs(usage_text, stderr), failed("unknown option " + klv_shown(a));
    } else {
      args.push_back(a);
    }
  }
  if (help || command == "--help" || command == "-h" || command == "help") {
    std::fputs(help_text, stdout);
    return KLV_EXIT_OK;
  }
  if (version || command == "--version" || command == "-V") {
    std::fputs("klvtool " KOLVEN_VERSION "\n", stdout);
    return KLV_EXIT_OK;
  }
  if (vcard && layout != KlvLayout::own)
    return std::fputs(usage_text, stderr), failed("--layout is for CSV, not with --vcard");
  if (import.append && import.split)
    return std::fputs(usage_text, stderr), failed("--split makes new files; not with --append");
  // "-" for the output is standard output, where the export goes anyway.
  if (command == "export" && (args.size() == 1 || (args.size() == 2 && args[1] == "-")))
    return run_export(args[0], vcard, layout, active_only);
  if (command == "import" && args.size() == 2) return run_import(args[0], args[1], import);
  if (command == "sheets") return klv_run_sheets(args, sheets_verbose, sheets_names);
  if (command == "labels") {
    if (copies_given && labels.print_run)
      return std::fputs(usage_text, stderr), failed("--copies and --print-run: one or the other");
    if (labels.calibrate &&
        (copies_given || labels.print_run || start_given || labels.formal || labels.phone || labels.no_return))
      return std::fputs(usage_text, stderr), failed("--calibrate prints outlines only, no labels of a book");
    if (labels.calibrate && args.size() == 1) return klv_run_labels("", args[0], labels);
    if (!labels.calibrate && args.size() == 2) return klv_run_labels(args[0], args[1], labels);
  }
  std::fputs(usage_text, stderr);
  if (command.empty()) return KLV_EXIT_FAILED;
  if (command != "export" && command != "import" && command != "labels" && command != "sheets")
    return failed("unknown command " + klv_shown(command));
  return failed(command + ": wrong number of files");
}
