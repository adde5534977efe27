// Record and form text: numbers typed into forms, a stored phone's groups,
// fields trimmed for showing.
#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstring>

#include "store/record_text.h"

namespace {

char* text_of(AddressRecord& record, const RecordTextField& f) { return reinterpret_cast<char*>(&record) + f.offset; }

// How much of a field is shown: up to its NUL and no further than its
// width; a trimmed field without its trailing blanks.
size_t shown_length(const char* text, const RecordTextField& f) {
  size_t n = strnlen(text, f.width);
  if (f.trimmed)
    while (n > 0 && text[n - 1] == ' ') --n;
  return n;
}

}  // namespace

int form_number(const char* text) {
  if (!text) return 0;
  while (*text == ' ' || *text == '\t') ++text;
  bool negative = false;
  if (*text == '+' || *text == '-') negative = *text++ == '-';
  // Beyond the 16-bit range a number stays at the nearer end of it, so
  // every value a 16-bit field holds (-32768 too) reads back as itself, and
  // a long run of digits neither overflows nor wraps to the other sign.
  int value = 0;
  for (; *text >= '0' && *text <= '9'; ++text)
    if (value <= INT16_MAX) value = value * 10 + (*text - '0');
  if (negative) value = -value;
  return std::clamp<int>(value, INT16_MIN, INT16_MAX);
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

void rec_trim_fields(AddressRecord& record) {
  for (const RecordTextField& f : RECORD_TEXT_FIELDS) {
    if (!f.trimmed) continue;
    char* text = text_of(record, f);
    text[shown_length(text, f)] = '\0';
  }
}

void rec_prepare_for_print(AddressRecord& record) {
  for (const RecordTextField& f : RECORD_TEXT_FIELDS) {
    char* text = text_of(record, f);
    const size_t n = shown_length(text, f);
    txt_shown(text, n + 1, text, n, SHOWN_CONTROLS, ' ');
  }
}

bool txt_unsafe(uint32_t c, ShownRule rule) {
  switch (rule) {
    case SHOWN_CONTROLS: return c < 0x20 || c == 0x7F;
    case SHOWN_CONTROLS_C1: return c < 0x20 || (c >= 0x7F && c <= 0x9F);
    case SHOWN_WINDOW_CONTROLS: return c == 7 || c == 8 || c == 9 || c == 10 || c == 13;
  }
  return true;
}

void copy_text(char* dst, size_t size, const char* src) {
  if (size == 0) return;
  std::snprintf(dst, size, "%s", src ? src : "");
}

size_t txt_shown(char* out, size_t out_size, const char* text, size_t count, ShownRule rule, char replacement) {
  if (out_size == 0) return 0;
  size_t n = 0;
  for (; n < count && n + 1 < out_size && text[n]; ++n) {
    const auto c = static_cast<unsigned char>(text[n]);
    out[n] = txt_unsafe(c, rule) ? replacement : static_cast<char>(c);
  }
  out[n] = '\0';
  return n;
}
