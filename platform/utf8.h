// UTF-8 read one character at a time, strictly: what comes from outside
// (a terminal's keys, the spooler's messages, the settings file) is taken
// only as well-formed UTF-8.  Overlong forms, surrogates, code points past
// U+10FFFF, stray continuation bytes and bytes that lead nothing are
// malformed.  What a caller shows or does in their place is its own affair.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string_view>

enum Utf8Status : uint8_t {
  UTF8_OK,         // a whole character: cp, and used its bytes
  UTF8_MALFORMED,  // no character: used is how many bytes to skip (at least 1)
  UTF8_TRUNCATED,  // the bytes given (all of them, used) begin a character and end too soon
};

struct Utf8Char {
  Utf8Status status;
  char32_t cp;  // UTF8_OK only
  size_t used;
};

// The character at the front of p[0..n).  A malformed sequence is skipped
// as its longest part that could have begun a character (a lead byte and
// the continuation bytes that fit it), so the byte that broke it starts
// the next one; a byte below 80h, NUL and controls too, is a character of
// its own.  n of 0 is UTF8_TRUNCATED with nothing used.
constexpr Utf8Char utf8_decode(const unsigned char* p, size_t n) {
  if (n == 0) return {UTF8_TRUNCATED, 0, 0};
  const unsigned char lead = p[0];
  if (lead < 0x80) return {UTF8_OK, lead, 1};
  const size_t len = lead >= 0xC2 && lead <= 0xDF ? 2 : lead >= 0xE0 && lead <= 0xEF ? 3
                   : lead >= 0xF0 && lead <= 0xF4 ? 4 : 0;
  if (len == 0) return {UTF8_MALFORMED, 0, 1};
  // The second byte's range rules out the overlong forms, the surrogates
  // and the code points past U+10FFFF.
  const unsigned char lo = lead == 0xE0 ? 0xA0 : lead == 0xF0 ? 0x90 : 0x80;
  const unsigned char hi = lead == 0xED ? 0x9F : lead == 0xF4 ? 0x8F : 0xBF;
  char32_t cp = lead & (0x7F >> len);
  for (size_t i = 1; i < len; ++i) {
    if (i >= n) return {UTF8_TRUNCATED, 0, n};
    const unsigned char b = p[i];
    if (i == 1 ? (b < lo || b > hi) : (b < 0x80 || b > 0xBF)) return {UTF8_MALFORMED, 0, i};
    cp = cp << 6 | (b & 0x3F);
  }
  return {UTF8_OK, cp, len};
}

inline Utf8Char utf8_decode(std::string_view s) {
  return utf8_decode(reinterpret_cast<const unsigned char*>(s.data()), s.size());
}
