// Mailing labels: the print settings and the two how-many counts (texts kept
// for the whole run, edited in place by their forms), the label layout, and
// the Current record and All records commands, and two text helpers.
#include <algorithm>
#include <cstdlib>
#include <initializer_list>
#include <cstring>

#include <string>
#include <utility>
#include <vector>

#include "app/commands/commands.h"
#include "store/envelope.h"
#include "store/settings.h"
#include "store/sheet_labels.h"
#include "platform/cp437.h"
#include "platform/platform.h"

// Each text holds exactly as many characters as its field's picture has
// positions: the forms keep the present text, and a keep field insists on it.
char label_count_current[3] = " 1";
char label_count_all[3] = " 1";
// The settings file's sheet, read at start-up: while one is set, the two
// label commands lay their labels out on it as one PDF job.
LabelSettings label_sheet_settings;

void label_reset() {
  std::memcpy(label_count_current, " 1", sizeof label_count_current);
  std::memcpy(label_count_all, " 1", sizeof label_count_all);
  label_sheet_settings = LabelSettings{};
}

// How many labels of a record All records prints: the count asked for, or
// the record's own print run when that is 0.  A foreign file's print run can
// be anything up to 32767: it prints no more than LABEL_RUN_MAX.
static int label_run(int each, int print_run) {
  const int n = each != 0 ? each : print_run;
  return n > LABEL_RUN_MAX ? LABEL_RUN_MAX : n < 0 ? 0 : n;
}

static bool answered_yes(const char* answer) { return answer[0] == 'y' || answer[0] == 'Y'; }

// ================================================================ dialogs

namespace {

constexpr char COUNT_PICTURE[] = "<0123456789 ><0123456789 >";
constexpr char NUMBER_PICTURE[] = "<0123456789 >#";
constexpr char YES_NO_PICTURE[] = "<YyNn>";

constexpr DialogLine SETTINGS_PROMPTS[] = {
    {1, 2, "Enter the print settings:"},
    {3, 2, "Lines per label:"},
    {4, 2, "Left margin:"},
    {5, 2, "Print phone(y/n)?"},
    {6, 2, "Formal address(y/n)?"},
};
constexpr DialogLine CURRENT_PROMPTS[] = {{1, 2, "Print how many labels?:"}};
constexpr DialogLine ALL_PROMPTS[] = {
    {1, 2, "Print how many of each label?"},
    {3, 2, "(Enter 0 for 'Print run' # stored on each record):"},
};

// The print forms: the fields keep the present texts, and each must go in.
template <size_t P, size_t F>
int run_dialog(int top, int left, int bottom, int right,
                   const DialogLine (&prompts)[P], const DialogField (&fields)[F]) {
  const DialogForm form = {nullptr, prompts, P, fields, F,
                           1, true, 5};
  return app_run_dialog(top, left, bottom, right, form);
}

// The how-many forms: 0 when the user completed the form.
int current_count_form() {
  const DialogField fields[] = {{1, 26, label_count_current, COUNT_PICTURE}};
  return run_dialog(4, 14, 8, 65, CURRENT_PROMPTS, fields);
}

int all_count_form() {
  const DialogField fields[] = {{1, 35, label_count_all, COUNT_PICTURE}};
  return run_dialog(4, 10, 10, 70, ALL_PROMPTS, fields);
}

}  // namespace

bool label_settings_form() {
  const DialogField fields[] = {
      {3, 25, print_settings.lines_per_label, NUMBER_PICTURE},
      {4, 25, print_settings.left_margin, NUMBER_PICTURE},
      {5, 26, print_settings.print_phone, YES_NO_PICTURE},
      {6, 26, print_settings.formal_address, YES_NO_PICTURE},
  };
  return run_dialog(4, 19, 13, 60, SETTINGS_PROMPTS, fields) == 0;
}

// ================================================================ labels

void label_print_record(const Book& book, int n) {
  if (n <= 0) return;
  char margin[100] = "";
  int m = form_number(print_settings.left_margin);
  if (m > 0) {
    if (m > static_cast<int>(sizeof margin - 1)) m = static_cast<int>(sizeof margin - 1);
    std::memset(margin, ' ', static_cast<size_t>(m));
    margin[m] = '\0';
  }
  // The same lines a sheet label shows; lines with nothing on them are left
  // out rather than printed blank.
  const LabelLines lines = label_lines_of(book.record, answered_yes(print_settings.formal_address),
                                          answered_yes(print_settings.print_phone));
  for (int label = 0; label < n && !prn_job_stopped(); ++label) {
    prn_job_next();
    for (int i = 0; i < lines.count; ++i) {
      prn_printf("%s", margin);
      prn_puts(lines.line[i]);
      prn_putc('\n');
    }
    // A label that already fills its stock gets no fill; it is never cut.
    for (int fill = form_number(print_settings.lines_per_label); fill > lines.count; --fill)
      prn_putc('\n');
  }
}

// ================================================================ labels on sheets

namespace {

constexpr size_t MESSAGE_WIDTH = 48;      // inside the message window, less its margin
constexpr int MESSAGE_LINES_MAX = 14;
constexpr int MESSAGE_WINDOW_WIDTH = 52;  // borders included

// Appends text to the message's lines, broken at blanks to the width.
void wrap_into(std::string* lines, int* count, const char* text) {
  if (!*text) return;
  for (const std::string& line : app_wrapped(text, MESSAGE_WIDTH)) {
    if (*count >= MESSAGE_LINES_MAX) break;
    lines[(*count)++] = line;
  }
}

// A message window of up to MESSAGE_LINES_MAX lines and the key prompt.
void show_lines(const std::string* lines, int count) {
  const char* shown[MESSAGE_LINES_MAX];
  for (int i = 0; i < count; ++i) shown[i] = lines[i].c_str();
  app_message({.lines = shown, .count = count, .width_least = MESSAGE_WINDOW_WIDTH,
               .width_most = MESSAGE_WINDOW_WIDTH, .rows_below = 0});
}

// ---------------------------------------------------------------- the start prompt

// The start prompt's window: the prompt on its first row, and under it the
// sheet in miniature, one cell a label, when the sheet is small enough to
// draw; otherwise a line that says where the start label sits.
constexpr int START_TOP = 4, START_LEFT = 20, START_RIGHT = 59;
constexpr int START_INSIDE = START_RIGHT - START_LEFT - 1;
constexpr int START_FIELD_COL = 18;
constexpr int MINI_FIRST_ROW = 3;
constexpr int MINI_ROWS_MAX = 12;
// The labels after the start are shown as free, not as the job's: the
// prompt comes before the records are counted.
constexpr uint8_t MINI_USED = 0xB0, MINI_START = 0xDB, MINI_FREE = 0xFE;
constexpr char MINI_LEGEND[] = "\xB0 used  \xDB start  \xFE free";

// How the miniature sits: a column every `step` cells from `left`, the
// sheet's grids one under the other with a blank row between, `rows` rows
// in all (1 for the line that stands for it when it is not drawn).
struct Miniature {
  bool drawn;
  int left, step, rows;
};

Miniature miniature_of(const LabelSheet& s) {
  int rows = 0, columns = 0;
  for (int g = 0; g < sheet_grid_count(s); ++g) {
    rows += (g > 0 ? 1 : 0) + sheet_grid(s, g).rows;
    columns = std::max(columns, sheet_grid(s, g).columns);
  }
  if (rows > MINI_ROWS_MAX) return {false, 0, 0, 1};
  const int step = 2 * columns - 1 <= START_INSIDE - 4 ? 2 : 1;
  const int width = step * (columns - 1) + 1;
  if (width > START_INSIDE - 4) return {false, 0, 0, 1};
  return {true, (START_INSIDE - width) / 2, step, rows};
}

int start_window_bottom(const Miniature& m) {
  // Prompt, blank, the miniature's rows (or the line that stands for it),
  // blank, legend, blank.
  return START_TOP + 1 + MINI_FIRST_ROW + m.rows + 3;
}

// The typed number as the field shows it, right-aligned in its width; the
// default 1 while nothing is typed.
void draw_start_field(const char* typed, int digits, bool fresh) {
  char shown[8];
  std::snprintf(shown, sizeof shown, "%*s", digits, fresh ? "1" : typed);
  win_print_at(1, START_FIELD_COL, app_field_attr, shown);
}

// The sheet in miniature with start (1-based; 0 or beyond the sheet: none)
// marked and the labels before it shaded.
void draw_miniature(const LabelSheet& s, const Miniature& m, int start) {
  const int count = sheet_label_count(s);
  const int below = MINI_FIRST_ROW + m.rows + 1;
  if (m.drawn) {
    int grid_top[SHEET_GRIDS_MAX] = {};
    for (int g = 1; g < sheet_grid_count(s); ++g) grid_top[g] = grid_top[g - 1] + sheet_grid(s, g - 1).rows + 1;
    for (int i = 0; i < count; ++i) {
      const SheetPlace p = sheet_label_place(s, i);
      const int row = MINI_FIRST_ROW + grid_top[p.grid] + p.row;
      const int col = m.left + p.column * m.step;
      const bool valid = start >= 1 && start <= count;
      const uint8_t glyph = !valid ? MINI_FREE : i + 1 < start ? MINI_USED : i + 1 == start ? MINI_START : MINI_FREE;
      win_put_cell(row, col, glyph == MINI_START ? PROMPT : DIALOG_INSIDE, glyph);
    }
    win_print_at(below, static_cast<int>((START_INSIDE - std::strlen(MINI_LEGEND)) / 2), DIALOG_INSIDE,
                 MINI_LEGEND);
    return;
  }
  char where[96];
  where[0] = '\0';
  if (start >= 1 && start <= count) {
    const SheetPlace p = sheet_label_place(s, start - 1);
    if (sheet_grid_count(s) > 1)
      std::snprintf(where, sizeof where, "Label %d: group %d, row %d, column %d", start, p.grid + 1, p.row + 1,
                    p.column + 1);
    else
      std::snprintf(where, sizeof where, "Label %d: row %d, column %d", start, p.row + 1, p.column + 1);
  }
  char line[START_INSIDE + 1];
  std::snprintf(line, sizeof line, "  %-*.*s", START_INSIDE - 2, START_INSIDE - 2, where);
  win_print_at(MINI_FIRST_ROW, 0, DIALOG_INSIDE, line);
}

// The start prompt: 1 to the sheet's count, or 0 when the user left with
// Esc.  The first digit typed replaces the default 1, so what is typed is
// the number used; Enter with nothing typed takes 1.  BackSpace takes back
// the last digit.
int ask_start_label(const LabelSheet& sheet) {
  const int count = sheet_label_count(sheet);
  const int digits = count >= 100 ? 3 : count >= 10 ? 2 : 1;
  const Miniature mini = miniature_of(sheet);
  char range[24];
  std::snprintf(range, sizeof range, "(1 to %d)", count);
  const AppDialog dialog = app_open_dialog(START_TOP, START_LEFT, start_window_bottom(mini), START_RIGHT);
  win_print_at(1, 2, PROMPT, "Start at label:");
  win_print_at(1, START_FIELD_COL + 1 + digits, PROMPT, range);
  char typed[4] = "";
  bool fresh = true;
  int result = -1;
  // The number the field stands for: 1 while no digit of its own is typed.
  const auto chosen = [&] { return fresh || !*typed ? 1 : std::atoi(typed); };
  scr_cursor_shape(5, 7);
  while (result < 0) {
    draw_start_field(typed, digits, fresh);
    draw_miniature(sheet, mini, chosen());
    win_goto(1, START_FIELD_COL + digits);
    const int key = kbd_getkey();
    const uint8_t scan = app_key_scan(key);
    const char ch = static_cast<char>(key & 0xFF);
    if (scan == app_key_scan(KEY_ESC)) {
      result = 0;
    } else if (scan == app_key_scan(KEY_ENTER)) {
      const int n = chosen();
      if (n >= 1 && n <= count) {
        result = n;
      } else {
        char wrong[64];
        std::snprintf(wrong, sizeof wrong, "Start at label: a number from 1 to %d.", count);
        const std::string line = wrong;
        scr_cursor_shape(32, 0);
        show_lines(&line, 1);
        scr_cursor_shape(5, 7);
        typed[0] = '\0';
        fresh = true;
      }
    } else if (scan == app_key_scan(KEY_BACKSPACE)) {
      if (fresh) typed[0] = '\0';
      else if (const size_t n = std::strlen(typed)) typed[n - 1] = '\0';
      fresh = false;
    } else if (ch >= '0' && ch <= '9') {
      if (fresh) typed[0] = '\0';
      fresh = false;
      if (const size_t n = std::strlen(typed); n < static_cast<size_t>(digits)) {
        typed[n] = ch;
        typed[n + 1] = '\0';
      }
    }
  }
  scr_cursor_shape(32, 0);
  app_close_dialog(dialog);
  return result;
}

bool to_printer(void*, const unsigned char* data, size_t n) {
  prn_put_raw(data, n);
  return true;
}

// One PDF job on the settings' sheet.  The records come from a pass of the
// caller's: sheet_job_record for each, in order.
struct SheetJob {
  SheetPdf pdf;
  bool open;
  bool formal, phone;
  // The name of each record some of whose lines did not fit, as the
  // closing window names it.
  std::vector<std::pair<int, std::string>> names;
};

bool envelopes() {
  return label_sheet_settings.sheet_set && label_sheet_settings.sheet.kind == SHEET_ENVELOPE;
}

void sheet_job_begin(const Book& book, SheetJob& j, int total, int start) {
  const LabelSheet& sheet = label_sheet_settings.sheet;
  char media[48];
  sheet_media_name(sheet, media, sizeof media);
  // An envelope's page is the envelope as read, fed short edge first: its
  // pages are drawn landscape on the medium, a sheet's as it stands.
  if (envelopes()) prn_job_begin(book, "envelopes", "envelope", total, 0, media, 10, PLAT_LANDSCAPE);
  else prn_job_begin(book, "labels", "label", total, 0, media, 10, PLAT_PORTRAIT);
  j.formal = answered_yes(print_settings.formal_address);
  j.phone = answered_yes(print_settings.print_phone);
  // The document's title is the job's, the file name as UTF-8.
  std::string title = envelopes() ? "KOLVEN envelopes" : "KOLVEN labels";
  if (*prn_file_name(book)) title += ' ' + cp437_text_utf8(prn_file_name(book));
  char why[128];
  j.open = total > 0 && sheet_pdf_begin(j.pdf, sheet, label_sheet_settings.correction, start, title.c_str(),
                                         to_printer, nullptr, why, sizeof why);
  if (total > 0 && !j.open) prn_job_fail(why);
}

// n labels of the record in book.record; shown is its number as the panel
// shows it, for the report of lines cut.
void sheet_job_record(const Book& book, SheetJob& j, int n, int shown) {
  if (!j.open) return;
  const LabelLines lines = label_lines_of(book.record, j.formal, j.phone);
  const size_t cuts_before = j.pdf.cuts.size();
  for (int i = 0; i < n && !prn_job_stopped(); ++i) {
    prn_job_next();
    if (prn_job_stopped()) break;
    if (envelopes())
      envelope_pdf_page(j.pdf, label_sheet_settings.envelope, book.record, j.formal, j.phone, false, shown);
    else
      sheet_pdf_label(j.pdf, lines, shown);
  }
  if (j.pdf.cuts.size() > cuts_before && (j.names.empty() || j.names.back().first != shown)) {
    std::string name;
    for (const char* part : {book.record.first_name, book.record.last_name})
      if (*part) name += (name.empty() ? "" : " ") + std::string(part);
    j.names.push_back({shown, name});
  }
}

// The PDF's end goes out before the job ends; a PDF that could not be made
// fails the job, so half a document is never submitted.
void sheet_job_end(SheetJob& j) {
  if (j.open) {
    char why[128];
    if (!sheet_pdf_end(j.pdf, why, sizeof why)) prn_job_fail(why);
    j.open = false;
  }
  prn_job_end();
}

// What became of one record's label, as the closing window says it:
// "the phone and the job title left off", "not mailable: the city line
// left off", "no line fits", "the name cut to fit".
std::string fit_told(const std::vector<const SheetCut*>& cuts) {
  std::vector<std::string> left_off, cut;
  bool unmailable = false;
  for (const SheetCut* c : cuts) {
    unmailable = unmailable || c->unmailable;
    (c->left_off ? left_off : cut).push_back(label_line_name(c->kind));
  }
  auto listed = [](const std::vector<std::string>& names) {
    std::string s;
    for (size_t i = 0; i < names.size(); ++i)
      s += (i == 0 ? "" : i + 1 == names.size() ? " and " : ", ") + names[i];
    return s;
  };
  if (!left_off.empty() && static_cast<int>(left_off.size()) >= cuts.front()->label_lines) return "no line fits";
  std::string told = unmailable ? "not mailable: " : "";
  if (!left_off.empty()) told += listed(left_off) + " left off";
  if (!cut.empty()) told += (left_off.empty() ? "" : "; ") + listed(cut) + " cut to fit";
  return told;
}

// After the job: which records' labels could not hold all their lines,
// and what each left off or cut.
void sheet_job_tell_cuts(const SheetJob& j) {
  if (j.pdf.cuts.empty() || !prn_job_completed()) return;
  // The return address (record 0) is the same on every envelope: told once.
  std::vector<SheetCut> cuts;
  bool sender = false;
  for (const SheetCut& c : j.pdf.cuts) {
    sender = sender || c.record == 0;
    if (c.record != 0) cuts.push_back(c);
  }
  std::string text;
  for (size_t at = 0; at < cuts.size();) {
    const int record = cuts[at].record;
    // The first label of the record tells for its copies, which fit alike.
    std::vector<const SheetCut*> mine;
    for (; at < cuts.size() && cuts[at].record == record; ++at)
      if (mine.empty() || cuts[at].line > mine.back()->line) mine.push_back(&cuts[at]);
    std::string name;
    for (const auto& [number, shown] : j.names)
      if (number == record) name = shown;
    if (text.empty())
      text = envelopes() ? "Some envelopes did not hold all their lines:" : "Some labels did not hold all their lines:";
    text += "\nrecord " + std::to_string(record) + (name.empty() ? "" : ", " + name) + ": " + fit_told(mine);
  }
  if (sender) text += std::string(text.empty() ? "" : "\n") + "The return address did not fit its corner and was cut.";
  app_message_long(text.c_str(), {.width_least = MESSAGE_WINDOW_WIDTH, .width_most = MESSAGE_WINDOW_WIDTH,
                                  .rows_below = 0},
                   MESSAGE_LINES_MAX);
}

}  // namespace

void label_load_settings() {
  char path[SETTINGS_PATH_SIZE];
  settings_path(path, sizeof path);
  static_assert(sizeof(SettingsFile) < 16384, "read on the stack");
  SettingsFile file;
  settings_read(path, file);
  label_sheet_settings = file.labels;
  if (file.message_count == 0) return;
  std::string lines[MESSAGE_LINES_MAX];
  int count = 0;
  const char* base = std::strrchr(file.path, '/');
  const std::string name = base ? base + 1 : file.path;
  if (file.messages[0].line == 0) {
    wrap_into(lines, &count, (name + " " + file.messages[0].text + ".").c_str());
  } else {
    wrap_into(lines, &count, (name + ": these lines are ignored:").c_str());
    int told = 0;
    for (; told < file.message_count && count < MESSAGE_LINES_MAX - 2; ++told) {
      char text[SETTINGS_MESSAGE_SIZE + 24];
      settings_message_text(file.messages[told], text, sizeof text);
      wrap_into(lines, &count, text);
    }
    const int left_out = file.messages_more + (file.message_count - told);
    if (left_out > 0) wrap_into(lines, &count, ("and " + std::to_string(left_out) + " more").c_str());
  }
  if (!label_sheet_settings.sheet_set && count < MESSAGE_LINES_MAX)
    wrap_into(lines, &count, "Labels print as text.");
  show_lines(lines, count);
}

void label_print_current(Book& book) {
  if (book.record_count <= 0) return;
  if (current_count_form() != 0) return;
  if (!label_settings_form()) return;
  if (book.current_pos < 0 || book.current_pos >= book.record_count) return;
  // The panel may have been drawn from an older copy: print what the file holds.
  int start = 0;
  if (envelopes()) start = 1;  // every page is one envelope
  else if (label_sheet_settings.sheet_set && (start = ask_start_label(label_sheet_settings.sheet)) == 0)
    return;
  prn_load_record(book, book.index[book.current_pos].record_number);
  const int n = form_number(label_count_current);
  if (start > 0) {
    SheetJob job{};
    sheet_job_begin(book, job, n > 0 ? n : 0, start);
    sheet_job_record(book, job, n, book.current_pos + 1);
    sheet_job_end(job);
    prn_job_tell();
    sheet_job_tell_cuts(job);
    return;
  }
  prn_job_begin(book, "labels", "label", n > 0 ? n : 0, label_page_lines());
  label_print_record(book, n);
  prn_job_end();
  prn_job_tell();
}

void label_print_all(Book& book) {
  if (all_count_form() != 0) return;
  if (!label_settings_form()) return;
  int start = 0;
  if (envelopes()) start = 1;  // every page is one envelope
  else if (label_sheet_settings.sheet_set && (start = ask_start_label(label_sheet_settings.sheet)) == 0)
    return;
  if (!app_printer_ready()) return;
  const int each = form_number(label_count_all);
  const int count = std::min(book.record_count, MAX_RECORDS);
  // Each record read once, as printing wants it: the labels to come (for
  // the progress window) are counted from these before the job begins.
  std::vector<AddressRecord> records(static_cast<size_t>(count > 0 ? count : 0));
  int total = 0;
  for (int i = 0; i < count; ++i) {
    prn_load_record(book, book.index[i].record_number);
    records[static_cast<size_t>(i)] = book.record;
    if (book.record.active != 0) total += label_run(each, book.record.print_run);
  }
  SheetJob sheet{};
  if (start > 0) sheet_job_begin(book, sheet, total, start);
  else prn_job_begin(book, "labels", "label", total, label_page_lines());
  for (int i = 0; i < count && !prn_job_stopped(); ++i) {
    book.record = records[static_cast<size_t>(i)];
    book.current_pos = i;
    if (book.record.active == 0) continue;
    if (start > 0) sheet_job_record(book, sheet, label_run(each, book.record.print_run), i + 1);
    else label_print_record(book, label_run(each, book.record.print_run));
  }
  if (start > 0) sheet_job_end(sheet);
  else prn_job_end();
  rec_show(book, book.current_pos);
  prn_job_tell();
  if (start > 0) sheet_job_tell_cuts(sheet);
}
