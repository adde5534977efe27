// The terminal's picture as bytes: what to send so that a terminal showing
// one picture shows another.  No I/O and no state of its own; everything it
// knows comes in through its arguments, so a test drives it with made-up
// capability strings and reads back the bytes it would send.
//
// The cell array is the truth and the terminal a cache of it: only cells
// that differ from the picture last sent are drawn, the cursor moves only
// where the next changed cell is not the neighbour of the last one, and an
// attribute is sent only when it changes.  Nothing at all is produced when
// nothing changed.
//
// An update away from a shown cursor (the clock while a form waits) is sent
// between a save and a restore of the cursor when that is shorter: the
// terminal then has the pen and the place it had before, so the next
// character typed into the field goes out as that character alone.
#pragma once
#include <cstdint>
#include <string>

#include "platform/cp437.h"
#include "platform/platform.h"

// What the renderer needs of the terminal, each sequence with its padding
// already resolved; an empty string where the terminal has no such
// capability.
struct TermCaps {
  std::string sgr0;   // every attribute off
  std::string bold, blink, rev, smul;  // each one attribute on; none has an "off" of its own
  std::string clear;  // clears the screen (the cursor goes home)
  std::string civis;  // hides the cursor; empty: the cursor cannot be hidden
  std::string cnorm;  // shows the cursor again
  std::string cub1;   // moves the cursor one cell left; empty: the terminal has none
  // Save and restore of the cursor with its pen (DEC's pair, which keeps the
  // rendition too); both empty where the terminal has no such pair.
  std::string sc, rc;
  // Foreground colour n (8-15 only on terminals with 16 colours) and
  // background colour n.  Where colour_string is set, an empty one is filled
  // by it the first time a cell needs that colour: filling in a terminfo
  // parameter costs more than drawing a dozen cells, and most screens use
  // only a few of the colours.
  mutable std::string setaf[16];
  mutable std::string setab[8];
  void (*colour_string)(bool background, int n, std::string* out) = nullptr;
  // Appends the sequence that puts the cursor at (row, col), 0-based.
  void (*cup)(std::string* out, int row, int col);
  Cp437Colours colours;  // how attribute bytes map to the terminal's colours
  bool utf8;             // glyphs as UTF-8; otherwise the ASCII stand-ins
};

// What the terminal shows, as far as the bytes sent so far tell.  Each
// "not known" state makes the next render send what it would otherwise
// skip.
struct TermShown {
  uint16_t cells[PLAT_ROWS * PLAT_COLS];  // the picture as last rendered
  bool cells_valid;   // false: the screen's content is not known, draw every cell
  CellLook pen;       // the attributes the next character would be written with
  bool pen_valid;     // false: not known, the next cell starts from sgr0
  int cursor_at;      // the terminal's cursor as a cell index, -1 when not known
  int cursor_shown;   // 1 shown, 0 hidden, -1 not known
  bool notice_shown;  // the too-small notice is what the terminal shows
  // What the terminal's saved cursor (DEC's save) holds: its place and pen.
  bool slot_valid;
  int slot_at;
  CellLook slot_pen;
  int last_small_end;  // where the last small update with the cursor hidden left it, -1 none
};

// Where the program wants the cursor: its cell and the start line of its
// shape (bit 5 set hides it, as on the PC).
struct TermCursor {
  int row, col;
  int shape_start;
};

// The pen nothing matches: after sgr0 every wanted attribute is sent anew.
inline constexpr CellLook TERM_NO_PEN{-1, -1, false, false, false, false, false};

// A TermShown that knows nothing: the first render draws everything.  (A
// constant, so the terminal's state needs no code to run at start-up.)
constexpr TermShown term_shown_unknown() {
  TermShown s{};
  s.cells_valid = false;
  s.pen = TERM_NO_PEN;
  s.pen_valid = false;
  s.cursor_at = -1;
  s.cursor_shown = -1;
  s.notice_shown = false;
  s.slot_valid = false;
  s.slot_at = -1;
  s.slot_pen = TERM_NO_PEN;
  s.last_small_end = -1;
  return s;
}

// Appends to out what makes the terminal show `wanted` (80x25 cells) with
// the cursor as asked, and updates `shown` to match.
void term_render(const TermCaps& caps, const uint16_t* wanted, TermCursor cursor, TermShown* shown,
                 std::string* out);

// Appends a clear of the whole screen and forgets what it showed, so the
// next render draws every cell.
void term_render_clear(const TermCaps& caps, TermShown* shown, std::string* out);

// Appends the one-line notice shown instead of the picture while the
// terminal (cols x rows) is smaller than 80x25, cut one column short of the
// edge so that it never wraps, with the cursor hidden.
void term_render_notice(const TermCaps& caps, int cols, int rows, TermShown* shown,
                        std::string* out);

// Whether the terminal takes UTF-8, decided from the locale's name as the
// environment gives it (the first of LC_ALL, LC_CTYPE and LANG that is set
// and not empty; null for one that is unset): its codeset is UTF-8 when the
// name says so ("C.UTF-8", "en_US.utf8").  The program itself keeps the C
// locale, as its byte strings are code page 437, so nothing else asks for it.
bool term_locale_utf8(const char* lc_all, const char* lc_ctype, const char* lang);
