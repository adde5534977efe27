// Code page 437 glyphs and PC attributes on the terminal.
#include <gtest/gtest.h>

#include <string>

#include "platform/cp437.h"
#include "platform/utf8.h"

namespace {

// The code point of one UTF-8 character, or -1 when the bytes are not
// exactly one well-formed character.
long decode_one(std::string_view s) {
  const Utf8Char c = utf8_decode(s);
  return c.status == UTF8_OK && c.used == s.size() ? static_cast<long>(c.cp) : -1;
}

}  // namespace

TEST(Cp437, GlyphsAsUtf8) {
  static constexpr std::pair<uint8_t, const char*> kGlyphs[] = {
    {0x00, " "},  {0x01, "☺"}, {0x02, "☻"}, {0x07, "•"}, {0x0A, "◙"}, {0x0D, "♪"}, {0x10, "►"},
    {0x18, "↑"},  {0x1B, "←"}, {0x1F, "▼"}, {0x20, " "}, {0x41, "A"}, {0x7E, "~"}, {0x7F, "⌂"},
    {0x80, "Ç"},  {0x82, "é"}, {0x9E, "₧"}, {0xA0, "á"}, {0xB0, "░"}, {0xB3, "│"}, {0xBA, "║"},
    {0xBB, "╗"},  {0xBC, "╝"}, {0xBF, "┐"}, {0xC0, "└"}, {0xC4, "─"}, {0xC8, "╚"}, {0xC9, "╔"},
    {0xCD, "═"},  {0xCE, "╬"}, {0xD9, "┘"}, {0xDA, "┌"}, {0xDB, "█"}, {0xE1, "ß"}, {0xE6, "µ"},
    {0xF9, "∙"},  {0xFA, "·"}, {0xFE, "■"}, {0xFF, "\u00A0"},
  };
  for (auto [byte, glyph] : kGlyphs) EXPECT_EQ(cp437_utf8(byte), glyph) << int(byte);
}

// Whatever a cell holds, the terminal receives one printable character for
// it: no control byte, no C1 control, nothing that starts an escape.
TEST(Cp437, EveryCellIsOnePrintableCharacter) {
  for (int b = 0; b < 256; ++b) {
    long cp = decode_one(cp437_utf8(static_cast<uint8_t>(b)));
    EXPECT_EQ(cp, cp437_unicode[b]) << b;
    EXPECT_TRUE(cp >= 0x20 && cp != 0x7F && !(cp >= 0x80 && cp <= 0x9F)) << b;
    char a = cp437_ascii(static_cast<uint8_t>(b));
    EXPECT_TRUE(a >= 0x20 && a <= 0x7E) << b;
    if (b >= 0x20 && b <= 0x7E) {
      EXPECT_EQ(a, b);
      EXPECT_EQ(cp437_utf8(static_cast<uint8_t>(b)), std::string(1, static_cast<char>(b)));
    }
  }
}

TEST(Cp437, AsciiStandInsForLines) {
  for (uint8_t b : {0xB3, 0xBA}) EXPECT_EQ(cp437_ascii(b), '|') << int(b);
  for (uint8_t b : {0xC4, 0xCD}) EXPECT_EQ(cp437_ascii(b), '-') << int(b);
  for (uint8_t b : {0xC9, 0xBB, 0xC8, 0xBC, 0xDA, 0xBF, 0xC0, 0xD9, 0xC5, 0xCE, 0xB9, 0xCC, 0xCB, 0xCA})
    EXPECT_EQ(cp437_ascii(b), '+') << int(b);
  EXPECT_EQ(cp437_ascii(0x82), 'e');
  EXPECT_EQ(cp437_ascii(0x00), ' ');
}

// Typed characters back to the byte: unique for every glyph outside ASCII.
TEST(Cp437, FromUnicode) {
  for (int b = 1; b < 256; ++b) {
    if (b >= 0x20 && b < 0x7F) continue;
    EXPECT_EQ(cp437_from_unicode(cp437_unicode[b]), b) << b;
  }
  EXPECT_EQ(cp437_from_unicode(U'a'), -1);
  EXPECT_EQ(cp437_from_unicode(U' '), -1);
  EXPECT_EQ(cp437_from_unicode(U'\u20AC'), -1);  // euro sign
  EXPECT_EQ(cp437_from_unicode(U'\U0001F600'), -1);
}

// Punctuation a spooler's message may hold and code page 437 lacks has a
// stand-in; what has a glyph of its own, or nothing near, has none.
TEST(Cp437, NearestForCommonPunctuation) {
  const std::pair<char32_t, const char*> cases[] = {
      {U'\u2014', "-"}, {U'\u2013', "-"}, {U'\u2018', "'"}, {U'\u2019', "'"},  {U'\u201C', "\""},
      {U'\u201D', "\""}, {U'\u2026', "..."}, {U'\u202F', " "}, {U'\u2022', "\xF9"},
      {U'a', ""}, {U'\u00E9', ""}, {U'\u20AC', ""}, {U'\U0001F600', ""}};
  for (const auto& [cp, text] : cases) EXPECT_EQ(cp437_nearest(cp), std::string_view(text)) << int(cp);
}

TEST(Cp437, Colours) {
  struct Case {
    uint8_t attr;
    Cp437Colours colours;
    CellLook look;
  };
  // fg, bg, bold, blink, reverse, underline, hidden
  const Case cases[] = {
    {0x1F, CP437_16_COLOURS, {15, 4, false, false, false, false, false}},  // white on blue
    {0x1B, CP437_16_COLOURS, {14, 4, false, false, false, false, false}},  // bright cyan on blue
    {0x0E, CP437_16_COLOURS, {11, 0, false, false, false, false, false}},  // yellow on black
    {0x4E, CP437_16_COLOURS, {11, 1, false, false, false, false, false}},  // yellow on red
    {0x07, CP437_16_COLOURS, {7, 0, false, false, false, false, false}},
    {0x70, CP437_16_COLOURS, {0, 7, false, false, false, false, false}},
    {0x2A, CP437_16_COLOURS, {10, 2, false, false, false, false, false}},  // light green on green
    {0x35, CP437_16_COLOURS, {5, 6, false, false, false, false, false}},   // magenta on cyan
    {0x6C, CP437_16_COLOURS, {9, 3, false, false, false, false, false}},   // light red on brown
    {0x9F, CP437_16_COLOURS, {15, 4, false, true, false, false, false}},   // blinking
    {0x1F, CP437_8_COLOURS, {7, 4, true, false, false, false, false}},     // intensity as bold
    {0x0E, CP437_8_COLOURS, {3, 0, true, false, false, false, false}},
    {0x13, CP437_8_COLOURS, {6, 4, false, false, false, false, false}},
    {0xC1, CP437_8_COLOURS, {4, 1, false, true, false, false, false}},
    {0x07, CP437_NO_COLOURS, {-1, -1, false, false, false, false, false}},
    {0x0F, CP437_NO_COLOURS, {-1, -1, true, false, false, false, false}},
    {0x70, CP437_NO_COLOURS, {-1, -1, false, false, true, false, false}},
    {0x78, CP437_NO_COLOURS, {-1, -1, true, false, true, false, false}},
    {0xF0, CP437_NO_COLOURS, {-1, -1, false, true, true, false, false}},
    {0x01, CP437_NO_COLOURS, {-1, -1, false, false, false, true, false}},
    {0x09, CP437_NO_COLOURS, {-1, -1, true, false, false, true, false}},
    {0x87, CP437_NO_COLOURS, {-1, -1, false, true, false, false, false}},
    {0x00, CP437_NO_COLOURS, {-1, -1, false, false, false, false, true}},
    {0x08, CP437_NO_COLOURS, {-1, -1, true, false, false, false, true}},
  };
  for (const Case& c : cases) {
    CellLook got = cp437_look(c.attr, c.colours);
    EXPECT_EQ(got, c.look) << "attr " << std::hex << int(c.attr) << " colours " << int(c.colours) << ": fg "
                           << std::dec << got.fg << " bg " << got.bg;
  }
}
