// CSV in and out through libcsv.  Columns are found by the names in the
// header row, so a spreadsheet may hold them in any order and more besides.
#include <csv.h>

#include "tools/klvtool/klvtool.h"

namespace {

// Column numbers beyond the text fields.
constexpr int COL_ACTIVE = KLV_TEXT_FIELDS, COL_PRINT_RUN = KLV_TEXT_FIELDS + 1;

// The export's columns, in the order of the record.
constexpr int export_columns[] = {KLV_SALUTATION, KLV_FIRST_NAME, KLV_LAST_NAME, KLV_JOB_TITLE,
                                  KLV_COMPANY,    KLV_STREET,     KLV_CITY,      KLV_STATE,
                                  KLV_ZIP,        KLV_PHONE,      COL_ACTIVE,    COL_PRINT_RUN,
                                  KLV_NOTES};

// Header names that are understood, compared in lower case with everything
// but letters and digits left out ("First Name" is first_name).
struct Alias {
  const char* key;
  int column;
};
constexpr Alias aliases[] = {
    {"salutation", KLV_SALUTATION}, {"prefix", KLV_SALUTATION},     {"nameprefix", KLV_SALUTATION},
    {"firstname", KLV_FIRST_NAME},  {"givenname", KLV_FIRST_NAME},  {"first", KLV_FIRST_NAME},
    {"lastname", KLV_LAST_NAME},    {"surname", KLV_LAST_NAME},     {"familyname", KLV_LAST_NAME},
    {"last", KLV_LAST_NAME},        {"jobtitle", KLV_JOB_TITLE},    {"company", KLV_COMPANY},
    {"organization", KLV_COMPANY},  {"organisation", KLV_COMPANY},  {"street", KLV_STREET},
    {"address", KLV_STREET},        {"streetaddress", KLV_STREET},  {"city", KLV_CITY},
    {"town", KLV_CITY},             {"state", KLV_STATE},           {"zip", KLV_ZIP},
    {"zipcode", KLV_ZIP},           {"postalcode", KLV_ZIP},        {"postcode", KLV_ZIP},
    {"phone", KLV_PHONE},           {"telephone", KLV_PHONE},       {"phonenumber", KLV_PHONE},
    {"active", COL_ACTIVE},         {"printrun", COL_PRINT_RUN},    {"notes", KLV_NOTES},
    {"note", KLV_NOTES},
};

const char* column_name(int column) {
  if (column == COL_ACTIVE) return "active";
  if (column == COL_PRINT_RUN) return "print_run";
  return klv_fields[column].name;
}

int column_for(const std::string& header) {
  std::string key;
  for (char c : header) {
    if (c >= 'A' && c <= 'Z') key += static_cast<char>(c - 'A' + 'a');
    if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) key += c;
  }
  for (const Alias& a : aliases)
    if (key == a.key) return a.column;
  return -1;
}

bool blank(const std::string& s) { return s.find_first_not_of(" \t") == std::string::npos; }

// ================================================================ reading

struct Rows {
  std::vector<std::vector<std::string>> cells;
  std::vector<int> lines;  // the line each row starts on
  std::vector<std::string> current;
  int line = 0;            // the line being fed
  int start = 0;           // the line the row being read started on
  bool between = true;     // no row begun yet
};

void on_field(void* data, size_t len, void* user) {
  auto* rows = static_cast<Rows*>(user);
  rows->current.emplace_back(static_cast<const char*>(data), len);
}

void on_row(int, void* user) {
  auto* rows = static_cast<Rows*>(user);
  rows->cells.push_back(std::move(rows->current));
  rows->lines.push_back(rows->start);
  rows->current.clear();
  rows->between = true;
}

// RFC 4180: blanks belong to the field they stand in.
int no_spaces(unsigned char) { return 0; }

// The separator the first line uses most: comma, or semicolon and tab as
// spreadsheets in some countries write them.
unsigned char guess_delimiter(std::string_view data) {
  size_t counts[3] = {0, 0, 0};
  const char seps[3] = {',', ';', '\t'};
  bool quoted = false;
  for (char c : data) {
    if (c == '"') quoted = !quoted;
    if (!quoted && (c == '\n' || c == '\r')) break;
    if (!quoted)
      for (int i = 0; i < 3; ++i)
        if (c == seps[i]) ++counts[i];
  }
  int best = 0;
  for (int i = 1; i < 3; ++i)
    if (counts[i] > counts[best]) best = i;
  return static_cast<unsigned char>(seps[best]);
}

}  // namespace

bool klv_csv_read(std::string_view data, std::vector<KlvEntry>& entries, KlvReport& report,
                  std::string& error) {
  if (data.substr(0, 3) == "\xEF\xBB\xBF") data.remove_prefix(3);
  csv_parser parser;
  if (csv_init(&parser, CSV_STRICT | CSV_STRICT_FINI) != 0) {
    error = "cannot start the CSV reader";
    return false;
  }
  csv_set_space_func(&parser, no_spaces);
  csv_set_delim(&parser, guess_delimiter(data));
  Rows rows;
  // Fed a line at a time, so that every row knows the line it started on.
  bool ok = true;
  for (size_t pos = 0; pos < data.size() && ok;) {
    size_t end = data.find('\n', pos);
    end = end == std::string_view::npos ? data.size() : end + 1;
    std::string_view line = data.substr(pos, end - pos);
    pos = end;
    ++rows.line;
    if (rows.between && line.find_first_not_of("\r\n") != std::string_view::npos) {
      rows.start = rows.line;
      rows.between = false;
    }
    if (csv_parse(&parser, line.data(), line.size(), on_field, on_row, &rows) != line.size()) {
      error = "line " + std::to_string(rows.line) +
              ": not valid CSV (a quote inside an unquoted field, or text after a closing quote)";
      ok = false;
    }
  }
  if (ok && csv_fini(&parser, on_field, on_row, &rows) != 0) {
    error = "line " + std::to_string(rows.start) + ": a quoted field that starts here never ends";
    ok = false;
  }
  csv_free(&parser);
  if (!ok) return false;
  if (rows.cells.empty()) {
    error = "no header row naming the columns";
    return false;
  }

  const std::vector<std::string>& header = rows.cells[0];
  std::string header_where = "line " + std::to_string(rows.lines[0]);
  report.line = rows.lines[0];
  std::vector<int> column(header.size(), -1);
  std::vector<bool> duplicate(header.size(), false);
  bool any = false;
  for (size_t i = 0; i < header.size(); ++i) {
    int c = column_for(header[i]);
    for (size_t j = 0; j < i && c >= 0; ++j)
      if (column[j] == c) duplicate[i] = true, c = -1;
    column[i] = c;
    any = any || c >= 0;
  }
  if (!any) {
    std::string names;
    for (int c : export_columns) names += std::string(names.empty() ? "" : ", ") + column_name(c);
    error = header_where + ": the header row names none of the columns " + names;
    return false;
  }
  // Columns that are not kept are reported once, with the rows that had a
  // value there.
  for (size_t i = 0; i < header.size(); ++i) {
    if (column[i] >= 0) continue;
    size_t used = 0;
    for (size_t r = 1; r < rows.cells.size(); ++r)
      if (i < rows.cells[r].size() && !blank(rows.cells[r][i])) ++used;
    if (used == 0) continue;
    std::string name = klv_shown(header[i]);
    if (duplicate[i])
      klv_warn(report, header_where, true,
               "column \"%s\" names a column a second time; its values on %zu row%s are not kept",
               name.c_str(), used, used == 1 ? "" : "s");
    else
      klv_warn(report, header_where, true,
               "column \"%s\" is not an address field; its values on %zu row%s are not kept",
               name.c_str(), used, used == 1 ? "" : "s");
  }

  for (size_t r = 1; r < rows.cells.size(); ++r) {
    const std::vector<std::string>& cells = rows.cells[r];
    bool empty = true;
    for (const std::string& c : cells) empty = empty && blank(c);
    if (empty) continue;
    KlvEntry entry;
    entry.where = "line " + std::to_string(rows.lines[r]);
    entry.line = report.line = rows.lines[r];
    size_t extra = 0;
    for (size_t i = 0; i < cells.size(); ++i) {
      if (i >= header.size()) {
        if (!blank(cells[i])) ++extra;
        continue;
      }
      int c = column[i];
      if (c == COL_ACTIVE)
        entry.active = cells[i];
      else if (c == COL_PRINT_RUN)
        entry.print_run = cells[i];
      else if (c >= 0)
        entry.text[c] = cells[i];
    }
    if (extra)
      klv_warn(report, entry.where, true, "%zu value%s beyond the %zu columns of the header not kept",
               extra, extra == 1 ? "" : "s", header.size());
    if (cells.size() < header.size())
      klv_warn(report, entry.where, false, "%zu of the header's %zu columns; the rest left blank",
               cells.size(), header.size());
    entries.push_back(std::move(entry));
  }
  return true;
}

// ================================================================ writing

bool klv_csv_write(FILE* out, const std::vector<KlvEntry>& entries) {
  bool first = true;
  for (int c : export_columns) {
    if (!first) std::fputc(',', out);
    first = false;
    const char* name = column_name(c);
    csv_fwrite(out, name, std::char_traits<char>::length(name));
  }
  std::fputs("\r\n", out);
  for (const KlvEntry& e : entries) {
    first = true;
    for (int c : export_columns) {
      if (!first) std::fputc(',', out);
      first = false;
      const std::string& v = c == COL_ACTIVE ? e.active : c == COL_PRINT_RUN ? e.print_run : e.text[c];
      csv_fwrite(out, v.data(), v.size());
    }
    std::fputs("\r\n", out);
  }
  return !std::ferror(out);
}
