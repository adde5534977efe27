// The real program in a real terminal (tests/tmux_fixture.h): the notice,
// the main screen's glyphs and colours, a pull-down and Quit.
#include <gtest/gtest.h>

#include <string>

#include "tests/tmux_fixture.h"

namespace {

using namespace tmux_e2e;

void expect_cells(const Grid& g, int row, int col, const std::string& utf8, int fg, int bg) {
  ASSERT_LT(static_cast<size_t>(row), g.size());
  std::string got;
  size_t chars = 0;  // every byte but the continuation bytes starts a character
  for (char c : utf8) chars += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  for (size_t k = 0; k < chars; ++k) {
    const size_t c = static_cast<size_t>(col) + k;
    ASSERT_LT(c, g[row].size()) << "row " << row << " too short";
    got += g[row][c].ch;
    // A blank's foreground is invisible, and the terminal layer leaves it as
    // it was.
    if (g[row][c].ch != " ") {
      EXPECT_EQ(g[row][c].fg, fg) << "foreground at (" << row << "," << c << ")";
    }
    EXPECT_EQ(g[row][c].bg, bg) << "background at (" << row << "," << c << ")";
  }
  EXPECT_EQ(got, utf8) << "at (" << row << "," << col << ")";
}

// PC colours to ANSI: blue 1 -> 4, red 4 -> 1, grey 7 -> 7; bright ones + 8.
constexpr int kBlue = 4, kRed = 1, kGrey = 7, kBrightWhite = 15, kYellow = 11;

TEST(EndToEnd, CtrlCOnTheNoticeGivesTheShellBack) {
  if (!have_program()) GTEST_SKIP() << "no terminal build of the program";
  Terminal t("ctrl-c");
  t.type("echo before-the-program");
  t.keys("Enter");
  ASSERT_TRUE(t.wait_for("before-the-program\n"));
  t.start_program();
  ASSERT_TRUE(t.wait_for("Hit any key to continue..."));
  t.keys("C-c");
  ASSERT_TRUE(t.wait_for("kolven-status=0"));
  const std::string screen = t.text();
  EXPECT_NE(screen.find("$ echo before-the-program\nbefore-the-program\n"), std::string::npos) << screen;
  EXPECT_EQ(screen.find("KOLVEN"), std::string::npos) << screen;
}

TEST(EndToEnd, MainScreenAndAPullDown) {
  if (!have_program()) GTEST_SKIP() << "no terminal build of the program";
  Terminal t("main-screen");
  t.start_program();
  ASSERT_TRUE(t.wait_for("Hit any key to continue..."));
  t.keys("Enter");
  ASSERT_TRUE(t.wait_for("Current record"));
  ASSERT_TRUE(t.wait_for("File Routines"));
  Grid g = t.grid();
  expect_cells(g, 0, 0, "╔═", kBrightWhite, kBlue);
  expect_cells(g, 0, 27, " KOLVEN V2.1 (USA Version) ", kBrightWhite, kBlue);
  expect_cells(g, 1, 3, " File ", kBlue, kGrey);
  expect_cells(g, 1, 16, " ", kYellow, kRed);
  expect_cells(g, 1, 17, "S", kBrightWhite, kRed);
  expect_cells(g, 1, 18, "ort ", kYellow, kRed);
  expect_cells(g, 3, 0, "╠", kBrightWhite, kBlue);
  expect_cells(g, 3, 79, "╣", kBrightWhite, kBlue);
  expect_cells(g, 6, 20, "╔", kYellow, kRed);

  t.keys("r");
  ASSERT_TRUE(t.wait_for("Search"));
  g = t.grid();
  expect_cells(g, 3, 28, "╔══════════════╗", kYellow, kRed);
  expect_cells(g, 4, 29, " Search       ", kBlue, kGrey);
  expect_cells(g, 5, 30, "E", kBrightWhite, kRed);
  expect_cells(g, 1, 32, " Record ", kBlue, kGrey);

  // A key right behind Esc would read as an Alt key: the next waits until
  // the pull-down has gone.
  t.keys("Escape");
  ASSERT_TRUE(t.wait_for(" Search    ", false));  // the help line keeps its Search/Add
  t.keys("q");
  ASSERT_TRUE(t.wait_for("Sure?"));
  t.keys("y");
  EXPECT_TRUE(t.wait_for("kolven-status=0"));
}

}  // namespace
