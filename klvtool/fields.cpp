// What goes into which field: regions as postal codes, a whole name split
// into salutation, first and last name, an address in one text split into
// street, city, state and zip, and which phone a type or label makes the
// one the record keeps.  The readers of both formats ask here, so a CSV row
// and a vCard come out the same way.
#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <vector>

#include "platform/ascii.h"
#include "klvtool/klvtool.h"

namespace {

// ================================================================ regions

// Keys are the region's letters in lower case, everything else left out
// ("N.Y." is ny, "New York" newyork), so one entry covers its spellings
// with and without periods and blanks.
struct Region {
  const char* key;
  const char* code;
};
constexpr Region regions[] = {
    // the states, the district and the territories of the USPS list
    {"alabama", "AL"}, {"alaska", "AK"}, {"arizona", "AZ"}, {"arkansas", "AR"},
    {"california", "CA"}, {"colorado", "CO"}, {"connecticut", "CT"}, {"delaware", "DE"},
    {"florida", "FL"}, {"georgia", "GA"}, {"hawaii", "HI"}, {"idaho", "ID"},
    {"illinois", "IL"}, {"indiana", "IN"}, {"iowa", "IA"}, {"kansas", "KS"},
    {"kentucky", "KY"}, {"louisiana", "LA"}, {"maine", "ME"}, {"maryland", "MD"},
    {"massachusetts", "MA"}, {"michigan", "MI"}, {"minnesota", "MN"}, {"mississippi", "MS"},
    {"missouri", "MO"}, {"montana", "MT"}, {"nebraska", "NE"}, {"nevada", "NV"},
    {"newhampshire", "NH"}, {"newjersey", "NJ"}, {"newmexico", "NM"}, {"newyork", "NY"},
    {"northcarolina", "NC"}, {"northdakota", "ND"}, {"ohio", "OH"}, {"oklahoma", "OK"},
    {"oregon", "OR"}, {"pennsylvania", "PA"}, {"rhodeisland", "RI"}, {"southcarolina", "SC"},
    {"southdakota", "SD"}, {"tennessee", "TN"}, {"texas", "TX"}, {"utah", "UT"},
    {"vermont", "VT"}, {"virginia", "VA"}, {"washington", "WA"}, {"westvirginia", "WV"},
    {"wisconsin", "WI"}, {"wyoming", "WY"},
    {"districtofcolumbia", "DC"}, {"washingtondc", "DC"}, {"washdc", "DC"},
    {"puertorico", "PR"}, {"guam", "GU"}, {"virginislands", "VI"}, {"usvirginislands", "VI"},
    {"unitedstatesvirginislands", "VI"}, {"americansamoa", "AS"},
    {"northernmarianaislands", "MP"}, {"northernmarianas", "MP"},
    {"commonwealthofthenorthernmarianaislands", "MP"},
    {"armedforcesamericas", "AA"}, {"armedforceseurope", "AE"}, {"armedforcespacific", "AP"},
    // the abbreviations people write (style manuals' forms)
    {"ala", "AL"}, {"alas", "AK"}, {"ariz", "AZ"}, {"ark", "AR"}, {"calif", "CA"},
    {"cal", "CA"}, {"colo", "CO"}, {"conn", "CT"}, {"del", "DE"}, {"fla", "FL"},
    {"flor", "FL"}, {"ill", "IL"}, {"ind", "IN"}, {"kan", "KS"}, {"kans", "KS"},
    {"mass", "MA"}, {"mich", "MI"}, {"minn", "MN"}, {"miss", "MS"}, {"mont", "MT"},
    {"neb", "NE"}, {"nebr", "NE"}, {"nev", "NV"}, {"nmex", "NM"}, {"ndak", "ND"},
    {"okla", "OK"}, {"ore", "OR"}, {"oreg", "OR"}, {"penn", "PA"}, {"penna", "PA"},
    {"sdak", "SD"}, {"tenn", "TN"}, {"tex", "TX"}, {"wash", "WA"}, {"wva", "WV"},
    {"wis", "WI"}, {"wisc", "WI"}, {"wyo", "WY"},
    // Canada's provinces and territories: their codes clash with no US code
    {"alberta", "AB"}, {"britishcolumbia", "BC"}, {"manitoba", "MB"}, {"newbrunswick", "NB"},
    {"newfoundlandandlabrador", "NL"}, {"newfoundland", "NL"}, {"novascotia", "NS"},
    {"northwestterritories", "NT"}, {"nunavut", "NU"}, {"ontario", "ON"},
    {"princeedwardisland", "PE"}, {"quebec", "QC"}, {"saskatchewan", "SK"}, {"yukon", "YT"},
    {"alta", "AB"}, {"man", "MB"}, {"nfld", "NL"}, {"ont", "ON"}, {"pei", "PE"},
    {"que", "QC"}, {"sask", "SK"}, {"yuk", "YT"},
};

// Every code of the table, which is its own key too ("me", "ny").
constexpr const char* region_codes[] = {
    "AL", "AK", "AZ", "AR", "CA", "CO", "CT", "DE", "FL", "GA", "HI", "ID", "IL", "IN", "IA",
    "KS", "KY", "LA", "ME", "MD", "MA", "MI", "MN", "MS", "MO", "MT", "NE", "NV", "NH", "NJ",
    "NM", "NY", "NC", "ND", "OH", "OK", "OR", "PA", "RI", "SC", "SD", "TN", "TX", "UT", "VT",
    "VA", "WA", "WV", "WI", "WY", "DC", "PR", "GU", "VI", "AS", "MP", "AA", "AE", "AP",
    "AB", "BC", "MB", "NB", "NL", "NS", "NT", "NU", "ON", "PE", "QC", "SK", "YT"};

// The letters of a text in lower case, each given to put; é (Québec)
// counts as e.
template <class Put>
void each_letter(std::string_view text, Put put) {
  for (size_t i = 0; i < text.size(); ++i) {
    auto c = static_cast<unsigned char>(text[i]);
    if (c == 0xC3 && i + 1 < text.size() && (text[i + 1] == '\xA9' || text[i + 1] == '\x89')) {
      put('e');
      ++i;
      continue;
    }
    int l = ascii_lower(c);
    if (ascii_is_lower(l)) put(static_cast<char>(l));
  }
}

std::string letters_key(std::string_view text) {
  std::string key;
  each_letter(text, [&](char c) { key += c; });
  return key;
}

std::vector<std::string> words_of(std::string_view s) {
  std::vector<std::string> words;
  size_t pos = 0;
  while (pos < s.size()) {
    size_t b = s.find_first_not_of(" \t", pos);
    if (b == std::string_view::npos) break;
    size_t e = s.find_first_of(" \t", b);
    if (e == std::string_view::npos) e = s.size();
    words.emplace_back(s.substr(b, e - b));
    pos = e;
  }
  return words;
}

std::string joined(const std::vector<std::string>& words, size_t from, size_t to,
                   const char* sep = " ") {
  std::string out;
  for (size_t i = from; i < to; ++i) out += (out.empty() ? "" : sep) + words[i];
  return out;
}

// ================================================================ names

// Courtesy titles, with the form that fits the salutation's four
// characters when the written one does not.
struct Title {
  const char* key;
  const char* short_form;
};
constexpr Title titles[] = {
    {"mr", "Mr"},     {"mrs", "Mrs"},   {"ms", "Ms"},       {"miss", "Miss"}, {"mx", "Mx"},
    {"dr", "Dr"},     {"prof", "Prof"}, {"rev", "Rev"},     {"fr", "Fr"},     {"sir", "Sir"},
    {"dame", "Dame"}, {"hon", "Hon"},   {"capt", "Capt"},   {"mister", "Mr"}, {"doctor", "Dr"},
    {"professor", "Prof"}, {"reverend", "Rev"}, {"father", "Fr"}, {"honorable", "Hon"},
    {"honourable", "Hon"}, {"mrs", "Mrs"},
    {"captain", "Capt"}, {"mstr", "Mstr"}, {"herr", "Herr"}, {"frau", "Frau"},
};

// Suffixes that follow a last name: generations and degrees.  "V" and "DO"
// are left out: they are as often an initial or a name.
constexpr const char* suffixes[] = {"jr", "sr", "jnr", "snr", "ii", "iii", "iv", "2nd", "3rd",
                                    "phd", "md", "dds", "dmd", "esq", "cpa", "rn", "jd",
                                    "mba", "dvm", "llm", "mph", "msc", "bsc"};

// Words that belong to the last name they stand before, written in lower
// case: "Ludwig van Beethoven", "Ana de la Cruz".
constexpr const char* particles[] = {"van", "von", "de", "der", "den", "del", "della", "di",
                                     "da",  "du",  "la", "le",  "dos", "das", "ter",   "ten"};

const Title* title_of(const std::string& word) {
  // "Dr." and "Dr" alike; "D.R." is no title.
  std::string w = word;
  if (!w.empty() && w.back() == '.') w.pop_back();
  if (w.find('.') != std::string::npos) return nullptr;
  std::string key = letters_key(w);
  if (key.size() != w.size()) return nullptr;
  for (const Title& t : titles)
    if (key == t.key) return &t;
  return nullptr;
}

bool is_suffix(const std::string& word) {
  std::string w = word;
  while (!w.empty() && (w.back() == '.' || w.back() == ',')) w.pop_back();
  std::string key;
  for (char c : w)
    if (c != '.') key += static_cast<char>(ascii_lower(static_cast<unsigned char>(c)));
  for (const char* s : suffixes)
    if (key == s) return true;
  return false;
}

bool all_suffixes(const std::string& text) {
  std::vector<std::string> w = words_of(text);
  if (w.empty()) return false;
  for (const std::string& x : w)
    if (!is_suffix(x)) return false;
  return true;
}

// What is no letter of a name: emoji and other symbols, their joiners and
// variation selectors, format controls (the direction marks copied with
// names), private and unassigned code points.  ASCII stays as it is.
bool no_name_character(UChar32 c) {
  if (c < 0x80) return false;
  if ((c >= 0xFE00 && c <= 0xFE0F) || c == 0x20E3 || (c >= 0xE0020 && c <= 0xE007F)) return true;
  switch (u_charType(c)) {
    case U_OTHER_SYMBOL: case U_MATH_SYMBOL: case U_MODIFIER_SYMBOL: case U_FORMAT_CHAR:
    case U_PRIVATE_USE_CHAR: case U_UNASSIGNED: case U_SURROGATE:
      return true;
    default:
      return false;
  }
}

// text without them; removed gathers what went.
std::string without_symbols(const std::string& text, std::string& removed) {
  std::string out;
  const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
  for (size_t i = 0; i < text.size();) {
    size_t start = i;
    UChar32 c;
    U8_NEXT(bytes, i, text.size(), c);
    if (c >= 0 && no_name_character(c))
      removed.append(text, start, i - start);
    else
      out.append(text, start, i - start);
  }
  return out;
}

bool joins_titles(const std::string& word) {
  return word == "&" || klv_ascii_lower(word) == "and";
}

bool is_particle(const std::string& word) {
  for (const char* p : particles)
    if (word == p) return true;
  return false;
}

}  // namespace

// ================================================================ regions

const char* klv_region_code(std::string_view region) {
  // The code itself, the most of what comes: no key to make.
  if (region.size() == 2) {
    int a = ascii_upper(static_cast<unsigned char>(region[0]));
    int b = ascii_upper(static_cast<unsigned char>(region[1]));
    for (const char* code : region_codes)
      if (code[0] == a && code[1] == b) return code;
  }
  std::string key = letters_key(region);
  if (key.empty()) return nullptr;
  if (key.size() == 2) {
    for (const char* code : region_codes)
      if (ascii_lower(static_cast<unsigned char>(code[0])) == key[0] &&
          ascii_lower(static_cast<unsigned char>(code[1])) == key[1])
        return code;
  }
  for (const Region& r : regions)
    if (key == r.key) return r.code;
  return nullptr;
}

std::string klv_short_title(const std::string& salutation) {
  std::string written = klv_trim(salutation, KLV_WHITE_SPACE);
  const Title* t = title_of(written);
  if (!t || written.size() <= static_cast<size_t>(SALUTATION_LEN)) return salutation;
  return t->short_form;
}

// ================================================================ names

size_t klv_utf8_length(std::string_view text) {
  size_t n = 0;
  for (char c : text) n += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  return n;
}

bool klv_looks_like_email(std::string_view text) {
  std::string t = klv_trim(text, KLV_WHITE_SPACE);
  size_t at = t.find('@');
  return at != std::string::npos && at > 0 && t.find(' ') == std::string::npos &&
         t.find('.', at) != std::string::npos;
}

KlvName klv_split_full_name(const std::string& full) {
  KlvName n;
  std::string name = klv_trim(full, KLV_WHITE_SPACE);
  if (name.empty()) return n;
  // What a mail program writes beside the name: "Ann Lee <ann@example.com>",
  // "\"Lee, Ann\" <ann@...>"; and a word in brackets after it, "Ann Lee
  // (Work)".  Symbols and emoji are no part of a name either.
  size_t lt = name.find('<');
  size_t gt = lt == std::string::npos ? lt : name.find('>', lt);
  if (gt != std::string::npos) {
    n.email = name.substr(lt, gt - lt + 1);
    name = klv_trim(name.erase(lt, gt - lt + 1), KLV_WHITE_SPACE);
  }
  if (name.size() >= 2 && name.front() == '"' && name.back() == '"')
    name = klv_trim(name.substr(1, name.size() - 2), KLV_WHITE_SPACE);
  size_t open = name.rfind('(');
  if (!name.empty() && name.back() == ')' && open != std::string::npos && open > 0) {
    n.bracketed = name.substr(open);
    name = klv_trim(name.substr(0, open), KLV_WHITE_SPACE);
  }
  name = klv_trim(without_symbols(name, n.symbols), KLV_WHITE_SPACE);
  if (name.empty() && !n.email.empty()) {
    n.problem = "is an e-mail address, not a name";
    return n;
  }
  if (name.empty()) {
    n.problem = "holds no letters of a name";
    return n;
  }
  if (klv_looks_like_email(name)) {
    n.problem = "is an e-mail address, not a name";
    return n;
  }
  // Commas: "Ann Lee, PhD" (a suffix after it), "Lee, Ann" (the last name
  // before it), "Lee, Ann, Jr." (both).
  std::vector<std::string> parts;
  for (size_t pos = 0;;) {
    size_t comma = name.find(',', pos);
    size_t len = comma == std::string::npos ? std::string::npos : comma - pos;
    parts.push_back(klv_trim(name.substr(pos, len), KLV_WHITE_SPACE));
    if (comma == std::string::npos) break;
    pos = comma + 1;
  }
  std::vector<std::string> suffix_parts;
  while (parts.size() > 1 && all_suffixes(parts.back())) {
    suffix_parts.insert(suffix_parts.begin(), parts.back());
    parts.pop_back();
  }
  std::string last_part;  // the last name written before a comma
  if (parts.size() == 2) {
    last_part = parts[0];
    parts.erase(parts.begin());
  } else if (parts.size() > 2) {
    n.problem = "has more commas than a name written \"Last, First\"";
    n.last = name;
    return n;
  }
  std::vector<std::string> words = words_of(parts[0]);
  // The titles in front: "Dr.", "The Honorable", and a couple's, "Mr. and
  // Mrs.", "Dr. & Mrs."; a name must be left after them.
  std::vector<std::string> titles_found;
  size_t titles = 0, taken = 0;
  bool couple = false;
  for (;;) {
    size_t j = taken;
    bool joiner = titles > 0 && j < words.size() && joins_titles(words[j]);
    if (joiner) ++j;
    if (j < words.size() && klv_ascii_lower(words[j]) == "the") ++j;
    if (j >= words.size() || !title_of(words[j]) || (j + 1 >= words.size() && last_part.empty()))
      break;
    for (size_t i = taken; i <= j; ++i)
      if (klv_ascii_lower(words[i]) != "the" || titles > 0) titles_found.push_back(words[i]);
    if (titles++ == 0) n.salutation = words[j];
    couple = couple || joiner;
    taken = j + 1;
  }
  if (couple)
    n.titles = joined(titles_found, 0, titles_found.size());  // a couple's: the first one kept
  else
    n.salutation = joined(titles_found, 0, titles_found.size());
  words.erase(words.begin(), words.begin() + static_cast<long>(taken));
  std::vector<std::string> last_words = last_part.empty() ? words : words_of(last_part);
  // Suffixes at the end of the last name's words: "Carlos Diaz Jr.".
  std::vector<std::string> suffix_words;
  while (last_words.size() > 1 && is_suffix(last_words.back())) {
    suffix_words.insert(suffix_words.begin(), last_words.back());
    last_words.pop_back();
  }
  if (last_part.empty()) words = last_words;
  for (const std::string& s : suffix_parts) suffix_words.push_back(s);
  n.suffix = joined(suffix_words, 0, suffix_words.size());
  while (!n.suffix.empty() && n.suffix.back() == ',') n.suffix.pop_back();
  if (!last_part.empty()) {
    n.last = joined(last_words, 0, last_words.size());
    n.first = joined(words, 0, words.size());
  } else if (words.empty()) {
    n.problem = "holds a title or suffix only";
    return n;
  } else {
    // The last word is the last name, with the particles before it; the
    // words before are the first name with the middle names and initials.
    size_t start = words.size() - 1;
    while (start > 1 && is_particle(words[start - 1])) --start;
    n.last = joined(words, start, words.size());
    n.first = joined(words, 0, start);
  }
  if (n.last.empty() && n.first.empty()) n.problem = "holds a title or suffix only";
  return n;
}

bool klv_join_to_fit(std::string& base, const std::string& more, int width) {
  if (more.empty()) return true;
  std::string joined_text = base.empty() ? more : base + " " + more;
  if (klv_utf8_length(joined_text) > static_cast<size_t>(width)) return false;
  base = std::move(joined_text);
  return true;
}

// ================================================================ addresses

namespace {

bool is_zip(const std::string& w) {
  if (w.size() == 5 || w.size() == 9) return klv_all_digits(w);
  return w.size() == 10 && w[5] == '-' && klv_all_digits(w.substr(0, 5)) && klv_all_digits(w.substr(6));
}

}  // namespace

namespace {

bool is_us_key(std::string_view k) {
  return k == "us" || k == "usa" || k == "unitedstates" || k == "unitedstatesofamerica";
}

}  // namespace

bool klv_is_us_country(std::string_view country) {
  // Its letters_key, made on the stack where it fits: each byte gives at
  // most one letter.
  char key[64];
  if (country.size() > sizeof key) return is_us_key(letters_key(country));
  size_t n = 0;
  each_letter(country, [&](char c) { key[n++] = c; });
  return is_us_key(std::string_view(key, n));
}

bool klv_parse_address(std::string_view text, KlvAddress& out) {
  // The address's parts: its lines, and the parts of each line between commas.
  std::vector<std::string> parts;
  for (size_t pos = 0; pos <= text.size();) {
    size_t end = text.find_first_of(",\n", pos);
    if (end == std::string_view::npos) end = text.size();
    std::string part = klv_trim(text.substr(pos, end - pos), KLV_WHITE_SPACE);
    if (!part.empty()) parts.push_back(part);
    pos = end + 1;
  }
  if (!parts.empty() && klv_is_us_country(parts.back())) parts.pop_back();
  if (parts.size() < 2) return false;
  std::vector<std::string> words = words_of(parts.back());
  parts.pop_back();
  KlvAddress a;
  if (!words.empty() && is_zip(words.back())) {
    a.zip = words.back();
    words.pop_back();
  }
  // The state: the longest run of last words that names one.
  for (size_t k = std::min<size_t>(words.size(), 5); k > 0 && a.state.empty(); --k) {
    std::string candidate = joined(words, words.size() - k, words.size());
    const char* code = klv_region_code(candidate);
    // A two-letter code beside the city must be written as one ("IL"), so
    // that a word of the city's name is not taken for it.
    bool upper_code = true;
    for (char c : candidate) upper_code = upper_code && !ascii_is_lower(static_cast<unsigned char>(c));
    if (code && (letters_key(candidate).size() > 2 || upper_code || k == words.size())) {
      a.state = candidate;  // as written: the record builder makes it the code, and says so
      words.resize(words.size() - k);
    }
  }
  if (a.state.empty()) return false;
  if (!words.empty()) {
    a.city = joined(words, 0, words.size());
  } else if (parts.size() >= 2) {
    a.city = parts.back();
    parts.pop_back();
  } else {
    return false;
  }
  if (parts.empty()) return false;
  a.street = joined(parts, 0, parts.size(), ", ");
  out = a;
  return true;
}

bool klv_take_address(std::string_view text, std::string* t) {
  KlvAddress a;
  if (!klv_parse_address(text, a)) return false;
  t[KLV_STREET] = a.street, t[KLV_CITY] = a.city, t[KLV_STATE] = a.state, t[KLV_ZIP] = a.zip;
  return true;
}

std::string klv_po_box_number(std::string_view text, bool bare) {
  std::string key;
  for (char c : klv_trim(text, KLV_WHITE_SPACE)) {
    int l = ascii_lower(static_cast<unsigned char>(c));
    if (ascii_is_lower(l) || (c >= '0' && c <= '9')) key += static_cast<char>(l);
    else if (c != '.' && c != ' ' && c != '#' && c != '-') return "";
  }
  for (const char* written : {"postofficebox", "pobox", "pob", "box"}) {
    size_t n = std::strlen(written);
    if (key.size() > n && key.compare(0, n, written) == 0 && key[n] >= '0' && key[n] <= '9')
      return key.substr(n);
  }
  return bare && !key.empty() && key[0] >= '0' && key[0] <= '9' ? key : "";
}

bool klv_box_in_street(const std::vector<std::string>& street, std::string_view box) {
  std::string number = klv_po_box_number(box, true);
  if (number.empty()) return false;
  for (const std::string& s : street)
    for (size_t pos = 0; pos <= s.size();) {
      size_t end = s.find_first_of(",\n", pos);
      if (end == std::string::npos) end = s.size();
      if (klv_po_box_number(std::string_view(s).substr(pos, end - pos), false) == number) return true;
      pos = end + 1;
    }
  return false;
}

std::string klv_po_box(const std::string& box) {
  std::string b = klv_trim(box, KLV_WHITE_SPACE);
  if (b.empty()) return b;
  std::string key = letters_key(b.substr(0, std::min<size_t>(b.size(), 20)));
  // "PO Box 77", "P.O. Box 77", "Box 77", "POB 77", "Post Office Box 77"
  for (const char* written : {"pobox", "box", "pob", "postofficebox"})
    if (key.compare(0, std::strlen(written), written) == 0) return b;
  return "PO Box " + b;
}

// ================================================================ phones

int klv_phone_label_rank(std::string_view label) {
  // The labels as Google writes them, before the words are looked for.
  struct Known {
    std::string_view label;
    int rank;
  };
  static constexpr Known known[] = {{"Mobile", 2}, {"Work", 1}, {"Home", 3}, {"Main", 1},
                                    {"Other", 4}, {"* Mobile", 0}, {"* Work", 0}, {"* Home", 0}};
  for (const Known& k : known)
    if (label == k.label) return k.rank;
  std::string l = klv_trim(label, KLV_WHITE_SPACE);
  if (l.compare(0, 1, "*") == 0) return 0;  // Google marks the primary one so
  std::string key = letters_key(l);
  if (key.find("fax") != std::string::npos || key.find("pager") != std::string::npos) return -1;
  if (key.find("pref") != std::string::npos || key.find("primary") != std::string::npos) return 0;
  if (key.find("work") != std::string::npos || key.find("business") != std::string::npos ||
      key.find("main") != std::string::npos || key.find("office") != std::string::npos)
    return 1;
  if (key.find("mobile") != std::string::npos || key.find("cell") != std::string::npos) return 2;
  if (key.find("home") != std::string::npos) return 3;
  return 4;
}

// ================================================================ scripts

namespace {

// Calls each(c) for the code points of well-formed UTF-8 (what is not is
// skipped a byte at a time); stops when each returns true.
template <typename F>
bool any_code_point(std::string_view text, F each) {
  const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
  for (size_t i = 0; i < text.size();) {
    size_t start = i;
    UChar32 c;
    U8_NEXT(bytes, i, text.size(), c);
    if (c < 0) {
      i = start + 1;
      continue;
    }
    if (each(static_cast<char32_t>(c))) return true;
  }
  return false;
}

}  // namespace

bool klv_non_latin(std::string_view text) {
  return any_code_point(text, [](char32_t c) {
    // Latin, its accents and the IPA come below Greek; Latin Extended
    // Additional and the punctuation blocks are Latin too.
    return c >= 0x370 && !(c >= 0x1E00 && c <= 0x1EFF) && !(c >= 0x2000 && c <= 0x2BFF) &&
           !(c >= 0xFE00 && c <= 0xFE0F);
  });
}

bool klv_has_han(std::string_view text) {
  return any_code_point(text, [](char32_t c) {
    return (c >= 0x3400 && c <= 0x4DBF) || (c >= 0x4E00 && c <= 0x9FFF) ||
           (c >= 0xF900 && c <= 0xFAFF) || (c >= 0x20000 && c <= 0x3134F);
  });
}

// ================================================================ names into an entry

std::string klv_capitalised(std::string text) {
  for (char c : text)
    if (ascii_is_upper(c)) return text;
  bool start = true;
  for (char& c : text) {
    if (start) c = static_cast<char>(ascii_upper(static_cast<unsigned char>(c)));
    start = c == ' ' || c == '-';
  }
  return text;
}

// What the split left out of a whole name, each said once.
void report_name_parts(const KlvName& n, const std::string& shown, const char* source,
                       const std::string& where, KlvReport& report) {
  if (!n.titles.empty())
    klv_warn(report, where, true, "titles that do not fit the salutation",
             "%s \"%s\": the titles \"%s\" do not fit the salutation; \"%s\" kept", source,
             shown.c_str(), klv_shown(n.titles).c_str(), klv_shown(n.salutation).c_str());
  if (!n.bracketed.empty())
    klv_warn(report, where, true, "words in brackets left out of the name",
             "%s \"%s\": \"%s\" is no part of the name; left out", source, shown.c_str(),
             klv_shown(n.bracketed).c_str());
  if (!n.email.empty())
    klv_warn(report, where, false, "e-mail addresses left out of the name",
             "%s \"%s\": the e-mail address \"%s\" left out of the name", source, shown.c_str(),
             klv_shown(n.email).c_str());
  if (!n.symbols.empty())
    klv_warn(report, where, true, "symbols left out of the name",
             "%s \"%s\": the symbols \"%s\" left out of the name", source, shown.c_str(),
             klv_shown(n.symbols).c_str());
}

void klv_take_full_name(KlvEntry& e, const std::string& full, const char* source,
                        KlvReport& report) {
  KlvName n = klv_split_full_name(full);
  std::string shown = klv_shown(klv_trim(full, KLV_WHITE_SPACE));
  report_name_parts(n, shown, source, e.where, report);
  if (n.problem && n.first.empty() && n.last.empty() && n.salutation.empty()) {
    klv_warn(report, e.where, false, "names that are not names",
             "%s \"%s\" %s; not taken as the name", source, shown.c_str(), n.problem);
    return;
  }
  if (n.problem)
    klv_warn(report, e.where, true, "names that cannot be split",
             "%s \"%s\" %s; kept whole as the last name", source, shown.c_str(), n.problem);
  if (!n.salutation.empty() && e.text[KLV_SALUTATION].find_first_not_of(' ') == std::string::npos)
    e.text[KLV_SALUTATION] = n.salutation;
  e.text[KLV_FIRST_NAME] = n.first;
  e.text[KLV_LAST_NAME] = n.last;
  klv_take_suffix(e, n.suffix, report);
}

void klv_take_middle(KlvEntry& e, const std::string& middle, KlvReport& report) {
  std::string m = klv_trim(middle, KLV_WHITE_SPACE);
  if (m.empty() || klv_join_to_fit(e.text[KLV_FIRST_NAME], m, FIRST_NAME_LEN)) return;
  klv_warn(report, e.where, true, "middle names not kept",
           "middle name \"%s\" not kept (no room beside the first name)", klv_shown(m).c_str());
}

void klv_take_suffix(KlvEntry& e, const std::string& suffix, KlvReport& report) {
  std::string s = klv_trim(suffix, KLV_WHITE_SPACE);
  if (s.empty() || klv_join_to_fit(e.text[KLV_LAST_NAME], s, LAST_NAME_LEN)) return;
  klv_warn(report, e.where, true, "name suffixes not kept",
           "name suffix \"%s\" not kept (no room beside the last name)", klv_shown(s).c_str());
}

void klv_take_reading(KlvEntry& e, int field, const std::string& written, const char* what,
                      KlvReport& report) {
  std::string reading = klv_trim(written, KLV_WHITE_SPACE);
  std::string& name = e.text[field];
  if (reading.empty()) return;
  // A reading in Latin letters is a name like any other: "haruka" is
  // written "Haruka".
  if (!klv_non_latin(reading)) reading = klv_capitalised(reading);
  bool none = name.find_first_not_of(' ') == std::string::npos;
  if (!none && !klv_non_latin(name)) return;  // a Latin name is its own best form
  if (!none)
    klv_warn(report, e.where, false, "phonetic names used",
             "%s \"%s\" taken from its phonetic form \"%s\"", what,
             klv_shown(klv_trim(name, KLV_WHITE_SPACE)).c_str(), klv_shown(reading).c_str());
  name = reading;
}

void klv_take_phonetic(KlvEntry& e, const std::string& first, const std::string& last,
                       KlvReport& report) {
  klv_take_reading(e, KLV_FIRST_NAME, first, "first name", report);
  klv_take_reading(e, KLV_LAST_NAME, last, "last name", report);
}
