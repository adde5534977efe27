// The one UTF-8 decoder, and what its three readers make of malformed
// bytes: the keys (test_keydecode.cpp), the spooler's messages on the
// screen and the settings file's return address.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "platform/cp437.h"
#include "platform/utf8.h"
#include "tests/settings_fixture.h"

namespace {

// The bytes read through to their end, one step of the decoder a word:
// "U+XXXX" for a character, "bad/N" for N bytes skipped, "cut/N" for the
// last N bytes that begin a character and end too soon.
std::string steps(std::string_view bytes) {
  std::string out;
  for (size_t at = 0; at < bytes.size();) {
    const Utf8Char c = utf8_decode(bytes.substr(at));
    char word[16];
    if (c.status == UTF8_OK) std::snprintf(word, sizeof word, "U+%04X", static_cast<unsigned>(c.cp));
    else std::snprintf(word, sizeof word, "%s/%zu", c.status == UTF8_MALFORMED ? "bad" : "cut", c.used);
    out += (out.empty() ? "" : " ") + std::string(word);
    if (c.used == 0) return out + " (stuck)";
    at += c.used;
  }
  return out;
}

}  // namespace

TEST(Utf8, WellFormedCharactersAtTheEdgesOfEachLength) {
  const struct {
    std::string_view bytes;
    const char* steps;
  } cases[] = {
      {{"\0", 1}, "U+0000"},
      {"\x7F", "U+007F"},
      {"\xC2\x80", "U+0080"},
      {"\xDF\xBF", "U+07FF"},
      {"\xE0\xA0\x80", "U+0800"},
      {"\xED\x9F\xBF", "U+D7FF"},          // the last before the surrogates
      {"\xEE\x80\x80", "U+E000"},          // the first after them
      {"\xEF\xBF\xBF", "U+FFFF"},
      {"\xF0\x90\x80\x80", "U+10000"},
      {"\xF4\x8F\xBF\xBF", "U+10FFFF"},
      {"a\xC3\xA9\xE2\x94\x80", "U+0061 U+00E9 U+2500"},
  };
  for (const auto& c : cases) EXPECT_EQ(steps(c.bytes), c.steps) << testing::PrintToString(std::string(c.bytes));
}

// A malformed sequence is skipped as far as it could have begun a
// character; the byte that broke it starts the next step.
TEST(Utf8, MalformedBytesAreSkippedAsTheirLongestPossibleStart) {
  const struct {
    const char* what;
    std::string_view bytes;
    const char* steps;
  } cases[] = {
      {"stray continuation bytes", "\x80\xBF", "bad/1 bad/1"},
      {"C0 and C1 lead nothing (overlong two-byte forms)", "\xC0\x80\xC1\xBF", "bad/1 bad/1 bad/1 bad/1"},
      {"overlong three-byte form", "\xE0\x9F\xBF", "bad/1 bad/1 bad/1"},
      {"overlong four-byte form", "\xF0\x8F\xBF\xBF", "bad/1 bad/1 bad/1 bad/1"},
      {"surrogates, high and low", "\xED\xA0\x80\xED\xBF\xBF", "bad/1 bad/1 bad/1 bad/1 bad/1 bad/1"},
      {"past U+10FFFF", "\xF4\x90\x80\x80", "bad/1 bad/1 bad/1 bad/1"},
      {"F5 to FF lead nothing", "\xF5\x80\xFF", "bad/1 bad/1 bad/1"},
      {"a Latin-1 byte before ASCII", "\xE9t\xE9", "bad/1 U+0074 cut/1"},
      {"broken in its third byte", "\xE2\x94" "a", "bad/2 U+0061"},
      {"broken in its fourth byte", "\xF0\x9F\x98\xC3\xA9", "bad/3 U+00E9"},
      {"a lead byte breaks the one before", "\xC3\xC3\xA9", "bad/1 U+00E9"},
      {"NUL inside a character", std::string_view("\xC3\0", 2), "bad/1 U+0000"},
      {"cut short by the end", "\xF0\x9F\x98", "cut/3"},
      {"cut short after a whole one", "\xC3\xA9\xE2", "U+00E9 cut/1"},
  };
  for (const auto& c : cases) EXPECT_EQ(steps(c.bytes), c.steps) << c.what;
  EXPECT_EQ(utf8_decode(nullptr, 0).status, UTF8_TRUNCATED);
  EXPECT_EQ(utf8_decode(nullptr, 0).used, 0u);
}

// The spooler's messages on the screen: each malformed part one "?", as a
// character without a glyph is; nothing of it turns into another letter or
// a blank.
TEST(Utf8, SpoolerMessagesShowMalformedPartsAsQuestionMarks) {
  const struct {
    std::string_view utf8;
    const char* shown;
  } cases[] = {
      {"Drucker \xE2\x80\x9Eoffline\xE2\x80\x9C \xE2\x80\x94 Papier f\xC3\xBCllen", "Drucker \"offline\" - Papier f\x81llen"},
      {"tab\there\r\n", "tab here  "},
      {"\xE2\x82\xAC 5", "? 5"},                   // no glyph, nothing near
      {"\xC1\x81 is no A", "?? is no A"},            // an overlong "A"
      {"x\xA1y", "x?y"},                             // a stray byte, never "!"
      {"cut \xC3", "cut ?"},
      {"\xE2\x94" "ab", "?ab"},
      {"\xED\xA0\x80.", "???."},
  };
  for (const auto& c : cases)
    EXPECT_EQ(cp437_shown_utf8(c.utf8), c.shown) << testing::PrintToString(std::string(c.utf8));
}

// The settings file's return address: a character without a letter and
// each malformed part a "?", a tab a blank; an overlong form is no letter.
TEST(Utf8, ReturnAddressLinesShowMalformedPartsAsQuestionMarks) {
  const struct {
    std::string value;
    const char* line;
  } cases[] = {
      {"J\xC3\xBCrgen\tGro\xC3\x9F", "J\x81rgen Gro\xE1"},
      {"Caf\xE9 Bar", "Caf? Bar"},                  // Latin-1
      {"\xC1\x81nna", "??nna"},                      // an overlong "A"
      {"\xE0\x81\x81" "da", "???da"},                // another
      {"X\xED\xA0\x80Y", "X???Y"},                   // a surrogate
      {"Ende \xE2\x82", "Ende ?"},
      {"\xE2\x82" "1", "?1"},
  };
  for (const auto& c : cases) {
    const SettingsFile f = settings_test::parsed("[envelope]\nreturn-1 = " + c.value + "\n");
    EXPECT_EQ(settings_test::messages(f), std::vector<std::string>{}) << c.value;
    ASSERT_EQ(f.labels.envelope.return_count, 1) << c.value;
    EXPECT_STREQ(f.labels.envelope.return_line[0], c.line) << testing::PrintToString(c.value);
  }
}
