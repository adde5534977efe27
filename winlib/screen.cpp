// Screen access: the 80x25 cells, the hardware cursor, whole-screen copies.
// Two paths give the same picture: the direct path reads and writes video
// memory, the service path goes through the BIOS video services one cell at a
// time and differs only in where it leaves the cursor.
#include <cstdlib>
#include <cstring>

#include "platform/platform.h"
#include "winlib/screen_internal.h"
#include "winlib/winlib_private.h"

// Turns screen positions into cell reads and writes, going either to the memory plat_video()
// returns or to BIOS calls, as scr_use_bios says at the time of each call. Single cells, strings
// and fills test the flag themselves, while rectangles and whole-screen copies fetch the video
// pointer once and let a null pointer stand for the service path. On that path a cell is reached
// by moving the hardware cursor, so operations that must not disturb it save it first. Cursor
// moves, scrolling and repainting use the BIOS whatever the flag says.
int scr_video_segment = 0xB800;
bool scr_use_bios = false;
bool scr_check_multitasker = true;

namespace {

// Callers keep positions on the screen; a cell outside it is ignored rather
// than written past the video memory.
bool on_screen(int row, int col) { return row >= 0 && row < PLAT_ROWS && col >= 0 && col < PLAT_COLS; }

// The masks keep each half in its own byte: character 0x41 with attribute 0x1F gives 0x1F41.
ScreenCell make_cell(int ch, int attr) {
  return static_cast<ScreenCell>((attr & 0xFF) << 8 | (ch & 0xFF));
}

void bios_write_at(int row, int col, ScreenCell cell, int n) {
  plat_bios_set_cursor(row, col);
  plat_bios_write_cell(static_cast<uint8_t>(cell & 0xFF), static_cast<uint8_t>(cell >> 8), n);
}

void direct_write(int row, int col, ScreenCell cell) {
  if (on_screen(row, col)) plat_video()[row * PLAT_COLS + col] = cell;
}

// Off the screen this gives 0, which a caller cannot tell from a stored cell of 0.
ScreenCell direct_read(int row, int col) {
  return on_screen(row, col) ? plat_video()[row * PLAT_COLS + col] : 0;
}

// The cursor saved at the start of a service-path operation and put back at
// its end.
struct SavedCursor {
  // The object needs a name that lives to the end of the scope; an unnamed temporary would put the
  // cursor back before the writing began.
  int row, col;
  SavedCursor() { plat_bios_read_cursor(&row, &col); }
  ~SavedCursor() { plat_bios_set_cursor(row, col); }
};

}  // namespace

// These values repeat the initializers above and have to change together with them.
void scr_reset() {
  scr_video_segment = 0xB800;
  scr_use_bios = false;
  scr_check_multitasker = true;
}

// ================================================================ adapter

int scr_adapter_type() {
  // Mode 7 leads to results 0 to 3, other modes to 4 to 6; scr_init depends on that split.
  if (plat_bios_video_mode() == 7) {
    const uint8_t kept = plat_port_3ba() & 0x80;
    bool changed = false;
    // Polls until bit 7 differs from its first reading, at most 32767 times, so a status bit that
    // never moves ends in 0 instead of a hang.
    for (int i = 0; i < 32767 && !changed; ++i) changed = (plat_port_3ba() & 0x80) != kept;
    if (!changed) return 0;
    switch (plat_port_3ba() & 0x70) {
      case 0x00: return 1;
      case 0x10: return 2;
      default: return 3;
    }
  }
  // An adapter that answers the display combination call returns here, before the EGA question is
  // asked. After that, 0x10 coming back unchanged gives 4, anything else 5.
  if (plat_bios_display_combination() == 0x1A) return 6;
  return plat_bios_ega_info(0x10) == 0x10 ? 4 : 5;
}

void scr_init() {
  // A multitasker's own buffer takes precedence, and the adapter is then not probed at all.
  if (scr_check_multitasker && plat_desqview_check() != 0xFF) {
    scr_video_segment = plat_desqview_video_buffer();
    return;
  }
  scr_video_segment = scr_adapter_type() >= 4 ? 0xB800 : 0xB000;
}

// ================================================================ cursor

void scr_goto(int row, int col) { plat_bios_set_cursor(row, col); }

void scr_read_cursor(int* row, int* col) { plat_bios_read_cursor(row, col); }

void scr_cursor_shape(int start, int end) { plat_bios_set_cursor_type(start, end); }


// ================================================================ cells

ScreenCell scr_read_cell(int row, int col) {
  if (!scr_use_bios) return direct_read(row, col);
  plat_bios_set_cursor(row, col);
  return plat_bios_read_cell();
}

void scr_write_cell(int row, int col, ScreenCell cell) {
  if (!scr_use_bios) return direct_write(row, col, cell);
  bios_write_at(row, col, cell, 1);
}

// The video memory is found once for the whole rectangle.
void scr_read_rect(int top, int left, int bottom, int right, ScreenCell* out) {
  const uint16_t* video = scr_use_bios ? nullptr : plat_video();
  for (int r = top; r <= bottom; ++r)
    for (int c = left; c <= right; ++c)
      *out++ = video ? (on_screen(r, c) ? video[r * PLAT_COLS + c] : 0) : scr_read_cell(r, c);
}

void scr_write_rect(int top, int left, int bottom, int right, const ScreenCell* in) {
  uint16_t* video = scr_use_bios ? nullptr : plat_video();
  // The input pointer moves on even for cells that are skipped, which keeps later rows aligned:
  // columns 78 to 81 write two cells but use up four.
  for (int r = top; r <= bottom; ++r)
    for (int c = left; c <= right; ++c, ++in) {
      if (!video) scr_write_cell(r, c, *in);
      else if (on_screen(r, c)) video[r * PLAT_COLS + c] = *in;
    }
}

void scr_put_cell(int row, int col, int attr, int ch) {
  // This function takes attr before ch, make_cell the reverse; both are ints, so a swap would
  // compile.
  const ScreenCell cell = make_cell(ch, attr);
  if (!scr_use_bios) return direct_write(row, col, cell);
  SavedCursor keep;
  bios_write_at(row, col, cell, 1);
}

void scr_put_string(int row, int col, int attr, const char* s) {
  if (!s || !*s) return;
  auto put = [&](int r, int c, char ch) {
    const ScreenCell cell = make_cell(static_cast<uint8_t>(ch), attr);
    if (scr_use_bios) bios_write_at(r, c, cell, 1);
    else direct_write(r, c, cell);
  };
  int r = row, c = col;
  auto walk = [&] {
    for (; *s; ++s) {
      put(r, c, *s);
      // Wraps at the screen edge, not at a window's: "abc" from column 78 fills 78 and 79, then
      // column 0 of the next row.
      if (++c > PLAT_COLS - 1) {
        c = 0;
        ++r;
      }
    }
  };
  // The cursor is saved once around the whole string, and only where writing moves it.
  if (scr_use_bios) {
    SavedCursor keep;
    walk();
  } else {
    walk();
  }
}

void scr_fill(int top, int left, int bottom, int right, int ch, int attr) {
  // An empty rectangle is normal: win_open passes one for a bordered window with no inside. Going
  // on would hand the BIOS a zero or negative count.
  if (top > bottom || left > right) return;
  const ScreenCell cell = make_cell(ch, attr);
  for (int r = top; r <= bottom; ++r) {
    if (scr_use_bios) {
      // One call fills the row through its repeat count; columns 10 to 19 give 10.
      bios_write_at(r, left, cell, right - left + 1);
    } else if (r >= 0 && r < PLAT_ROWS) {
      uint16_t* row = plat_video() + r * PLAT_COLS;
      for (int c = left < 0 ? 0 : left; c <= right && c < PLAT_COLS; ++c) row[c] = cell;
    }
  }
  // The cursor is not restored here; win_open and win_clear place it afterwards with win_goto.
  if (scr_use_bios) plat_bios_set_cursor(bottom, left);
}

void scr_repaint(int attr, int count) {
  int row, col;
  plat_bios_read_cursor(&row, &col);
  // Only the attribute changes. From column 10 with count 5, cells 10 to 14 are repainted and the
  // cursor ends at 15; the column does not wrap.
  for (int i = 0; i < count; ++i) {
    const ScreenCell cell = plat_bios_read_cell();
    plat_bios_write_cell(static_cast<uint8_t>(cell & 0xFF), static_cast<uint8_t>(attr), 1);
    plat_bios_set_cursor(row, ++col);
  }
}

void scr_scroll(int top, int left, int bottom, int right, int n, bool up, int attr) {
  plat_bios_scroll(top, left, bottom, right, n, up, static_cast<uint8_t>(attr));
}

// ================================================================ whole screen

ScreenBuffer* scr_save() {
  auto* buffer = static_cast<ScreenBuffer*>(std::malloc(sizeof(ScreenBuffer)));
  if (!buffer) return nullptr;
  const uint16_t* video = scr_use_bios ? nullptr : plat_video();
  for (int i = 0; i < PLAT_ROWS * PLAT_COLS; ++i) {
    const ScreenCell cell =
        video ? video[i] : scr_read_cell(i / PLAT_COLS, i % PLAT_COLS);
    // Split by hand so the layout does not depend on byte order: cell 81 (row 1, column 1) holding
    // 0x1F41 puts 0x41 in byte 162 and 0x1F in byte 163.
    buffer->bytes[2 * i] = static_cast<uint8_t>(cell & 0xFF);
    buffer->bytes[2 * i + 1] = static_cast<uint8_t>(cell >> 8);
  }
  return buffer;
}

void scr_restore(ScreenBuffer* buffer) {
  if (!buffer) return;
  uint16_t* video = scr_use_bios ? nullptr : plat_video();
  for (int i = 0; i < PLAT_ROWS * PLAT_COLS; ++i) {
    const ScreenCell cell = static_cast<ScreenCell>(buffer->bytes[2 * i + 1] << 8 | buffer->bytes[2 * i]);
    if (video) video[i] = cell;
    else scr_write_cell(i / PLAT_COLS, i % PLAT_COLS, cell);
  }
  // The buffer is used up by the restore, so the caller must not touch or restore it again.
  std::free(buffer);
}

void scr_stdout_putc(int ch) { plat_stdout_putc(ch & 0xFF); }
