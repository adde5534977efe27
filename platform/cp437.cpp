// Code page 437 glyphs and PC attributes as a terminal shows them.
#include "platform/cp437.h"

#include <array>

#include "platform/utf8.h"

// ---------------------------------------------------------------- glyphs

namespace {

// Every code point of the table lies below U+10000, so three bytes suffice.
constexpr Cp437Utf8 encode(char16_t cp) {
  Cp437Utf8 g{};
  if (cp < 0x80) {
    g.bytes[0] = static_cast<char>(cp);
    g.len = 1;
  } else if (cp < 0x800) {
    g.bytes[0] = static_cast<char>(0xC0 | cp >> 6);
    g.bytes[1] = static_cast<char>(0x80 | (cp & 0x3F));
    g.len = 2;
  } else {
    g.bytes[0] = static_cast<char>(0xE0 | cp >> 12);
    g.bytes[1] = static_cast<char>(0x80 | (cp >> 6 & 0x3F));
    g.bytes[2] = static_cast<char>(0x80 | (cp & 0x3F));
    g.len = 3;
  }
  return g;
}

constexpr std::array<Cp437Utf8, 256> UTF8_GLYPHS = [] {
  std::array<Cp437Utf8, 256> t{};
  for (int i = 0; i < 256; ++i) t[i] = encode(cp437_unicode[i]);
  return t;
}();

// Row by row as the glyph table: faces and suits, arrows, accented letters
// by their base letter, every corner and junction of the line set as +,
// shades and blocks as #.
constexpr char ASCII_FALLBACK[257] =
    " oo*****#o#mfdd*"   // 0_
    "><|!PS-|^v><L-^v"   // 1_
    " !\"#$%&'()*+,-./"  // 2_
    "0123456789:;<=>?"   // 3_
    "@ABCDEFGHIJKLMNO"   // 4_
    "PQRSTUVWXYZ[\\]^_"  // 5_
    "`abcdefghijklmno"   // 6_
    "pqrstuvwxyz{|}~^"   // 7_
    "CueaaaaceeeiiiAA"   // 8_
    "EaAooouuyOUcLYPf"   // 9_
    "aiounNao?--%%!<>"   // A_
    "###|++++++|+++++"   // B_
    "++++-++++++++-++"   // C_
    "+++++++++++#####"   // D_
    "aBGpSsutFTOd8fen"   // E_
    "=+><||/~o..vn2# ";  // F_
static_assert(ASCII_FALLBACK[0x41] == 'A' && ASCII_FALLBACK[0xBA] == '|' && ASCII_FALLBACK[0xCD] == '-' &&
              ASCII_FALLBACK[0xDB] == '#' && ASCII_FALLBACK[0xFF] == ' ', "one stand-in per byte, row by row");

}  // namespace

std::string_view cp437_utf8(uint8_t ch) { return {UTF8_GLYPHS[ch].bytes, UTF8_GLYPHS[ch].len}; }

std::string cp437_text_utf8(std::string_view bytes) {
  std::string out;
  for (char ch : bytes) out += cp437_utf8(static_cast<uint8_t>(ch));
  return out;
}

const Cp437Utf8* cp437_utf8_table() { return UTF8_GLYPHS.data(); }

char cp437_ascii(uint8_t ch) { return ASCII_FALLBACK[ch]; }

int cp437_from_unicode(char32_t cp) {
  if (cp < 0x80) return -1;  // ASCII is typed as itself, never through the table
  for (int b = 1; b < 256; ++b)
    if ((b < 0x20 || b >= 0x7F) && cp437_unicode[b] == cp) return b;
  return -1;
}

namespace {

// Punctuation that messages often carry and code page 437 lacks, with the
// characters that stand for it.
struct Nearest {
  char32_t cp;
  const char* text;
};
constexpr Nearest NEAREST[] = {
    {0x00A0, " "},   {0x2002, " "},  {0x2003, " "},   {0x2009, " "},  {0x202F, " "},
    {0x2010, "-"},   {0x2011, "-"},  {0x2012, "-"},   {0x2013, "-"},  {0x2014, "-"},
    {0x2015, "-"},   {0x2212, "-"},  {0x2018, "'"},   {0x2019, "'"},  {0x201A, "'"},
    {0x201B, "'"},   {0x2032, "'"},  {0x201C, "\""}, {0x201D, "\""}, {0x201E, "\""},
    {0x2033, "\""}, {0x2026, "..."}, {0x2039, "<"},  {0x203A, ">"},  {0x2022, "\xF9"},
    {0x00B4, "'"},   {0x2122, "TM"}, {0x00A9, "(C)"}, {0x00AE, "(R)"},
};

}  // namespace

std::string_view cp437_nearest(char32_t cp) {
  if (cp < 0x80) return {};
  for (const Nearest& n : NEAREST)
    if (n.cp == cp) return n.text;
  return {};
}

std::string cp437_shown_utf8(std::string_view utf8) {
  std::string text;
  for (size_t at = 0; at < utf8.size();) {
    const Utf8Char c = utf8_decode(utf8.substr(at));
    at += c.used;
    if (c.status != UTF8_OK) text += '?';
    else if (c.cp < 0x20 || c.cp == 0x7F) text += ' ';
    else if (c.cp < 0x80) text += static_cast<char>(c.cp);
    else if (int b = cp437_from_unicode(c.cp); b >= 0x80) text += static_cast<char>(b);
    else if (std::string_view near = cp437_nearest(c.cp); !near.empty()) text += near;
    else text += '?';
  }
  return text;
}

// ---------------------------------------------------------------- colours

namespace {

constexpr CellLook look_of(uint8_t attr, Cp437Colours colours) {
  const int fg = attr & 7, bg = attr >> 4 & 7;
  const bool intense = attr & 0x08, blink = attr & 0x80;
  CellLook look{-1, -1, false, blink, false, false, false};
  switch (colours) {
    case CP437_16_COLOURS:
      look.fg = PC_TO_ANSI[fg] + (intense ? 8 : 0);
      look.bg = PC_TO_ANSI[bg];
      break;
    case CP437_8_COLOURS:
      look.fg = PC_TO_ANSI[fg];
      look.bg = PC_TO_ANSI[bg];
      look.bold = intense;
      break;
    case CP437_NO_COLOURS:
      // What a monochrome adapter makes of the byte: a light background is
      // reverse video, foreground 1 on black underlines, black on black
      // (00h, 08h, 80h, 88h) shows nothing.
      look.bold = intense;
      look.reverse = bg == 7;
      look.underline = bg == 0 && fg == 1;
      look.hidden = bg == 0 && fg == 0;
      break;
  }
  return look;
}

// Every attribute byte's look, one table for each kind of display, made
// once by the compiler: the renderer looks a cell's attribute up here.
constexpr std::array<std::array<CellLook, 256>, 3> LOOKS = [] {
  std::array<std::array<CellLook, 256>, 3> t{};
  for (int c = 0; c < 3; ++c)
    for (int a = 0; a < 256; ++a) t[c][a] = look_of(static_cast<uint8_t>(a), static_cast<Cp437Colours>(c));
  return t;
}();
static_assert(CP437_NO_COLOURS == 0 && CP437_8_COLOURS == 1 && CP437_16_COLOURS == 2, "one table per kind");

}  // namespace

const CellLook* cp437_look_table(Cp437Colours colours) { return LOOKS[colours].data(); }

CellLook cp437_look(uint8_t attr, Cp437Colours colours) { return LOOKS[colours][attr]; }
