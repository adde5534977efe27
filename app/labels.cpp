// Mailing labels: the print settings and the two how-many counts (texts kept
// for the whole run, edited in place by their forms), the label layout, and
// the Current record and All records commands, and two text helpers.
#include <algorithm>
#include <cstdlib>
#include <initializer_list>
#include <cstring>

#include "app/app.h"
#include "platform/platform.h"

// Each text holds exactly as many characters as its field's picture has
// positions: the forms keep the present text, and a keep field insists on it.
PrintSettings print_settings = {"09", "01", "64", "n", "n"};
char label_count_current[3] = " 1";
char label_count_all[3] = " 1";

void label_reset() {
  print_settings = {"09", "01", "64", "n", "n"};
  std::memcpy(label_count_current, " 1", sizeof label_count_current);
  std::memcpy(label_count_all, " 1", sizeof label_count_all);
}

// ================================================================ helpers

int16_t label_number(const char* text) {
  if (!text) return 0;
  while (*text == ' ' || *text == '\t') ++text;
  bool negative = false;
  if (*text == '+' || *text == '-') negative = *text++ == '-';
  // Beyond the 16-bit range a number stays at the nearer end of it, so
  // every value a 16-bit field holds (-32768 too) reads back as itself, and
  // a long run of digits neither overflows nor wraps to the other sign.
  int32_t value = 0;
  for (; *text >= '0' && *text <= '9'; ++text)
    if (value <= INT16_MAX) value = value * 10 + (*text - '0');
  if (negative) value = -value;
  return static_cast<int16_t>(std::clamp<int32_t>(value, INT16_MIN, INT16_MAX));
}

LabelPhone label_split_phone(const char* phone) {
  // The stored phone is ten characters in a 12-byte field, so the three
  // groups always lie inside it; a NUL among them simply ends that group.
  LabelPhone parts{};
  std::memcpy(parts.area, phone, 3);
  std::memcpy(parts.exchange, phone + 3, 3);
  std::memcpy(parts.number, phone + 6, 4);
  return parts;
}

char* txt_substr(const char* text, int16_t start, int16_t count) {
  if (!text || start < 0 || count < 0) return nullptr;
  char* s = static_cast<char*>(std::malloc(static_cast<size_t>(count) + 1));
  if (!s) return nullptr;
  std::memcpy(s, text + start, static_cast<size_t>(count));
  s[count] = '\0';
  return s;
}

char* txt_pad(char** text, int16_t width) {
  if (!text || !*text) return nullptr;
  if (width < 0) width = 0;
  size_t len = std::strlen(*text);
  if (static_cast<size_t>(width) < len) {
    (*text)[width] = '\0';
    return *text;
  }
  char* s = static_cast<char*>(std::malloc(static_cast<size_t>(width) + 1));
  if (!s) return nullptr;
  std::memcpy(s, *text, len);
  std::memset(s + len, ' ', static_cast<size_t>(width) - len);
  s[width] = '\0';
  *text = s;
  return s;
}

// How many labels of a record All records prints: the count asked for, or
// the record's own print run when that is 0.  A foreign file's print run can
// be anything up to 32767: it prints no more than LABEL_RUN_MAX.
static int16_t label_run(int16_t each, int16_t print_run) {
  const int16_t n = each != 0 ? each : print_run;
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
int16_t run_dialog(int16_t top, int16_t left, int16_t bottom, int16_t right,
                   const DialogLine (&prompts)[P], const DialogField (&fields)[F]) {
  const DialogForm form = {nullptr, prompts, static_cast<int16_t>(P), fields, static_cast<int16_t>(F),
                           1, true, 5};
  return app_run_dialog(top, left, bottom, right, form);
}

// The how-many forms: 0 when the user completed the form.
int16_t current_count_form() {
  const DialogField fields[] = {{1, 26, label_count_current, COUNT_PICTURE}};
  return run_dialog(4, 14, 8, 65, CURRENT_PROMPTS, fields);
}

int16_t all_count_form() {
  const DialogField fields[] = {{1, 35, label_count_all, COUNT_PICTURE}};
  return run_dialog(4, 10, 10, 70, ALL_PROMPTS, fields);
}

}  // namespace

int16_t label_settings_form() {
  const DialogField fields[] = {
      {3, 25, print_settings.lines_per_label, NUMBER_PICTURE},
      {4, 25, print_settings.left_margin, NUMBER_PICTURE},
      {5, 26, print_settings.print_phone, YES_NO_PICTURE},
      {6, 26, print_settings.formal_address, YES_NO_PICTURE},
  };
  return run_dialog(4, 19, 13, 60, SETTINGS_PROMPTS, fields) == 0 ? 1 : 0;
}

// ================================================================ labels

void label_print_record(int16_t n) {
  if (n <= 0) return;
  const AddressRecord& r = rec_buffer;
  char margin[100] = "";
  int16_t m = label_number(print_settings.left_margin);
  if (m > 0) {
    if (m > static_cast<int16_t>(sizeof margin - 1)) m = static_cast<int16_t>(sizeof margin - 1);
    std::memset(margin, ' ', static_cast<size_t>(m));
    margin[m] = '\0';
  }
  const bool formal = answered_yes(print_settings.formal_address);
  const bool phone = answered_yes(print_settings.print_phone);

  for (int16_t label = 0; label < n && !prn_job_stopped(); ++label) {
    prn_job_next();
    prn_printf("%s", margin);
    const char* first = formal ? r.salutation : r.first_name;
    if (*first) prn_printf("%s ", first);
    if (*r.last_name) prn_printf("%s ", r.last_name);
    prn_putc('\n');
    int16_t k = 1;
    prn_printf("%s", margin);
    // Lines with nothing on them are left out rather than printed blank.
    for (const char* line : {r.job_title, r.company, r.street}) {
      if (!*line) continue;
      prn_printf("%s\n", line);
      ++k;
      prn_printf("%s", margin);
    }
    if (*r.city) prn_printf("%s ", r.city);
    if (*r.state) prn_printf("%s ", r.state);
    if (*r.zip) prn_printf("%s", r.zip);
    prn_putc('\n');
    ++k;
    if (phone) {
      LabelPhone p = label_split_phone(r.phone);
      prn_printf("%sPhone: (%s) %s-%s\n", margin, p.area, p.exchange, p.number);
      ++k;
    }
    // A label that already fills its stock gets no fill; it is never cut.
    for (int16_t fill = label_number(print_settings.lines_per_label); fill > k; --fill)
      prn_putc('\n');
  }
}

void label_print_current() {
  AddressFile& f = address_file;
  if (f.record_count <= 0) return;
  if (current_count_form() != 0) return;
  if (label_settings_form() == 0) return;
  if (f.current_pos < 0 || f.current_pos >= f.record_count) return;
  // The panel may have been drawn from an older copy: print what the file holds.
  prn_load_record(record_index[f.current_pos].record_number);
  const int16_t n = label_number(label_count_current);
  prn_job_begin("labels", "label", n > 0 ? n : 0, label_page_lines());
  label_print_record(n);
  prn_job_end();
  prn_job_tell();
}

void label_print_all() {
  AddressFile& f = address_file;
  if (all_count_form() != 0) return;
  if (label_settings_form() == 0) return;
  if (app_printer_ready() == 0) return;
  const int16_t each = label_number(label_count_all);
  const int16_t count = f.record_count < MAX_RECORDS ? f.record_count : static_cast<int16_t>(MAX_RECORDS);
  // The labels to come, for the progress window: a first quick pass over
  // the active flags and print runs.
  int32_t total = 0;
  for (int16_t i = 0; i < count; ++i) {
    rec_read(record_index[i].record_number);
    if (rec_buffer.active != 0) total += label_run(each, rec_buffer.print_run);
  }
  prn_job_begin("labels", "label", total, label_page_lines());
  for (int16_t i = 0; i < count && !prn_job_stopped(); ++i) {
    prn_load_record(record_index[i].record_number);
    f.current_pos = i;
    if (rec_buffer.active == 0) continue;
    label_print_record(label_run(each, rec_buffer.print_run));
  }
  prn_job_end();
  rec_show(f.current_pos);
  prn_job_tell();
}
