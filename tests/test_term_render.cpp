// The terminal renderer from tables: capability strings are made up
// ("<sgr0>", "<cup 2 5>", ...) so that the bytes of a flush read as the
// calls a terminal would see, and each case says exactly what is sent for
// a few changed cells on an otherwise settled screen.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/term_render.h"

namespace {

constexpr int kCells = PLAT_ROWS * PLAT_COLS;
constexpr uint16_t kBlank = 0x0720;
constexpr TermCursor kHidden{0, 0, 0x20};

TermCaps fake_caps(Cp437Colours colours, bool utf8 = true) {
  TermCaps caps;
  caps.sgr0 = "<sgr0>";
  caps.bold = "<bold>";
  caps.blink = "<blink>";
  caps.rev = "<rev>";
  caps.smul = "<smul>";
  caps.clear = "<clear>";
  caps.civis = "<civis>";
  caps.cnorm = "<cnorm>";
  // As on a real terminal: no colour strings without colours, and the
  // bright foregrounds only with 16 colours.
  for (int i = 0; colours != CP437_NO_COLOURS && i < 16; ++i) {
    if (i < 8 || colours == CP437_16_COLOURS) caps.setaf[i] = "<setaf " + std::to_string(i) + ">";
    if (i < 8) caps.setab[i] = "<setab " + std::to_string(i) + ">";
  }
  caps.cup = [](std::string* out, int row, int col) {
    *out += "<cup " + std::to_string(row) + " " + std::to_string(col) + ">";
  };
  caps.colours = colours;
  caps.utf8 = utf8;
  return caps;
}

// A terminal showing blanks everywhere, the cursor hidden, its pen not
// known (as after a clear).
TermShown settled_blank() {
  TermShown shown = term_shown_unknown();
  for (uint16_t& c : shown.cells) c = kBlank;
  shown.cells_valid = true;
  shown.cursor_shown = 0;
  return shown;
}

struct Put {
  int row, col;
  uint8_t ch, attr;
};

struct Screen {
  uint16_t cells[kCells];
  Screen() {
    for (uint16_t& c : cells) c = kBlank;
  }
  void put(const std::vector<Put>& puts) {
    for (const Put& p : puts) cells[p.row * PLAT_COLS + p.col] = static_cast<uint16_t>(p.attr << 8 | p.ch);
  }
};

// The bytes that show `puts` on a settled blank screen, the cursor hidden.
std::string render_puts(const TermCaps& caps, const std::vector<Put>& puts) {
  Screen screen;
  screen.put(puts);
  TermShown shown = settled_blank();
  std::string out;
  term_render(caps, screen.cells, kHidden, &shown, &out);
  return out;
}

size_t count_of(const std::string& s, const std::string& what) {
  size_t n = 0;
  for (size_t at = s.find(what); at != std::string::npos; at = s.find(what, at + 1)) ++n;
  return n;
}

struct Case {
  const char* what;
  Cp437Colours colours;
  bool utf8;
  std::vector<Put> puts;
  const char* bytes;
};

constexpr Cp437Colours C16 = CP437_16_COLOURS, C8 = CP437_8_COLOURS, MONO = CP437_NO_COLOURS;

const Case kCases[] = {
    // Attributes on and off.  None has an "off" of its own: turning one off
    // is sgr0 and the wanted look again, turning one on is its string alone.
    {"bold on, then off (8 colours)", C8, true, {{0, 0, 'a', 0x07}, {0, 1, 'b', 0x0F}, {0, 2, 'c', 0x07}},
     "<cup 0 0><sgr0><setaf 7><setab 0>a<bold>b<sgr0><setaf 7><setab 0>c"},
    {"blink on, then off", C16, true, {{0, 0, 'a', 0x07}, {0, 1, 'b', 0x87}, {0, 2, 'c', 0x07}},
     "<cup 0 0><sgr0><setaf 7><setab 0>a<blink>b<sgr0><setaf 7><setab 0>c"},
    {"blink off before the frame after an inactive record", C16, true,
     {{12, 30, '*', 0x9E}, {12, 31, 0xBA, 0x1F}},
     "<cup 12 30><sgr0><blink><setaf 11><setab 4>*<sgr0><setaf 15><setab 4>║"},
    {"blink on a blank shows (a bright background on some consoles)", C16, true,
     {{0, 0, 'a', 0x07}, {0, 1, ' ', 0x87}, {0, 2, ' ', 0x17}},
     "<cup 0 0><sgr0><setaf 7><setab 0>a<blink> <sgr0><setaf 7><setab 4> "},
    {"reverse on, then off (no colours)", MONO, true, {{0, 0, 'a', 0x07}, {0, 1, 'b', 0x70}, {0, 2, 'c', 0x07}},
     "<cup 0 0><sgr0>a<rev>b<sgr0>c"},
    {"underline on, then off (no colours)", MONO, true, {{0, 0, 'a', 0x07}, {0, 1, 'b', 0x01}, {0, 2, 'c', 0x07}},
     "<cup 0 0><sgr0>a<smul>b<sgr0>c"},
    {"bold on, then off (no colours)", MONO, true, {{0, 0, 'a', 0x07}, {0, 1, 'b', 0x0F}, {0, 2, 'c', 0x07}},
     "<cup 0 0><sgr0>a<bold>b<sgr0>c"},
    {"one attribute off keeps the others", MONO, true, {{0, 0, 'a', 0xF0}, {0, 1, 'b', 0x70}},
     "<cup 0 0><sgr0><blink><rev>a<sgr0><rev>b"},
    {"the same look twice is sent once", C16, true, {{0, 0, 'a', 0x1F}, {0, 1, 'b', 0x1F}, {0, 2, 'c', 0x1F}},
     "<cup 0 0><sgr0><setaf 15><setab 4>abc"},
    {"a colour change alone", C16, true, {{0, 0, 'a', 0x1F}, {0, 1, 'b', 0x1E}, {0, 2, 'c', 0x4E}},
     "<cup 0 0><sgr0><setaf 15><setab 4>a<setaf 11>b<setab 1>c"},

    // A blank shows only its background, so it keeps the pen's foreground
    // and intensity; reverse and underline show on it and stay exact.
    {"a blank keeps the pen's foreground", C16, true, {{0, 0, 'A', 0x1E}, {0, 1, ' ', 0x17}, {0, 2, 'B', 0x17}},
     "<cup 0 0><sgr0><setaf 11><setab 4>A <setaf 7>B"},
    {"a blank changes the background only", C16, true, {{0, 0, 'A', 0x1E}, {0, 1, ' ', 0x47}},
     "<cup 0 0><sgr0><setaf 11><setab 4>A<setab 1> "},
    {"a blank keeps the pen's bold (8 colours)", C8, true, {{0, 0, 'A', 0x0F}, {0, 1, ' ', 0x01}, {0, 2, 'B', 0x07}},
     "<cup 0 0><sgr0><bold><setaf 7><setab 0>A <sgr0><setaf 7><setab 0>B"},
    {"a reverse blank is exact (no colours)", MONO, true, {{0, 0, 'A', 0x0F}, {0, 1, ' ', 0x70}},
     "<cup 0 0><sgr0><bold>A<sgr0><rev> "},
    {"a blank after reverse is exact (no colours)", MONO, true, {{0, 0, 'A', 0x70}, {0, 1, ' ', 0x0F}},
     "<cup 0 0><sgr0><rev>A<sgr0><bold> "},
    {"an underlined blank is exact (no colours)", MONO, true, {{0, 0, 'A', 0x07}, {0, 1, ' ', 0x09}},
     "<cup 0 0><sgr0>A<bold><smul> "},

    // Colours: PC colour d is ANSI colour [0,4,2,6,1,5,3,7][d].
    {"16 colours: every foreground, the bright ones as 8-15", C16, true,
     {{0, 0, 'x', 0x70}, {0, 1, 'x', 0x71}, {0, 2, 'x', 0x72}, {0, 3, 'x', 0x73}, {0, 4, 'x', 0x74}, {0, 5, 'x', 0x75},
      {0, 6, 'x', 0x76}, {0, 7, 'x', 0x77}, {0, 8, 'x', 0x78}, {0, 9, 'x', 0x79}, {0, 10, 'x', 0x7A}, {0, 11, 'x', 0x7B},
      {0, 12, 'x', 0x7C}, {0, 13, 'x', 0x7D}, {0, 14, 'x', 0x7E}, {0, 15, 'x', 0x7F}},
     "<cup 0 0><sgr0><setaf 0><setab 7>x<setaf 4>x<setaf 2>x<setaf 6>x<setaf 1>x<setaf 5>x<setaf 3>x<setaf 7>x"
     "<setaf 8>x<setaf 12>x<setaf 10>x<setaf 14>x<setaf 9>x<setaf 13>x<setaf 11>x<setaf 15>x"},
    {"every background", C16, true,
     {{0, 0, 'x', 0x07}, {0, 1, 'x', 0x17}, {0, 2, 'x', 0x27}, {0, 3, 'x', 0x37}, {0, 4, 'x', 0x47}, {0, 5, 'x', 0x57},
      {0, 6, 'x', 0x67}, {0, 7, 'x', 0x77}},
     "<cup 0 0><sgr0><setaf 7><setab 0>x<setab 4>x<setab 2>x<setab 6>x<setab 1>x<setab 5>x<setab 3>x<setab 7>x"},
    {"8 colours: the bright foregrounds are bold", C8, true,
     {{0, 0, 'x', 0x1E}, {0, 1, 'x', 0x19}, {0, 2, 'x', 0x11}, {0, 3, 'x', 0x1F}},
     "<cup 0 0><sgr0><bold><setaf 3><setab 4>x<setaf 4>x<sgr0><setaf 4><setab 4>x<bold><setaf 7>x"},
    {"no colours: no colour strings, a light background is reverse", MONO, true,
     {{0, 0, 'x', 0x1F}, {0, 1, 'x', 0x70}, {0, 2, 'x', 0x78}, {0, 3, 'x', 0x09}, {0, 4, 'x', 0x47}},
     "<cup 0 0><sgr0><bold>x<sgr0><rev>x<bold>x<sgr0><bold><smul>x<sgr0>x"},
    {"no colours: black on black shows nothing", MONO, true, {{0, 0, 'h', 0x00}, {0, 1, 'i', 0x08}, {0, 2, 'j', 0x07}},
     "<cup 0 0><sgr0>  j"},

    // Glyphs.
    {"UTF-8 glyphs", C16, true,
     {{0, 0, 0xC9, 0x07}, {0, 1, 0xCD, 0x07}, {0, 2, 0x01, 0x07}, {0, 3, 0x82, 0x07}, {0, 4, 0xB0, 0x07},
      {0, 5, 0x00, 0x07}, {0, 6, 0x7F, 0x07}},
     "<cup 0 0><sgr0><setaf 7><setab 0>╔═☺é░ ⌂"},
    {"the ASCII fallback", C16, false,
     {{0, 0, 0xC9, 0x07}, {0, 1, 0xCD, 0x07}, {0, 2, 0x01, 0x07}, {0, 3, 0x82, 0x07}, {0, 4, 0xB0, 0x07},
      {0, 5, 0x00, 0x07}, {0, 6, 0x7F, 0x07}},
     "<cup 0 0><sgr0><setaf 7><setab 0>+-oe# ^"},

    // Cursor moves: none between neighbours, one over a gap, and one after
    // the last column, where the terminal may wrap or wait.
    {"neighbours need no move, a short gap in the pen's look is written over", C16, true,
     {{3, 10, 'a', 0x07}, {3, 11, 'b', 0x07}, {3, 13, 'c', 0x07}, {4, 0, 'd', 0x07}},
     "<cup 3 10><sgr0><setaf 7><setab 0>ab c<cup 4 0>d"},
    {"a gap in another look is moved over", C16, true, {{3, 10, 'a', 0x70}, {3, 12, 'c', 0x70}},
     "<cup 3 10><sgr0><setaf 0><setab 7>a<cup 3 12>c"},
    {"a long gap is moved over", C16, true, {{3, 10, 'a', 0x07}, {3, 17, 'c', 0x07}},
     "<cup 3 10><sgr0><setaf 7><setab 0>a<cup 3 17>c"},
    {"the last column, then the next row's first", C16, true, {{5, 79, 'a', 0x07}, {6, 0, 'b', 0x07}},
     "<cup 5 79><sgr0><setaf 7><setab 0>a<cup 6 0>b"},
    {"the bottom-right cell", C16, true, {{24, 78, 'a', 0x07}, {24, 79, 'b', 0x07}},
     "<cup 24 78><sgr0><setaf 7><setab 0>ab"},

    // Unchanged cells are not sent.
    {"nothing changed, nothing sent", C16, true, {}, ""},
    {"a cell written with what it shows is skipped", C16, true,
     {{0, 0, 'a', 0x07}, {0, 6, ' ', 0x07}, {0, 12, 'c', 0x07}}, "<cup 0 0><sgr0><setaf 7><setab 0>a<cup 0 12>c"},
};

}  // namespace

TEST(TermRender, CellsFromTable) {
  for (const Case& c : kCases) {
    EXPECT_EQ(render_puts(fake_caps(c.colours, c.utf8), c.puts), c.bytes) << c.what;
  }
}

// The pen outlives a flush: after a blinking cell, the next flush turns
// blink off before drawing anything else (the clock, the frame).
TEST(TermRender, PenCarriesOverFromTheLastFlush) {
  TermCaps caps = fake_caps(C16);
  Screen screen;
  TermShown shown = settled_blank();
  std::string out;
  screen.put({{19, 31, '*', 0x9E}});
  term_render(caps, screen.cells, kHidden, &shown, &out);
  EXPECT_EQ(out, "<cup 19 31><sgr0><blink><setaf 11><setab 4>*");
  out.clear();
  screen.put({{24, 70, '3', 0x1F}});
  term_render(caps, screen.cells, kHidden, &shown, &out);
  EXPECT_EQ(out, "<cup 24 70><sgr0><setaf 15><setab 4>3");
}

// What was sent is remembered: the same cells again send nothing, a cell
// changed and changed back before the flush sends nothing, and only the
// cell that really changed is drawn.
TEST(TermRender, OnlyChangesAreSentFlushAfterFlush) {
  TermCaps caps = fake_caps(C16);
  Screen screen;
  TermShown shown = settled_blank();
  std::string out;
  screen.put({{2, 5, 'a', 0x1F}, {2, 6, 'b', 0x1F}});
  term_render(caps, screen.cells, kHidden, &shown, &out);
  EXPECT_EQ(out, "<cup 2 5><sgr0><setaf 15><setab 4>ab");

  out.clear();
  term_render(caps, screen.cells, kHidden, &shown, &out);
  EXPECT_EQ(out, "");

  screen.put({{2, 5, 'z', 0x1F}});
  screen.put({{2, 5, 'a', 0x1F}});
  term_render(caps, screen.cells, kHidden, &shown, &out);
  EXPECT_EQ(out, "");

  screen.put({{2, 6, 'c', 0x1F}});
  term_render(caps, screen.cells, kHidden, &shown, &out);
  EXPECT_EQ(out, "<cup 2 6>c");
}

// From nothing known, every cell is drawn: one move a row (the cursor is
// placed anew after each last column), one sgr0, the colours once.
TEST(TermRender, FirstFlushDrawsEveryCell) {
  TermCaps caps = fake_caps(C16);
  Screen screen;
  TermShown shown = term_shown_unknown();
  std::string out;
  term_render(caps, screen.cells, kHidden, &shown, &out);
  std::string row_of_blanks(PLAT_COLS, ' ');
  std::string want = "<cup 0 0><sgr0><setaf 7><setab 0>" + row_of_blanks;
  for (int r = 1; r < PLAT_ROWS; ++r) want += "<cup " + std::to_string(r) + " 0>" + row_of_blanks;
  EXPECT_EQ(out, want + "<civis>");
}

// The cursor: shown where the program put it unless its shape's start line
// has bit 5 set or it lies off the screen; cnorm and civis only when that
// changes; parked in the last cell where the terminal cannot hide it.
TEST(TermRender, Cursor) {
  struct Step {
    const char* what;
    TermCursor cursor;
    const char* bytes;
  };
  const Step kSteps[] = {
      {"shown", {3, 4, 6}, "<cup 3 4><cnorm>"},
      {"moved, still shown", {3, 9, 6}, "<cup 3 9>"},
      {"the same again", {3, 9, 5}, ""},
      {"hidden by the shape", {3, 9, 0x20}, "<civis>"},
      {"hidden again", {10, 10, 0x20}, ""},
      {"off the screen", {25, 0, 6}, ""},
      {"bottom-right", {24, 79, 7}, "<cup 24 79><cnorm>"},
      {"off the screen hides it", {0, 80, 6}, "<civis>"},
  };
  TermCaps caps = fake_caps(C16);
  Screen screen;
  TermShown shown = settled_blank();
  shown.cursor_shown = -1;
  for (const Step& s : kSteps) {
    std::string out;
    term_render(caps, screen.cells, s.cursor, &shown, &out);
    EXPECT_EQ(out, s.bytes) << s.what;
  }

  // Drawing moves the terminal's cursor: the program's cursor is placed
  // anew unless it is the cell after the last one drawn.
  std::string out;
  screen.put({{7, 7, 'a', 0x07}});
  term_render(caps, screen.cells, {7, 8, 6}, &shown, &out);
  EXPECT_EQ(out, "<cup 7 7><sgr0><setaf 7><setab 0>a<cnorm>");
  out.clear();
  screen.put({{24, 79, 'z', 0x07}});
  term_render(caps, screen.cells, {24, 79, 6}, &shown, &out);
  EXPECT_EQ(out, "<cup 24 79>z<cup 24 79>");

  TermCaps no_civis = fake_caps(C16);
  no_civis.civis.clear();
  Screen one;
  one.put({{0, 0, 'z', 0x07}});
  TermShown parked = settled_blank();
  out.clear();
  term_render(no_civis, one.cells, kHidden, &parked, &out);
  EXPECT_EQ(out, "<cup 0 0><sgr0><setaf 7><setab 0>z<cup 24 79>");
  out.clear();
  term_render(no_civis, one.cells, kHidden, &parked, &out);
  EXPECT_EQ(out, "");
}

// A clear forgets the picture and the pen; the next flush draws it all.
TEST(TermRender, ClearForgetsThePicture) {
  TermCaps caps = fake_caps(C16);
  Screen screen;
  screen.put({{0, 0, 'a', 0x1F}});
  TermShown shown = settled_blank();
  std::string out;
  term_render(caps, screen.cells, kHidden, &shown, &out);
  out.clear();
  term_render_clear(caps, &shown, &out);
  EXPECT_EQ(out, "<sgr0><clear>");
  out.clear();
  term_render(caps, screen.cells, kHidden, &shown, &out);
  EXPECT_EQ(out.rfind("<cup 0 0><sgr0><setaf 15><setab 4>a<setab 0> ", 0), 0u) << out;
  // The same bytes as a first flush of these cells (the cursor being
  // known hidden in both).
  TermShown fresh = term_shown_unknown();
  fresh.cursor_shown = 0;
  std::string first;
  term_render(caps, screen.cells, kHidden, &fresh, &first);
  EXPECT_EQ(out, first);
}

// The too-small notice: on a cleared screen, cut one column short of the
// edge, the cursor hidden; a clear makes the picture come back.
TEST(TermRender, NoticeWhileTooSmall) {
  TermCaps caps = fake_caps(C16);
  TermShown shown = settled_blank();
  std::string out;
  term_render_notice(caps, 70, 20, &shown, &out);
  EXPECT_EQ(out, "<sgr0><clear><cup 0 0>KOLVEN needs 80x25 (this terminal is 70x20): please enlarge it.<civis>");
  EXPECT_TRUE(shown.notice_shown);

  out.clear();
  term_render_notice(caps, 30, 10, &shown, &out);
  EXPECT_EQ(out, "<sgr0><clear><cup 0 0>KOLVEN needs 80x25 (this term<civis>");

  out.clear();
  term_render_clear(caps, &shown, &out);
  EXPECT_FALSE(shown.notice_shown);
  Screen screen;
  out.clear();
  term_render(caps, screen.cells, kHidden, &shown, &out);
  EXPECT_EQ(count_of(out, "<cup "), static_cast<size_t>(PLAT_ROWS));
}

namespace {

// An xterm's strings, so that the lengths the renderer weighs are real ones.
TermCaps xterm_caps(bool save_restore) {
  TermCaps caps;
  caps.sgr0 = "\x1B(B\x1B[m";
  caps.bold = "\x1B[1m";
  caps.blink = "\x1B[5m";
  caps.rev = "\x1B[7m";
  caps.smul = "\x1B[4m";
  caps.clear = "\x1B[H\x1B[2J";
  caps.civis = "\x1B[?25l";
  caps.cnorm = "\x1B[?12l\x1B[?25h";
  caps.cub1 = "\b";
  if (save_restore) {
    caps.sc = "\x1B" "7";
    caps.rc = "\x1B" "8";
  }
  for (int i = 0; i < 16; ++i) caps.setaf[i] = i < 8 ? "\x1B[3" + std::to_string(i) + "m" : "\x1B[9" + std::to_string(i - 8) + "m";
  for (int i = 0; i < 8; ++i) caps.setab[i] = "\x1B[4" + std::to_string(i) + "m";
  caps.cup = [](std::string* out, int row, int col) {
    *out += "\x1B[" + std::to_string(row + 1) + ";" + std::to_string(col + 1) + "H";
  };
  caps.colours = C16;
  caps.utf8 = true;
  return caps;
}

}  // namespace

// The clock ticks on row 24 while the user types into a field (71h) or the
// bar waits with the cursor hidden.  Each step changes a few cells and says
// where the cursor is wanted; the bytes are what an xterm is sent.  With
// the DEC save and restore a tick leaves the field's pen and place as they
// were, so a key typed after it is one byte; a tick on the main screen
// steps back over the digit it wrote last.
TEST(TermRender, ClockTicksBesideTyping) {
  struct Step {
    const char* what;
    std::vector<Put> puts;
    TermCursor cursor;
    const char* bytes;
  };
  struct Scenario {
    const char* what;
    bool save_restore;
    TermCursor start;  // the cursor before the first step
    std::vector<Step> steps;
  };
  const TermCursor kField{10, 31, 6}, kField2{10, 32, 6};
  // The time as the clock writes it at row 24, column 70.
  auto clock = [](const char* time) {
    std::vector<Put> puts;
    for (int i = 0; time[i]; ++i) puts.push_back({24, 70 + i, static_cast<uint8_t>(time[i]), 0x1B});
    return puts;
  };
  auto row = [](int r, uint8_t ch, uint8_t attr) {
    std::vector<Put> puts;
    for (int c = 0; c < PLAT_COLS; ++c) puts.push_back({r, c, ch, attr});
    return puts;
  };
  const Scenario kScenarios[] = {
      {"a form on a terminal with save and restore", true, {10, 30, 6},
       {{"type 'J' into the field", {{10, 30, 'J', 0x71}}, kField, "J"},
        {"a tick: saved, drawn, restored", {{24, 77, '5', 0x1B}}, kField, "\x1B" "7\x1B[25;78H\x1B[96m\x1B[44m5\x1B" "8"},
        {"the next key costs its byte alone", {{10, 31, 'o', 0x71}}, kField2, "o"},
        {"a tick of two digits", {{24, 76, '1', 0x1B}, {24, 77, '0', 0x1B}}, kField2,
         "\x1B" "7\x1B[25;77H\x1B[96m\x1B[44m10\x1B" "8"}}},
      {"a form on a terminal without them", false, {10, 30, 6},
       {{"type 'J' into the field", {{10, 30, 'J', 0x71}}, kField, "J"},
        {"a tick, then back to the field", {{24, 77, '5', 0x1B}}, kField, "\x1B[25;78H\x1B[96m\x1B[44m5\x1B[11;32H"},
        {"the next key pays for the pen", {{10, 31, 'o', 0x71}}, kField2, "\x1B[34m\x1B[47mo"}}},
      {"the main screen, cursor hidden", true, kHidden,
       {{"the first tick draws the time and saves the place where the next ones come", clock("12:29:55"), kHidden,
         "\x1B[25;71H\x1B(B\x1B[m\x1B[96m\x1B[44m12:29:55\x1B" "7"},
        {"the next steps back one cell", clock("12:29:56"), kHidden, "\b6"},
        {"a later second, one digit again", clock("12:29:59"), kHidden, "\b9"},
        {"a minute: five cells back cost less than the address, the colon is written over", clock("12:30:00"),
         kHidden, "\b\b\b\b\b30:00"},
        {"ten seconds", clock("12:30:10"), kHidden, "\b\b1"},
        {"another row is addressed", {{12, 30, 'x', 0x1B}}, kHidden, "\x1B[13;31Hx"},
        {"the next tick starts from the saved place", clock("12:30:11"), kHidden, "\x1B" "8\b1"},
        {"a command draws a row in another look", row(20, '-', 0x4E), kHidden,
         "\x1B[21;1H\x1B[93m\x1B[41m--------------------------------------------------------------------------------"},
        {"the first tick after it: restore, one step back, the digit", clock("12:30:12"), kHidden,
         "\x1B" "8\b2"}}},
  };
  for (const Scenario& sc : kScenarios) {
    TermCaps caps = xterm_caps(sc.save_restore);
    Screen screen;
    // In a form the field already holds a character in its attribute and
    // the cursor sits after it, as while typing.
    if (!(sc.start.shape_start & 0x20)) screen.put({{10, 29, 'A', 0x71}});
    TermShown shown = settled_blank();
    std::string out;
    term_render(caps, screen.cells, sc.start, &shown, &out);
    for (const Step& st : sc.steps) {
      screen.put(st.puts);
      out.clear();
      term_render(caps, screen.cells, st.cursor, &shown, &out);
      EXPECT_EQ(out, st.bytes) << sc.what << ": " << st.what;
    }
  }
}

// A form drawn afresh ends with the pen its first field is drawn with,
// wherever its drawing ended, so the first key typed there is one byte;
// an update of a few cells (that key) adds nothing of the kind.
TEST(TermRender, AFreshFormLeavesThePenAsItsFieldNeedsIt) {
  TermCaps caps = xterm_caps(true);
  Screen screen;
  TermShown shown = settled_blank();
  std::string out;
  term_render(caps, screen.cells, kHidden, &shown, &out);
  // A label row, the field's row, and the form's frame below them.
  for (int c = 20; c < 60; ++c) screen.put({{9, c, 'L', 0x1F}, {10, c, ' ', 0x71}, {11, c, '=', 0x1F}});
  out.clear();
  term_render(caps, screen.cells, {10, 20, 6}, &shown, &out);
  const std::string tail = "\x1B[11;21H\x1B[?12l\x1B[?25h\x1B[34m\x1B[47m";
  ASSERT_GE(out.size(), tail.size());
  EXPECT_EQ(out.substr(out.size() - tail.size()), tail) << "the frame's pen is left for the field's";
  screen.put({{10, 20, 'J', 0x71}});
  out.clear();
  term_render(caps, screen.cells, {10, 21, 6}, &shown, &out);
  EXPECT_EQ(out, "J");
  // On a blank cell in another look the pen stays: a key is a small update.
  screen.put({{10, 21, 'o', 0x71}});
  out.clear();
  term_render(caps, screen.cells, {10, 60, 6}, &shown, &out);
  EXPECT_EQ(out, "o\x1B[11;61H");
}

// The saved way is only taken for a small update, and only when it is no
// longer: a change with a move of the cursor goes out plain, a tick beside
// a resting cursor is saved and restored, a larger redraw goes out plain and
// leaves the saved place as it was; what the renderer believes afterwards is
// what the terminal has.
TEST(TermRender, SaveAndRestoreOnlyWhenShorter) {
  TermCaps caps = xterm_caps(true);
  Screen screen;
  TermShown shown = settled_blank();
  std::string out;
  screen.put({{10, 29, 'A', 0x71}});
  term_render(caps, screen.cells, {10, 30, 6}, &shown, &out);
  // The cursor goes elsewhere with the change: restoring would need a move
  // on top.
  screen.put({{24, 77, '5', 0x1B}});
  out.clear();
  term_render(caps, screen.cells, {3, 3, 6}, &shown, &out);
  EXPECT_EQ(out, "\x1B[25;78H\x1B[96m\x1B[44m5\x1B[4;4H");
  // A tick, the cursor staying: saving is shorter than coming back by
  // address.
  screen.put({{24, 76, '1', 0x1B}});
  out.clear();
  term_render(caps, screen.cells, {3, 3, 6}, &shown, &out);
  EXPECT_EQ(out, "\x1B" "7\x1B[25;77H1\x1B" "8");
  ASSERT_TRUE(shown.slot_valid);
  EXPECT_EQ(shown.slot_at, 3 * PLAT_COLS + 3);
  // A whole row in another look: plain, back at the cursor with the pen its
  // cell is drawn with, the saved place untouched.
  for (int c = 0; c < PLAT_COLS; ++c) screen.put({{20, c, '-', 0x4E}});
  out.clear();
  term_render(caps, screen.cells, {3, 3, 6}, &shown, &out);
  EXPECT_EQ(out.rfind("\x1B[21;1H", 0), 0u) << out;
  EXPECT_EQ(out.find("\x1B" "7"), std::string::npos) << out;
  EXPECT_EQ(out.substr(out.size() - 16), "\x1B[4;4H\x1B[37m\x1B[40m") << out;
  EXPECT_EQ(shown.pen, cp437_look(0x07, C16));
  EXPECT_EQ(shown.cursor_at, 3 * PLAT_COLS + 3);
  EXPECT_EQ(shown.slot_at, 3 * PLAT_COLS + 3);
}

// UTF-8 or not, from the locale's name: the first variable set and not
// empty decides, and only its codeset counts, however it is spelt.
TEST(TermRender, LocaleUtf8FromTheEnvironment) {
  struct Case {
    const char *lc_all, *lc_ctype, *lang;
    bool utf8;
  };
  const Case kCases[] = {
      {"C.UTF-8", nullptr, nullptr, true},
      {nullptr, nullptr, "en_US.UTF-8", true},
      {nullptr, "de_DE.utf8", nullptr, true},
      {nullptr, nullptr, "sr_RS.UTF-8@latin", true},
      {nullptr, nullptr, "en_US.Utf_8", true},
      {"C", nullptr, "en_US.UTF-8", false},          // LC_ALL wins
      {"", "", "en_US.UTF-8", true},                  // empty counts as unset
      {nullptr, "POSIX", "en_US.UTF-8", false},      // LC_CTYPE before LANG
      {nullptr, nullptr, "en_US", false},            // Latin-1 on Debian
      {nullptr, nullptr, "de_DE.ISO-8859-15@euro", false},
      {nullptr, nullptr, "ja_JP.eucJP", false},
      {nullptr, nullptr, "xx.UTF-8-but-not-really-a-codeset", false},
      {nullptr, nullptr, nullptr, false},
  };
  for (const Case& c : kCases)
    EXPECT_EQ(term_locale_utf8(c.lc_all, c.lc_ctype, c.lang), c.utf8)
        << (c.lc_all ? c.lc_all : "-") << " " << (c.lc_ctype ? c.lc_ctype : "-") << " " << (c.lang ? c.lang : "-");
}
