// Code page 437 <-> UTF-8 for the fields of address records.  The table is
// the same one the terminal shows the screen with; a record's text is taken
// byte for byte through it.
#include "tools/klvtool/klvtool.h"

namespace {

// Unicode for each byte.  0x00-0x1F and 0x7F are the screen glyphs of the
// control bytes; a field never holds them, but a damaged file may.
constexpr char16_t cp437_unicode[256] = {
  0x0020, 0x263A, 0x263B, 0x2665, 0x2666, 0x2663, 0x2660, 0x2022, 0x25D8, 0x25CB, 0x25D9, 0x2642, 0x2640, 0x266A, 0x266B, 0x263C,  // 0_
  0x25BA, 0x25C4, 0x2195, 0x203C, 0x00B6, 0x00A7, 0x25AC, 0x21A8, 0x2191, 0x2193, 0x2192, 0x2190, 0x221F, 0x2194, 0x25B2, 0x25BC,  // 1_
  0x0020, 0x0021, 0x0022, 0x0023, 0x0024, 0x0025, 0x0026, 0x0027, 0x0028, 0x0029, 0x002A, 0x002B, 0x002C, 0x002D, 0x002E, 0x002F,  // 2_
  0x0030, 0x0031, 0x0032, 0x0033, 0x0034, 0x0035, 0x0036, 0x0037, 0x0038, 0x0039, 0x003A, 0x003B, 0x003C, 0x003D, 0x003E, 0x003F,  // 3_
  0x0040, 0x0041, 0x0042, 0x0043, 0x0044, 0x0045, 0x0046, 0x0047, 0x0048, 0x0049, 0x004A, 0x004B, 0x004C, 0x004D, 0x004E, 0x004F,  // 4_
  0x0050, 0x0051, 0x0052, 0x0053, 0x0054, 0x0055, 0x0056, 0x0057, 0x0058, 0x0059, 0x005A, 0x005B, 0x005C, 0x005D, 0x005E, 0x005F,  // 5_
  0x0060, 0x0061, 0x0062, 0x0063, 0x0064, 0x0065, 0x0066, 0x0067, 0x0068, 0x0069, 0x006A, 0x006B, 0x006C, 0x006D, 0x006E, 0x006F,  // 6_
  0x0070, 0x0071, 0x0072, 0x0073, 0x0074, 0x0075, 0x0076, 0x0077, 0x0078, 0x0079, 0x007A, 0x007B, 0x007C, 0x007D, 0x007E, 0x2302,  // 7_
  0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7, 0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE, 0x00EC, 0x00C4, 0x00C5,  // 8_
  0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9, 0x00FF, 0x00D6, 0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192,  // 9_
  0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA, 0x00BA, 0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB,  // A_
  0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556, 0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510,  // B_
  0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F, 0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567,  // C_
  0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B, 0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580,  // D_
  0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4, 0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229,  // E_
  0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248, 0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0,  // F_
};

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

void put_utf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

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

// The byte for a character, or -1.  Only printable bytes are given back:
// blank to tilde and 0x80-0xFF.
int cp437_byte(char32_t c) {
  if (c >= 0x20 && c < 0x7F) return static_cast<int>(c);
  for (int i = 0x80; i < 0x100; ++i)
    if (cp437_unicode[i] == c) return i;
  return -1;
}

}  // namespace

std::string klv_cp437_to_utf8(std::string_view bytes, int* controls) {
  std::string out;
  for (char ch : bytes) {
    auto b = static_cast<unsigned char>(ch);
    if ((b < 0x20 || b == 0x7F) && controls) ++*controls;
    put_utf8(out, cp437_unicode[b]);
  }
  return out;
}

KlvCp437Text klv_utf8_to_cp437(std::string_view utf8) {
  KlvCp437Text r;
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
    r.bytes += '?';
    if (r.unknown++ == 0) r.first_unknown = std::string(whole);
  }
  return r;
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
