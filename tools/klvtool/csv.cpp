// CSV in and out through libcsv.  Columns are found by the names in the
// header row, so a spreadsheet may hold them in any order and more besides.
#include <csv.h>

#include <algorithm>
#include <cstdlib>
#include <iterator>

#include "platform/ascii.h"
#include "tools/klvtool/klvtool.h"

namespace {

// Column numbers beyond the text fields.
constexpr int COL_ACTIVE = KLV_TEXT_FIELDS, COL_PRINT_RUN = KLV_TEXT_FIELDS + 1;

// The export's columns, in the order of the record.
constexpr int export_columns[] = {KLV_SALUTATION, KLV_FIRST_NAME, KLV_LAST_NAME, KLV_JOB_TITLE,
                                  KLV_COMPANY,    KLV_STREET,     KLV_CITY,      KLV_STATE,
                                  KLV_ZIP,        KLV_PHONE,      COL_ACTIVE,    COL_PRINT_RUN,
                                  KLV_NOTES};

// What a column holds.  The record's own fields come first (their numbers
// are KlvFieldId), then what a row may give beyond them.
enum Slot : int {
  S_ACTIVE = COL_ACTIVE,
  S_PRINT_RUN = COL_PRINT_RUN,
  S_FULL_NAME,    // "Name", "Display Name", "File As": the name when first and last are absent
  S_MIDDLE,       // middle names and suffixes: not kept
  S_SUFFIX,
  S_DEPARTMENT,   // not kept
  S_STREET2,      // further street lines, joined to the street
  S_POBOX,
  S_COUNTRY,
  S_TITLE,        // "Title": the salutation beside a "Job Title", else the position
  S_HARMLESS,     // known, without a field (e-mail, web page, birthday, ...): a note
  S_UNKNOWN,
};

// The address fields that come in groups (Business, Home, Other; Work;
// Address 1, 2, 3): a row's address is the first group that has any of them.
bool address_slot(int slot) {
  return slot == KLV_STREET || slot == KLV_CITY || slot == KLV_STATE || slot == KLV_ZIP ||
         slot == S_STREET2 || slot == S_POBOX || slot == S_COUNTRY;
}

struct ColumnRole {
  int slot = S_UNKNOWN;
  int group = 0;  // address group (rank order), or the phone's rank
};

// Header names are compared in lower case with everything but letters and
// digits left out ("First Name" is firstname, "Address 1 - Street"
// address1street).
struct Alias {
  const char* key;
  int slot;
};
constexpr Alias aliases[] = {
    // klvtool's own layout, and plain headings of spreadsheets
    {"salutation", KLV_SALUTATION}, {"prefix", KLV_SALUTATION},     {"nameprefix", KLV_SALUTATION},
    {"firstname", KLV_FIRST_NAME},  {"givenname", KLV_FIRST_NAME},  {"first", KLV_FIRST_NAME},
    {"forename", KLV_FIRST_NAME},
    {"lastname", KLV_LAST_NAME},    {"surname", KLV_LAST_NAME},     {"familyname", KLV_LAST_NAME},
    {"last", KLV_LAST_NAME},        {"jobtitle", KLV_JOB_TITLE},    {"position", KLV_JOB_TITLE},
    {"organizationtitle", KLV_JOB_TITLE}, {"organization1title", KLV_JOB_TITLE},
    {"role", KLV_JOB_TITLE},        {"title", S_TITLE},
    {"company", KLV_COMPANY},       {"companyname", KLV_COMPANY},   {"organization", KLV_COMPANY},
    {"organisation", KLV_COMPANY},  {"organizationname", KLV_COMPANY},
    {"organization1name", KLV_COMPANY},
    {"street", KLV_STREET},         {"address", KLV_STREET},        {"streetaddress", KLV_STREET},
    {"addressline1", KLV_STREET},   {"address1", KLV_STREET},       {"street1", KLV_STREET},
    {"addressline2", S_STREET2},    {"address2", S_STREET2},        {"street2", S_STREET2},
    {"city", KLV_CITY},             {"town", KLV_CITY},             {"locality", KLV_CITY},
    {"state", KLV_STATE},           {"region", KLV_STATE},          {"province", KLV_STATE},
    {"stateprovince", KLV_STATE},
    {"zip", KLV_ZIP},               {"zipcode", KLV_ZIP},           {"postalcode", KLV_ZIP},
    {"postcode", KLV_ZIP},          {"country", S_COUNTRY},         {"countryregion", S_COUNTRY},
    {"phone", KLV_PHONE},           {"telephone", KLV_PHONE},       {"phonenumber", KLV_PHONE},
    {"tel", KLV_PHONE},
    {"active", COL_ACTIVE},         {"printrun", COL_PRINT_RUN},    {"notes", KLV_NOTES},
    {"note", KLV_NOTES},            {"comments", KLV_NOTES},
    {"name", S_FULL_NAME},          {"displayname", S_FULL_NAME},   {"fileas", S_FULL_NAME},
    {"fullname", S_FULL_NAME},
    {"middlename", S_MIDDLE},       {"additionalname", S_MIDDLE},   {"suffix", S_SUFFIX},
    {"namesuffix", S_SUFFIX},       {"department", S_DEPARTMENT},
    {"organizationdepartment", S_DEPARTMENT}, {"organization1department", S_DEPARTMENT},
};

// Phones that may fill the field, best first: Outlook's Business, Mobile,
// Home; Thunderbird's Work, Mobile, Home; then the others.  Fax and pager
// numbers are not for calling and never fill it.
constexpr const char* phone_ranks[] = {
    "businessphone", "workphone",  "mobilephone", "mobilenumber", "cellphone", "mobile",
    "homephone",     "primaryphone", "companymainphone", "businessphone2", "homephone2",
    "otherphone",    "carphone",   "callback",   "radiophone", "isdn"};

// Parts of an address group's column names: Outlook "Business Street 2",
// Thunderbird "Work ZipCode", Google "Address 1 - Postal Code".
struct AddressPart {
  const char* key;
  int slot;
};
constexpr AddressPart address_parts[] = {
    {"street", KLV_STREET},  {"street2", S_STREET2},     {"street3", S_STREET2},
    {"address", KLV_STREET}, {"address2", S_STREET2},    {"extendedaddress", S_STREET2},
    {"city", KLV_CITY},      {"state", KLV_STATE},       {"region", KLV_STATE},
    {"postalcode", KLV_ZIP}, {"zipcode", KLV_ZIP},       {"pobox", S_POBOX},
    {"country", S_COUNTRY},  {"countryregion", S_COUNTRY}, {"addresspobox", S_POBOX},
};
constexpr const char* address_groups[] = {"business", "work", "home", "other"};

// Columns that carry what an address record has no field for and that
// nobody misses there: mail and web addresses, dates, labels of other
// columns, the address book's own bookkeeping.
constexpr const char* harmless_words[] = {
    "mail",     "web",       "url",       "label",   "group",     "categor",  "connected",
    "photo",    "birth",     "nickname",  "phonetic", "screenname", "type",   "formatted",
    "custom",   "gender",    "language",  "priority", "sensitivity", "initials", "anniversary",
    "hobby",    "keyword",   "mileage",   "billing", "directory", "freebusy", "location",
    "spouse",   "children",  "referred",  "user",    "private",   "account",  "idnumber",
    "profession", "manager", "assistant", "yomi",    "relation",  "event",    "website",
    "im1",      "im2",       "instantmessage", "significantother", "fax", "pager",
    "telex",    "tty",       "shortname", "maiden",  "occupation", "subject"};

std::string header_key(const std::string& header) {
  std::string key;
  for (char c : header) {
    const int l = ascii_lower(static_cast<unsigned char>(c));
    if (ascii_is_lower(l) || (c >= '0' && c <= '9')) key += static_cast<char>(l);
  }
  return key;
}

bool starts(const std::string& s, const char* prefix, std::string& rest) {
  size_t n = std::char_traits<char>::length(prefix);
  if (s.compare(0, n, prefix) != 0) return false;
  rest = s.substr(n);
  return true;
}

ColumnRole role_for(const std::string& header) {
  std::string key = header_key(header), rest;
  for (size_t i = 0; i < std::size(phone_ranks); ++i)
    if (key == phone_ranks[i]) return {KLV_PHONE, static_cast<int>(i) + 1};
  // Google: "Phone 1 - Value", "Address 2 - City", "Organization 1 - Name".
  if (starts(key, "phone", rest) && rest.size() > 5 && rest.substr(rest.size() - 5) == "value") {
    int n = std::atoi(rest.c_str());
    if (n > 0) return {KLV_PHONE, 100 + n};
  }
  if (starts(key, "address", rest) && !rest.empty() && rest[0] >= '1' && rest[0] <= '9') {
    size_t digits = rest.find_first_not_of("0123456789");
    std::string part = digits == std::string::npos ? "" : rest.substr(digits);
    for (const AddressPart& p : address_parts)
      if (part == p.key) return {p.slot, 10 + std::atoi(rest.c_str())};
  }
  for (size_t g = 0; g < std::size(address_groups); ++g)
    if (starts(key, address_groups[g], rest))
      for (const AddressPart& p : address_parts)
        if (rest == p.key) return {p.slot, 1 + static_cast<int>(g)};
  for (const Alias& a : aliases)
    if (key == a.key) return {a.slot, 0};
  for (const char* w : harmless_words)
    if (key.find(w) != std::string::npos) return {S_HARMLESS, 0};
  if (starts(key, "organization", rest) || starts(key, "phone", rest) ||
      starts(key, "address", rest))
    return {S_HARMLESS, 0};  // the types and further values of Google's groups
  return {};
}

bool known(const ColumnRole& r) { return r.slot != S_UNKNOWN && r.slot != S_HARMLESS; }

const char* column_name(int column) {
  if (column == COL_ACTIVE) return "active";
  if (column == COL_PRINT_RUN) return "print_run";
  return klv_fields[column].name;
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

// The separator the first twenty lines use most, outside quotes: comma, or semicolon and tab as
// spreadsheets in some countries write them.  Several lines, since notes
// may stand above the header row.
unsigned char guess_delimiter(std::string_view data) {
  size_t counts[3] = {0, 0, 0};
  const char seps[3] = {',', ';', '\t'};
  bool quoted = false;
  int lines = 0;
  for (size_t i = 0; i < data.size() && lines < 20; ++i) {
    char c = data[i];
    if (c == '"') quoted = !quoted;
    if (!quoted && c == '\n') ++lines;
    if (!quoted)
      for (int k = 0; k < 3; ++k)
        if (c == seps[k]) ++counts[k];
  }
  int best = 0;
  for (int i = 1; i < 3; ++i)
    if (counts[i] > counts[best]) best = i;
  return static_cast<unsigned char>(seps[best]);
}

// The first of several values in one cell ("a ::: b"); the rest is reported.
std::string first_value(const std::string& cell, std::string& rest) {
  size_t sep = cell.find(" ::: ");
  if (sep == std::string::npos) return cell;
  rest = cell.substr(sep + 5);
  return cell.substr(0, sep);
}

std::string trimmed(const std::string& s) {
  size_t b = s.find_first_not_of(" \t");
  if (b == std::string::npos) return "";
  size_t e = s.find_last_not_of(" \t");
  return s.substr(b, e - b + 1);
}

std::string join_parts(const std::vector<std::string>& parts) {
  std::string out;
  for (const std::string& p : parts) {
    std::string t = trimmed(p);
    if (t.empty()) continue;
    out += (out.empty() ? "" : ", ") + t;
  }
  return out;
}

bool is_us(const std::string& country) {
  std::string key = header_key(country);
  return key == "us" || key == "usa" || key == "unitedstates" || key == "unitedstatesofamerica";
}

// A name in one cell: "Lee, Ann" (as File As writes it) or "Ann Lee".
void split_name(const std::string& full, std::string& first, std::string& last) {
  std::string name = trimmed(full);
  size_t comma = name.find(',');
  if (comma != std::string::npos && name.find(',', comma + 1) == std::string::npos) {
    last = trimmed(name.substr(0, comma));
    first = trimmed(name.substr(comma + 1));
    return;
  }
  size_t space = name.rfind(' ');
  last = space == std::string::npos ? name : name.substr(space + 1);
  first = space == std::string::npos ? "" : trimmed(name.substr(0, space));
}

}  // namespace

void klv_split_name(const std::string& full, std::string& first, std::string& last) {
  split_name(full, first, last);
}

bool klv_csv_read(std::string_view data, std::vector<KlvEntry>& entries, KlvReport& report,
                  std::string& error) {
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

  // The header row: the first that names at least two known columns (notes
  // may come before it), or a first row naming one.
  size_t head = rows.cells.size();
  for (size_t r = 0; r < rows.cells.size() && r < 50 && head == rows.cells.size(); ++r) {
    int named = 0;
    for (const std::string& h : rows.cells[r]) named += known(role_for(h));
    if (named >= 2) head = r;
  }
  if (head == rows.cells.size()) {
    for (const std::string& h : rows.cells[0])
      if (known(role_for(h))) head = 0;
  }
  if (head == rows.cells.size()) {
    std::string names;
    for (int c : export_columns) names += std::string(names.empty() ? "" : ", ") + column_name(c);
    error = "line " + std::to_string(rows.lines[0]) +
            ": no header row names the columns (" + names +
            ", or those of the address books' exports)";
    return false;
  }
  if (head > 0) {
    report.line = rows.lines[0];
    klv_warn(report, "", false, "lines before the header row skipped",
             "lines %d to %d come before the header row (line %d) and are skipped",
             rows.lines[0], rows.lines[head] - 1, rows.lines[head]);
  }

  const std::vector<std::string>& header = rows.cells[head];
  std::string header_where = "line " + std::to_string(rows.lines[head]);
  report.line = rows.lines[head];
  std::vector<ColumnRole> role(header.size());
  bool has_job_title = false;
  for (size_t i = 0; i < header.size(); ++i) {
    role[i] = role_for(header[i]);
    has_job_title = has_job_title || role[i].slot == KLV_JOB_TITLE;
  }
  // Outlook's "Title" beside its "Job Title" is the salutation.
  for (ColumnRole& r : role)
    if (r.slot == S_TITLE) r.slot = has_job_title ? KLV_SALUTATION : KLV_JOB_TITLE;
  // A column named a second time is not read.
  std::vector<bool> duplicate(header.size(), false);
  for (size_t i = 0; i < header.size(); ++i)
    for (size_t j = 0; j < i; ++j)
      if (known(role[i]) && role[i].slot == role[j].slot && role[i].group == role[j].group &&
          role[i].slot != S_STREET2)
        duplicate[i] = true;
  bool has_names = false;
  for (const ColumnRole& r : role)
    has_names = has_names || r.slot == KLV_FIRST_NAME || r.slot == KLV_LAST_NAME;

  // Columns that are not kept are reported once, with the rows that had a
  // value there.
  std::string harmless;
  for (size_t i = 0; i < header.size(); ++i) {
    bool unknown = role[i].slot == S_UNKNOWN || duplicate[i];
    if (!unknown && role[i].slot != S_HARMLESS) continue;
    size_t used = 0;
    for (size_t r = head + 1; r < rows.cells.size(); ++r)
      if (i < rows.cells[r].size() && !blank(rows.cells[r][i])) ++used;
    if (used == 0) continue;
    std::string name = klv_shown(header[i]);
    if (role[i].slot == S_HARMLESS && !duplicate[i])
      harmless += (harmless.empty() ? "\"" : ", \"") + name + "\"";
    else if (duplicate[i])
      klv_warn(report, header_where, true, "column named twice",
               "column \"%s\" names a column a second time; its values on %zu row%s are not kept",
               name.c_str(), used, used == 1 ? "" : "s");
    else
      klv_warn(report, header_where, true, "column not an address field",
               "column \"%s\" is not an address field; its values on %zu row%s are not kept",
               name.c_str(), used, used == 1 ? "" : "s");
  }
  if (!harmless.empty())
    klv_warn(report, header_where, false, "columns without a field",
             "columns without a field in the record, not kept: %s", harmless.c_str());

  for (size_t r = head + 1; r < rows.cells.size(); ++r) {
    const std::vector<std::string>& cells = rows.cells[r];
    bool empty = true;
    for (const std::string& c : cells) empty = empty && blank(c);
    if (empty) continue;
    KlvEntry entry;
    entry.where = "line " + std::to_string(rows.lines[r]);
    entry.line = report.line = rows.lines[r];
    size_t extra = 0;
    // The address group and the phone this row uses: the best with a value.
    int group = -1, phone_rank = -1;
    for (size_t i = 0; i < cells.size() && i < header.size(); ++i) {
      if (duplicate[i] || blank(cells[i])) continue;
      if (address_slot(role[i].slot) && (group < 0 || role[i].group < group)) group = role[i].group;
      if (role[i].slot == KLV_PHONE && (phone_rank < 0 || role[i].group < phone_rank))
        phone_rank = role[i].group;
    }
    std::vector<std::string> street, street2, lost_groups, lost_phones, lost_more;
    std::string pobox, country, full, middle, department;
    bool kept_any = false;
    for (size_t i = 0; i < cells.size(); ++i) {
      if (i >= header.size()) {
        if (!blank(cells[i])) ++extra;
        continue;
      }
      if (duplicate[i] || blank(cells[i])) continue;
      std::string more;
      std::string v = first_value(cells[i], more);
      int slot = role[i].slot;
      if (!more.empty() && known(role[i]))
        lost_more.push_back(klv_shown(header[i]) + " \"" + klv_shown(more) + "\"");
      if (address_slot(slot) && role[i].group != group) {
        lost_groups.push_back(klv_shown(header[i]));
        continue;
      }
      if (slot == KLV_PHONE && role[i].group != phone_rank) {
        lost_phones.push_back(klv_shown(header[i]) + " \"" + klv_shown(v) + "\"");
        continue;
      }
      if (slot == COL_ACTIVE)
        entry.active = v;
      else if (slot == COL_PRINT_RUN)
        entry.print_run = v;
      else if (slot == KLV_STREET)
        street.push_back(v);
      else if (slot == S_STREET2)
        street2.push_back(v);
      else if (slot == S_POBOX)
        pobox = trimmed(v);
      else if (slot == S_COUNTRY)
        country = trimmed(v);
      else if (slot == S_FULL_NAME)
        full = full.empty() ? v : full;
      else if (slot == S_MIDDLE || slot == S_SUFFIX)
        middle += (middle.empty() ? "" : " ") + trimmed(v);
      else if (slot == S_DEPARTMENT)
        department = trimmed(v);
      else if (slot >= 0 && slot < KLV_TEXT_FIELDS)
        entry.text[slot] = v;
      if (slot <= COL_PRINT_RUN || slot == S_STREET2 || slot == S_POBOX || slot == S_FULL_NAME)
        kept_any = kept_any || !blank(v);
    }
    for (const std::string& s : street2) street.push_back(s);
    if (!pobox.empty()) street.push_back("PO Box " + pobox);
    if (street.size() > 1 || (street.size() == 1 && street[0].find('\n') != std::string::npos)) {
      // A street in several lines or columns reads as one, the lines joined.
      std::vector<std::string> lines;
      for (const std::string& s : street) {
        size_t pos = 0;
        while (pos <= s.size()) {
          size_t nl = s.find('\n', pos);
          std::string part = s.substr(pos, nl == std::string::npos ? std::string::npos : nl - pos);
          if (!part.empty() && part.back() == '\r') part.pop_back();
          lines.push_back(part);
          if (nl == std::string::npos) break;
          pos = nl + 1;
        }
      }
      entry.text[KLV_STREET] = join_parts(lines);
    } else if (street.size() == 1) {
      entry.text[KLV_STREET] = street[0];
    }
    if (!full.empty() && blank(entry.text[KLV_FIRST_NAME]) && blank(entry.text[KLV_LAST_NAME]) &&
        trimmed(full) != trimmed(entry.text[KLV_COMPANY])) {
      split_name(full, entry.text[KLV_FIRST_NAME], entry.text[KLV_LAST_NAME]);
      if (has_names)
        klv_warn(report, entry.where, false, "name taken from the full name",
                 "no first or last name; \"%s\" taken from the full name",
                 klv_shown(trimmed(full)).c_str());
    }
    if (!kept_any) {
      klv_warn(report, entry.where, true, "row without an address field skipped",
               "nothing in the columns of an address record; the row is skipped");
      continue;
    }
    if (!middle.empty())
      klv_warn(report, entry.where, true, "middle names or suffixes not kept",
               "middle names or suffixes \"%s\" not kept", klv_shown(middle).c_str());
    if (!department.empty())
      klv_warn(report, entry.where, true, "department not kept", "department \"%s\" not kept",
               klv_shown(department).c_str());
    if (!country.empty() && !is_us(country))
      klv_warn(report, entry.where, true, "country not kept", "country \"%s\" not kept",
               klv_shown(country).c_str());
    if (!lost_groups.empty()) {
      std::string list;
      for (const std::string& g : lost_groups) list += (list.empty() ? "" : ", ") + g;
      klv_warn(report, entry.where, true, "a further address not kept",
               "a further address not kept (the record holds one): %s", list.c_str());
    }
    if (!lost_phones.empty()) {
      std::string list;
      for (const std::string& p : lost_phones) list += (list.empty() ? "" : ", ") + p;
      klv_warn(report, entry.where, true, "further phones not kept",
               "further phone numbers not kept (the record holds one): %s", list.c_str());
    }
    for (const std::string& m : lost_more)
      klv_warn(report, entry.where, true, "further values in one cell not kept",
               "only the first of several values kept; not kept: %s", m.c_str());
    if (extra)
      klv_warn(report, entry.where, true, "values beyond the header",
               "%zu value%s beyond the %zu columns of the header not kept",
               extra, extra == 1 ? "" : "s", header.size());
    if (cells.size() < header.size())
      klv_warn(report, entry.where, false, "short rows",
               "%zu of the header's %zu columns; the rest left blank",
               cells.size(), header.size());
    entries.push_back(std::move(entry));
  }
  return true;
}

// ================================================================ writing

namespace {

// The columns that the two address books read on import, with the field
// each takes (-1: written empty, -2: the phone's label, -3: the country).
struct LayoutColumn {
  const char* name;
  int field;
};
constexpr LayoutColumn google_columns[] = {
    {"Name Prefix", KLV_SALUTATION},  {"First Name", KLV_FIRST_NAME},
    {"Last Name", KLV_LAST_NAME},     {"Organization Name", KLV_COMPANY},
    {"Organization Title", KLV_JOB_TITLE}, {"Notes", KLV_NOTES},
    {"Phone 1 - Label", -2},          {"Phone 1 - Value", KLV_PHONE},
    {"Address 1 - Label", -4},        {"Address 1 - Street", KLV_STREET},
    {"Address 1 - City", KLV_CITY},   {"Address 1 - Region", KLV_STATE},
    {"Address 1 - Postal Code", KLV_ZIP}, {"Address 1 - Country", -3},
};
constexpr LayoutColumn outlook_columns[] = {
    {"Title", KLV_SALUTATION},        {"First Name", KLV_FIRST_NAME},
    {"Last Name", KLV_LAST_NAME},     {"Company", KLV_COMPANY},
    {"Job Title", KLV_JOB_TITLE},     {"Business Street", KLV_STREET},
    {"Business City", KLV_CITY},      {"Business State", KLV_STATE},
    {"Business Postal Code", KLV_ZIP}, {"Business Country/Region", -3},
    {"Business Phone", KLV_PHONE},    {"Notes", KLV_NOTES},
};

// The phone as people write it: (555) 123-4567.
std::string shown_phone(const std::string& p) {
  if (p.size() != 10 || p.find_first_not_of("0123456789") != std::string::npos) return p;
  std::string out = "(";
  out.append(p, 0, 3).append(") ").append(p, 3, 3).append("-").append(p, 6, 4);
  return out;
}

bool has_address(const KlvEntry& e) {
  return !(e.text[KLV_STREET] + e.text[KLV_CITY] + e.text[KLV_STATE] + e.text[KLV_ZIP]).empty();
}

void put_cell(FILE* out, const std::string& v, bool first) {
  if (!first) std::fputc(',', out);
  csv_fwrite(out, v.data(), v.size());
}

}  // namespace

bool klv_csv_write(FILE* out, const std::vector<KlvEntry>& entries, KlvLayout layout) {
  if (layout != KlvLayout::own) {
    bool google = layout == KlvLayout::google;
    const LayoutColumn* cols = google ? google_columns : outlook_columns;
    size_t n = google ? std::size(google_columns) : std::size(outlook_columns);
    // UTF-8 with its mark, which both read as UTF-8 and not as the
    // system's code page.
    std::fputs("\xEF\xBB\xBF", out);
    for (size_t i = 0; i < n; ++i) put_cell(out, cols[i].name, i == 0);
    std::fputs("\r\n", out);
    for (const KlvEntry& e : entries) {
      for (size_t i = 0; i < n; ++i) {
        int f = cols[i].field;
        std::string v;
        if (f == KLV_PHONE) v = shown_phone(e.text[KLV_PHONE]);
        else if (f >= 0) v = e.text[f];
        else if (f == -2) v = e.text[KLV_PHONE].empty() ? "" : "Work";
        else if (f == -4) v = has_address(e) ? "Work" : "";
        else if (f == -3) v = has_address(e) ? "United States" : "";
        put_cell(out, v, i == 0);
      }
      std::fputs("\r\n", out);
    }
    return !std::ferror(out);
  }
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
