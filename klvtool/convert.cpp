// Records to texts and back.  The messages about what changed on the way
// are report.cpp's.

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "platform/ascii.h"
#include "klvtool/klvtool.h"

// ================================================================ record -> texts

KlvEntry klv_entry_from_record(const AddressRecord& record, int number, KlvReport& report) {
  KlvEntry entry;
  entry.where = "record " + std::to_string(number);
  entry.line = number;
  report.line = number;
  const char* base = reinterpret_cast<const char*>(&record);
  for (int f = 0; f < KLV_TEXT_FIELDS; ++f) {
    const KlvField& field = klv_fields[f];
    // A field from outside may lack its NUL: read no further than its width.
    std::string_view raw(base + field.offset, static_cast<size_t>(field.width));
    raw = raw.substr(0, raw.find('\0'));
    int controls = 0;
    entry.text[f] = klv_cp437_to_utf8(klv_trim_end(std::string(raw)), &controls);
    if (controls)
      klv_warn(report, entry.where, true, "control characters written as their glyphs",
               "%s: %d control character%s written as %s glyph%s",
               field.name, controls, controls == 1 ? "" : "s", controls == 1 ? "its" : "their",
               controls == 1 ? "" : "s");
  }
  entry.active = std::to_string(record.active);
  entry.print_run = std::to_string(record.print_run);
  return entry;
}

// ================================================================ texts -> record

namespace {

// A decimal number, nothing else but blanks around it.
bool parse_int(const std::string& text, long& value) {
  std::string s = klv_trim(text, " ");
  if (s.empty()) return false;
  size_t start = (s[0] == '-' || s[0] == '+') ? 1 : 0;
  if (s.size() - start > 6 || !klv_all_digits(std::string_view(s).substr(start))) return false;
  value = std::stol(s);
  return true;
}

// The zip: five digits are kept; ZIP+4 keeps its first five; three or four
// digits are a zip whose leading zeros a spreadsheet took away.
std::string fix_zip(const std::string& text, const std::string& where, KlvReport& report) {
  if (text.empty() || (klv_all_digits(text) && text.size() == 5)) return text;
  const bool dashed = text.size() == 10 && text[5] == '-' && klv_all_digits(text.substr(0, 5)) &&
                      klv_all_digits(text.substr(6));
  if (dashed || (text.size() == 9 && klv_all_digits(text))) {
    klv_warn(report, where, true, "ZIP+4 cut to five digits", "zip: ZIP+4 \"%s\" cut to \"%s\"", text.c_str(),
             text.substr(0, 5).c_str());
    return text.substr(0, 5);
  }
  if (klv_all_digits(text) && text.size() >= 3 && text.size() < 5) {
    std::string padded = std::string(5 - text.size(), '0') + text;
    klv_warn(report, where, true, "zip's leading zeros restored",
             "zip: \"%s\" taken as \"%s\" (leading zeros restored)",
             text.c_str(), padded.c_str());
    return padded;
  }
  int controls = 0;
  klv_warn(report, where, true, "zip not five digits, left blank",
           "zip: \"%s\" is not five digits; left blank",
           klv_cp437_to_utf8(text, &controls).c_str());
  return "";
}

// A number that ends in an extension ("ext. 204", "x204", "#204"): where
// the extension starts, or npos.
size_t extension_start(const std::string& text) {
  size_t end = text.find_last_not_of(' ');
  if (end == std::string::npos) return std::string::npos;
  size_t d = end + 1;
  while (d > 0 && text[d - 1] >= '0' && text[d - 1] <= '9') --d;
  if (d == end + 1) return std::string::npos;  // no digits at the end
  size_t w = d;
  while (w > 0 && (text[w - 1] == ' ' || text[w - 1] == '.' || text[w - 1] == ':' ||
                   text[w - 1] == '=')) --w;
  // The word before the digits, in any case.
  auto lower_at = [&](size_t i) { return ascii_lower(static_cast<unsigned char>(text[i])); };
  for (std::string_view word : {"extension", "ext", "x", "#"}) {
    if (w < word.size()) continue;
    const size_t s = w - word.size();
    bool same = true;
    for (size_t k = 0; k < word.size() && same; ++k) same = lower_at(s + k) == word[k];
    if (!same) continue;
    // A word of its own, after the number: "555-1234x5" or "555-1234 ext 5".
    if (s == 0) return std::string::npos;
    if (ascii_is_lower(lower_at(s - 1))) return std::string::npos;
    return s;
  }
  return std::string::npos;
}

}  // namespace

// The phone keeps its digits only.  The field holds the ten digits of a
// number of the North American plan, so +1 (or a leading 1 before ten
// digits) goes; any other country code, or more digits than the field
// holds, leaves it blank with the number in the message.  Fewer digits are
// kept as typed (the program's own form allows them).
std::string klv_fix_phone(const std::string& text, const std::string& where, KlvReport& report) {
  int controls = 0;
  // The number as the messages show it, made only for one.
  auto shown = [&] { return klv_cp437_to_utf8(text, &controls); };
  std::string_view number = text;
  size_t ext = extension_start(text);
  if (ext != std::string::npos) {
    std::string cut = klv_cp437_to_utf8(number.substr(ext), &controls);
    klv_warn(report, where, true, "phone extension cut", "phone: extension \"%s\" of \"%s\" cut",
             cut.c_str(), shown().c_str());
    number = number.substr(0, ext);
  }
  size_t first = number.find_first_not_of(" (");
  std::string digits;
  digits.reserve(number.size());
  for (char c : number)
    if (c >= '0' && c <= '9') digits += c;
  if (digits.empty()) {
    if (!text.empty())
      klv_warn(report, where, true, "phone without digits, left blank",
               "phone: \"%s\" holds no digits; left blank", shown().c_str());
    return "";
  }
  bool international = first != std::string::npos && number[first] == '+';
  if (!international && digits.size() > 10 && digits.compare(0, 2, "00") == 0) {
    international = true;  // 00 dials out of most countries
    digits.erase(0, 2);
  }
  if (international) {
    if (digits[0] != '1') {
      klv_warn(report, where, true, "phone with another country code, left blank",
               "phone: \"%s\" has a country code other than +1; left blank", shown().c_str());
      return "";
    }
    digits.erase(0, 1);
  } else if (digits.size() == 11 && digits[0] == '1') {
    // Eleven digits starting with 1 but no "+": the 1 of the North
    // American plan only when an area and an exchange code of the plan
    // follow (each starts with 2 to 9).  Otherwise it is another country's
    // number written without its code (13800138000, a mobile in China),
    // and no US number.  Ten digits, or "+1", the writer gave as such:
    // they are kept as written, as the program's own field keeps them.
    if (digits[1] < '2' || digits[4] < '2') {
      klv_warn(report, where, true, "phone not a North American number, left blank",
               "phone: \"%s\" is no number of the North American plan (after the 1, its area "
               "or exchange code starts with 0 or 1); left blank", shown().c_str());
      return "";
    }
    digits.erase(0, 1);
  }
  if (digits.size() == 10) return digits;
  if (digits.size() > 10) {
    klv_warn(report, where, true, "phone longer than ten digits, left blank",
             "phone: \"%s\" has %zu digits, more than the ten the field holds; left blank",
             shown().c_str(), digits.size());
    return "";
  }
  klv_warn(report, where, false, "phone shorter than ten digits",
           "phone: \"%s\" has %zu digits, not ten; kept as \"%s\"", shown().c_str(),
           digits.size(), digits.c_str());
  return digits;
}

namespace {

int16_t number_field(const std::string& text, const char* name, long low, long high, long absent,
                     const std::string& where, KlvReport& report) {
  if (text.find_first_not_of(' ') == std::string::npos) return static_cast<int16_t>(absent);
  long v;
  if (!parse_int(text, v)) {
    klv_warn(report, where, true, "not a number", "%s: \"%s\" is not a number; %ld used", name,
             klv_shown(text).c_str(), absent);
    return static_cast<int16_t>(absent);
  }
  if (v < low || v > high) {
    long used = v < low ? low : high;
    klv_warn(report, where, true, "number out of range", "%s: %ld is outside %ld to %ld; %ld used", name, v, low, high,
             used);
    return static_cast<int16_t>(used);
  }
  return static_cast<int16_t>(v);
}

int16_t active_field(const std::string& text, const std::string& where, KlvReport& report) {
  std::string word = klv_trim(klv_ascii_lower(text), " ");
  static constexpr const char* yes[] = {"yes", "y", "true", "active"};
  static constexpr const char* no[] = {"no", "n", "false", "inactive"};
  for (const char* w : yes)
    if (word == w) return 1;
  for (const char* w : no)
    if (word == w) return 0;
  // Any other number is kept: the program takes every non-zero value as active.
  return number_field(text, "active", INT16_MIN, INT16_MAX, 1, where, report);
}

// The state field holds a postal code.  A name or abbreviation becomes its
// code; a region that is none is left blank rather than cut to two letters
// that may be another state's code.  Two letters are kept as they are (the
// program's own form takes any).
std::string fix_state(const std::string& text, const std::string& utf8, const std::string& where,
                      KlvReport& report) {
  if (text.empty()) return text;
  const char* code = klv_region_code(utf8);
  if (code) {
    bool as_code = text.size() == 2 && ascii_upper(static_cast<unsigned char>(text[0])) == code[0] &&
                   ascii_upper(static_cast<unsigned char>(text[1])) == code[1];
    if (!as_code)
      klv_warn(report, where, false, "state names written as their codes",
               "state: \"%s\" written as its code \"%s\"", klv_shown(klv_trim(utf8)).c_str(),
               code);
    return code;
  }
  if (text.size() == 2 && ascii_is_lower(ascii_lower(static_cast<unsigned char>(text[0]))) &&
      ascii_is_lower(ascii_lower(static_cast<unsigned char>(text[1]))))
    return std::string{static_cast<char>(ascii_upper(static_cast<unsigned char>(text[0]))),
                       static_cast<char>(ascii_upper(static_cast<unsigned char>(text[1])))};
  klv_warn(report, where, true, "state not a US state, left blank",
           "state: \"%s\" is not a US state, district or territory (nor a Canadian "
           "province); left blank", klv_shown(klv_trim(utf8)).c_str());
  return "";
}

// Fields holding proper names, which a transliteration from a script
// without capitals would leave in lower case.
bool proper_name(int f) {
  return f == KLV_FIRST_NAME || f == KLV_LAST_NAME || f == KLV_COMPANY || f == KLV_CITY;
}

}  // namespace

AddressRecord klv_record_from_entry(const KlvEntry& entry, int number, KlvReport& report) {
  AddressRecord record;
  std::memset(&record, 0, sizeof record);
  char* base = reinterpret_cast<char*>(&record);
  char record_no[24] = ": record ";
  const char* end = std::to_chars(record_no + 9, record_no + sizeof record_no, number).ptr;
  std::string where;
  where.reserve(entry.where.size() + sizeof record_no);
  where.append(entry.where).append(record_no, static_cast<size_t>(end - record_no));
  report.line = entry.line;
  for (int f = 0; f < KLV_TEXT_FIELDS; ++f) {
    const KlvField& field = klv_fields[f];
    // Line ends and tabs at the end are padding like the blanks there: cut,
    // not told as a change (a value's own line breaks are).
    std::string_view value = entry.text[f];
    while (!value.empty() && (value.back() == ' ' || value.back() == '\t' || value.back() == '\r' ||
                              value.back() == '\n'))
      value.remove_suffix(1);
    auto width = static_cast<size_t>(field.width);
    // Printable ASCII that fits, the most of what comes, is the field as it
    // is: nothing to convert, cut or tell.  The state, zip and phone are
    // always looked at.
    const bool ascii = klv_printable_ascii(value);
    if (value.size() <= width && f != KLV_STATE && f != KLV_ZIP && f != KLV_PHONE && ascii) {
      std::memcpy(base + field.offset, value.data(), value.size());
      std::memset(base + field.offset + value.size(), ' ', width - value.size());
      continue;
    }
    // Printable ASCII is the same in the code page, with nothing to tell.
    KlvCp437Text conv;
    if (ascii)
      conv.bytes.assign(value.data(), value.size());
    else
      conv = klv_utf8_to_cp437(value);
    // A name written in Latin letters from a script without capitals ("shan
    // tian") gets them at its words' starts; one that has capitals keeps
    // the writer's ("de Lodz" from "de Łódź").
    if (conv.transliterated && proper_name(f)) conv.bytes = klv_capitalised(std::move(conv.bytes));
    // Han ideographs have many readings; without a phonetic form the one
    // the transliteration gives is a guess, and said so.
    const char* kind = conv.transliterated && (f == KLV_FIRST_NAME || f == KLV_LAST_NAME) &&
                               klv_has_han(entry.text[f])
                           ? "Han names read as a guess"
                           : "written in Latin letters";
    if (conv.transliterated && !klv_wants_text(report, kind))
      klv_count(report, where, true, kind);
    else if (conv.transliterated && kind[0] == 'H')
      klv_warn(report, where, true, kind,
               "%s: \"%s\" has no phonetic form; read as \"%s\", a guess that may be wrong",
               field.name, klv_shown(entry.text[f]).c_str(),
               klv_shown(klv_cp437_to_utf8(conv.bytes, nullptr)).c_str());
    else if (conv.transliterated)
      klv_warn(report, where, true, kind,
               "%s: \"%s\" written in Latin letters as \"%s\"", field.name,
               klv_shown(entry.text[f]).c_str(),
               klv_shown(klv_cp437_to_utf8(conv.bytes, nullptr)).c_str());
    if (conv.unknown)
      klv_warn(report, where, true, "characters without a written form left out",
               "%s: %d character%s without a form in code page 437 or Latin letters (first "
               "\"%s\") left out", field.name, conv.unknown, conv.unknown == 1 ? "" : "s",
               klv_shown(conv.first_unknown).c_str());
    if (conv.invalid)
      klv_warn(report, where, true, "bytes not UTF-8", "%s: %d byte%s not UTF-8 written as ?",
               field.name, conv.invalid, conv.invalid == 1 ? " that is" : "s that are");
    if (conv.line_breaks)
      klv_warn(report, where, true, "line breaks written as blanks",
               "%s: %d tab%s or line break%s written as blank%s", field.name,
               conv.line_breaks, conv.line_breaks == 1 ? "" : "s",
               conv.line_breaks == 1 ? "" : "s", conv.line_breaks == 1 ? "" : "s");
    if (conv.typographic)
      klv_warn(report, where, false, "curly quotes or dashes written as plain ones",
               "%s: curly quotes or dashes written as plain ones", field.name);
    std::string text = std::move(conv.bytes);
    text.resize(text.find_last_not_of(' ') + 1);  // the padding cut: npos + 1 leaves none
    // Leading blanks are kept (a name may start with one), but not in the
    // three fields whose content is a code or a number.
    if (f == KLV_STATE || f == KLV_ZIP || f == KLV_PHONE) text.erase(0, text.find_first_not_of(' '));
    if (f == KLV_STATE) text = fix_state(text, entry.text[f], where, report);
    if (f == KLV_SALUTATION && text.size() > static_cast<size_t>(field.width))
      text = klv_short_title(text);
    if (f == KLV_ZIP) text = fix_zip(text, where, report);
    if (f == KLV_PHONE) text = klv_fix_phone(text, where, report);
    if (text.size() > width && !klv_wants_text(report, "cut to the field's width")) {
      klv_count(report, where, true, "cut to the field's width");
      text.resize(width);
    } else if (text.size() > width) {
      int controls = 0;
      std::string dropped = klv_cp437_to_utf8(text.substr(width), &controls);
      klv_warn(report, where, true, "cut to the field's width",
               "%s: cut to %d characters (\"%s\" dropped)", field.name,
               field.width, dropped.c_str());
      text.resize(width);
    }
    text.resize(width, ' ');
    std::memcpy(base + field.offset, text.data(), width);
  }
  record.active = active_field(entry.active, where, report);
  record.print_run = number_field(entry.print_run, "print_run", 0, 999, 1, where, report);
  return record;
}
