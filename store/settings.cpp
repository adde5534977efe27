// The settings file, read with inih.  inih is handed the file line by line
// by a reader of ours, which counts the lines (so a setting's problem is
// told with its line) and takes out the lines inih would only report as a
// whole-file error: those are reported here, each with its number.
#include "store/settings.h"

#include <fcntl.h>
#include <ini.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "store/sheet_templates.h"
#include "platform/cp437.h"
#include "platform/utf8.h"

namespace {

// ================================================================ messages

__attribute__((format(printf, 3, 4))) void report(SettingsFile& out, int32_t line, const char* fmt, ...) {
  if (out.message_count >= SETTINGS_MESSAGES_MAX) {
    ++out.messages_more;
    return;
  }
  SettingsMessage& m = out.messages[out.message_count++];
  m.line = line;
  va_list args;
  va_start(args, fmt);
  std::vsnprintf(m.text, sizeof m.text, fmt, args);
  va_end(args);
}

// A value from the file as a message may show it: printable ASCII only,
// and short.
std::string value_for_message(const char* value) {
  std::string s;
  for (const char* c = value; *c && s.size() < 20; ++c) {
    const auto b = static_cast<unsigned char>(*c);
    s += (b >= 0x20 && b < 0x7F) ? *c : '?';
  }
  if (std::strlen(value) > 20) s += "...";
  return s;
}

std::string trimmed(const char* s) {
  std::string t(s ? s : "");
  const size_t a = t.find_first_not_of(" \t\r\n");
  if (a == std::string::npos) return {};
  return t.substr(a, t.find_last_not_of(" \t\r\n") - a + 1);
}

// ================================================================ numbers

// A decimal number (sign, digits, a point and digits; no exponent), then
// blanks and the rest as its unit.  The same whatever the locale's decimal
// mark is.
bool parse_number(const char* text, double* value, std::string* unit) {
  const char* p = text;
  while (*p == ' ' || *p == '\t') ++p;
  bool negative = false;
  if (*p == '+' || *p == '-') negative = *p++ == '-';
  double v = 0;
  int digits = 0;
  for (; *p >= '0' && *p <= '9' && digits < 12; ++p, ++digits) v = v * 10 + (*p - '0');
  if (*p == '.') {
    ++p;
    double scale = 0.1;
    for (; *p >= '0' && *p <= '9' && digits < 12; ++p, ++digits, scale /= 10) v += (*p - '0') * scale;
  }
  if (digits == 0 || (*p >= '0' && *p <= '9')) return false;
  *value = negative ? -v : v;
  *unit = trimmed(p);
  return true;
}

// A length: millimetres, or inches with "in"; in points.  It is bounded
// once it is in points, whatever unit it was given in.
bool parse_length(const char* text, double* pt) {
  double v;
  std::string unit;
  if (!parse_number(text, &v, &unit) || v < 0) return false;
  if (unit.empty() || unit == "mm") *pt = v * SHEET_PT_PER_MM;
  else if (unit == "in") *pt = v * 72.0;
  else return false;
  return true;
}

// ================================================================ the sheets of the file

// Keys of a [sheet NAME] section, and which of them a sheet must have.
enum SheetKey : int {
  KEY_PAGE_W, KEY_PAGE_H, KEY_LABEL_W, KEY_LABEL_H, KEY_COLUMNS, KEY_ROWS, KEY_LEFT, KEY_TOP,
  KEY_PITCH_X, KEY_PITCH_Y, SHEET_KEYS
};
constexpr const char* SHEET_KEY_NAMES[SHEET_KEYS] = {
    "page-width", "page-height", "label-width", "label-height", "columns",
    "rows", "left", "top", "pitch-x", "pitch-y",
};

struct SheetDraft {
  LabelSheet sheet;
  int32_t line;           // its section's first line
  unsigned have;          // a bit per SheetKey given
};

struct Parse {
  SettingsFile* out;
  const char* text;
  size_t size, at;
  int32_t line;           // the line inih is given now
  bool line_bad;          // reported already: its setting is ignored
  std::string section;    // the present section, as its header line names it
  int32_t section_line;
  std::string sheet_name; // [labels] sheet, and its line
  int32_t sheet_line;
  bool sheet_named;
  int draft_count;
  SheetDraft drafts[SETTINGS_SHEETS_MAX];
  std::string return_lines[ENVELOPE_RETURN_LINES];  // [envelope] return-1 to return-5
};

bool valid_sheet_name(const std::string& name) {
  if (name.empty() || name.size() >= static_cast<size_t>(SHEET_NAME_SIZE)) return false;
  for (char c : name)
    if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_' ||
          c == '.'))
      return false;
  return true;
}

SheetDraft* draft_for(Parse& p, const std::string& name) {
  for (int i = 0; i < p.draft_count; ++i)
    if (name == p.drafts[i].sheet.name) return &p.drafts[i];
  if (p.draft_count >= SETTINGS_SHEETS_MAX) return nullptr;
  SheetDraft& d = p.drafts[p.draft_count++];
  d = SheetDraft{};
  std::snprintf(d.sheet.name, sizeof d.sheet.name, "%s", name.c_str());
  d.line = p.section_line;
  return &d;
}

// Why a sheet's length is out of bounds for its key, or null.
const char* length_out_of_bounds(int key, double pt) {
  constexpr double SLACK = 0.01;
  const bool page = key == KEY_PAGE_W || key == KEY_PAGE_H, label = key == KEY_LABEL_W || key == KEY_LABEL_H;
  if (pt > SHEET_PAGE_MAX_PT + SLACK) return "is more than 200 in, the largest page a PDF holds";
  if (page && pt < SHEET_PAGE_MIN_PT - SLACK) return "is less than 10 mm";
  if (label && pt < SHEET_LABEL_MIN_PT - SLACK) return "is less than 5 mm";
  return nullptr;
}

void sheet_setting(Parse& p, const std::string& name, const std::string& key, const char* value) {
  SettingsFile& out = *p.out;
  if (!valid_sheet_name(name)) {
    report(out, p.line, "[sheet %s]: a sheet's name is letters, digits, - _ and . (at most 31)",
           value_for_message(name.c_str()).c_str());
    return;
  }
  if (sheet_builtin_find(name.c_str()) || envelope_builtin_find(name.c_str())) {
    report(out, p.line, "[sheet %s]: a built-in sheet cannot be changed", name.c_str());
    return;
  }
  int k = 0;
  while (k < SHEET_KEYS && key != SHEET_KEY_NAMES[k]) ++k;
  if (k == SHEET_KEYS) {
    report(out, p.line, "unknown setting \"%s\" in [sheet %s]", value_for_message(key.c_str()).c_str(), name.c_str());
    return;
  }
  SheetDraft* d = draft_for(p, name);
  if (!d) {
    report(out, p.line, "more than %d sheets of your own; [sheet %s] is ignored", SETTINGS_SHEETS_MAX,
           name.c_str());
    return;
  }
  LabelSheet& s = d->sheet;
  if (k == KEY_COLUMNS || k == KEY_ROWS) {
    double v;
    std::string unit;
    if (!parse_number(value, &v, &unit) || !unit.empty() || v < 1 || v > 99 || v != static_cast<double>(static_cast<int>(v))) {
      report(out, p.line, "%s: \"%s\" is not a whole number from 1 to 99", key.c_str(), value_for_message(value).c_str());
      return;
    }
    (k == KEY_COLUMNS ? s.columns : s.rows) = static_cast<int>(v);
  } else {
    double pt;
    if (!parse_length(value, &pt)) {
      report(out, p.line, "%s: \"%s\" is not a length (mm, or in for inches)", key.c_str(), value_for_message(value).c_str());
      return;
    }
    if (const char* why = length_out_of_bounds(k, pt)) {
      report(out, p.line, "%s: \"%s\" %s", key.c_str(), value_for_message(value).c_str(), why);
      return;
    }
    double* field[SHEET_KEYS] = {&s.page_w, &s.page_h, &s.label_w, &s.label_h, nullptr,
                                 nullptr,   &s.left,   &s.top,     &s.pitch_x, &s.pitch_y};
    *field[k] = pt;
  }
  d->have |= 1u << k;
}

void labels_setting(Parse& p, const std::string& key, const char* value) {
  SettingsFile& out = *p.out;
  SheetCorrection& c = out.labels.correction;
  if (key == "sheet") {
    p.sheet_name = trimmed(value);
    p.sheet_line = p.line;
    p.sheet_named = true;
    return;
  }
  double v;
  std::string unit;
  if (key == "offset-x" || key == "offset-y") {
    if (!parse_number(value, &v, &unit) || !(unit.empty() || unit == "mm") || std::fabs(v) > SETTINGS_OFFSET_MAX_MM) {
      report(out, p.line, "%s: \"%s\" is not a number of mm from -25 to 25", key.c_str(), value_for_message(value).c_str());
      return;
    }
    (key == "offset-x" ? c.offset_x_mm : c.offset_y_mm) = v;
  } else if (key == "scale-x" || key == "scale-y") {
    if (!parse_number(value, &v, &unit) || !(unit.empty() || unit == "%") || v < SETTINGS_SCALE_MIN_PCT ||
        v > SETTINGS_SCALE_MAX_PCT) {
      report(out, p.line, "%s: \"%s\" is not a percentage from 90 to 110", key.c_str(), value_for_message(value).c_str());
      return;
    }
    (key == "scale-x" ? c.scale_x_pct : c.scale_y_pct) = v;
  } else {
    report(out, p.line, "unknown setting \"%s\" in [labels]", value_for_message(key.c_str()).c_str());
  }
}

// ================================================================ the envelope

// UTF-8 as code page 437's letters: a character it has no letter for (and
// each malformed part of the UTF-8) becomes "?", a tab a blank.  False when
// the line is longer than a label's.
bool cp437_of_utf8(std::string_view text, char* out, size_t size) {
  size_t n = 0;
  bool whole = true;
  for (size_t at = 0; at < text.size();) {
    const Utf8Char c = utf8_decode(text.substr(at));
    at += c.used;
    int byte = c.status != UTF8_OK ? '?' : c.cp < 0x80 ? static_cast<int>(c.cp) : cp437_from_unicode(c.cp);
    if (byte < 0x20 || byte == 0x7F) byte = c.status == UTF8_OK && c.cp == '\t' ? ' ' : '?';
    if (n + 1 >= size) {
      whole = false;
      break;
    }
    out[n++] = static_cast<char>(byte);
  }
  out[n] = '\0';
  return whole;
}

void envelope_setting(Parse& p, const std::string& key, const char* value) {
  SettingsFile& out = *p.out;
  EnvelopeSettings& e = out.labels.envelope;
  double v;
  std::string unit;
  if (key == "address-x" || key == "address-y") {
    if (!parse_number(value, &v, &unit) || !(unit.empty() || unit == "mm") || v < 0 || v > 500) {
      report(out, p.line, "%s: \"%s\" is not a number of mm from 0 to 500", key.c_str(), value_for_message(value).c_str());
      return;
    }
    const bool x = key == "address-x";
    (x ? e.address_x_mm : e.address_y_mm) = v;
    (x ? e.address_x_set : e.address_y_set) = true;
    (x ? e.address_x_line : e.address_y_line) = p.line;
  } else if (key == "font-size") {
    if (!parse_number(value, &v, &unit) || !(unit.empty() || unit == "pt") || v < ENVELOPE_FONT_MIN_PT ||
        v > ENVELOPE_FONT_MOST_PT) {
      report(out, p.line, "font-size: \"%s\" is not a size of %g to %g pt", value_for_message(value).c_str(),
             ENVELOPE_FONT_MIN_PT, ENVELOPE_FONT_MOST_PT);
      return;
    }
    e.font_pt = v;
  } else if (key.size() == 8 && key.compare(0, 7, "return-") == 0 && key[7] >= '1' &&
             key[7] < '1' + ENVELOPE_RETURN_LINES) {
    // Kept in the order of their numbers; an empty one is no line.
    const int k = key[7] - '1';
    char line[LABEL_LINE_SIZE];
    if (!cp437_of_utf8(trimmed(value), line, sizeof line))
      report(out, p.line, "%s: longer than %d characters; cut", key.c_str(), LABEL_LINE_SIZE - 1);
    p.return_lines[k] = line;
  } else {
    report(out, p.line, "unknown setting \"%s\" in [envelope]", value_for_message(key.c_str()).c_str());
  }
}

int on_setting(void* user, const char* section, const char* name, const char* value) {
  Parse& p = *static_cast<Parse*>(user);
  if (p.line_bad) return 1;
  const std::string sect = trimmed(section);
  const std::string key = trimmed(name);
  if (sect == "labels") {
    labels_setting(p, key, value ? value : "");
  } else if (sect == "envelope") {
    envelope_setting(p, key, value ? value : "");
  } else if (sect.compare(0, 6, "sheet ") == 0 || sect.compare(0, 6, "sheet\t") == 0) {
    sheet_setting(p, trimmed(sect.c_str() + 6), key, value ? value : "");
  } else if (sect.empty()) {
    report(*p.out, p.line, "\"%s\" comes before any section ([labels])", value_for_message(key.c_str()).c_str());
  } else {
    report(*p.out, p.line, "[%s] is not a section kolven reads", value_for_message(sect.c_str()).c_str());
  }
  return 1;
}

// inih's reader: the next line, or, in place of a line that is no setting,
// a comment (the line is reported here).
char* next_line(char* str, int num, void* stream) {
  Parse& p = *static_cast<Parse*>(stream);
  if (p.at >= p.size || num < 4) return nullptr;
  const char* start = p.text + p.at;
  const void* nl = std::memchr(start, '\n', p.size - p.at);
  const size_t len = nl ? static_cast<size_t>(static_cast<const char*>(nl) - start) : p.size - p.at;
  p.at += len + (nl ? 1 : 0);
  ++p.line;
  p.line_bad = false;
  std::string line(start, len);
  if (!line.empty() && line.back() == '\r') line.pop_back();
  if (p.line == 1 && line.compare(0, 3, "\xEF\xBB\xBF") == 0) line.erase(0, 3);
  const std::string t = trimmed(line.c_str());
  bool bad = false;
  if (line.find('\0') != std::string::npos) {
    report(*p.out, p.line, "not a line of text");
    bad = true;
  } else if (line.size() + 3 > static_cast<size_t>(num)) {
    report(*p.out, p.line, "the line is too long (at most %d characters)", num - 3);
    bad = true;
  } else if (t.empty() || t[0] == ';' || t[0] == '#') {
  } else if (t[0] == '[') {
    if (t.find(']') == std::string::npos) {
      report(*p.out, p.line, "a section's name ends with ]");
      bad = true;
    } else {
      p.section = trimmed(t.substr(1, t.find(']') - 1).c_str());
      p.section_line = p.line;
    }
  } else if (line[0] == ' ' || line[0] == '\t' || t.find_first_of("=:") == std::string::npos ||
             t.find_first_of("=:") == 0) {
    // inih would take an indented line as more of the setting above it.
    report(*p.out, p.line, "not a setting (name = value)");
    bad = true;
  }
  p.line_bad = bad;
  const std::string given = bad ? std::string(";") : line;
  std::snprintf(str, static_cast<size_t>(num), "%s\n", given.c_str());
  return str;
}

// [labels] sheet, looked up among the built-in sheets and the file's own,
// then in the template database, read only for a name that is none of
// those.  An envelope takes [envelope]'s address position.
void find_sheet(Parse& p) {
  SettingsFile& out = *p.out;
  LabelSettings& labels = out.labels;
  const char* name = p.sheet_name.c_str();
  SheetDatabase db;
  if (!sheet_known_without_database(name, &labels)) {
    sheet_database_load(db, sheet_database_dirs());
    for (const std::string& problem : db.problems)
      report(out, p.sheet_line, "sheet: the template file %s", problem.c_str());
  }
  const SheetFound found = sheet_find(name, &labels, &db);
  if (!found.sheet) {
    if (!found.refused.empty()) report(out, p.sheet_line, "sheet: %s", found.refused.c_str());
    else report(out, p.sheet_line, "sheet: no sheet \"%s\" (klvtool sheets lists them)", value_for_message(name).c_str());
    return;
  }
  labels.sheet = *found.sheet;
  labels.sheet_set = true;
  if (labels.sheet.kind != SHEET_ENVELOPE) return;
  char why[SETTINGS_MESSAGE_SIZE];
  const EnvelopeSettings& e = labels.envelope;
  if (!envelope_place_address(labels.sheet, e, why, sizeof why))
    report(out, e.address_x_set ? e.address_x_line : e.address_y_line, "address-x, address-y: %s; not moved", why);
}

// The drafts that are whole sheets become the file's sheets; then [labels]
// sheet is looked up among them and the built-in ones.
void finish(Parse& p) {
  SettingsFile& out = *p.out;
  LabelSettings& labels = out.labels;
  for (int i = 0; i < p.draft_count; ++i) {
    SheetDraft& d = p.drafts[i];
    LabelSheet& s = d.sheet;
    if (s.columns == 1 && !(d.have & (1u << KEY_PITCH_X))) {
      s.pitch_x = s.label_w;
      d.have |= 1u << KEY_PITCH_X;
    }
    if (s.rows == 1 && !(d.have & (1u << KEY_PITCH_Y))) {
      s.pitch_y = s.label_h;
      d.have |= 1u << KEY_PITCH_Y;
    }
    std::string missing;
    for (int k = 0; k < SHEET_KEYS; ++k)
      if (!(d.have & (1u << k))) missing += std::string(missing.empty() ? "" : ", ") + SHEET_KEY_NAMES[k];
    if (!missing.empty()) {
      report(out, d.line, "[sheet %s] is not used: it has no %s", s.name, missing.c_str());
      continue;
    }
    if (const char* why = sheet_problem(s)) {
      report(out, d.line, "[sheet %s] is not used: %s", s.name, why);
      continue;
    }
    labels.sheets[labels.sheet_count++] = s;
  }
  EnvelopeSettings& e = labels.envelope;
  for (const std::string& line : p.return_lines)
    if (!line.empty()) std::snprintf(e.return_line[e.return_count++], LABEL_LINE_SIZE, "%s", line.c_str());
  if (p.sheet_named) find_sheet(p);
}

}  // namespace

void settings_path(char* buf, size_t size) {
  buf[0] = '\0';
  const char* xdg = std::getenv("XDG_CONFIG_HOME");
  const char* home = std::getenv("HOME");
  if (xdg && xdg[0] == '/') std::snprintf(buf, size, "%s/kolven/kolven.conf", xdg);
  else if (home && home[0] == '/') std::snprintf(buf, size, "%s/.config/kolven/kolven.conf", home);
}

void settings_parse(const char* text, size_t size, SettingsFile& out) {
  out.message_count = 0;
  out.messages_more = 0;
  out.labels = LabelSettings{};
  out.labels.correction = SHEET_NO_CORRECTION;
  Parse p{};
  p.out = &out;
  p.text = text;
  p.size = size;
  // Bad lines never reach inih, so its own result has nothing more to say.
  ini_parse_stream(next_line, &p, on_setting, &p);
  finish(p);
  // Told in the order of the file's lines.
  std::stable_sort(out.messages, out.messages + out.message_count,
                   [](const SettingsMessage& a, const SettingsMessage& b) { return a.line < b.line; });
}

void settings_read(const char* path, SettingsFile& out) {
  std::snprintf(out.path, sizeof out.path, "%s", path ? path : "");
  out.found = false;
  out.message_count = 0;
  out.messages_more = 0;
  out.labels = LabelSettings{};
  out.labels.correction = SHEET_NO_CORRECTION;
  if (!path || !*path) return;
  const int fd = open(path, O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) {
    if (errno != ENOENT && errno != ENOTDIR) {
      out.found = true;
      report(out, 0, "cannot be read: %s", std::strerror(errno));
    }
    return;
  }
  out.found = true;
  struct stat st;
  std::string text;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    report(out, 0, "is not an ordinary file; not read");
  } else if (static_cast<size_t>(st.st_size) > SETTINGS_FILE_MAX) {
    report(out, 0, "is larger than %zu KiB; not read", SETTINGS_FILE_MAX / 1024);
  } else {
    char buf[4096];
    ssize_t n;
    while ((n = read(fd, buf, sizeof buf)) > 0 && text.size() <= SETTINGS_FILE_MAX)
      text.append(buf, static_cast<size_t>(n));
    if (n < 0) {
      report(out, 0, "cannot be read: %s", std::strerror(errno));
      text.clear();
    } else {
      settings_parse(text.data(), std::min(text.size(), SETTINGS_FILE_MAX), out);
    }
  }
  close(fd);
}

const LabelSheet* settings_find_sheet(const LabelSettings& labels, const char* name) {
  return sheet_find(name, &labels, nullptr).sheet;
}

void settings_message_text(const SettingsMessage& m, char* buf, size_t size) {
  if (m.line > 0) std::snprintf(buf, size, "line %ld: %s", static_cast<long>(m.line), m.text);
  else std::snprintf(buf, size, "%s", m.text);
}
