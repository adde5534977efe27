// Code page 437 <-> UTF-8 for the fields of address records, through the
// table the terminal shows the screen with, so a record's text reads as it
// looks in the program.
#include <unicode/translit.h>
#include <unicode/unistr.h>

#include <array>
#include <cstring>
#include <future>
#include <memory>
#include <system_error>
#include <thread>
#include <unordered_map>

#include "platform/cp437.h"
#include "tools/klvtool/klvtool.h"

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

// Decodes one character at text[pos]; returns its length, 0 when the bytes
// there are not UTF-8 (overlong forms and surrogates included).
size_t get_utf8(std::string_view text, size_t pos, char32_t& c) {
  auto byte = [&](size_t i) { return static_cast<unsigned char>(text[i]); };
  unsigned char b = byte(pos);
  size_t len;
  char32_t min;
  if (b < 0x80) {
    c = b;
    return 1;
  } else if (b >= 0xC2 && b <= 0xDF) {
    len = 2, c = b & 0x1F, min = 0x80;
  } else if (b >= 0xE0 && b <= 0xEF) {
    len = 3, c = b & 0x0F, min = 0x800;
  } else if (b >= 0xF0 && b <= 0xF4) {
    len = 4, c = b & 0x07, min = 0x10000;
  } else {
    return 0;
  }
  if (pos + len > text.size()) return 0;
  for (size_t i = 1; i < len; ++i) {
    unsigned char t = byte(pos + i);
    if ((t & 0xC0) != 0x80) return 0;
    c = (c << 6) | (t & 0x3F);
  }
  if (c < min || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return 0;
  return len;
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

}  // namespace

std::string klv_cp437_to_utf8(std::string_view bytes, int* controls) {
  std::string out;
  for (char ch : bytes) {
    auto b = static_cast<unsigned char>(ch);
    if ((b < 0x20 || b == 0x7F) && controls) ++*controls;
    out += cp437_utf8(b);
  }
  return out;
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
  bool plain = true;
  for (char c : utf8) plain = plain && c >= 0x20 && c < 0x7F;
  if (plain) {
    r.bytes.assign(utf8.data(), utf8.size());
    return r;
  }
  for (size_t pos = 0; pos < utf8.size();) {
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
      if (t.code == c) {
        r.bytes += t.ascii;
        ++r.typographic;
        done = true;
        break;
      }
    if (done) continue;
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

void klv_expect_text(std::string_view text) {
  static bool started = false;
  if (started) return;
  for (size_t pos = 0; pos < text.size();) {
    // Eight bytes of ASCII at a time: the most of any contact file.
    if (pos + 8 <= text.size()) {
      uint64_t eight;
      std::memcpy(&eight, text.data() + pos, 8);
      if ((eight & 0x8080808080808080u) == 0) {
        pos += 8;
        continue;
      }
    }
    char32_t c;
    size_t len = get_utf8(text, pos, c);
    pos += len ? len : 1;
    if (len < 2 || cp437_byte(c) >= 0) continue;
    bool typographic_only = false;
    for (const auto& t : typographic) typographic_only = typographic_only || t.code == c;
    if (typographic_only) continue;
    started = true;
    std::promise<std::unique_ptr<icu::Transliterator>> made;
    any_latin_ahead = made.get_future();
    try {
      std::thread([made = std::move(made)]() mutable {
        made.set_value(std::unique_ptr<icu::Transliterator>(transliterator("Any-Latin")));
      }).detach();
    } catch (const std::system_error&) {
      any_latin_ahead = {};  // no thread to be had: made when the records need it
    }
    return;
  }
}

KlvCp437Text klv_utf8_to_cp437(std::string_view utf8) {
  KlvCp437Text r = to_cp437(utf8, false);
  if (r.unknown == 0) return r;
  // Another script: the whole text goes into Latin letters, not only the
  // letters the code page lacks, so no word comes out half converted.  The
  // same first names come again and again; each is put through ICU once.
  static std::unordered_map<std::string, std::string> latin_of;
  std::string key(utf8);
  auto known = latin_of.find(key);
  if (known == latin_of.end()) {
    if (latin_of.size() >= 4096) latin_of.clear();  // a bound, not a leak
    known = latin_of.emplace(std::move(key), transliterate(any_latin(), utf8)).first;
  }
  const std::string& latin = known->second;
  KlvCp437Text t = to_cp437(latin, true);
  t.transliterated = t.transliterated || latin != utf8;
  return t;
}

size_t klv_utf8_sequences(std::string_view text) {
  size_t n = 0;
  for (size_t pos = 0; pos < text.size();) {
    char32_t c;
    size_t len = static_cast<unsigned char>(text[pos]) < 0x80 ? 1 : get_utf8(text, pos, c);
    n += len > 1;
    pos += len ? len : 1;
  }
  return n;
}

bool klv_valid_utf8(std::string_view text) {
  for (size_t pos = 0; pos < text.size();) {
    if (static_cast<unsigned char>(text[pos]) < 0x80) {
      ++pos;
      continue;
    }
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

std::string klv_shown(std::string_view text) {
  std::string out;
  for (size_t pos = 0; pos < text.size();) {
    char32_t c;
    size_t len = get_utf8(text, pos, c);
    if (len == 0 || c < 0x20 || (c >= 0x7F && c <= 0x9F)) {
      out += '?';
      pos += len ? len : 1;
    } else {
      out.append(text.substr(pos, len));
      pos += len;
    }
  }
  return out;
}
