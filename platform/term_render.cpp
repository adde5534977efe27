// The terminal's picture as bytes (see term_render.h).
#include "platform/term_render.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace {

constexpr int SCREEN_CELLS = PLAT_ROWS * PLAT_COLS;

// Shown alone while the terminal is too small; its size is filled in.
constexpr char SIZE_NOTICE[] = "KOLVEN needs 80x25 (this terminal is %dx%d): please enlarge it.";

constexpr CellLook NO_PEN = TERM_NO_PEN;

// Moves take the shorter of an absolute address and a few steps left on
// the same row (the clock's next second is the cell before the cursor).
void move_to(const TermCaps& caps, int index, TermShown* shown, std::string* out) {
  const int from = shown->cursor_at;
  if (from == index) return;
  shown->cursor_at = index;
  const size_t mark = out->size();
  caps.cup(out, index / PLAT_COLS, index % PLAT_COLS);
  if (from < 0 || caps.cub1.empty() || index > from || from / PLAT_COLS != index / PLAT_COLS) return;
  const size_t steps = static_cast<size_t>(from - index);
  if (steps * caps.cub1.size() >= out->size() - mark) return;
  out->resize(mark);
  for (size_t i = 0; i < steps; ++i) *out += caps.cub1;
}

const std::string& colour(const TermCaps& caps, bool background, int n) {
  std::string& s = background ? caps.setab[n] : caps.setaf[n];
  if (s.empty() && caps.colour_string) caps.colour_string(background, n, &s);
  return s;
}

void set_pen(const TermCaps& caps, CellLook want, TermShown* shown, std::string* out) {
  CellLook& pen = shown->pen;
  if (shown->pen_valid && pen == want) return;
  // Bold, blink, reverse and underline have no "off" of their own.
  bool reset = !shown->pen_valid || (pen.bold && !want.bold) || (pen.blink && !want.blink) ||
               (pen.reverse && !want.reverse) || (pen.underline && !want.underline);
  if (reset) {
    *out += caps.sgr0;
    pen = NO_PEN;
  }
  if (want.bold && !pen.bold) *out += caps.bold;
  if (want.blink && !pen.blink) *out += caps.blink;
  if (want.reverse && !pen.reverse) *out += caps.rev;
  if (want.underline && !pen.underline) *out += caps.smul;
  if (want.fg >= 0 && want.fg != pen.fg) *out += colour(caps, false, want.fg);
  if (want.bg >= 0 && want.bg != pen.bg) *out += colour(caps, true, want.bg);
  pen = want;
  shown->pen_valid = true;
}

// The glyph a cell is drawn with and the look it needs, given the pen.
struct Drawn {
  uint8_t ch;
  CellLook look;
};
Drawn drawn_as(const CellLook* looks, uint16_t cell, const TermShown& shown) {
  Drawn d{static_cast<uint8_t>(cell & 0xFF), looks[cell >> 8]};
  if (d.look.hidden) d.ch = ' ';
  d.look.hidden = false;
  // A blank shows only its background: it keeps the pen's foreground and
  // intensity rather than paying for colour changes no one sees.  Reverse
  // and underline show on a blank, and some consoles show blink as a bright
  // background, so those stay exact.
  const CellLook& pen = shown.pen;
  if (d.ch == ' ' && shown.pen_valid && !d.look.reverse && !d.look.underline && !pen.reverse &&
      !pen.underline) {
    d.look.fg = pen.fg;
    d.look.bold = pen.bold;
  }
  return d;
}

void put_glyph(const TermCaps& caps, uint8_t ch, std::string* out) {
  if (ch >= 0x20 && ch < 0x7F) out->push_back(static_cast<char>(ch));  // ASCII shows as itself
  else if (caps.utf8) *out += cp437_utf8(ch);
  else out->push_back(cp437_ascii(ch));
}

void draw_cell(const TermCaps& caps, const CellLook* looks, int i, uint16_t cell, TermShown* shown,
               std::string* out) {
  Drawn d = drawn_as(looks, cell, *shown);
  move_to(caps, i, shown, out);
  set_pen(caps, d.look, shown, out);
  put_glyph(caps, d.ch, out);
  shown->cells[i] = cell;
  // After the last column the terminal may wrap or wait: place it anew.
  shown->cursor_at = (i % PLAT_COLS == PLAT_COLS - 1) ? -1 : i + 1;
}

// A short gap of unchanged cells before cell i, on the cursor's row, is
// written over again when the pen draws them as they are and their glyphs
// cost less than the move (the colon between the clock's minutes and
// seconds).
constexpr int MAX_GAP = 4;
void bridge_gap(const TermCaps& caps, const CellLook* looks, int i, TermShown* shown, std::string* out) {
  const int from = shown->cursor_at;
  if (from < 0 || !shown->pen_valid || from >= i || i - from > MAX_GAP || from / PLAT_COLS != i / PLAT_COLS) return;
  std::string glyphs;
  for (int k = from; k < i; ++k) {
    Drawn d = drawn_as(looks, shown->cells[k], *shown);
    if (!(d.look == shown->pen)) return;
    put_glyph(caps, d.ch, &glyphs);
  }
  std::string move;
  caps.cup(&move, i / PLAT_COLS, i % PLAT_COLS);
  if (glyphs.size() >= move.size()) return;
  *out += glyphs;
  shown->cursor_at = i;
}

bool cursor_visible(TermCursor cursor);

void place_cursor(const TermCaps& caps, TermCursor cursor, TermShown* shown, std::string* out) {
  if (cursor_visible(cursor)) {
    move_to(caps, cursor.row * PLAT_COLS + cursor.col, shown, out);
    if (shown->cursor_shown != 1) *out += caps.cnorm;
    shown->cursor_shown = 1;
  } else if (caps.civis.empty()) {
    // A terminal that cannot hide it gets it parked in the last cell.
    move_to(caps, SCREEN_CELLS - 1, shown, out);
  } else if (shown->cursor_shown != 0) {
    *out += caps.civis;
    shown->cursor_shown = 0;
  }
}

}  // namespace

namespace {

// Every cell, row by row.  A cell on the same row and in the same
// attribute as the one before needs no other pen, unless a blank came
// before it (a blank keeps the foreground it found): its glyph alone,
// gathered with its neighbours and added in one piece.
void draw_all(const TermCaps& caps, const CellLook* looks, const uint16_t* wanted, TermShown* shown,
              std::string* out) {
  const Cp437Utf8* utf8 = cp437_utf8_table();
  out->reserve(out->size() + 4 * SCREEN_CELLS);
  for (int row = 0; row < PLAT_ROWS; ++row) {
    const uint16_t* cells = wanted + row * PLAT_COLS;
    char run[3 * PLAT_COLS];
    size_t n = 0;
    for (int col = 0; col < PLAT_COLS; ++col) {
      const uint16_t cell = cells[col];
      const bool hidden = looks[cell >> 8].hidden;
      const uint8_t ch = hidden ? ' ' : static_cast<uint8_t>(cell & 0xFF);
      if (col > 0 && (cell ^ cells[col - 1]) < 0x100 && ((cells[col - 1] & 0xFF) != ' ' || ch == ' ')) {
        if (ch >= 0x20 && ch < 0x7F) {
          run[n++] = static_cast<char>(ch);
        } else if (caps.utf8) {
          for (uint8_t k = 0; k < utf8[ch].len; ++k) run[n++] = utf8[ch].bytes[k];
        } else {
          run[n++] = cp437_ascii(ch);
        }
        continue;
      }
      out->append(run, n);
      n = 0;
      if (col > 0) shown->cursor_at = row * PLAT_COLS + col;  // just after the glyphs of the run
      draw_cell(caps, looks, row * PLAT_COLS + col, cell, shown, out);
    }
    out->append(run, n);
    shown->cursor_at = -1;  // after the last column the terminal may wrap or wait
  }
  std::memcpy(shown->cells, wanted, sizeof shown->cells);
}

// What an update changed: how many cells, the first, and whether all lie
// on one row.
struct Changes {
  int count = 0;
  int first = -1;
  bool one_row = true;
};

Changes draw_changes(const TermCaps& caps, const CellLook* looks, const uint16_t* wanted, TermShown* shown,
                     std::string* out) {
  Changes ch;
  if (!shown->cells_valid) {
    draw_all(caps, looks, wanted, shown, out);
    ch = {SCREEN_CELLS, 0, false};
  } else if (std::memcmp(shown->cells, wanted, sizeof shown->cells) != 0) {  // most flushes find nothing new
    for (int i = 0; i < SCREEN_CELLS; ++i)
      if (shown->cells[i] != wanted[i]) {
        bridge_gap(caps, looks, i, shown, out);
        draw_cell(caps, looks, i, wanted[i], shown, out);
        if (ch.count++ == 0) ch.first = i;
        else if (i / PLAT_COLS != ch.first / PLAT_COLS) ch.one_row = false;
      }
  }
  shown->cells_valid = true;
  return ch;
}

bool cursor_visible(TermCursor cursor) {
  return !(cursor.shape_start & 0x20) && cursor.row >= 0 && cursor.row < PLAT_ROWS && cursor.col >= 0 &&
         cursor.col < PLAT_COLS;
}

// An update that changed a few cells of one row is a small one: a key
// typed, or the clock's next second.
constexpr int MOST_CELLS_OF_A_SMALL_UPDATE = 8;
bool small(Changes ch) { return ch.one_row && ch.count <= MOST_CELLS_OF_A_SMALL_UPDATE; }

// After an update that drew more than a few cells with the cursor shown,
// the pen is left as the cursor's cell is drawn, so that the first key
// typed into a fresh form goes out as its character alone.
void leave_pen_ready(const TermCaps& caps, const CellLook* looks, const uint16_t* wanted, TermCursor cursor,
                     Changes ch, TermShown* shown, std::string* out) {
  if (ch.count == 0 || small(ch) || !cursor_visible(cursor)) return;
  CellLook look = looks[wanted[cursor.row * PLAT_COLS + cursor.col] >> 8];
  look.hidden = false;
  set_pen(caps, look, shown, out);
}

// A small update with the cursor hidden that ends where the last one
// ended is one that comes again and again (the clock): the place and the
// pen are saved there, once, so that the next such update after the
// program drew elsewhere starts with a restore (two bytes) rather than an
// address and a change of pen.  The first small update is saved too while
// nothing is.
void note_small_update(const TermCaps& caps, TermShown* shown, std::string* out) {
  const int end = shown->cursor_at;
  const bool again = end >= 0 && (end == shown->last_small_end || !shown->slot_valid);
  shown->last_small_end = end;
  if (!again || caps.sc.empty() || !shown->pen_valid) return;
  if (shown->slot_valid && shown->slot_at == end && shown->slot_pen == shown->pen) return;
  *out += caps.sc;
  shown->slot_valid = true;
  shown->slot_at = end;
  shown->slot_pen = shown->pen;
}

}  // namespace

void term_render(const TermCaps& caps, const uint16_t* wanted, TermCursor cursor, TermShown* shown,
                 std::string* out) {
  const CellLook* looks = cp437_look_table(caps.colours);
  // A screen not known is drawn whole, and there is no pen or place to
  // come back to: one way only, straight into out.
  if (!shown->cells_valid) {
    const Changes ch = draw_changes(caps, looks, wanted, shown, out);
    place_cursor(caps, cursor, shown, out);
    leave_pen_ready(caps, looks, wanted, cursor, ch, shown, out);
    return;
  }
  // The changes are drawn once; the ways differ only in what comes around
  // them and where the drawing starts.
  TermShown drawn_shown = *shown;
  std::string drawn;
  const Changes ch = draw_changes(caps, looks, wanted, &drawn_shown, &drawn);

  // The plain way: place the cursor from wherever drawing left it.
  TermShown best_shown = drawn_shown;
  std::string best = drawn;
  place_cursor(caps, cursor, &best_shown, &best);
  leave_pen_ready(caps, looks, wanted, cursor, ch, &best_shown, &best);

  // The saved way, for a small update, possible where the place and the pen
  // to come back to are known and the cursor is shown there: afterwards the
  // terminal has both again, as if nothing had been drawn.  Taken when it is
  // no longer, so a tick of the clock under a form leaves the field's pen in
  // place.  Not for a larger update (a dialog's next page): the save would
  // put the field where the clock's place is kept, and the first tick after
  // the dialog would pay for an address and a pen.
  const bool can_save = small(ch) && !caps.sc.empty() && !caps.rc.empty() && shown->pen_valid &&
                        shown->cursor_at >= 0 && shown->cursor_shown == 1 && !best.empty();
  if (can_save) {
    TermShown saved_shown = drawn_shown;
    saved_shown.pen = shown->pen;
    saved_shown.cursor_at = shown->cursor_at;
    saved_shown.slot_valid = true;
    saved_shown.slot_at = shown->cursor_at;
    saved_shown.slot_pen = shown->pen;
    std::string saved = caps.sc + drawn + caps.rc;
    place_cursor(caps, cursor, &saved_shown, &saved);
    if (saved.size() <= best.size()) {
      best = std::move(saved);
      best_shown = saved_shown;
    }
  }

  // The restored way, for a small update: start from the place and pen
  // saved last (the clock's), drawn again from there; back at a shown
  // cursor the pen is put back as it was, so a key typed after a tick of
  // the clock under a form is its character alone.  Taken when shorter;
  // beside the saved way, also when it is longer by less than a save, as
  // the saved way puts the field where the clock was and the first tick
  // after the form would pay for saving the clock again.
  if (small(ch) && ch.count > 0 && shown->slot_valid && !caps.rc.empty()) {
    TermShown restored_shown = *shown;
    restored_shown.cursor_at = shown->slot_at;
    restored_shown.pen = shown->slot_pen;
    restored_shown.pen_valid = true;
    std::string restored = caps.rc;
    draw_changes(caps, looks, wanted, &restored_shown, &restored);
    place_cursor(caps, cursor, &restored_shown, &restored);
    if (cursor_visible(cursor) && shown->pen_valid) set_pen(caps, shown->pen, &restored_shown, &restored);
    const bool saved_way = best_shown.slot_valid && best_shown.slot_at != shown->slot_at;
    if (restored.size() < best.size() + (saved_way ? caps.sc.size() : 0)) {
      best = std::move(restored);
      best_shown = restored_shown;
    }
  }
  if (small(ch) && ch.count > 0 && !cursor_visible(cursor)) note_small_update(caps, &best_shown, &best);
  *out += best;
  *shown = best_shown;
}

void term_render_clear(const TermCaps& caps, TermShown* shown, std::string* out) {
  *out += caps.sgr0;
  *out += caps.clear;
  shown->pen_valid = false;
  shown->cursor_at = -1;
  shown->cells_valid = false;
  shown->notice_shown = false;
  // Entering the alternate screen saves the cursor of its own accord.
  shown->slot_valid = false;
  shown->last_small_end = -1;
}

void term_render_notice(const TermCaps& caps, int cols, int rows, TermShown* shown,
                        std::string* out) {
  term_render_clear(caps, shown, out);
  move_to(caps, 0, shown, out);
  char text[sizeof SIZE_NOTICE + 16];
  int len = std::snprintf(text, sizeof text, SIZE_NOTICE, cols, rows);
  size_t room = cols > 1 ? static_cast<size_t>(cols - 1) : 1;
  size_t text_len = len > 0 ? std::min(static_cast<size_t>(len), sizeof text - 1) : 0;
  out->append(text, std::min(room, text_len));
  // Where the text left the cursor depends on the terminal's width.
  shown->cursor_at = -1;
  *out += caps.civis;
  shown->cursor_shown = 0;
  shown->notice_shown = true;
}

bool term_locale_utf8(const char* lc_all, const char* lc_ctype, const char* lang) {
  const char* name = nullptr;
  for (const char* v : {lc_all, lc_ctype, lang})
    if (v && *v) {
      name = v;
      break;
    }
  if (!name) return false;
  // The codeset follows the dot and ends at a modifier ("@euro").
  const char* dot = std::strchr(name, '.');
  if (!dot) return false;
  char codeset[16];
  size_t n = 0;
  for (const char* p = dot + 1; *p && *p != '@'; ++p) {
    if (*p == '-' || *p == '_') continue;
    if (n + 1 == sizeof codeset) return false;
    codeset[n++] = static_cast<char>(*p >= 'A' && *p <= 'Z' ? *p - 'A' + 'a' : *p);
  }
  codeset[n] = '\0';
  return std::strcmp(codeset, "utf8") == 0;
}
