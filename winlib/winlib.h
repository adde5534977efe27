// The text windowing library: screen access, stacked windows, window text,
// keys with hot keys, idle hook and mouse, date and text helpers, bar and
// pull-down menus, picture-string data-entry forms.
//
// Conventions: operations return a WindowError code (0 = success) and leave
// it in win_error as well; those that return a handle, a character or a
// choice return 0 on failure and report through win_error alone.  Screen
// operations (scr_) take absolute positions, window operations (win_) take
// positions relative to the active window's inside.  Strings are
// NUL-terminated byte strings in code page 437; strings handed to the library
// stay the caller's and are not copied.
#pragma once
#include <cstdint>

#include "platform/keycodes.h"
#include "platform/screen_size.h"

// ================================================================ screen

using TextAttribute = uint8_t;
using ScreenCell = uint16_t;  // character in the low byte, attribute in the high byte

// The whole screen as scr_save copies it: 2000 cells as little-endian words
// (character byte, then attribute byte), plus one byte never touched.
constexpr int SCREEN_BUFFER_SIZE = PLAT_ROWS * PLAT_COLS * 2 + 1;
static_assert(SCREEN_BUFFER_SIZE == 4001);
struct ScreenBuffer {
  uint8_t bytes[SCREEN_BUFFER_SIZE];
};

extern int scr_video_segment;  // 0xB800, or 0xB000 on a monochrome adapter

void scr_init();
void scr_goto(int row, int col);
void scr_read_cursor(int* row, int* col);
void scr_cursor_shape(int start, int end);
void scr_put_cell(int row, int col, int attr, int ch);
void scr_put_string(int row, int col, int attr, const char* s);
void scr_repaint(int attr, int count);
ScreenBuffer* scr_save();
void scr_restore(ScreenBuffer* buffer);

// ================================================================ windows

using WindowHandle = int;

enum BoxType {
  BOX_SINGLE = 0, BOX_DOUBLE = 1, BOX_SINGLE_DOUBLE_SIDES = 2, BOX_DOUBLE_SINGLE_SIDES = 3,
  BOX_HALF_BLOCK = 4, BOX_NONE = 5
};

enum TitlePosition { TITLE_RIGHT = 0, TITLE_LEFT = 1, TITLE_CENTRE = 2, TITLE_RIGHT_TOO = 3 };

enum WindowError {
  WERR_NONE = 0, WERR_MEMORY = 1, WERR_HANDLE = 2, WERR_NO_WINDOW = 3, WERR_COORDS = 4,
  WERR_ESCAPE = 5, WERR_FORMAT = 6, WERR_NO_INPUT = 7, WERR_TOO_LONG = 8, WERR_NO_MENU = 9,
  WERR_BOX_TYPE = 10, WERR_TITLE_POS = 11, WERR_NO_BORDER = 12, WERR_NO_SELECTION = 13,
  WERR_FORMAT_LENGTH = 14, WERR_NO_HIDDEN = 15, WERR_NOT_HIDDEN = 16
};

extern WindowHandle win_last_handle;
extern int win_error;

WindowHandle win_open(int top, int left, int bottom, int right, int box, int border_attr,
                      int window_attr);
int win_close();
int win_activate(WindowHandle handle);
int win_title(const char* title, int position, int attr);
int win_clear(int attr);
int win_goto(int row, int col);
int win_goto_wrap(int row, int col);
int win_where(int* row, int* col);
int win_text_attr(int attr);
WindowHandle win_active_handle();
const char* win_error_text();

// ================================================================ window text

int win_putc(int ch);
int win_puts(const char* s);
// Formats at most 255 characters; longer output is cut.
int win_printf(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
int win_put_padded(const char* s, int n);
int win_print_at(int row, int col, int attr, const char* s);
int win_center(int row, int attr, const char* s);

// ================================================================ keyboard

// Key codes (BIOS scan code * 256 + character): KeyCode, platform/keycodes.h.

using HotKeyHandler = void (*)();

extern void (*kbd_idle_hook)();

int kbd_getkey();
int kbd_wait();
int win_getc();
// pass_on: the key is also returned after the handler, not swallowed.
int hotkey_set(int key, HotKeyHandler handler, bool pass_on);
// True when a mouse driver answers; the mouse is then a key source.
bool kbd_mouse_init();
void kbd_mouse_ratio(int horizontal, int vertical);
// True when the key kbd_getkey last returned is a left click (Enter) whose
// screen cell the pointer told; row and col then hold that cell.  False for
// any other key, and for a click from a pointer that tells no cells.
bool kbd_click_cell(int* row, int* col);

// ================================================================ date, time, text

char* date_text(int format);
char* time_text(int format);
char* txt_trim_right(char* s);
int txt_replace_char(char* s, int from, int to);

// ================================================================ menus

enum StepDirection {
  STEP_FIRST = 0, STEP_LAST = 1, STEP_PREV = 2, STEP_NEXT = 3, STEP_UP = 4, STEP_DOWN = 5
};

enum MenuMode {
  MENU_PLAIN = 0, MENU_BAR = 1, MENU_STEP_PREV = 2, MENU_STEP_NEXT = 3, MENU_PULLDOWN = 4
};

// menu_run's results in MENU_PULLDOWN mode.  A click outside the menu's
// window ends it as Esc does; kbd_click_cell then still tells where.
constexpr int MENU_ESCAPED = 1;
constexpr int MENU_LEFT = 2;
constexpr int MENU_RIGHT = 3;

extern bool win_escape_enabled;

int menu_item(int row, int col, int attr, const char* text, int hot, int hot_attr, const char* help);
int menu_run(int sel_attr, int initial, int mode);
int win_put_cell(int row, int col, int attr, int ch);

// ================================================================ forms

using FormatString = const char*;
// Called with the field's edit copy when the field is processed; 0 accepts,
// another value rejects and puts the cursor on that input position.
using FieldRoutine = int (*)(char* edit);

// keep: the target already holds the field's text, which the form starts
// from; otherwise the target is blanked.
int form_field(int row, int col, char* target, FormatString picture, int mode, int attr, bool keep,
               FieldRoutine routine);

int form_read();

// ================================================================ reset

// Frees and zeroes everything the library owns, as at program start: the
// windows and their saved regions, the hot keys, the idle hook and the mouse
// flag, menu items, form fields and their edit copies, the editing state,
// win_error, the screen settings (scr_use_bios and the others) and the date
// and time texts.  The screen itself is left as it is.  Tests and the fuzz
// harness call it, after app_reset.
void winlib_reset();

