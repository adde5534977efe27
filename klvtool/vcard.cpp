// vCards in and out.  Out: vCard 4.0, one card per record.  In: the content
// lines of vCard 2.1, 3.0 and 4.0 as phones, address books and servers
// really write them, read here line by line: folded lines, 2.1's
// quoted-printable values with their soft line breaks and CHARSET, bare
// type parameters (TEL;CELL), grouped properties (item1.ADR), base64
// photographs skipped, unescaped commas and semicolons in the text values
// that hold one value.  A card keeps what the record has fields for; the
// rest is named, and the card is never lost for a property it also has.
#include <unicode/utf8.h>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <memory>

#include "platform/ascii.h"
#include "klvtool/klvtool.h"

namespace {

constexpr const char* X_ACTIVE = "X-KOLVEN-ACTIVE";
constexpr const char* X_PRINT_RUN = "X-KOLVEN-PRINT-RUN";

// a equals b, which is in upper case, but for the case of its letters.
// What is written in capitals, as the most is, is told by the first test.
bool same_ci(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (a[i] != b[i] && ascii_upper(static_cast<unsigned char>(a[i])) != static_cast<unsigned char>(b[i]))
      return false;
  return true;
}

// a equals b; the length and first letter, which tell most names apart,
// are tried before the rest.
[[gnu::always_inline]] inline bool same_name(std::string_view a, std::string_view b) {
  return a.size() == b.size() &&
         (a.empty() || (a[0] == b[0] && std::memcmp(a.data(), b.data(), a.size()) == 0));
}

void upper_in_place(std::string& s) {
  for (char& c : s) c = static_cast<char>(ascii_upper(static_cast<unsigned char>(c)));
}

std::string upper(std::string s) {
  upper_in_place(s);
  return s;
}

// ================================================================ text values

// Text values escape backslash, comma and line end; the parts of the
// structured ones (N, ADR, ORG) the semicolon too.
std::string escape(const std::string& v, bool structured = false) {
  std::string out;
  for (char c : v) {
    if (c == '\\' || c == ',' || (structured && c == ';')) out += '\\';
    if (c == '\n') {
      out += "\\n";
      continue;
    }
    out += c;
  }
  return out;
}

// Splits a value at the separators that are not escaped and unescapes each
// part.  sep '\0' splits nowhere: commas and semicolons that a writer left
// unescaped in a single value stay what they are.
// With unescape false the parts keep their escapes, to be split again (the
// comma lists inside N's parts).
std::vector<std::string> components(std::string_view v, char sep, bool unescape = true) {
  std::vector<std::string> parts;
  parts.reserve(sep ? 8 : 1);  // ADR has seven: one allocation, not four
  parts.emplace_back();
  size_t run = 0;  // start of the plain characters not yet copied
  for (size_t i = 0; i < v.size(); ++i) {
    char c = v[i];
    if (c == '\\' && i + 1 < v.size() && !unescape) {
      ++i;  // an escaped separator is no separator
    } else if (c == '\\' && i + 1 < v.size()) {
      parts.back().append(v.data() + run, i - run);
      char n = v[++i];
      parts.back() += (n == 'n' || n == 'N') ? '\n' : n;
      run = i + 1;
    } else if (c == sep) {
      parts.back().append(v.data() + run, i - run);
      parts.emplace_back();
      run = i + 1;
    }
  }
  parts.back().append(v.data() + run, v.size() - run);
  return parts;
}

std::string unescape(std::string_view v) {
  if (v.find('\\') == std::string_view::npos) return std::string(v);
  return components(v, '\0')[0];
}

// The same into a field's text, in the room it has.
void unescape_into(std::string& out, std::string_view v) {
  if (v.find('\\') == std::string_view::npos) return void(out.assign(v.data(), v.size()));
  out = unescape(v);
}

// ================================================================ writing

// Content lines are folded at 75 octets, never inside a UTF-8 character.
void put_folded(FILE* out, std::string_view line) {
  size_t col = 0;
  const auto* bytes = reinterpret_cast<const uint8_t*>(line.data());
  for (size_t i = 0; i < line.size();) {
    size_t next = i;
    U8_FWD_1(bytes, next, line.size());
    size_t len = next - i;
    if (col + len > 75) {
      std::fputs("\r\n ", out);
      col = 1;
    }
    std::fwrite(line.data() + i, 1, len, out);
    col += len;
    i += len;
  }
  std::fputs("\r\n", out);
}

void write_card(FILE* out, const KlvEntry& e) {
  const std::string* t = e.text;
  put_folded(out, "BEGIN:VCARD");
  put_folded(out, "VERSION:4.0");
  std::string full = klv_join({t[KLV_SALUTATION], t[KLV_FIRST_NAME], t[KLV_LAST_NAME]}, " ");
  put_folded(out, "FN:" + escape(full.empty() ? t[KLV_COMPANY] : full));
  put_folded(out, "N:" + escape(t[KLV_LAST_NAME], true) + ";" + escape(t[KLV_FIRST_NAME], true) +
                      ";;" + escape(t[KLV_SALUTATION], true) + ";");
  if (!t[KLV_JOB_TITLE].empty()) put_folded(out, "TITLE:" + escape(t[KLV_JOB_TITLE]));
  if (!t[KLV_COMPANY].empty()) put_folded(out, "ORG:" + escape(t[KLV_COMPANY], true));
  if (!(t[KLV_STREET] + t[KLV_CITY] + t[KLV_STATE] + t[KLV_ZIP]).empty())
    put_folded(out, "ADR:;;" + escape(t[KLV_STREET], true) + ";" + escape(t[KLV_CITY], true) +
                        ";" + escape(t[KLV_STATE], true) + ";" + escape(t[KLV_ZIP], true) + ";");
  const std::string& phone = t[KLV_PHONE];
  if (!phone.empty()) {
    bool digits = phone.size() == 10 && phone.find_first_not_of("0123456789") == std::string::npos;
    if (digits)
      put_folded(out, "TEL;VALUE=uri:tel:+1-" + phone.substr(0, 3) + "-" + phone.substr(3, 3) +
                          "-" + phone.substr(6));
    else
      put_folded(out, "TEL;VALUE=text:" + escape(phone));
  }
  if (!t[KLV_NOTES].empty()) put_folded(out, "NOTE:" + escape(t[KLV_NOTES]));
  put_folded(out, std::string(X_ACTIVE) + ":" + escape(e.active));
  put_folded(out, std::string(X_PRINT_RUN) + ":" + escape(e.print_run));
  put_folded(out, "END:VCARD");
}

}  // namespace

bool klv_vcard_write(FILE* out, const std::vector<KlvEntry>& entries) {
  for (const KlvEntry& e : entries) write_card(out, e);
  return !std::ferror(out);
}

// ================================================================ reading: content lines

namespace {

// A parameter as views of its content line, which stays put while its card
// is read; only a name in lower case or a quoted value is copied, into the
// parameter's own strings.
struct Param {
  std::string_view name;   // upper case; TYPE for 2.1's bare "CELL"
  std::string_view value;  // as written, quotes taken off
  std::string upper_name, unquoted;
};

// A content line's parameters.  The slots stay when cleared, so the next
// line's parameters reuse their strings' room instead of making new ones;
// each slot has a place of its own, so that adding one moves none (their
// views may be of their own strings).
class Params {
 public:
  struct Iter {
    const std::unique_ptr<Param>* at;
    const Param& operator*() const { return **at; }
    Iter& operator++() { return ++at, *this; }
    bool operator!=(Iter other) const { return at != other.at; }
  };
  void clear() { count_ = 0; }
  Param& add() {
    if (count_ == slots_.size()) slots_.push_back(std::make_unique<Param>());
    return *slots_[count_++];
  }
  Iter begin() const { return {slots_.data()}; }
  Iter end() const { return {slots_.data() + count_}; }

 private:
  std::vector<std::unique_ptr<Param>> slots_;
  size_t count_ = 0;
};

// A content line: its value and parameters are views of the input, or of
// joined when the line goes on over several (folded, or a quoted-printable
// value's soft line breaks), or of more_value when 2.1's base64 data goes
// on over lines without indent.
// The properties the reader tells apart.  Those it reads come first; the
// quiet ones are the card's bookkeeping and go without a word; the named
// ones are only named, found here so that their names need no copy.
enum class Prop : uint8_t {
  other, begin, end, n, fn, org, title, note, adr, tel, kind, label, phonetic_first,
  phonetic_last, sound, agent, phonetic_org, server_kind, show_as, active, print_run,
  email, quiet, named
};

struct ContentLine {
  std::string_view name;  // upper case, group taken off: a name below, or upper_name
  Prop prop = Prop::other;
  Params params;
  bool qp = false, base64 = false;  // the value's encoding
  bool ascii = false;               // every line of it ASCII, so UTF-8 as it is
  std::string_view value;
  std::string joined, more_value, upper_name;
};

struct PropName {
  std::string_view name;
  Prop prop;
};
constexpr PropName prop_names[] = {
    {"BEGIN", Prop::begin}, {"END", Prop::end}, {"N", Prop::n}, {"FN", Prop::fn},
    {"ORG", Prop::org}, {"TITLE", Prop::title}, {"NOTE", Prop::note}, {"ADR", Prop::adr},
    {"TEL", Prop::tel}, {"KIND", Prop::kind}, {"LABEL", Prop::label},
    {"X-PHONETIC-FIRST-NAME", Prop::phonetic_first}, {"X-PHONETIC-LAST-NAME", Prop::phonetic_last},
    {"SOUND", Prop::sound}, {"AGENT", Prop::agent}, {"X-PHONETIC-ORG", Prop::phonetic_org},
    {"X-ADDRESSBOOKSERVER-KIND", Prop::server_kind}, {"X-ABSHOWAS", Prop::show_as},
    {X_ACTIVE, Prop::active}, {X_PRINT_RUN, Prop::print_run}, {"EMAIL", Prop::email},
    {"VERSION", Prop::quiet}, {"PRODID", Prop::quiet}, {"UID", Prop::quiet}, {"REV", Prop::quiet},
    {"SOURCE", Prop::quiet}, {"CLIENTPIDMAP", Prop::quiet}, {"NAME", Prop::quiet},
    {"PROFILE", Prop::quiet}, {"MAILER", Prop::quiet}, {"SORT-STRING", Prop::quiet},
    {"CLASS", Prop::quiet}, {"X-ABUID", Prop::quiet}, {"X-ABADR", Prop::quiet},
    {"X-ABLABEL", Prop::quiet}, {"X-ADDRESSBOOKSERVER-MEMBER", Prop::quiet},
    {"MEMBER", Prop::quiet}, {"XML", Prop::quiet},
    // What phones and address books write most besides.
    {"PHOTO", Prop::named}, {"BDAY", Prop::named}, {"URL", Prop::named},
    {"NICKNAME", Prop::named}, {"ROLE", Prop::named}, {"CATEGORIES", Prop::named},
    {"IMPP", Prop::named}, {"GEO", Prop::named}, {"TZ", Prop::named}, {"LOGO", Prop::named},
    {"ANNIVERSARY", Prop::named}, {"GENDER", Prop::named}, {"LANG", Prop::named},
    {"X-SOCIALPROFILE", Prop::named}, {"X-ABDATE", Prop::named}, {"X-ABRELATEDNAMES", Prop::named}};

// The names above in a table of their own, by a hash of the length and
// the first and last letters (in any case): a name is compared with the one
// or two of the same hash, not with the list.
constexpr size_t PROP_SLOTS = 128;
constexpr size_t prop_hash(size_t length, int first, int last) {
  return (length * 37 + static_cast<size_t>(first) * 5 + static_cast<size_t>(last)) % PROP_SLOTS;
}
constexpr auto prop_table = [] {
  std::array<uint8_t, PROP_SLOTS> slots{};  // one more than the name's place in prop_names; 0: free
  for (size_t i = 0; i < std::size(prop_names); ++i) {
    std::string_view n = prop_names[i].name;
    size_t h = prop_hash(n.size(), n.front(), n.back());
    while (slots[h] != 0) h = (h + 1) % PROP_SLOTS;
    slots[h] = static_cast<uint8_t>(i + 1);
  }
  return slots;
}();
static_assert(std::size(prop_names) < PROP_SLOTS / 2, "the table needs room to be quick");

// The property of that name (group taken off) in any case, and its name in
// upper case: one of the list's, or made in cl.upper_name.
void name_property(std::string_view name, ContentLine& cl) {
  if (!name.empty()) {
    const int first = ascii_upper(static_cast<unsigned char>(name.front()));
    const int last = ascii_upper(static_cast<unsigned char>(name.back()));
    for (size_t h = prop_hash(name.size(), first, last); prop_table[h] != 0; h = (h + 1) % PROP_SLOTS) {
      const PropName& p = prop_names[prop_table[h] - 1];
      if (p.name.size() == name.size() && p.name.front() == first && same_ci(name, p.name)) {
        cl.name = p.name;
        cl.prop = p.prop;
        return;
      }
    }
  }
  cl.upper_name.assign(name.data(), name.size());
  upper_in_place(cl.upper_name);
  cl.name = cl.upper_name;
  cl.prop = Prop::other;
}

// The properties whose values are read; the rest are only named.
bool is_read(Prop p) { return p >= Prop::begin && p <= Prop::print_run; }

bool is_qp(const Params& params) {
  for (const Param& p : params)
    if (same_name(p.name, "ENCODING") && same_ci(p.value, "QUOTED-PRINTABLE")) return true;
  return false;
}

bool is_base64(const Params& params) {
  for (const Param& p : params)
    if (same_name(p.name, "ENCODING") && (same_ci(p.value, "BASE64") || same_ci(p.value, "B")))
      return true;
  return false;
}

// The bytes that mean something in a content line's head: its name and
// parameters end at ';' or ':', a parameter's value follows '=', quotes
// hold any of them.
constexpr auto head_mark = [] {
  std::array<uint8_t, 256> marks{};
  for (unsigned char c : {';', ':'}) marks[c] = 1;
  for (unsigned char c : {'=', '"'}) marks[c] = 2;
  return marks;
}();

// Where the name or parameter that goes on at from ends: at ';' or ':',
// or the end of the line.
size_t head_part_end(std::string_view line, size_t from) {
#if defined(__SSE2__)
  const __m128i semicolon = _mm_set1_epi8(';'), colon = _mm_set1_epi8(':');
  for (; from + 16 <= line.size(); from += 16) {
    const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(line.data() + from));
    const auto ends = static_cast<unsigned>(
        _mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi8(x, semicolon), _mm_cmpeq_epi8(x, colon))));
    if (ends) return from + static_cast<unsigned>(__builtin_ctz(ends));
  }
#endif
  while (from < line.size() && head_mark[static_cast<unsigned char>(line[from])] != 1) ++from;
  return from;
}

// The first of ';', ':', '=' and '"' from from on, or the end of the line.
size_t next_head_mark(std::string_view line, size_t from) {
#if defined(__SSE2__)
  const __m128i semicolon = _mm_set1_epi8(';'), colon = _mm_set1_epi8(':'), equals = _mm_set1_epi8('='),
                quote = _mm_set1_epi8('"');
  for (; from + 16 <= line.size(); from += 16) {
    const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(line.data() + from));
    const auto marks = static_cast<unsigned>(_mm_movemask_epi8(
        _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(x, semicolon), _mm_cmpeq_epi8(x, colon)),
                     _mm_or_si128(_mm_cmpeq_epi8(x, equals), _mm_cmpeq_epi8(x, quote)))));
    if (marks) return from + static_cast<unsigned>(__builtin_ctz(marks));
  }
#endif
  while (from < line.size() && !head_mark[static_cast<unsigned char>(line[from])]) ++from;
  return from;
}

// The name of the property on a line: up to its first ';' or ':', the
// group before the last dot taken off; the whole line when it has neither.
std::string_view property_name(std::string_view line) {
  size_t i = 0, start = 0;  // the group ends at the last dot (item1.ADR)
#if defined(__SSE2__)
  const __m128i semicolon = _mm_set1_epi8(';'), colon = _mm_set1_epi8(':'), dot = _mm_set1_epi8('.');
  for (; i + 16 <= line.size(); i += 16) {
    const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(line.data() + i));
    const auto ends = static_cast<unsigned>(
        _mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi8(x, semicolon), _mm_cmpeq_epi8(x, colon))));
    auto dots = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(x, dot)));
    const unsigned at = ends ? static_cast<unsigned>(__builtin_ctz(ends)) : 16;
    dots &= (1u << at) - 1;
    if (dots) start = i + 32 - static_cast<unsigned>(__builtin_clz(dots));
    if (ends) return line.substr(start, i + at - start);
  }
#endif
  for (; i < line.size() && line[i] != ';' && line[i] != ':'; ++i)
    if (line[i] == '.') start = i + 1;
  return line.substr(start, i - start);
}

// The parameters of a content line whose name (its property_name(), cl's
// name and property) is known; the value starts after the first colon that
// is not inside a quoted parameter value.  false when the line has no colon
// at all.
bool parse_params(std::string_view line, std::string_view name, ContentLine& cl,
                  size_t& value_start) {
  const size_t name_end = static_cast<size_t>(name.data() + name.size() - line.data());
  if (name_end == line.size()) return false;
  size_t i = name_end;
  cl.params.clear();
  while (i < line.size() && line[i] == ';') {
    size_t start = ++i;
    size_t eq = std::string_view::npos;
    bool quoted = false, quotes = false;
    for (; (i = next_head_mark(line, i)) < line.size(); ++i) {
      char c = line[i];
      if (c == '"') {
        quoted = !quoted;
        quotes = true;
      } else if (!quoted && (c == ';' || c == ':')) {
        break;
      } else if (!quoted && c == '=' && eq == std::string_view::npos) {
        eq = i;
      }
    }
    Param& p = cl.params.add();
    if (eq == std::string_view::npos) {
      p.name = "TYPE";  // 2.1: TEL;CELL;PREF
      p.value = line.substr(start, i - start);
    } else {
      p.name = line.substr(start, eq - start);
      if (same_ci(p.name, "TYPE")) {
        p.name = "TYPE";  // the most of them, in any case
      } else if (std::any_of(p.name.begin(), p.name.end(), [](char c) { return ascii_is_lower(c); })) {
        p.upper_name.assign(p.name.data(), p.name.size());
        upper_in_place(p.upper_name);
        p.name = p.upper_name;
      }
      p.value = line.substr(eq + 1, i - eq - 1);
    }
    if (quotes) {
      p.unquoted.assign(p.value.data(), p.value.size());
      p.unquoted.erase(std::remove(p.unquoted.begin(), p.unquoted.end(), '"'), p.unquoted.end());
      p.value = p.unquoted;
    }
    // 2.1 names the encoding bare too.
    if (same_name(p.name, "TYPE") &&
        (same_ci(p.value, "QUOTED-PRINTABLE") || same_ci(p.value, "BASE64") ||
         same_ci(p.value, "8BIT") || same_ci(p.value, "7BIT")))
      p.name = "ENCODING";
  }
  if (i >= line.size() || line[i] != ':') return false;
  value_start = i + 1;
  cl.qp = is_qp(cl.params);
  cl.base64 = is_base64(cl.params);
  return true;
}

// The same, the name looked up first.
bool parse_head(std::string_view line, std::string_view name, ContentLine& cl, size_t& value_start) {
  if (name.size() == line.size()) return false;
  name_property(name, cl);
  return parse_params(line, name, cl, value_start);
}

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

std::string decode_qp(std::string_view v) {
  std::string out;
  out.reserve(v.size());
  bool after_cr = false;
  for (size_t i = 0; i < v.size(); ++i) {
    int h, l;
    if (v[i] == '=' && i + 2 < v.size() + 0 && (h = hex_digit(v[i + 1])) >= 0 &&
        (l = hex_digit(v[i + 2])) >= 0) {
      char c = static_cast<char>(h * 16 + l);
      i += 2;
      // An encoded line break (=0D=0A, or =0D or =0A alone) ends a line
      // as 3.0's "\n" does: one LF.  A CR is always encoded (the value's
      // own line ends are gone), so each is one.
      if (c == '\n' && after_cr) {
        after_cr = false;
        continue;  // the LF of a CR LF
      }
      after_cr = c == '\r';
      out += c == '\r' ? '\n' : c;
    } else {
      after_cr = false;
      out += v[i];
    }
  }
  return out;
}

// The physical lines of the input, one at a time: each ends at LF, CR LF,
// or a CR alone (old Macintosh files).  Finding a line's end tells whether
// it holds bytes beyond ASCII as well (high): a line of ASCII is UTF-8 as
// it is, and needs no look at its letters.  Each line that has such bytes
// is shown to klv_expect_line as it is found.
struct Lines {
  std::string_view data;
  size_t pos = 0;
  int number = 0;
  bool high = false;  // the last line given holds a byte of 0x80 or above
  bool next(std::string_view& line) {
    if (pos >= data.size()) return false;
    const size_t end = line_end();
    line = data.substr(pos, end - pos);
    pos = end + 1;
    if (end + 1 < data.size() && data[end] == '\r' && data[end + 1] == '\n') ++pos;
    ++number;
    if (high) klv_expect_line(line);
    return true;
  }
  bool peek_folded() const {
    return pos < data.size() && (data[pos] == ' ' || data[pos] == '\t');
  }

 private:
  // The first CR or LF from pos on (or the end), high set on the way.
  size_t line_end() {
    const char* d = data.data();
    const size_t n = data.size();
    size_t i = pos;
    bool h = false;
#if defined(__SSE2__)
    // Sixteen bytes at a time: their line ends and their top bits.
    const __m128i lf = _mm_set1_epi8('\n'), cr = _mm_set1_epi8('\r');
    for (; i + 16 <= n; i += 16) {
      const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(d + i));
      const unsigned ends =
          static_cast<unsigned>(_mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi8(x, lf), _mm_cmpeq_epi8(x, cr))));
      const unsigned tops = static_cast<unsigned>(_mm_movemask_epi8(x));
      if (ends) {
        const unsigned at = static_cast<unsigned>(__builtin_ctz(ends));
        high = h || (tops & ((1u << at) - 1)) != 0;
        return i + at;
      }
      h = h || tops != 0;
    }
#endif
    for (; i < n && d[i] != '\n' && d[i] != '\r'; ++i) h = h || static_cast<unsigned char>(d[i]) >= 0x80;
    high = h;
    return i;
  }
};

// ================================================================ reading: cards

// How good a TEL or ADR is for the one the record keeps, lowest first:
// 4.0's PREF=1 before PREF=2 ... before none (2.1's and 3.0's TYPE=PREF
// counts as PREF=1), then the order of every format's types
// (klv_phone_label_rank): work, mobile, home, the rest.  Fax and pager
// numbers are not for calling: -1.
constexpr int PREF_NONE = 101;
int rank_of(const ContentLine& cl) {
  bool pref = false, work = false, home = false, fax = false, cell = false;
  int level = PREF_NONE;
  for (const Param& p : cl.params) {
    if (same_name(p.name, "PREF")) {
      int n = 0;
      for (char c : p.value) n = c >= '0' && c <= '9' && n < 1000 ? n * 10 + (c - '0') : n;
      level = std::min(level, n >= 1 && n <= 100 ? n : 1);
    }
    if (p.name != std::string_view("TYPE")) continue;
    std::string_view v = p.value;
    for (size_t start = 0; start <= v.size();) {
      size_t end = v.find(',', start);
      if (end == std::string_view::npos) end = v.size();
      std::string_view t = v.substr(start, end - start);
      pref = pref || same_ci(t, "PREF");
      work = work || same_ci(t, "WORK");
      home = home || same_ci(t, "HOME");
      cell = cell || same_ci(t, "CELL") || same_ci(t, "MOBILE");
      fax = fax || same_ci(t, "FAX") || same_ci(t, "PAGER");
      start = end + 1;
    }
  }
  if (fax && cl.prop == Prop::tel) return -1;
  if (pref) level = std::min(level, 1);
  return level * 8 + (work ? 1 : cell ? 2 : home ? 3 : 4);
}

struct Card {
  KlvEntry entry;
  const ContentLine* n = nullptr;
  const ContentLine* fn = nullptr;
  const ContentLine* adr = nullptr;
  const ContentLine* tel = nullptr;
  const ContentLine* phonetic_first = nullptr;
  const ContentLine* phonetic_last = nullptr;
  const ContentLine* label = nullptr;  // a whole address, for a card without ADR
  const ContentLine* sound_n = nullptr;  // 2.1's SOUND;X-IRMC-N: the reading of N
  const ContentLine* phonetic_org = nullptr;
  bool email = false;
  int adr_rank = 99, tel_rank = 99;
  std::vector<const ContentLine*> org, title, note, other_adr, other_tel;
  std::vector<std::pair<std::string, int>> harmless;  // each name once, with its count
  bool group = false, company_card = false;
  // Made ready for the next card; the lists keep their room (a new Card
  // for each of thousands of cards is mostly spent making them anew).
  void reset() {
    // The entry's strings were moved out with it, or are cleared here.
    for (std::string& t : entry.text) t.clear();
    entry.active.clear();
    entry.print_run.clear();
    entry.where.clear();
    entry.line = 0;
    n = fn = adr = tel = phonetic_first = phonetic_last = label = sound_n = phonetic_org = nullptr;
    email = false;
    adr_rank = tel_rank = 99;
    for (auto* list : {&org, &title, &note, &other_adr, &other_tel}) list->clear();
    harmless.clear();
    group = company_card = false;
  }
  // name: as the input has it (upper case), made safe to show here unless
  // it is one of the names listed above (listed).
  void name_harmless(std::string_view name, bool listed = false) {
    std::string shown;
    if (!listed && !klv_printable_ascii(name)) name = shown = klv_shown(name);
    for (auto& [h, count] : harmless)
      if (h == name) return void(++count);
    harmless.emplace_back(name, 1);
  }
};

// 3.0's and 2.1's base64: the alphabet, padding, and the line breaks and
// blanks of folded data ignored.  false for anything else.
bool decode_base64(std::string_view in, std::string& out) {
  out.clear();
  uint32_t bits = 0;
  int have = 0;
  size_t pad = 0;
  for (char c : in) {
    int v;
    if (c >= 'A' && c <= 'Z') v = c - 'A';
    else if (c >= 'a' && c <= 'z') v = c - 'a' + 26;
    else if (c >= '0' && c <= '9') v = c - '0' + 52;
    else if (c == '+') v = 62;
    else if (c == '/') v = 63;
    else if (c == '=') { ++pad; continue; }
    else if (c == ' ' || c == '\t' || c == '\r' || c == '\n') continue;
    else return false;
    if (pad) return false;  // data after the padding
    bits = (bits << 6) | static_cast<uint32_t>(v);
    have += 6;
    if (have >= 8) {
      have -= 8;
      out += static_cast<char>((bits >> have) & 0xFF);
    }
  }
  return pad <= 2;
}

// A value with its encoding and character set undone, as UTF-8: the
// content line's own value when that is so already, else the one made in
// keep (which the next call may change).
std::string_view decoded(const ContentLine& cl, const std::string& where, KlvReport& report,
                         bool& legacy_said, std::string& keep) {
  std::string_view v = cl.value;
  if (cl.qp) {
    keep = decode_qp(cl.value);
    v = keep;
  } else if (cl.base64) {
    std::string bytes;
    if (!decode_base64(cl.value, bytes)) {
      klv_warn(report, where, true, "values not valid base64, not kept",
               "%s: ENCODING base64, but the value is not valid base64; not kept",
               klv_shown(cl.name).c_str());
      keep.clear();
      return keep;
    }
    keep = std::move(bytes);
    v = keep;
  }
  for (const Param& p : cl.params) {
    if (p.name != "CHARSET") continue;
    std::string cs = upper(std::string(p.value));
    if (cs == "UTF-8" || cs == "US-ASCII" || cs == "ASCII") break;
    std::string utf8;
    if (klv_convert_charset(v, std::string(p.value).c_str(), utf8)) return keep = std::move(utf8);
    klv_warn(report, where, true, "unknown character set",
             "%.*s: CHARSET \"%s\" is unknown or does not fit the value; read as UTF-8",
             static_cast<int>(cl.name.size()), cl.name.data(), klv_shown(p.value).c_str());
    break;
  }
  // A value of ASCII lines as the input has it is UTF-8 already.
  const bool as_read = !cl.qp && !cl.base64 && v.data() == cl.value.data();
  if ((as_read && cl.ascii) || klv_valid_utf8(v)) return v;
  std::string utf8;
  if (klv_convert_charset(v, "windows-1252", utf8)) {
    if (!legacy_said)
      klv_warn(report, where, false, "read as Windows-1252",
               "%.*s: not UTF-8; read as Windows-1252 (said once for the file)",
               static_cast<int>(cl.name.size()), cl.name.data());
    legacy_said = true;
    return keep = std::move(utf8);
  }
  if (v.data() != keep.data()) keep.assign(v.data(), v.size());
  klv_repair_utf8(keep);
  return keep;
}

// A TEL value as the number it holds: a tel: URI without its scheme and
// parameters (made in keep), anything else as it is.
std::string_view phone_text(std::string_view v, std::string& keep) {
  if (v.size() < 4 || !same_ci(v.substr(0, 4), "TEL:")) return v;
  std::string t(v.substr(4));
  // tel:+1-512-555-0199;ext=204: the extension is reported with the number.
  size_t ext = klv_ascii_lower(t).find(";ext=");
  std::string extension = ext == std::string::npos ? "" : t.substr(ext + 5);
  t = t.substr(0, t.find(';'));
  if (!extension.empty()) t += " ext " + extension.substr(0, extension.find(';'));
  return keep = std::move(t);
}

bool entry_blank(const KlvEntry& e) {
  for (const std::string& t : e.text)
    if (!klv_blank(t)) return false;
  return e.active.empty() && e.print_run.empty();
}

// The card's values are decoded one at a time: each is used up before the
// next is decoded into keep.
struct CardValues {
  const std::string& where;
  KlvReport& report;
  bool& legacy_said;  // Windows-1252 said once for the file
  std::string keep;
};

std::string_view value_of(CardValues& values, const ContentLine& cl) {
  return decoded(cl, values.where, values.report, values.legacy_said, values.keep);
}

// A structured value's first COUNT parts (ADR's seven, N's five),
// unescaped; further parts are dropped, missing ones empty.  A value
// without escapes, as most are, is only cut into views of itself.
template <size_t COUNT>
class Parts {
 public:
  explicit Parts(std::string_view value) {
    if (value.find('\\') != std::string_view::npos) {
      unescaped_ = components(value, ';');
      unescaped_.resize(COUNT);
      for (size_t i = 0; i < COUNT; ++i) parts_[i] = unescaped_[i];
      return;
    }
    for (size_t i = 0, pos = 0; i < COUNT && pos <= value.size(); ++i) {
      size_t end = std::min(value.find(';', pos), value.size());
      parts_[i] = value.substr(pos, end - pos);
      pos = end + 1;
    }
  }
  std::string_view operator[](size_t i) const { return parts_[i]; }
  static constexpr size_t size() { return COUNT; }

 private:
  std::string_view parts_[COUNT];
  std::vector<std::string> unescaped_;  // only for a value with escapes
};

// ORG's parts (the company, its units) as one text, "Acme, Sales"; its
// empty parts left out.
std::string org_text(std::string_view org) {
  if (org.find('\\') != std::string_view::npos) return klv_join(components(org, ';'), ", ");
  // Without escapes, as most are, the parts are only views of the value.
  std::string out;
  for (size_t pos = 0; pos <= org.size();) {
    const size_t end = std::min(org.find(';', pos), org.size());
    if (end > pos) out.append(out.empty() ? "" : ", ").append(org.substr(pos, end - pos));
    pos = end + 1;
  }
  return out;
}

// The name, job title and company from N, FN, TITLE, ORG and the phonetic
// names.  Returns an FN that is an e-mail address, to be said if the card
// is kept.
std::string put_card_names(const Card& card, CardValues& values, KlvEntry& e,
                           KlvReport& report) {
  std::string* t = e.text;
  std::string_view n_value = card.n ? value_of(values, *card.n) : std::string_view();
  if (card.n && std::none_of(n_value.begin(), n_value.end(), [](char c) { return c == '\\' || c == ','; })) {
    // No lists and no escapes, as in most cards: the parts as they are.
    Parts<5> n(n_value);
    t[KLV_LAST_NAME] = n[0];
    t[KLV_FIRST_NAME] = n[1];
    t[KLV_SALUTATION] = n[3];
    klv_take_middle(e, std::string(n[2]), report);
    klv_take_suffix(e, std::string(n[4]), report);
  } else if (card.n) {
    // Each part may be a list ("John,Paul"): its first item is the name,
    // the others are told.
    std::vector<std::string> raw = components(n_value, ';', false);
    raw.resize(5);
    std::string n[5];
    std::vector<std::string> further;
    for (size_t i = 0; i < 5; ++i) {
      std::vector<std::string> items = components(raw[i], ',');
      n[i] = items[0];  // as written: a leading blank is the writer's
      for (size_t k = 1; k < items.size(); ++k)
        if (!klv_blank(items[k])) further.push_back(klv_shown(klv_trim(items[k], KLV_WHITE_SPACE)));
    }
    t[KLV_LAST_NAME] = n[0];
    t[KLV_FIRST_NAME] = n[1];
    t[KLV_SALUTATION] = n[3];
    klv_take_middle(e, n[2], report);
    klv_take_suffix(e, n[4], report);
    if (!further.empty())
      klv_warn(report, e.where, true, "further names in N not kept",
               "N: only the first of each part's names kept; not kept: %s",
               klv_join(further, ", ").c_str());
  }
  if (!card.title.empty()) unescape_into(t[KLV_JOB_TITLE], value_of(values, *card.title[0]));
  if (!card.org.empty()) t[KLV_COMPANY] = org_text(value_of(values, *card.org[0]));
  // Without a name in N, the full name gives one: "Lee, Ann" or its last
  // word the last name.  A card of a company names it in FN too.
  std::string fn_email;
  if (card.fn && t[KLV_LAST_NAME].empty() && t[KLV_FIRST_NAME].empty()) {
    std::string full = unescape(value_of(values, *card.fn));
    full = klv_trim_end(std::move(full));
    if (card.company_card && t[KLV_COMPANY].empty()) {
      t[KLV_COMPANY] = full;
    } else if (klv_looks_like_email(full)) {
      fn_email = full;  // said only if the card is kept
    } else if (!full.empty() && full != t[KLV_COMPANY]) {
      klv_take_full_name(e, full, "FN", report);
      if (!(t[KLV_FIRST_NAME] + t[KLV_LAST_NAME]).empty())
        klv_warn(report, e.where, false, "name taken from FN",
                 "no name in N; \"%s\" taken from FN", klv_shown(full).c_str());
    }
  }
  if (card.phonetic_first || card.phonetic_last) {
    std::string first = card.phonetic_first ? unescape(value_of(values, *card.phonetic_first)) : "";
    std::string last = card.phonetic_last ? unescape(value_of(values, *card.phonetic_last)) : "";
    klv_take_phonetic(e, first, last, report);
  } else if (card.sound_n) {
    // The reading of N, in N's order: family name, given name.
    std::vector<std::string> r = components(value_of(values, *card.sound_n), ';');
    r.resize(2);
    klv_take_phonetic(e, r[1], r[0], report);
  }
  if (card.phonetic_org)
    klv_take_reading(e, KLV_COMPANY, unescape(value_of(values, *card.phonetic_org)), "company", report);
  return fn_email;
}

// 4.0's ADR;LABEL="...": the formatted address, its lines apart as "\n"
// (or RFC 6868's "^n"), or as line ends.
std::string adr_label(const ContentLine& adr) {
  for (const Param& p : adr.params) {
    if (!same_name(p.name, "LABEL")) continue;
    std::string out;
    std::string_view v = p.value;
    for (size_t i = 0; i < v.size(); ++i) {
      if ((v[i] == '\\' || v[i] == '^') && i + 1 < v.size() && (v[i + 1] == 'n' || v[i + 1] == 'N')) {
        out += '\n';
        ++i;
      } else if (v[i] == '\\' && i + 1 < v.size()) {
        out += v[++i];
      } else if (v[i] == '^' && i + 1 < v.size() && v[i + 1] == '\'') {
        out += '"';
        ++i;
      } else {
        out += v[i];
      }
    }
    return klv_trim(out, KLV_WHITE_SPACE);
  }
  return "";
}

std::string label_one_line(const std::string& text) {
  std::string out;
  for (char c : text) out += c == '\n' ? std::string(" / ") : std::string(1, c);
  return out;
}

// ADR's street as one line: its lines and comma-separated parts, each
// without the blanks around it, joined by ", ".
std::string street_lines(std::string_view street) {
  std::string out;
  if (street.find('\\') != std::string_view::npos) {
    // Escapes left in it after ADR's own are undone as well.
    std::string commas(street);
    std::replace(commas.begin(), commas.end(), '\n', ',');
    std::vector<std::string> lines = components(commas, ',');
    for (auto& l : lines) l = klv_trim(l, " ");
    return klv_join(lines, ", ");
  }
  for (size_t pos = 0; pos <= street.size();) {
    size_t end = pos;
    while (end < street.size() && street[end] != ',' && street[end] != '\n') ++end;
    std::string_view line = street.substr(pos, end - pos);
    size_t first = line.find_first_not_of(' ');
    if (first != std::string_view::npos) {
      line = line.substr(first, line.find_last_not_of(' ') - first + 1);
      if (!out.empty()) out += ", ";
      out += line;
    }
    pos = end + 1;
  }
  return out;
}

// The street, city, state and zip from the best ADR, or else from LABEL.
void put_card_address(const Card& card, CardValues& values, KlvEntry& e, KlvReport& report) {
  std::string* t = e.text;
  if (card.adr) {
    Parts<7> a(value_of(values, *card.adr));
    std::string street = street_lines(a[2]);
    std::string box = a[0].empty() || klv_box_in_street({std::string(a[1]), std::string(a[2])}, a[0])
                          ? ""
                          : klv_po_box(std::string(a[0]));
    t[KLV_STREET] = street;
    for (std::string_view more : {a[1], std::string_view(box)}) {
      if (more.empty()) continue;
      if (!t[KLV_STREET].empty()) t[KLV_STREET] += ", ";
      t[KLV_STREET] += more;
    }
    t[KLV_CITY] = a[3];
    t[KLV_STATE] = a[4];
    t[KLV_ZIP] = a[5];
    // A writer that puts the whole address into the street.
    if (a[3].empty() && a[4].empty() && a[5].empty()) klv_take_address(a[2], t);
    std::string label = adr_label(*card.adr);
    bool no_parts = true;
    for (size_t i = 0; i < a.size(); ++i) no_parts = no_parts && klv_blank(a[i]);
    if (no_parts && !label.empty() && !klv_take_address(label, t)) {
      klv_warn(report, e.where, true, "addresses that cannot be read, not kept",
               "ADR LABEL \"%s\" is not a US address written as street, city, state and zip; "
               "not kept", klv_shown(label_one_line(label)).c_str());
      klv_summary_name(report, "addresses that cannot be read, not kept", "ADR LABEL");
    }
    if (!a[6].empty() && !klv_is_us_country(a[6]))
      klv_warn(report, e.where, true, "country not kept", "ADR: country \"%s\" not kept",
               klv_shown(a[6]).c_str());
  } else if (card.label) {
    // No ADR, but the address as a label: read it as a formatted address.
    std::string text = unescape(value_of(values, *card.label));
    if (!klv_take_address(text, t))
      klv_warn(report, e.where, true, "addresses that cannot be read, not kept",
               "LABEL \"%s\" is not a US address written as street, city, state and zip; not "
               "kept", klv_shown(text).c_str());
    klv_summary_name(report, "addresses that cannot be read, not kept", "LABEL");
  }
}

// What the card held that its record does not keep.
void report_card_losses(const Card& card, CardValues& values, const KlvEntry& e,
                        KlvReport& report) {
  // What is not kept is named only when the message may be written; the
  // further numbers are decoded all the same, for what that says.
  bool any_lost = !card.other_adr.empty() || !card.other_tel.empty() || card.org.size() > 1 ||
                  card.title.size() > 1 || card.note.size() > 1;
  bool name_lost = any_lost && klv_wants_text(report, "further values not kept");
  std::vector<std::string> lost;
  if (!card.other_adr.empty() && name_lost)
    lost.push_back(std::to_string(card.other_adr.size()) + " further ADR");
  for (const ContentLine* cl : card.other_tel) {
    std::string_view v = value_of(values, *cl);
    std::string keep;
    if (name_lost) lost.push_back("TEL \"" + klv_shown(unescape(phone_text(v, keep))) + "\"");
  }
  for (auto [name, list] : {std::pair{"ORG", &card.org}, std::pair{"TITLE", &card.title},
                            std::pair{"NOTE", &card.note}})
    if (list->size() > 1 && name_lost)
      lost.push_back(std::to_string(list->size() - 1) + " further " + name);
  if (name_lost)
    klv_warn(report, e.where, true, "further values not kept",
             "the record holds one of each; not kept: %s", klv_join(lost, ", ").c_str());
  else if (any_lost)
    klv_count(report, e.where, true, "further values not kept");
  for (const auto& h : card.harmless)
    klv_summary_name(report, "properties without a field not kept", h.first);
  if (!card.other_adr.empty()) klv_summary_name(report, "further values not kept", "ADR");
  if (!card.other_tel.empty()) klv_summary_name(report, "further values not kept", "TEL");
  for (auto [name, list] : {std::pair{"ORG", &card.org}, std::pair{"TITLE", &card.title},
                            std::pair{"NOTE", &card.note}})
    if (list->size() > 1) klv_summary_name(report, "further values not kept", name);
  if (!card.harmless.empty() && !klv_wants_text(report, "properties without a field not kept"))
    klv_count(report, e.where, false, "properties without a field not kept");
  else if (!card.harmless.empty())
  {
    std::vector<std::string> named;
    for (const auto& [h, count] : card.harmless)
      named.push_back(count == 1 ? h : h + " (" + std::to_string(count) + ")");
    klv_warn(report, e.where, false, "properties without a field not kept",
             "properties without a field in the record, not kept: %s",
             klv_join(named, ", ").c_str());
  }
}

// false, with nothing said about what the card holds beyond, when the card
// gives nothing for a record (only an e-mail address, say).
bool build_entry(Card& card, KlvReport& report, bool& legacy_said) {
  KlvEntry& e = card.entry;
  CardValues values{e.where, report, legacy_said, {}};
  std::string fn_email = put_card_names(card, values, e, report);
  put_card_address(card, values, e, report);
  if (card.tel) {
    std::string keep;
    unescape_into(e.text[KLV_PHONE], phone_text(value_of(values, *card.tel), keep));
  }
  if (!card.note.empty()) unescape_into(e.text[KLV_NOTES], value_of(values, *card.note[0]));
  if (entry_blank(e)) return false;
  if (!fn_email.empty())
    klv_warn(report, e.where, false, "names that are not names",
             "FN \"%s\" is an e-mail address, not a name; not taken as the name",
             klv_shown(fn_email).c_str());
  report_card_losses(card, values, e, report);
  return true;
}


bool begins(std::string_view line, const char* word) {
  while (!line.empty() && (line.back() == ' ' || line.back() == '\t')) line.remove_suffix(1);
  return same_ci(line, word);
}

}  // namespace

namespace {

// The encoding of a property whose value is not read, from its parameters
// after its name (the line's property_name(), which ends at ';' or ':').
void light_head(std::string_view line, std::string_view name, ContentLine& cl) {
  // The parameters, one by one up to the colon (no quotes in the ones
  // that matter here).
  size_t pos = static_cast<size_t>(name.data() + name.size() - line.data());  // at ; or :
  while (pos < line.size() && line[pos] == ';') {
    size_t end = head_part_end(line, pos + 1);
    std::string_view p = line.substr(pos + 1, end - pos - 1);
    if (p.size() > 9 && same_ci(p.substr(0, 9), "ENCODING=")) p.remove_prefix(9);
    if (same_ci(p, "QUOTED-PRINTABLE")) cl.qp = true;
    if (same_ci(p, "BASE64") || same_ci(p, "B")) cl.base64 = true;
    pos = end;
  }
}

// A photograph's data in 2.1 may go on over lines without indent, up to a
// blank line.
// A text value in base64 keeps those lines (value not null).
void skip_unindented_base64(Lines& lines, std::string* value = nullptr) {
  for (Lines ahead = lines;;) {
    std::string_view next;
    if (!ahead.next(next) || next.empty() || next.find(':') != std::string_view::npos) break;
    lines = ahead;
    if (value) value->append(next.data(), next.size());
  }
}

// ================================================================ reading: one content line

// The content line that starts with line, its folded continuations or a
// quoted-printable value's soft line breaks taken from lines as well, into
// cl: name, parameters and value for a property that is read, the name and
// encoding alone for the rest.  cl.joined is where a line that goes on
// over several is put together.  false when the lines hold no property (2.1's
// base64 data not indented, a line without a colon).  Inlined into the
// reading loop, which calls it for every line: as a call it costs 1% of a
// large import.
[[gnu::always_inline]] inline bool read_content_line(Lines& lines, std::string_view line,
                                                     ContentLine& cl) {
  cl.params.clear();
  cl.qp = cl.base64 = false;
  cl.ascii = !lines.high;
  cl.value = {};
  std::string_view name = property_name(line);
  // A line without a colon may be a name folded: it is read whole.
  const bool no_colon = name.size() == line.size();
  if (!no_colon) name_property(name, cl);
  if (!no_colon && !is_read(cl.prop)) {
    // A property the record has no field for: only its name and where
    // its value ends matter.
    light_head(line, name, cl);
    std::string_view more = line;
    if (cl.qp) {
      while (!more.empty() && more.back() == '=' && lines.next(more)) {}
    } else {
      while (lines.peek_folded() && lines.next(more)) {}
      if (cl.base64) skip_unindented_base64(lines);
    }
    return true;
  }
  size_t value_start = 0;
  bool head = !no_colon && parse_params(line, name, cl, value_start);
  // The logical line is the physical one in the input, unless it goes on
  // over further lines: only then is it put together in cl.joined.
  std::string_view whole = line;
  std::string_view more;
  if (head && cl.qp) {
    bool copied = false;
    while (!whole.empty() && whole.back() == '=' && lines.pos < lines.data.size() &&
           lines.next(more)) {
      if (!copied) cl.joined.assign(whole.data(), whole.size());
      copied = true;
      cl.ascii = cl.ascii && !lines.high;
      cl.joined.pop_back();
      cl.joined.append(more.data(), more.size());
      whole = cl.joined;
    }
  } else {
    if (lines.peek_folded()) {
      cl.joined.assign(line.data(), line.size());
      while (lines.peek_folded() && lines.next(more)) {
        cl.ascii = cl.ascii && !lines.high;
        cl.joined.append(more.substr(1));
      }
      whole = cl.joined;
    }
    if (!head) head = parse_head(whole, property_name(whole), cl, value_start);
  }
  if (!head) return false;
  cl.value = whole.substr(value_start);
  if (cl.base64) {
    cl.more_value.clear();
    skip_unindented_base64(lines, &cl.more_value);
    if (!cl.more_value.empty()) {
      cl.more_value.insert(0, cl.value);
      cl.value = cl.more_value;
    }
  }
  return true;
}

// ================================================================ reading: choosing

// 2.1's SOUND;X-IRMC-N: a reading, not a sound.
bool is_irmc_reading(const ContentLine& cl) {
  for (const Param& p : cl.params)
    if (same_ci(p.value, "X-IRMC-N") || same_name(p.name, "X-IRMC-N")) return true;
  return false;
}

// Where the card keeps the first of a property it takes only once; null for
// the others.
const ContentLine** first_slot(Card& card, Prop prop) {
  switch (prop) {
    case Prop::n: return &card.n;
    case Prop::fn: return &card.fn;
    case Prop::phonetic_first: return &card.phonetic_first;
    case Prop::phonetic_last: return &card.phonetic_last;
    case Prop::label: return &card.label;
    case Prop::phonetic_org: return &card.phonetic_org;
    default: return nullptr;
  }
}

// The card's properties to the places of the record they may fill: the
// first N, FN, phonetic names and LABEL; the best ADR and TEL by rank, the
// others kept aside to be named; what the record has no field for named.
void choose(Card& card, const std::vector<std::unique_ptr<ContentLine>>& props, size_t used) {
  for (size_t k = 0; k < used; ++k) {
    const ContentLine& p = *props[k];
    if (const ContentLine** first = first_slot(card, p.prop)) {
      if (!*first) *first = &p;
      continue;
    }
    switch (p.prop) {
      case Prop::org:
        card.org.push_back(&p);
        break;
      case Prop::title:
        card.title.push_back(&p);
        break;
      case Prop::note:
        card.note.push_back(&p);
        break;
      case Prop::adr:
      case Prop::tel: {
        int rank = rank_of(p);
        bool adr = p.prop == Prop::adr;
        const ContentLine*& best = adr ? card.adr : card.tel;
        int& best_rank = adr ? card.adr_rank : card.tel_rank;
        auto& others = adr ? card.other_adr : card.other_tel;
        if (rank < 0) {
          card.name_harmless("TEL (fax or pager)");
        } else if (!best || rank < best_rank) {
          if (best) others.push_back(best);
          best = &p;
          best_rank = rank;
        } else {
          others.push_back(&p);
        }
        break;
      }
      case Prop::sound:
        if (!is_irmc_reading(p)) {
          card.name_harmless(p.name);  // a sound indeed
        } else if (!card.sound_n) {
          card.sound_n = &p;
        }
        break;
      case Prop::active:
        card.entry.active = p.value;
        break;
      case Prop::print_run:
        card.entry.print_run = p.value;
        break;
      case Prop::kind:
      case Prop::server_kind:
        card.group = card.group || same_ci(p.value, "GROUP");
        card.company_card = card.company_card || same_ci(p.value, "ORG");
        break;
      case Prop::show_as:
        card.company_card = card.company_card || same_ci(p.value, "COMPANY");
        break;
      case Prop::quiet:
        break;
      case Prop::email:
        card.email = true;
        card.name_harmless(p.name, true);
        break;
      default:  // BEGIN, END and AGENT inside a card too
        card.name_harmless(p.name, p.prop != Prop::other);
        break;
    }
  }
}

// A card whose END has come: its entry, when it is a contact that gives
// something for a record; else what it is said.  false when skipped.
bool finish_card(Card& card, KlvReport& report, bool& legacy_said) {
  if (card.group) {
    klv_warn(report, card.entry.where, false, "group cards skipped",
             "a group of contacts, not a contact; skipped");
    return false;
  }
  if (!build_entry(card, report, legacy_said)) {
    // Mail services keep many contacts that are an address only.
    klv_warn(report, card.entry.where, false, "cards without name or address skipped",
             card.email ? "only an e-mail address, no name, company, address or phone; skipped"
                        : "no name, company, address or phone; skipped");
    return false;
  }
  return true;
}

}  // namespace

bool klv_looks_like_vcard(std::string_view data) {
  if (data.substr(0, 3) == "\xEF\xBB\xBF") data.remove_prefix(3);
  size_t start = data.find_first_not_of(" \t\r\n");
  if (start == std::string_view::npos) return false;
  size_t end = data.find_first_of("\r\n", start);
  std::string_view line = data.substr(start, end == std::string_view::npos ? end : end - start);
  return begins(line, "BEGIN:VCARD");
}

namespace {

// An AGENT's value: another person's card.  An empty value announces the
// card on the lines that follow (2.1); "BEGIN:VCARD" on the AGENT line
// itself starts it there; a value holding the whole card, its lines escaped
// (3.0), or a URI is complete in itself.
enum class AgentValue { complete, follows, started };
AgentValue agent_value(std::string_view value) {
  if (klv_blank(value)) return AgentValue::follows;
  return begins(value, "BEGIN:VCARD") ? AgentValue::started : AgentValue::complete;
}

}  // namespace

bool klv_vcard_read(std::string_view data, const KlvEntrySink& put, KlvReport& report,
                    std::string&) {
  Lines lines{data};
  std::string_view line;
  bool in_card = false, stray = false, legacy_said = false;
  // depth: the AGENT cards the line is inside; agent_next: an AGENT line
  // announced the card that the next BEGIN:VCARD opens.
  int card_no = 0, card_line = 0, depth = 0;
  bool agent_next = false;
  // The card's content lines; the slots of one card are used again for the
  // next, so their strings keep the room they have (a file of thousands of
  // cards is otherwise mostly spent on making and freeing them).
  std::vector<std::unique_ptr<ContentLine>> props;  // each in a place of its own: views of its strings stay
  size_t used = 0;
  Card card;  // the card being put together, made again for each
  auto where_of = [&](std::string& where) {
    char text[48] = "card ";
    char* at = std::to_chars(text + 5, text + 16, card_no).ptr;
    at = std::to_chars(std::copy_n(" (line ", 7, at), text + 40, card_line).ptr;
    *at++ = ')';
    where.assign(text, static_cast<size_t>(at - text));
  };

  auto begin_card = [&](int at) {
    in_card = true;
    card_line = at;
    ++card_no;
    depth = 0;
    agent_next = false;
    used = 0;
  };
  // The card read so far into its entry; damage says how it ended when it
  // lacks its END.
  auto end_card = [&](const char* damage, int next_line) {
    in_card = false;
    stray = false;
    card.reset();
    where_of(card.entry.where);
    card.entry.line = report.line = card_line;
    if (damage && next_line > 0)
      klv_warn(report, card.entry.where, false, "cards without END:VCARD read to the next",
               "no END:VCARD before the next card (line %d); read up to there", next_line);
    else if (damage)
      klv_warn(report, card.entry.where, false, "cards without END:VCARD read to the next",
               "no END:VCARD at the end of the file; read up to there");
    choose(card, props, used);
    if (finish_card(card, report, legacy_said)) put(std::move(card.entry));
  };
  while (lines.next(line)) {
    int at = lines.number;
    if (!in_card) {
      if (begins(line, "BEGIN:VCARD")) {
        begin_card(at);
      } else if (!klv_blank(line) && !stray) {
        report.line = at;
        klv_warn(report, "line " + std::to_string(at), true, "text outside any card",
                 "text outside any card not kept");
        stray = true;  // once is enough for a run of such lines
      }
      continue;
    }
    if (klv_blank(line)) continue;
    // A card begins at the start of a line: inside this one, it is the
    // card of an AGENT announced before it, or else the next card, this
    // one having lost its END.
    if ((line[0] == 'B' || line[0] == 'b') && begins(line, "BEGIN:VCARD")) {
      if (agent_next || depth > 0) {
        ++depth;
        agent_next = false;
      } else {
        end_card("no END", at);
        begin_card(at);
      }
      continue;
    }
    if (depth > 0) {
      // An agent's lines belong to the agent, up to its own END.
      std::string_view name = property_name(line);
      if (begins(line, "END:VCARD")) --depth;
      else if (same_ci(name, "AGENT")) {
        ContentLine agent;
        size_t start = 0;
        if (parse_head(line, name, agent, start))
          agent_next = agent_value(line.substr(start)) == AgentValue::follows;
      }
      continue;
    }
    if (used == props.size()) props.push_back(std::make_unique<ContentLine>());
    ContentLine& cl = *props[used];
    if (!read_content_line(lines, line, cl)) continue;
    agent_next = false;
    if (cl.prop == Prop::agent) {
      // Named as a property the record has no field for; its value never
      // reaches this card.
      AgentValue kind = agent_value(cl.value);
      agent_next = kind == AgentValue::follows;
      if (kind == AgentValue::started) depth = 1;
      cl.value = {};
      ++used;
      continue;
    }
    if (cl.prop != Prop::end || !begins(cl.value, "VCARD")) {
      ++used;
      continue;
    }
    end_card(nullptr, 0);
    // The cards before this line are read (what they hold is copied).
    klv_input_done(line.data());
  }
  if (in_card) end_card("no END", 0);
  return true;
}
