// Helpers for the whole-program tests of the shell, the main screen and the
// help: expected rows are written with the box glyphs as they look, and
// turned into code page 437 bytes here.
#pragma once
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <string_view>

#include "app/app.h"
#include "tests/scenario.h"

// The double-line box glyphs the main screen uses, UTF-8 to code page 437;
// everything else in a fixture row is plain ASCII.
inline std::string cp437(std::string_view utf8) {
  struct Glyph {
    std::string_view utf8;
    char byte;
  };
  static constexpr Glyph kGlyphs[] = {
      {"═", '\xCD'}, {"║", '\xBA'}, {"╔", '\xC9'}, {"╗", '\xBB'},
      {"╚", '\xC8'}, {"╝", '\xBC'}, {"╠", '\xCC'}, {"╣", '\xB9'},
  };
  std::string out;
  for (size_t i = 0; i < utf8.size();) {
    bool found = false;
    for (const Glyph& g : kGlyphs) {
      if (utf8.substr(i, g.utf8.size()) == g.utf8) {
        out += g.byte;
        i += g.utf8.size();
        found = true;
        break;
      }
    }
    if (!found) out += utf8[i++];
  }
  return out;
}

// From inside the child: text (UTF-8 glyphs allowed) at an absolute screen
// place, every cell of it in attr.
inline void screen_expect(const char* file, int line, int row, int col, std::string_view text, int attr) {
  const std::string want = cp437(text);
  const std::string got = headless_text(row, col, static_cast<int>(want.size()));
  if (got != want) {
    scenario_fail(file, line, "at (" + std::to_string(row) + "," + std::to_string(col) + ") wanted \"" +
                                  want + "\", found \"" + got + "\"");
    return;
  }
  for (size_t i = 0; i < want.size(); ++i) {
    const int a = headless_attr(row, col + static_cast<int>(i));
    if (a != attr) {
      char m[96];
      std::snprintf(m, sizeof m, "attribute at (%d,%d) is %02X, wanted %02X", row,
                    col + static_cast<int>(i), a, attr);
      scenario_fail(file, line, m);
      return;
    }
  }
}
#define SCREEN_EXPECT(row, col, text, attr) screen_expect(__FILE__, __LINE__, row, col, text, attr)

// The same check on a finished scenario's last screen.
inline void result_expect(const ScenarioResult& r, int row, int col, std::string_view text, int attr) {
  const std::string want = cp437(text);
  ASSERT_EQ(r.text(row, col, static_cast<int>(want.size())), want) << "at (" << row << "," << col << ")";
  for (size_t i = 0; i < want.size(); ++i)
    EXPECT_EQ(r.attr(row, col + static_cast<int>(i)), attr)
        << "attribute at (" << row << "," << col + static_cast<int>(i) << ")";
}

// The user's cursor before the program starts, away from (0, 0) so a
// restore that forgets it shows.
constexpr int kUserRow = 17, kUserCol = 42;
inline void place_user_cursor() { plat_bios_set_cursor(kUserRow, kUserCol); }

// The screen, the cursor and its shape as they were before the program
// started (with place_user_cursor).
inline void expect_user_screen(const ScenarioResult& r) {
  int wrong = 0;
  for (int row = 0; row < 25; ++row)
    for (int col = 0; col < 80; ++col)
      if (r.cell(row, col) != headless_user_cell(row, col) && ++wrong <= 5)
        ADD_FAILURE() << "cell (" << row << "," << col << ") not restored";
  EXPECT_EQ(wrong, 0);
  EXPECT_EQ(r.cursor_row, kUserRow);
  EXPECT_EQ(r.cursor_col, kUserCol);
  EXPECT_EQ(r.cursor_start, 6);
  EXPECT_EQ(r.cursor_end, 7);
}

// Keys queued before the program starts count as typed ahead, and the notice
// drops those; a pause first makes the key one pressed while it waits.
inline void notice_key(uint16_t key) {
  headless_idle(1);
  headless_key(key);
}

// The help drops keys typed ahead of a page too.
inline void help_key(uint16_t key) { notice_key(key); }
