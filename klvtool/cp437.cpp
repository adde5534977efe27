// Code page 437 <-> UTF-8 for the fields of address records, through the
// table the terminal shows the screen with, so a record's text reads as it
// looks in the program.
#include <unicode/normalizer2.h>
#include <unicode/translit.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <future>
#include <memory>
#include <system_error>
#include <thread>
#include <unordered_map>

#include "platform/cp437.h"
#include "klvtool/klvtool.h"

namespace {

// Characters that have no place in the code page but a plain ASCII form that
// reads the same: the curly quotes and dashes that spreadsheets and phones
// put into names.
struct Typographic {
  char32_t code;
  char ascii;
};
constexpr Typographic typographic[] = {
    {0x2018, '\''}, {0x2019, '\''}, {0x201A, '\''}, {0x2032, '\''}, {0x201C, '"'},
    {0x201D, '"'},  {0x201E, '"'},  {0x2033, '"'},  {0x2010, '-'},  {0x2011, '-'},
    {0x2012, '-'},  {0x2013, '-'},  {0x2014, '-'},  {0x2212, '-'},
};

// Decodes one character at text[pos] with ICU's UTF-8 macro; returns its
// length, 0 when the bytes there are not UTF-8 (overlong forms and
// surrogates included).  The callers step one byte past a bad one, not
// over ICU's longest bad part, so each bad byte is counted and shown.
size_t get_utf8(std::string_view text, size_t pos, char32_t& c) {
  const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
  size_t next = pos;
  UChar32 u;
  U8_NEXT(bytes, next, text.size(), u);
  if (u < 0) return 0;
  c = static_cast<char32_t>(u);
  return next - pos;
}

// The first byte of 0x80 or above at pos or after it, or the end.  Contact
// files are mostly ASCII, so it looks 32 bytes at a time, then 8.
size_t ascii_end(std::string_view text, size_t pos) {
  constexpr uint64_t tops = 0x8080808080808080u;
  for (; pos + 32 <= text.size(); pos += 32) {
    uint64_t four[4];
    std::memcpy(four, text.data() + pos, sizeof four);
    if ((four[0] | four[1] | four[2] | four[3]) & tops) break;
  }
  for (; pos + 8 <= text.size(); pos += 8) {
    uint64_t eight;
    std::memcpy(&eight, text.data() + pos, 8);
    if (const uint64_t high = eight & tops) return pos + static_cast<size_t>(__builtin_ctzll(high)) / 8;
  }
  while (pos < text.size() && static_cast<unsigned char>(text[pos]) < 0x80) ++pos;
  return pos;
}

// The bytes 0x80-0xFF by the character they show, built from the screen's
// table when compiling: every field's letters are looked up here, so a
// search through the table for each would be the slowest part of a large
// import.  0 where no byte of the upper half shows the character; a
// character that a control byte shows first stays 0, as cp437_from_unicode
// finds that byte first.
constexpr char32_t CP437_HIGHEST = 0x25A0;  // the highest glyph of 0x80-0xFF
constexpr auto cp437_upper = [] {
  std::array<uint8_t, CP437_HIGHEST + 1> table{};
  for (int b = 255; b >= 1; --b) {
    if (b >= 0x20 && b < 0x7F) continue;
    char32_t c = cp437_unicode[b];
    if (c >= 0x80 && c <= CP437_HIGHEST) table[c] = b >= 0x80 ? static_cast<uint8_t>(b) : 0;
  }
  return table;
}();

// The byte for a character, or -1.  Only printable bytes are given back:
// blank to tilde and 0x80-0xFF.
int cp437_byte(char32_t c) {
  if (c >= 0x20 && c < 0x7F) return static_cast<int>(c);
  int b = c < 0x80 || c > CP437_HIGHEST ? 0 : cp437_upper[c];
  return b >= 0x80 ? b : -1;  // never a control byte, whatever its glyph
}

// Latin letters that are no letter with marks and so do not decompose, in
// the plain letters that read the same; in the order of their codes.
struct PlainLetter {
  char32_t code;
  const char* ascii;
};
constexpr PlainLetter plain_letters[] = {
    {0x00D0, "D"}, {0x00D8, "O"}, {0x00DE, "TH"}, {0x00F0, "d"}, {0x00F8, "o"}, {0x00FE, "th"},
    {0x0110, "D"}, {0x0111, "d"}, {0x0126, "H"}, {0x0127, "h"}, {0x0131, "i"}, {0x0132, "IJ"},
    {0x0133, "ij"}, {0x0138, "q"}, {0x013F, "L"}, {0x0140, "l"}, {0x0141, "L"}, {0x0142, "l"},
    {0x0149, "'n"}, {0x014A, "N"}, {0x014B, "n"}, {0x0152, "OE"}, {0x0153, "oe"}, {0x0166, "T"},
    {0x0167, "t"}, {0x017F, "s"}, {0x0180, "b"}, {0x0181, "B"}, {0x0182, "B"}, {0x0183, "b"},
    {0x0187, "C"}, {0x0188, "c"}, {0x0189, "D"}, {0x018A, "D"}, {0x018B, "D"}, {0x018C, "d"},
    {0x0190, "E"}, {0x0191, "F"}, {0x0193, "G"}, {0x0195, "hv"}, {0x0196, "I"}, {0x0197, "I"},
    {0x0198, "K"}, {0x0199, "k"}, {0x019A, "l"}, {0x019D, "N"}, {0x019E, "n"}, {0x01A2, "OI"},
    {0x01A3, "oi"}, {0x01A4, "P"}, {0x01A5, "p"}, {0x01AB, "t"}, {0x01AC, "T"}, {0x01AD, "t"},
    {0x01AE, "T"}, {0x01B2, "V"}, {0x01B3, "Y"}, {0x01B4, "y"}, {0x01B5, "Z"}, {0x01B6, "z"},
    {0x01C4, "DZ"}, {0x01C5, "Dz"}, {0x01C6, "dz"}, {0x01C7, "LJ"}, {0x01C8, "Lj"}, {0x01C9, "lj"},
    {0x01CA, "NJ"}, {0x01CB, "Nj"}, {0x01CC, "nj"}, {0x01E4, "G"}, {0x01E5, "g"}, {0x01F1, "DZ"},
    {0x01F2, "Dz"}, {0x01F3, "dz"}, {0x01FE, "O"}, {0x01FF, "o"}, {0x0221, "d"}, {0x0224, "Z"},
    {0x0225, "z"}, {0x0234, "l"}, {0x0235, "n"}, {0x0236, "t"}, {0x0237, "j"}, {0x0238, "db"},
    {0x0239, "qp"}, {0x023A, "A"}, {0x023B, "C"}, {0x023C, "c"}, {0x023D, "L"}, {0x023E, "T"},
    {0x023F, "s"}, {0x0240, "z"}, {0x0243, "B"}, {0x0244, "U"}, {0x0246, "E"}, {0x0247, "e"},
    {0x0248, "J"}, {0x0249, "j"}, {0x024C, "R"}, {0x024D, "r"}, {0x024E, "Y"}, {0x024F, "y"},
    {0x1E9E, "SS"}, {0xFB00, "ff"}, {0xFB01, "fi"}, {0xFB02, "fl"}, {0xFB03, "ffi"},
    {0xFB04, "ffl"}, {0xFB05, "st"}, {0xFB06, "st"},
};
static_assert(std::is_sorted(std::begin(plain_letters), std::end(plain_letters),
                             [](const PlainLetter& a, const PlainLetter& b) { return a.code < b.code; }));

// The canonical decompositions (ICU's NFD data, no transliterator): a letter
// with marks is its base letter once the marks are dropped.
const icu::Normalizer2* nfd() {
  static const icu::Normalizer2* n = [] {
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* made = icu::Normalizer2::getNFDInstance(status);
    return U_SUCCESS(status) ? made : nullptr;
  }();
  return n;
}

// A Latin letter the code page lacks, written with the code page's letters:
// its base letter with the marks dropped (ř, ő, ș), or its entry in the
// table above (ł, ø, đ, œ, þ, ı).  False when neither gives one.
bool plain_latin(char32_t c, std::string* out) {
  auto hit = std::lower_bound(std::begin(plain_letters), std::end(plain_letters), c,
                              [](const PlainLetter& p, char32_t code) { return p.code < code; });
  if (hit != std::end(plain_letters) && hit->code == c) {
    *out += hit->ascii;
    return true;
  }
  const icu::Normalizer2* n = nfd();
  icu::UnicodeString parts;
  if (!n || !n->getDecomposition(static_cast<UChar32>(c), parts)) return false;
  std::string base;
  for (int32_t i = 0; i < parts.length();) {
    UChar32 p = parts.char32At(i);
    i += U16_LENGTH(p);
    if (u_charType(p) == U_NON_SPACING_MARK) continue;
    int b = cp437_byte(static_cast<char32_t>(p));
    if (b < 0) return false;
    base += static_cast<char>(b);
  }
  if (base.empty()) return false;
  *out += base;
  return true;
}

// plain_latin, each letter's answer kept: the same few letters come again
// and again, and their decomposition is ICU's slower part.  Letters up to
// U+2FFF whose plain form is short are kept, in a table by letter.
bool plain_latin_known(char32_t c, std::string& out) {
  struct Known {
    char32_t code = 0;  // 0: nothing kept here
    bool plain = false;
    uint8_t length = 0;
    char text[6];
  };
  static std::array<Known, 256> known;
  Known& k = known[c & 0xFF];
  if (k.code == c && c != 0) {
    if (k.plain) out.append(k.text, k.length);
    return k.plain;
  }
  const size_t before = out.size();
  const bool plain = plain_latin(c, &out);
  const size_t length = out.size() - before;
  if (c < 0x3000 && length <= sizeof k.text) {
    k.code = c;
    k.plain = plain;
    k.length = static_cast<uint8_t>(length);
    std::memcpy(k.text, out.data() + before, length);
  }
  return plain;
}

bool is_cyrillic(char32_t c) { return c >= 0x0400 && c <= 0x052F; }

// All of them lie between the first dash and the minus sign.
constexpr bool may_be_typographic(char32_t c) { return c >= 0x2010 && c <= 0x2212; }
static_assert(std::all_of(std::begin(typographic), std::end(typographic),
                          [](const Typographic& t) { return may_be_typographic(t.code); }));

bool is_typographic(char32_t c) {
  if (!may_be_typographic(c)) return false;
  for (const auto& t : typographic)
    if (t.code == c) return true;
  return false;
}

}  // namespace

std::string klv_cp437_to_utf8(std::string_view bytes, int* controls) {
  if (controls)
    *controls += static_cast<int>(std::count_if(bytes.begin(), bytes.end(), [](char ch) {
      const auto b = static_cast<unsigned char>(ch);
      return b < 0x20 || b == 0x7F;
    }));
  return cp437_text_utf8(bytes);
}

namespace {

// ICU's transliterators, made once.  Either is null when ICU lacks it; the
// characters then go as unknown.
icu::Transliterator* transliterator(const char* id) {
  UErrorCode status = U_ZERO_ERROR;
  icu::Transliterator* t =
      icu::Transliterator::createInstance(icu::UnicodeString(id), UTRANS_FORWARD, status);
  if (U_FAILURE(status)) {
    delete t;
    return nullptr;
  }
  return t;
}

// Cyrillic in Latin letters by rules of our own, as names are written in
// passports and on mail: digraphs for the letters Latin lacks (Zh, Kh, Ts,
// Ch, Sh, Shch, Yu, Ya), the soft and hard signs dropped, and a digraph in
// capitals within a word in capitals (ЖУК is ZHUK).  Written letter by
// letter from the table, without ICU's transliterators.
struct CyrillicLetter {
  char32_t upper, lower;
  const char* latin;  // lower case; empty: the letter is dropped
};
constexpr CyrillicLetter cyrillic_letters[] = {
    {0x0410, 0x0430, "a"},  {0x0411, 0x0431, "b"},  {0x0412, 0x0432, "v"},    {0x0413, 0x0433, "g"},
    {0x0414, 0x0434, "d"},  {0x0415, 0x0435, "e"},  {0x0401, 0x0451, "yo"},   {0x0416, 0x0436, "zh"},
    {0x0417, 0x0437, "z"},  {0x0418, 0x0438, "i"},  {0x0419, 0x0439, "y"},    {0x041A, 0x043A, "k"},
    {0x041B, 0x043B, "l"},  {0x041C, 0x043C, "m"},  {0x041D, 0x043D, "n"},    {0x041E, 0x043E, "o"},
    {0x041F, 0x043F, "p"},  {0x0420, 0x0440, "r"},  {0x0421, 0x0441, "s"},    {0x0422, 0x0442, "t"},
    {0x0423, 0x0443, "u"},  {0x0424, 0x0444, "f"},  {0x0425, 0x0445, "kh"},   {0x0426, 0x0446, "ts"},
    {0x0427, 0x0447, "ch"}, {0x0428, 0x0448, "sh"}, {0x0429, 0x0449, "shch"}, {0x042A, 0x044A, ""},
    {0x042B, 0x044B, "y"},  {0x042C, 0x044C, ""},   {0x042D, 0x044D, "e"},    {0x042E, 0x044E, "yu"},
    {0x042F, 0x044F, "ya"},
    // Ukrainian, Belarusian, Serbian, Macedonian
    {0x0404, 0x0454, "ye"}, {0x0406, 0x0456, "i"},  {0x0407, 0x0457, "yi"},   {0x0490, 0x0491, "g"},
    {0x040E, 0x045E, "u"},  {0x0402, 0x0452, "dj"}, {0x0408, 0x0458, "j"},    {0x0409, 0x0459, "lj"},
    {0x040A, 0x045A, "nj"}, {0x040B, 0x045B, "c"},  {0x040F, 0x045F, "dz"},   {0x0403, 0x0453, "gj"},
    {0x040C, 0x045C, "kj"}, {0x0405, 0x0455, "dz"},
};

// The table by letter, U+0400 to U+04FF: one more than the letter's entry
// (0 for a letter of none), and whether it is the capital.
struct CyrillicSlot {
  uint8_t entry_1;
  bool capital;
};
constexpr auto cyrillic_slots = [] {
  std::array<CyrillicSlot, 0x100> slots{};
  for (size_t i = 0; i < std::size(cyrillic_letters); ++i) {
    slots[cyrillic_letters[i].upper - 0x0400] = {static_cast<uint8_t>(i + 1), true};
    slots[cyrillic_letters[i].lower - 0x0400] = {static_cast<uint8_t>(i + 1), false};
  }
  return slots;
}();

bool is_capital(char32_t c) { return u_charType(static_cast<UChar32>(c)) == U_UPPERCASE_LETTER; }

// The text (UTF-8) with its Cyrillic letters in Latin ones, the rest as it
// is.  A capital whose Latin form has two letters or more is written in
// capitals when a capital follows it in the text, or when the Latin text
// written so far ends in one; else only its first letter is a capital.
std::string cyrillic_in_latin(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  bool capital_before = false;  // the last character written is a capital
  const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
  for (size_t pos = 0; pos < text.size();) {
    UChar32 c;
    const size_t start = pos;
    U8_NEXT(bytes, pos, text.size(), c);
    if (c < 0) {
      out += "\xEF\xBF\xBD";  // as ICU reads such bytes: one U+FFFD for each bad sequence
      capital_before = false;
      continue;
    }
    const CyrillicSlot slot = c >= 0x0400 && c <= 0x04FF ? cyrillic_slots[c - 0x0400] : CyrillicSlot{0, false};
    if (slot.entry_1 == 0) {
      out.append(text.substr(start, pos - start));
      capital_before = is_capital(static_cast<char32_t>(c));
      continue;
    }
    const std::string_view latin = cyrillic_letters[slot.entry_1 - 1].latin;
    if (latin.empty()) continue;  // dropped: what was before stays before
    size_t capitals = 0;
    if (slot.capital) {
      char32_t after = 0;
      const bool capital_after = pos < text.size() && get_utf8(text, pos, after) > 0 && is_capital(after);
      capitals = latin.size() > 1 && (capital_after || capital_before) ? latin.size() : 1;
    }
    for (size_t i = 0; i < latin.size(); ++i)
      out += static_cast<char>(i < capitals ? latin[i] - 'a' + 'A' : latin[i]);
    capital_before = capitals == latin.size();
  }
  return out;
}

// The first transliterator made builds ICU's registry of all of them, some
// 40 ms, more than reading thousands of cards takes.  So Any-Latin is made
// on a thread of its own as soon as the input shows that it will be needed,
// while the cards are read; the records wait for it only if it is not ready
// by then.  The thread touches nothing but ICU and the promise it holds, so
// a run that ends without records (a refusal, an output that exists) does
// not wait for it.
std::future<std::unique_ptr<icu::Transliterator>> any_latin_ahead;

icu::Transliterator* any_latin() {
  static std::unique_ptr<icu::Transliterator> t(
      any_latin_ahead.valid() ? any_latin_ahead.get() : std::unique_ptr<icu::Transliterator>(
                                                            transliterator("Any-Latin")));
  return t.get();
}
icu::Transliterator* latin_ascii() {
  static std::unique_ptr<icu::Transliterator> t(transliterator("Latin-ASCII"));
  return t.get();
}

std::string transliterate(icu::Transliterator* t, std::string_view text) {
  if (!t) return std::string(text);
  icu::UnicodeString u = icu::UnicodeString::fromUTF8(
      icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
  t->transliterate(u);
  std::string out;
  u.toUTF8String(out);
  return out;
}

// The characters of text that the code page holds, and how the others were
// written; with_latin also puts what it lacks through Latin-ASCII, one
// character at a time, so letters it has keep their accents.
KlvCp437Text to_cp437(std::string_view utf8, bool with_latin) {
  KlvCp437Text r;
  // Plain printable ASCII, the most of what comes, is itself.
  if (klv_printable_ascii(utf8)) {
    r.bytes.assign(utf8.data(), utf8.size());
    return r;
  }
  r.bytes.reserve(utf8.size());
  for (size_t pos = 0; pos < utf8.size();) {
    if (const char a = utf8[pos]; a >= 0x20 && a < 0x7F) {
      r.bytes += a;  // printable ASCII is itself
      ++pos;
      continue;
    }
    char32_t c;
    size_t len = get_utf8(utf8, pos, c);
    if (len == 0) {
      r.bytes += '?';
      ++r.invalid;
      ++pos;
      continue;
    }
    std::string_view whole = utf8.substr(pos, len);
    pos += len;
    if (c == '\r' && pos < utf8.size() && utf8[pos] == '\n') continue;  // CRLF is one line end
    if (c == '\t' || c == '\n' || c == '\r' || c == 0x2028 || c == 0x2029) {
      r.bytes += ' ';
      ++r.line_breaks;
      continue;
    }
    int b = cp437_byte(c);
    if (b >= 0) {
      r.bytes += static_cast<char>(b);
      continue;
    }
    bool done = false;
    for (const auto& t : typographic)
      if (may_be_typographic(c) && t.code == c) {
        r.bytes += t.ascii;
        ++r.typographic;
        done = true;
        break;
      }
    if (done) continue;
    if (plain_latin_known(c, r.bytes)) {
      r.transliterated = true;
      continue;
    }
    if (with_latin) {
      std::string ascii = transliterate(latin_ascii(), whole);
      bool fits = !ascii.empty() && ascii != whole;
      for (char a : ascii) fits = fits && a >= 0x20 && a < 0x7F;
      if (fits) {
        r.bytes += ascii;
        r.transliterated = true;
        continue;
      }
    }
    if (r.unknown++ == 0) r.first_unknown = std::string(whole);
  }
  return r;
}

}  // namespace

namespace {

bool any_latin_started = false;

// Whether text holds a character that only ICU's Any-Latin can write: one
// beyond ASCII that is neither in the code page, nor typographic, nor
// Cyrillic, nor a Latin letter the code page writes plainly.
bool needs_any_latin(std::string_view text) {
  for (size_t pos = ascii_end(text, 0); pos < text.size(); pos = ascii_end(text, pos)) {
    char32_t c;
    size_t len = get_utf8(text, pos, c);
    pos += len ? len : 1;
    if (len < 2 || cp437_byte(c) >= 0 || is_cyrillic(c) || is_typographic(c)) continue;
    // The letters the code page writes plainly, as found: the same few
    // come again and again.
    std::string plain;
    if (!plain_latin_known(c, plain)) return true;
  }
  return false;
}

// Any-Latin made on a thread of its own from now on.
void start_any_latin() {
  any_latin_started = true;
  std::promise<std::unique_ptr<icu::Transliterator>> made;
  any_latin_ahead = made.get_future();
  try {
    std::thread([made = std::move(made)]() mutable {
      made.set_value(std::unique_ptr<icu::Transliterator>(transliterator("Any-Latin")));
    }).detach();
  } catch (const std::system_error&) {
    any_latin_ahead = {};  // no thread to be had: made when the records need it
  }
}

}  // namespace

void klv_expect_text(std::string_view text) {
  if (any_latin_started) return;
  // A piece at a time, the pages looked at let go on the way.
  constexpr size_t PIECE = 65536;
  for (size_t pos = 0; pos < text.size(); pos += PIECE) {
    klv_input_done(text.data() + pos);
    if (needs_any_latin(text.substr(pos, PIECE + 3))) return start_any_latin();
  }
}

void klv_expect_line(std::string_view line) {
  if (!any_latin_started && needs_any_latin(line)) start_any_latin();
}

KlvCp437Text klv_utf8_to_cp437(std::string_view utf8) {
  KlvCp437Text r = to_cp437(utf8, false);
  if (r.unknown == 0) return r;
  // Another script: the whole text goes into Latin letters, not only the
  // letters the code page lacks, so no word comes out half converted.
  // Cyrillic has rules of its own; what is left after them (or any other
  // script) goes through ICU's Any-Latin.
  std::string text(utf8);
  bool cyrillic = false;
  for (size_t pos = 0; pos < text.size() && !cyrillic;) {
    char32_t c;
    size_t len = get_utf8(text, pos, c);
    cyrillic = len > 1 && is_cyrillic(c);
    pos += len ? len : 1;
  }
  if (cyrillic) {
    std::string latin = cyrillic_in_latin(text);
    KlvCp437Text t = to_cp437(latin, false);
    t.transliterated = t.transliterated || latin != text;
    if (t.unknown == 0) return t;
    text = std::move(latin);
  }
  // The same first names come again and again; each is put through ICU once.
  static std::unordered_map<std::string, std::string> latin_of;
  auto known = latin_of.find(text);
  if (known == latin_of.end()) {
    if (latin_of.size() >= 4096) latin_of.clear();  // a bound, not a leak
    std::string latin = transliterate(any_latin(), text);
    known = latin_of.emplace(text, std::move(latin)).first;
  }
  const std::string& latin = known->second;
  KlvCp437Text t = to_cp437(latin, true);
  t.transliterated = t.transliterated || latin != utf8;
  return t;
}

size_t klv_utf8_sequences(std::string_view text) {
  size_t n = 0;
  for (size_t pos = ascii_end(text, 0); pos < text.size(); pos = ascii_end(text, pos)) {
    char32_t c;
    size_t len = get_utf8(text, pos, c);
    n += len > 1;
    pos += len ? len : 1;
  }
  return n;
}

bool klv_printable_ascii(std::string_view text) {
  // Eight bytes at a time: none with its top bit set, none below a blank,
  // none DEL (each test is exact for a byte below 0x80).
  constexpr uint64_t ones = 0x0101010101010101u, tops = 0x8080808080808080u;
  size_t pos = 0;
  uint64_t bad = 0;
  for (; pos + 8 <= text.size(); pos += 8) {
    uint64_t x;
    std::memcpy(&x, text.data() + pos, 8);
    uint64_t low = x & ~tops, del = (x ^ (0x7F * ones)) & ~tops;
    // Each byte's sum stays in its byte: no carry or borrow crosses.
    bad |= x | ~((low | tops) - 0x20 * ones) | ~(del + ~tops);
  }
  // The last bytes: the last eight again where there are so many, else
  // one by one.
  if (pos < text.size() && text.size() >= 8) {
    uint64_t x;
    std::memcpy(&x, text.data() + text.size() - 8, 8);
    uint64_t low = x & ~tops, del = (x ^ (0x7F * ones)) & ~tops;
    bad |= x | ~((low | tops) - 0x20 * ones) | ~(del + ~tops);
    pos = text.size();
  }
  bool plain = (bad & tops) == 0;
  for (; pos < text.size(); ++pos) plain &= text[pos] >= 0x20 && text[pos] < 0x7F;
  return plain;
}

bool klv_valid_utf8(std::string_view text) {
  for (size_t pos = ascii_end(text, 0); pos < text.size(); pos = ascii_end(text, pos)) {
    char32_t c;
    size_t len = get_utf8(text, pos, c);
    if (len == 0) return false;
    pos += len;
  }
  return true;
}

int klv_repair_utf8(std::string& text) {
  std::string out;
  int bad = 0;
  for (size_t pos = 0; pos < text.size();) {
    char32_t c;
    size_t len = get_utf8(text, pos, c);
    if (len == 0) {
      out += '?';
      ++bad;
      ++pos;
    } else {
      out.append(text, pos, len);
      pos += len;
    }
  }
  if (bad) text = std::move(out);
  return bad;
}

namespace {

// A character that shows nothing where it stands: a format control (the
// direction marks copied with numbers, U+202D), or a combining mark with no
// letter before it to sit on.
bool invisible(char32_t c, bool after_letter) {
  const int8_t type = u_charType(static_cast<UChar32>(c));
  if (type == U_FORMAT_CHAR || type == U_LINE_SEPARATOR || type == U_PARAGRAPH_SEPARATOR)
    return true;
  return !after_letter && (type == U_NON_SPACING_MARK || type == U_ENCLOSING_MARK ||
                           type == U_COMBINING_SPACING_MARK);
}

}  // namespace

std::string klv_shown(std::string_view text) {
  // Printable ASCII, as most names of properties and columns are, shows as
  // it is.
  if (klv_printable_ascii(text)) return std::string(text);
  std::string out;
  bool after_letter = false;
  for (size_t pos = 0; pos < text.size();) {
    char32_t c;
    size_t len = get_utf8(text, pos, c);
    if (len == 0 || txt_unsafe(c, SHOWN_CONTROLS_C1)) {
      out += '?';
      pos += len ? len : 1;
      after_letter = false;
    } else if (invisible(c, after_letter)) {
      char code[16];
      std::snprintf(code, sizeof code, "U+%04X", static_cast<unsigned>(c));
      out += code;
      pos += len;
    } else {
      out.append(text.substr(pos, len));
      pos += len;
      after_letter = c != ' ';
    }
  }
  return out;
}
