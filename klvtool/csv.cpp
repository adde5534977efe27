// CSV in and out through libcsv.  Columns are found by the names in the
// header row, so a spreadsheet may hold them in any order and more besides.
#include <csv.h>

#include <algorithm>
#include <cstdlib>
#include <iterator>
#include <unordered_map>
#include <unordered_set>

#include "platform/ascii.h"
#include "klvtool/klvtool.h"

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
  S_MIDDLE,       // middle names: joined to the first name where they fit
  S_SUFFIX,       // joined to the last name where it fits
  S_DEPARTMENT,   // not kept
  S_STREET2,      // further street lines, joined to the street
  S_POBOX,
  S_COUNTRY,
  S_FORMATTED,    // a whole address in one cell: read when the parts are absent
  S_PHONE_LABEL,  // Google's "Phone n - Type" / "- Label": which kind phone n is
  S_PHONETIC_FIRST,  // the reading of a name in another script
  S_PHONETIC_LAST,
  S_PHONETIC_COMPANY,
  S_TITLE,        // "Title": the salutation beside a "Job Title", else the position
  S_HARMLESS,     // known, without a field (e-mail, web page, birthday, ...): a note
  S_UNKNOWN,
};

// The address fields that come in groups (Business, Home, Other; Work;
// Address 1, 2, 3): a row's address is the first group that has any of them.
bool address_slot(int slot) {
  return slot == KLV_STREET || slot == KLV_CITY || slot == KLV_STATE || slot == KLV_ZIP ||
         slot == S_STREET2 || slot == S_POBOX || slot == S_COUNTRY || slot == S_FORMATTED;
}

// A phone whose kind its own label cell says (Google's numbered phones).
constexpr int RANK_BY_LABEL = -2;

struct ColumnRole {
  int slot = S_UNKNOWN;
  int group = 0;  // address group (rank order), the phone's number or table place
  int rank = 0;   // a phone's rank (klv_phone_label_rank's order), or RANK_BY_LABEL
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
    {"formattedaddress", S_FORMATTED}, {"fulladdress", S_FORMATTED},
    {"postaladdress", S_FORMATTED},
    {"accountname", KLV_COMPANY},    {"customer", S_FULL_NAME},      {"addressee", S_FULL_NAME},
    {"city", KLV_CITY},             {"town", KLV_CITY},             {"locality", KLV_CITY},
    {"state", KLV_STATE},           {"region", KLV_STATE},          {"province", KLV_STATE},
    {"stateprovince", KLV_STATE},
    {"zip", KLV_ZIP},               {"zipcode", KLV_ZIP},           {"postalcode", KLV_ZIP},
    {"postcode", KLV_ZIP},          {"zippostalcode", KLV_ZIP},     {"country", S_COUNTRY},
    {"countryregion", S_COUNTRY},
    {"active", COL_ACTIVE},         {"printrun", COL_PRINT_RUN},    {"notes", KLV_NOTES},
    {"note", KLV_NOTES},            {"comments", KLV_NOTES},
    {"name", S_FULL_NAME},          {"displayname", S_FULL_NAME},   {"fileas", S_FULL_NAME},
    {"fullname", S_FULL_NAME},
    {"middlename", S_MIDDLE},       {"additionalname", S_MIDDLE},   {"middle", S_MIDDLE},
    {"suffix", S_SUFFIX},           {"namesuffix", S_SUFFIX},       {"department", S_DEPARTMENT},
    {"organizationdepartment", S_DEPARTMENT}, {"organization1department", S_DEPARTMENT},
    {"phoneticfirstname", S_PHONETIC_FIRST}, {"givennameyomi", S_PHONETIC_FIRST},
    {"phoneticlastname", S_PHONETIC_LAST},   {"familynameyomi", S_PHONETIC_LAST},
    // Outlook.com's readings, and Outlook's own names for them
    {"givenyomi", S_PHONETIC_FIRST},  {"firstnameyomi", S_PHONETIC_FIRST},
    {"yomifirstname", S_PHONETIC_FIRST}, {"surnameyomi", S_PHONETIC_LAST},
    {"lastnameyomi", S_PHONETIC_LAST}, {"yomilastname", S_PHONETIC_LAST},
    {"companyyomi", S_PHONETIC_COMPANY}, {"yomicompanyname", S_PHONETIC_COMPANY},
    {"yomicompany", S_PHONETIC_COMPANY}, {"phoneticcompany", S_PHONETIC_COMPANY},
};

// Phones by their column's name, with their rank (preferred, work, mobile,
// home, other).  Fax and pager numbers are not for calling and never fill
// the field: their columns are harmless.
struct PhoneColumn {
  const char* key;
  int rank;
};
constexpr PhoneColumn phone_columns[] = {
    {"primaryphone", 0},  {"businessphone", 1}, {"workphone", 1},     {"companymainphone", 1},
    {"businessphone2", 1}, {"phone", 1},        {"telephone", 1},     {"phonenumber", 1},
    {"tel", 1},           {"mobilephone", 2},   {"mobilenumber", 2},  {"cellphone", 2},
    {"mobile", 2},        {"cell", 2},          {"homephone", 3},     {"homephone2", 3},
    {"otherphone", 4},    {"carphone", 4},      {"callback", 4},      {"radiophone", 4},
    {"isdn", 4},          {"yahoophone", 4}};
// Yahoo's phone columns have bare names, which in another sheet may mean
// something else: they are phones only beside Yahoo's own columns.
constexpr PhoneColumn yahoo_phone_columns[] = {
    {"primary", 0}, {"work", 1}, {"home", 3}, {"other", 4}};
constexpr const char* yahoo_markers[] = {"yahoophone", "messengerid", "distributionlists"};

// Parts of an address group's column names: Outlook "Business Street 2",
// Thunderbird "Work ZipCode", Yahoo "Work ZIP", Google "Address 1 - Postal
// Code" and "Address 1 - Formatted".
struct AddressPart {
  const char* key;
  int slot;
};
constexpr AddressPart address_parts[] = {
    {"street", KLV_STREET},  {"street2", S_STREET2},     {"street3", S_STREET2},
    {"address", KLV_STREET}, {"address2", S_STREET2},    {"extendedaddress", S_STREET2},
    {"address1", KLV_STREET}, {"addressline1", KLV_STREET}, {"addressline2", S_STREET2},
    {"streetaddress", KLV_STREET}, {"address3", S_STREET2}, {"addressline3", S_STREET2},
    {"city", KLV_CITY},      {"state", KLV_STATE},       {"region", KLV_STATE},
    {"town", KLV_CITY},      {"province", KLV_STATE},    {"stateprovince", KLV_STATE},
    {"postalcode", KLV_ZIP}, {"zipcode", KLV_ZIP},       {"zip", KLV_ZIP},
    {"postcode", KLV_ZIP},   {"zippostalcode", KLV_ZIP}, {"pobox", S_POBOX},
    {"formatted", S_FORMATTED}, {"country", S_COUNTRY},  {"countryregion", S_COUNTRY},
    {"addresspobox", S_POBOX},
};
// The words in front of a group of columns that belong together (Outlook's
// "Business Street", a CRM's "Mailing City", a shop's "Billing Postcode",
// "Customer Zip"), in the order a row's address is chosen by.
struct Group {
  const char* word;
  int rank;
};
constexpr Group address_groups[] = {{"mailing", 1}, {"business", 2}, {"billing", 3}, {"work", 4},
                                    {"home", 5},    {"customer", 6}, {"shipping", 7},
                                    {"other", 8}};

// Columns that carry what an address record has no field for and that
// nobody misses there, known by a word of their heading: mail and web
// addresses, dates, labels of other columns, people beside the contact,
// the address book's own bookkeeping.  Whole words only: "Mailing" is no
// mail, "Customer" no custom field.
constexpr std::string_view harmless_words[] = {
    "email",   "mail",      "web",       "website",    "webpage",  "homepage",  "url",
    "label",   "labels",    "group",     "groups",     "category", "categories", "tags",
    "connected", "photo",   "picture",   "avatar",     "birthday", "birth",     "nickname",
    "phonetic", "screen",   "type",      "gender",     "language", "priority",  "sensitivity",
    "initials", "anniversary", "hobby",  "hobbies",    "keywords", "mileage",   "directory",
    "busy",    "location",  "spouse",    "children",   "referred", "private",   "id",
    "uid",     "profession", "manager",  "assistant",  "relation", "relationship", "event",
    "im",      "messenger", "significant", "fax",      "pager",    "telex",     "tty",
    "tdd",     "maiden",    "occupation", "subject",   "distribution", "created", "modified",
    "updated", "timestamp", "information"};

// The runs of a text's letters and digits, ASCII letters in lower case.
// With beyond_ascii a byte of 0x80 or above is a letter too (a name's
// accented ones); without, it parts words as punctuation does.
std::vector<std::string> lower_words(std::string_view text, bool beyond_ascii) {
  std::vector<std::string> words;
  bool in_word = false;
  for (char c : text) {
    const auto u = static_cast<unsigned char>(c);
    const int l = ascii_lower(u);
    if (!((beyond_ascii && u >= 0x80) || (c >= '0' && c <= '9') || ascii_is_lower(l))) {
      in_word = false;
      continue;
    }
    if (!in_word) words.emplace_back();
    in_word = true;
    words.back() += static_cast<char>(l);
  }
  return words;
}

// A heading's words in lower case, with "e-mail" one word.
std::vector<std::string> header_words(const std::string& header) {
  std::vector<std::string> words = lower_words(header, false);
  for (size_t i = 0; i + 1 < words.size(); ++i)
    if (words[i] == "e" && words[i + 1].compare(0, 4, "mail") == 0) {
      words[i] += words[i + 1];
      words.erase(words.begin() + static_cast<long>(i) + 1);
    }
  return words;
}

std::string header_key(const std::string& header) {
  std::string key;
  for (const std::string& w : header_words(header)) key += w;
  return key;
}

bool starts(const std::string& s, const char* prefix, std::string& rest) {
  size_t n = std::char_traits<char>::length(prefix);
  if (s.compare(0, n, prefix) != 0) return false;
  rest = s.substr(n);
  return true;
}

bool ends(const std::string& s, const char* suffix) {
  size_t n = std::char_traits<char>::length(suffix);
  return s.size() > n && s.compare(s.size() - n, n, suffix) == 0;
}

// A heading known by its key alone (klvtool's own, plain headings).
bool alias_role(const std::string& key, int group, ColumnRole& role) {
  for (const Alias& a : aliases)
    if (key == a.key) return role = {a.slot, group, 0}, true;
  return false;
}

bool phone_role(const std::string& key, int group, ColumnRole& role) {
  for (size_t i = 0; i < std::size(phone_columns); ++i)
    if (key == phone_columns[i].key)
      return role = {KLV_PHONE, group * 1000 + static_cast<int>(i) + 1, phone_columns[i].rank}, true;
  return false;
}

// "Billing First Name", "Mailing Zip/Postal Code", "Customer Name": the
// group's word, then a part of an address or of a name.
bool group_role(const std::vector<std::string>& words, const std::string& key, ColumnRole& role) {
  if (words.size() < 2) return false;
  for (const Group& g : address_groups) {
    if (words[0] != g.word) continue;
    const std::string rest = key.substr(words[0].size());
    for (const AddressPart& p : address_parts)
      if (rest == p.key) return role = {p.slot, g.rank, 0}, true;
    if (phone_role(rest, g.rank, role)) return true;
    ColumnRole named;
    if (alias_role(rest, g.rank, named) && !address_slot(named.slot) && named.slot != COL_ACTIVE &&
        named.slot != COL_PRINT_RUN)
      return role = named, true;
  }
  return false;
}

bool harmless_heading(const std::vector<std::string>& words) {
  for (const std::string& w : words)
    for (std::string_view h : harmless_words)
      if (w == h) return true;
  // The further values and kinds of Google's numbered groups: "Organization
  // 1 - Symbol", "Phone 2 - Custom".
  return words.size() >= 2 && (words[0] == "organization" || words[0] == "phone") &&
         klv_all_digits(words[1]);
}

ColumnRole role_for(const std::string& header, bool yahoo) {
  const std::vector<std::string> words = header_words(header);
  std::string key, rest;
  for (const std::string& w : words) key += w;
  ColumnRole role;
  if (phone_role(key, 0, role)) return role;
  if (yahoo)
    for (size_t i = 0; i < std::size(yahoo_phone_columns); ++i)
      if (key == yahoo_phone_columns[i].key)
        return {KLV_PHONE, 50 + static_cast<int>(i), yahoo_phone_columns[i].rank};
  // Google: "Phone 1 - Value" with its "Phone 1 - Type" (older layout) or
  // "Phone 1 - Label" (current), "Address 2 - City", "Organization 1 - Name".
  if (starts(key, "phone", rest) && !rest.empty() && rest[0] >= '1' && rest[0] <= '9') {
    int n = std::atoi(rest.c_str());
    if (ends(rest, "value")) return {KLV_PHONE, 100 + n, RANK_BY_LABEL};
    if (ends(rest, "type") || ends(rest, "label")) return {S_PHONE_LABEL, 100 + n, 0};
  }
  if (starts(key, "address", rest) && !rest.empty() && rest[0] >= '1' && rest[0] <= '9') {
    size_t digits = rest.find_first_not_of("0123456789");
    std::string part = digits == std::string::npos ? "" : rest.substr(digits);
    for (const AddressPart& p : address_parts)
      if (part == p.key) return {p.slot, 10 + std::atoi(rest.c_str()), 0};
  }
  if (alias_role(key, 0, role) || group_role(words, key, role)) return role;
  if (harmless_heading(words)) return {S_HARMLESS, 0, 0};
  return {};
}

bool known(const ColumnRole& r) { return r.slot != S_UNKNOWN && r.slot != S_HARMLESS; }

const char* column_name(int column) {
  if (column == COL_ACTIVE) return "active";
  if (column == COL_PRINT_RUN) return "print_run";
  return klv_fields[column].name;
}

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

// A text of several lines for a message: the lines joined by " / ".
std::string one_line(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (c == '\r') continue;
    if (c == '\n') out += " / ";
    else out += c;
  }
  return out;
}

// ================================================================ reading: rows

// Step one: the input as rows of cells, each row with the line it starts
// on.  false with a message when it is not CSV.
bool read_rows(std::string_view data, Rows& rows, std::string& error) {
  csv_parser parser;
  if (csv_init(&parser, CSV_STRICT | CSV_STRICT_FINI) != 0) {
    error = "cannot start the CSV reader";
    return false;
  }
  csv_set_space_func(&parser, no_spaces);
  csv_set_delim(&parser, guess_delimiter(data));
  // Fed a line at a time, so that every row knows the line it started on.
  bool ok = true;
  for (size_t pos = 0; pos < data.size() && ok;) {
    size_t end = data.find('\n', pos);
    end = end == std::string_view::npos ? data.size() : end + 1;
    std::string_view line = data.substr(pos, end - pos);
    klv_input_done(line.data());  // the cells before it are copied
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
  if (ok && rows.cells.empty()) {
    error = "no header row naming the columns";
    ok = false;
  }
  return ok;
}

// ================================================================ reading: the header

// Step two: the header row, the first that names at least two known
// columns (notes may come before it), or a first row naming one.  false
// with a message when no row names any.
bool find_header(const Rows& rows, size_t& head, KlvReport& report, std::string& error) {
  head = rows.cells.size();
  for (size_t r = 0; r < rows.cells.size() && r < 50 && head == rows.cells.size(); ++r) {
    int named = 0;
    for (const std::string& h : rows.cells[r]) named += known(role_for(h, false));
    if (named >= 2) head = r;
  }
  if (head == rows.cells.size()) {
    for (const std::string& h : rows.cells[0])
      if (known(role_for(h, false))) head = 0;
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
    if (rows.lines[head] - 1 == rows.lines[0])
      klv_warn(report, "", false, "lines before the header row skipped",
               "line %d comes before the header row (line %d) and is skipped", rows.lines[0],
               rows.lines[head]);
    else
      klv_warn(report, "", false, "lines before the header row skipped",
               "lines %d to %d come before the header row (line %d) and are skipped",
               rows.lines[0], rows.lines[head] - 1, rows.lines[head]);
  }
  return true;
}

// ================================================================ reading: roles

// What the header says of each column, for every row.
struct Columns {
  std::vector<std::string> names;  // the header's cells
  std::vector<std::string> shown;  // the same as messages show them, made once
  std::vector<ColumnRole> role;
  std::vector<bool> duplicate;     // a column named a second time: not read
  std::vector<int> label_of;       // Google's phone n: the column saying its kind, or -1
  bool has_names = false;          // a first or a last name column
  std::string where;               // "line n" of the header
};

// Step three: each column's role.
Columns assign_roles(const std::vector<std::string>& header, int line) {
  Columns cols;
  cols.names = header;
  cols.shown.reserve(header.size());
  for (const std::string& name : header) cols.shown.push_back(klv_shown(name));
  cols.where = "line " + std::to_string(line);
  const size_t n = header.size();
  bool yahoo = false;
  for (const std::string& h : header)
    for (const char* m : yahoo_markers) yahoo = yahoo || header_key(h) == m;
  cols.role.resize(n);
  bool has_job_title = false;
  for (size_t i = 0; i < n; ++i) {
    cols.role[i] = role_for(header[i], yahoo);
    has_job_title = has_job_title || cols.role[i].slot == KLV_JOB_TITLE;
  }
  // Outlook's "Title" beside its "Job Title" is the salutation.
  for (ColumnRole& r : cols.role)
    if (r.slot == S_TITLE) r.slot = has_job_title ? KLV_SALUTATION : KLV_JOB_TITLE;
  const std::vector<ColumnRole>& role = cols.role;
  // A column whose role and group an earlier one has is named twice; found
  // through a set of the roles seen, so that a header of a million columns
  // takes a million steps and not the square of it.
  auto role_key = [](const ColumnRole& r) {
    return (static_cast<uint64_t>(static_cast<uint32_t>(r.slot)) << 32) |
           static_cast<uint32_t>(r.group);
  };
  std::unordered_set<uint64_t> seen;
  std::unordered_map<int, int> label_column;  // Google's phone n: its label's column (the last)
  cols.duplicate.assign(n, false);
  for (size_t i = 0; i < n; ++i) {
    if (known(role[i]) && role[i].slot != S_STREET2 && !seen.insert(role_key(role[i])).second)
      cols.duplicate[i] = true;
    if (role[i].slot == S_PHONE_LABEL) label_column[role[i].group] = static_cast<int>(i);
  }
  for (const ColumnRole& r : role)
    cols.has_names = cols.has_names || r.slot == KLV_FIRST_NAME || r.slot == KLV_LAST_NAME;
  cols.label_of.assign(n, -1);
  for (size_t i = 0; i < n; ++i) {
    auto label = label_column.find(role[i].group);
    if (role[i].rank == RANK_BY_LABEL && label != label_column.end()) cols.label_of[i] = label->second;
  }
  return cols;
}

// Columns that are not kept are reported once, each kind in one message
// naming them in their order, with the rows that had a value there.
void report_unread_columns(const Columns& cols, const Rows& rows, size_t head,
                           KlvReport& report) {
  std::string harmless, unknown, twice;
  // A list stops after a few dozen names: a header of thousands of columns
  // is said in a line, not in thousands.
  constexpr size_t NAMES_LISTED = 40;
  size_t listed[3] = {0, 0, 0};
  for (size_t i = 0; i < cols.names.size(); ++i) {
    const ColumnRole& role = cols.role[i];
    bool not_read = role.slot == S_UNKNOWN || cols.duplicate[i];
    if (!not_read && role.slot != S_HARMLESS) continue;
    size_t used = 0;
    for (size_t r = head + 1; r < rows.cells.size(); ++r)
      if (i < rows.cells[r].size() && !klv_blank(rows.cells[r][i])) ++used;
    if (used == 0) continue;
    std::string name = "\"" + klv_shown(cols.names[i]) + "\"";
    std::string counted = name + " (" + std::to_string(used) + (used == 1 ? " row)" : " rows)");
    const int which = cols.duplicate[i] ? 0 : role.slot == S_HARMLESS ? 1 : 2;
    std::string& list = which == 0 ? twice : which == 1 ? harmless : unknown;
    if (++listed[which] <= NAMES_LISTED)
      list += (list.empty() ? "" : ", ") + (role.slot == S_HARMLESS ? name : counted);
  }
  for (int which = 0; which < 3; ++which) {
    std::string& list = which == 0 ? twice : which == 1 ? harmless : unknown;
    if (listed[which] > NAMES_LISTED)
      list += " and " + std::to_string(listed[which] - NAMES_LISTED) + " more";
  }
  if (!twice.empty())
    klv_warn(report, cols.where, true, "column named twice",
             "columns naming a column a second time, their values not kept: %s", twice.c_str());
  if (!unknown.empty())
    klv_warn(report, cols.where, true, "column not an address field",
             "columns that are not address fields, their values not kept: %s", unknown.c_str());
  if (!harmless.empty())
    klv_warn(report, cols.where, false, "columns without a field",
             "columns without a field in the record, not kept: %s", harmless.c_str());
}

// ================================================================ reading: a row

using Cells = std::vector<std::string>;

// The phone's rank in this row: its column's, or what its label says (the
// first of several values).
int phone_rank(const Columns& cols, const Cells& cells, size_t i) {
  if (cols.role[i].rank != RANK_BY_LABEL) return cols.role[i].rank;
  int l = cols.label_of[i];
  if (l < 0 || static_cast<size_t>(l) >= cells.size() || klv_blank(cells[l])) return 4;
  std::string_view label = cells[l];
  return klv_phone_label_rank(label.substr(0, label.find(" ::: ")));
}

// The address group and the phone a row uses: the best with a value, the
// first of equals.
struct RowChoice {
  int group = -1;
  size_t phone_col;
  bool fax_seen = false;
};
RowChoice choose_sources(const Columns& cols, const Cells& cells) {
  RowChoice choice;
  choice.phone_col = cells.size();
  int best_rank = 99;
  for (size_t i = 0; i < cells.size() && i < cols.names.size(); ++i) {
    const ColumnRole& role = cols.role[i];
    if (cols.duplicate[i] || klv_blank(cells[i])) continue;
    if (address_slot(role.slot) && (choice.group < 0 || role.group < choice.group))
      choice.group = role.group;
    if (role.slot != KLV_PHONE) continue;
    int rank = phone_rank(cols, cells, i);
    choice.fax_seen = choice.fax_seen || rank < 0;
    if (rank >= 0 && rank < best_rank) {
      best_rank = rank;
      choice.phone_col = i;
    }
  }
  return choice;
}

// What a row's cells give beyond the entry's own fields, and what of them
// is not kept.
struct RowParts {
  std::vector<std::string> street, street2, lost_groups, lost_phones, faxes, lost_more;
  std::vector<std::string> lost_fields;  // a second column for a field, with another value
  size_t full_column = 0;
  std::string pobox, country, full, middle, suffix, department, formatted;
  size_t formatted_column = 0;
  std::string phonetic_first, phonetic_last, phonetic_company;
  size_t extra = 0;       // values beyond the header's columns
  bool kept_any = false;  // a value in a column of the record
};

// Each cell to its field, or to the parts that are put together after.
void gather_cells(const Columns& cols, const Cells& cells, const RowChoice& choice,
                  KlvEntry& entry, RowParts& parts, KlvReport& report) {
  for (size_t i = 0; i < cells.size(); ++i) {
    if (i >= cols.names.size()) {
      if (!klv_blank(cells[i])) ++parts.extra;
      continue;
    }
    if (cols.duplicate[i] || klv_blank(cells[i])) continue;
    const ColumnRole& role = cols.role[i];
    const std::string& header = cols.shown[i];
    std::string more;
    std::string v = first_value(cells[i], more);
    int slot = role.slot;
    if (!more.empty() && known(role) && slot != S_PHONE_LABEL) {
      parts.lost_more.push_back(header + " \"" + klv_shown(more) + "\"");
      klv_summary_name(report, "further values in one cell not kept", header);
    }
    if (address_slot(slot) && role.group != choice.group) {
      parts.lost_groups.push_back(header);
      klv_summary_name(report, "a further address not kept", parts.lost_groups.back());
      continue;
    }
    if (slot == KLV_PHONE && i != choice.phone_col) {
      std::string shown = header + " \"" + klv_shown(v) + "\"";
      bool fax = choice.fax_seen && phone_rank(cols, cells, i) < 0;
      (fax ? parts.faxes : parts.lost_phones).push_back(shown);
      klv_summary_name(report, fax ? "fax and pager numbers not kept" : "further phones not kept",
                       header);
      continue;
    }
    if (slot == COL_ACTIVE)
      entry.active = v;
    else if (slot == COL_PRINT_RUN)
      entry.print_run = v;
    else if (slot == KLV_STREET)
      parts.street.push_back(v);
    else if (slot == S_STREET2)
      parts.street2.push_back(v);
    else if (slot == S_POBOX)
      parts.pobox = klv_trim(v);
    else if (slot == S_COUNTRY)
      parts.country = klv_trim(v);
    else if (slot == S_FORMATTED && parts.formatted.empty())
      parts.formatted = v, parts.formatted_column = i;
    else if (slot == S_FULL_NAME && parts.full.empty())
      parts.full = v, parts.full_column = i;
    else if (slot == S_FULL_NAME && klv_trim(parts.full) != klv_trim(v))
      parts.lost_fields.push_back(header + " \"" + klv_shown(one_line(v)) + "\"");
    else if (slot == S_MIDDLE)
      parts.middle += (parts.middle.empty() ? "" : " ") + klv_trim(v);
    else if (slot == S_SUFFIX)
      parts.suffix += (parts.suffix.empty() ? "" : " ") + klv_trim(v);
    else if (slot == S_PHONETIC_FIRST)
      parts.phonetic_first = v;
    else if (slot == S_PHONETIC_LAST)
      parts.phonetic_last = v;
    else if (slot == S_PHONETIC_COMPANY)
      parts.phonetic_company = v;
    else if (slot == S_DEPARTMENT)
      parts.department = klv_trim(v);
    else if (slot >= 0 && slot < KLV_TEXT_FIELDS && !klv_blank(entry.text[slot]) &&
             klv_trim(entry.text[slot]) != klv_trim(v))
      parts.lost_fields.push_back(header + " \"" + klv_shown(one_line(v)) + "\"");
    else if (slot >= 0 && slot < KLV_TEXT_FIELDS)
      entry.text[slot] = v;
    if (slot <= COL_PRINT_RUN || slot == S_STREET2 || slot == S_POBOX || slot == S_FULL_NAME ||
        slot == S_PHONETIC_FIRST || slot == S_PHONETIC_LAST || slot == S_PHONETIC_COMPANY)
      parts.kept_any = parts.kept_any || !klv_blank(v);
  }
}

// A whole address beside its parts is the same address written once more,
// unless its words say otherwise: then it is told, not dropped.
void formatted_beside_parts(const Columns& cols, const RowParts& parts, const KlvEntry& entry,
                            KlvReport& report) {
  const std::string* t = entry.text;
  std::string held = klv_ascii_lower(t[KLV_STREET] + " " + t[KLV_CITY] + " " + t[KLV_STATE] + " " +
                                     t[KLV_ZIP] + " " + parts.country);
  KlvAddress a;
  bool same = klv_parse_address(parts.formatted, a);
  for (const std::string& part : {a.street, a.city, a.zip})
    same = same && held.find(klv_ascii_lower(klv_trim(part))) != std::string::npos;
  const char* code = same ? klv_region_code(a.state) : nullptr;
  same = same && (klv_blank(t[KLV_STATE]) || (code && klv_region_code(t[KLV_STATE]) == code));
  if (same) return;
  const std::string& column = cols.shown[parts.formatted_column];
  klv_warn(report, entry.where, true, "a whole address unlike its parts, not kept",
           "%s \"%s\" is not the address of the other columns; not kept", column.c_str(),
           klv_shown(one_line(parts.formatted)).c_str());
}

// The street from its columns and lines, and the city, state and zip from
// a whole address in one cell when the row has no parts of its own.
void put_address(const Columns& cols, RowParts& parts, KlvEntry& entry, KlvReport& report) {
  std::vector<std::string>& street = parts.street;
  for (const std::string& s : parts.street2) street.push_back(s);
  if (!parts.pobox.empty() && !klv_box_in_street(street, parts.pobox))
    street.push_back(klv_po_box(parts.pobox));
  if (street.size() > 1 || (street.size() == 1 && street[0].find('\n') != std::string::npos)) {
    // A street in several lines or columns reads as one, the lines joined.
    std::vector<std::string> lines;
    for (const std::string& s : street) {
      size_t pos = 0;
      while (pos <= s.size()) {
        size_t nl = s.find('\n', pos);
        std::string part = s.substr(pos, nl == std::string::npos ? std::string::npos : nl - pos);
        if (!part.empty() && part.back() == '\r') part.pop_back();
        lines.push_back(klv_trim(part));
        if (nl == std::string::npos) break;
        pos = nl + 1;
      }
    }
    entry.text[KLV_STREET] = klv_join(lines, ", ");
  } else if (street.size() == 1) {
    entry.text[KLV_STREET] = street[0];
  }
  std::string* t = entry.text;
  bool no_city = klv_blank(t[KLV_CITY]) && klv_blank(t[KLV_STATE]) && klv_blank(t[KLV_ZIP]);
  if (!parts.formatted.empty() && no_city && klv_blank(t[KLV_STREET])) {
    // The whole address in one cell, and no part beside it: read it.
    const std::string& column = cols.names[parts.formatted_column];
    if (klv_take_address(parts.formatted, t)) {
      parts.kept_any = true;
    } else {
      klv_warn(report, entry.where, true, "addresses that cannot be read, not kept",
               "%s \"%s\" is not a US address written as street, city, state and zip; not "
               "kept", klv_shown(column).c_str(), klv_shown(one_line(parts.formatted)).c_str());
      klv_summary_name(report, "addresses that cannot be read, not kept", klv_shown(column));
    }
  } else if (no_city && street.size() == 1) {
    // A sheet's one address column may hold the whole address.
    klv_take_address(street[0], t);
  }
  if (!parts.formatted.empty() && !no_city) formatted_beside_parts(cols, parts, entry, report);
}

// Every word of a whole name is in the record's names already ("Lee, Ann"
// beside Ann and Lee): nothing of it is lost.  Its words are what two
// ways of writing one name have in common, accented letters and all.
bool name_holds(const std::string& held, const std::string& full) {
  const std::vector<std::string> have = lower_words(held, true);
  for (const std::string& w : lower_words(full, true))
    if (std::find(have.begin(), have.end(), w) == have.end()) return false;
  return true;
}

// The name from a whole name when the row has no first or last name, and
// from the phonetic columns.
void put_names(const Columns& cols, RowParts& parts, KlvEntry& entry, KlvReport& report) {
  const std::string* t = entry.text;
  const std::string& full = parts.full;
  if (!full.empty() && klv_blank(t[KLV_FIRST_NAME]) && klv_blank(t[KLV_LAST_NAME]) &&
      klv_trim(full) != klv_trim(t[KLV_COMPANY])) {
    klv_take_full_name(entry, full, "name", report);
    if (cols.has_names && !klv_blank(t[KLV_FIRST_NAME] + t[KLV_LAST_NAME]))
      klv_warn(report, entry.where, false, "name taken from the full name",
               "no first or last name; \"%s\" taken from the full name",
               klv_shown(klv_trim(full)).c_str());
  }
  else if (!full.empty() &&
           !name_holds(t[KLV_SALUTATION] + " " + t[KLV_FIRST_NAME] + " " + parts.middle + " " +
                           t[KLV_LAST_NAME] + " " + parts.suffix + " " + t[KLV_COMPANY],
                       full))
    parts.lost_fields.push_back(cols.shown[parts.full_column] + " \"" + klv_shown(one_line(full)) + "\"");
  if (!parts.phonetic_first.empty() || !parts.phonetic_last.empty())
    klv_take_phonetic(entry, parts.phonetic_first, parts.phonetic_last, report);
  if (!parts.phonetic_company.empty())
    klv_take_reading(entry, KLV_COMPANY, parts.phonetic_company, "company", report);
}

// What a kept row had that its record does not keep.
void report_row_losses(const Columns& cols, const Cells& cells, const RowParts& parts,
                       const KlvEntry& entry, KlvReport& report) {
  const std::string& where = entry.where;
  if (!parts.department.empty())
    klv_warn(report, where, true, "department not kept", "department \"%s\" not kept",
             klv_shown(parts.department).c_str());
  if (!parts.lost_fields.empty())
    klv_warn(report, where, true, "a second column for a field not kept",
             "columns for a field filled already, their values not kept: %s",
             klv_join(parts.lost_fields, ", ").c_str());
  if (!parts.country.empty() && !klv_is_us_country(parts.country))
    klv_warn(report, where, true, "country not kept", "country \"%s\" not kept",
             klv_shown(parts.country).c_str());
  if (!parts.lost_groups.empty())
    klv_warn(report, where, true, "a further address not kept",
             "a further address not kept (the record holds one): %s",
             klv_join(parts.lost_groups, ", ").c_str());
  if (!parts.lost_phones.empty())
    klv_warn(report, where, true, "further phones not kept",
             "further phone numbers not kept (the record holds one): %s",
             klv_join(parts.lost_phones, ", ").c_str());
  if (!parts.faxes.empty())
    klv_warn(report, where, false, "fax and pager numbers not kept",
             "fax and pager numbers not kept: %s", klv_join(parts.faxes, ", ").c_str());
  for (const std::string& m : parts.lost_more)
    klv_warn(report, where, true, "further values in one cell not kept",
             "only the first of several values kept; not kept: %s", m.c_str());
  const size_t columns = cols.names.size();
  if (parts.extra)
    klv_warn(report, where, true, "values beyond the header",
             "%zu value%s beyond the %zu columns of the header not kept",
             parts.extra, parts.extra == 1 ? "" : "s", columns);
  if (cells.size() < columns)
    klv_warn(report, where, false, "short rows",
             "%zu of the header's %zu columns; the rest left blank", cells.size(), columns);
}

// Step four: one row as an entry.  false for a row that gives nothing for
// a record (said so, unless the row is blank).
bool map_row(const Columns& cols, const Cells& cells, int line, KlvEntry& entry,
             KlvReport& report) {
  bool empty = true;
  for (const std::string& c : cells) empty = empty && klv_blank(c);
  if (empty) return false;
  entry.where = "line " + std::to_string(line);
  entry.line = report.line = line;
  RowParts parts;
  gather_cells(cols, cells, choose_sources(cols, cells), entry, parts, report);
  put_address(cols, parts, entry, report);
  put_names(cols, parts, entry, report);
  if (!parts.kept_any) {
    klv_warn(report, entry.where, false, "rows without an address field skipped",
             "nothing in the columns of an address record; the row is skipped");
    return false;
  }
  if (!parts.middle.empty()) klv_take_middle(entry, parts.middle, report);
  if (!parts.suffix.empty()) klv_take_suffix(entry, parts.suffix, report);
  report_row_losses(cols, cells, parts, entry, report);
  return true;
}

}  // namespace

bool klv_csv_read(std::string_view data, const KlvEntrySink& put, KlvReport& report,
                  std::string& error) {
  Rows rows;
  size_t head = 0;
  if (!read_rows(data, rows, error) || !find_header(rows, head, report, error)) return false;
  Columns cols = assign_roles(rows.cells[head], rows.lines[head]);
  report.line = rows.lines[head];
  report_unread_columns(cols, rows, head, report);
  for (size_t r = head + 1; r < rows.cells.size(); ++r) {
    KlvEntry entry;
    if (map_row(cols, rows.cells[r], rows.lines[r], entry, report)) put(std::move(entry));
  }
  return true;
}

// ================================================================ writing

namespace {

// The columns that the two address books read on import, with the field
// each takes (-2: the phone's label, -4: the address's).  No country is
// written: the record holds none, and an address abroad is as likely.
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
    {"Address 1 - Postal Code", KLV_ZIP},
};
constexpr LayoutColumn outlook_columns[] = {
    {"Title", KLV_SALUTATION},        {"First Name", KLV_FIRST_NAME},
    {"Last Name", KLV_LAST_NAME},     {"Company", KLV_COMPANY},
    {"Job Title", KLV_JOB_TITLE},     {"Business Street", KLV_STREET},
    {"Business City", KLV_CITY},      {"Business State", KLV_STATE},
    {"Business Postal Code", KLV_ZIP},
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
