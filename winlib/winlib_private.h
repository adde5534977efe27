// What the library's units share among themselves and with the library's
// own tests, and no caller outside it uses: the window, menu, hot-key and
// form records and their lists, the editing state, and the operations
// the public ones are made of.  Callers include winlib/winlib.h alone.
#pragma once
#include "winlib/winlib.h"

// ================================================================ screen

extern bool scr_use_bios;           // every cell through the BIOS services
extern bool scr_check_multitasker;  // scr_init asks a multitasker first

int scr_adapter_type();
void scr_fill(int top, int left, int bottom, int right, int ch, int attr);
void scr_stdout_putc(int ch);

// ================================================================ windows

// A copy of a screen rectangle: its corners, then the cells row by row in
// the same heap block (win_region_cells).
struct SavedRegion {
  int top, left, bottom, right;
};
ScreenCell* win_region_cells(SavedRegion* region);

struct Window {
  Window* next;          // the window below, null for the bottom one
  Window* prev;          // the window above, null for the active one
  SavedRegion* saved;    // what lies under the whole rectangle
  WindowHandle handle;
  uint8_t top, left, bottom, right;  // absolute, border included
  uint8_t box_type;
  uint8_t window_attr;
  uint8_t border_attr;
  uint8_t border;        // 1 with a border, 0 for BoxType 5
  uint8_t cur_row, cur_col;          // the window cursor, absolute
  uint8_t text_attr;
  const char* title;
  uint8_t title_pos;
  uint8_t title_attr;
  uint8_t scroll_top, scroll_left, scroll_bottom, scroll_right;
};

extern Window* win_list;          // the active window, top of the stack
extern int win_count;

Window* win_find(WindowHandle handle);
void win_draw_border(int top, int left, int bottom, int right, int box, int attr);
SavedRegion* win_save_region(int top, int left, int bottom, int right);
void win_restore_region(SavedRegion* region);

// ================================================================ window text

int win_scroll(int n, bool up);
int txt_next_multiple(int value, int step);

// ================================================================ keyboard

struct HotKey {
  HotKey* next;      // bound before this one
  HotKey* prev;      // bound after this one, null for the head
  int key;
  HotKeyHandler handler;
  bool pass_on;      // false: swallowed after the handler; true: also returned
};

extern HotKey* hotkey_list;
extern bool kbd_mouse_present;

void kbd_mouse_releases(int button, int* status, int* count, int* x, int* y);
void kbd_mouse_move(int x, int y);
void kbd_mouse_state(int* status, int* x, int* y);

// ================================================================ menus

struct MenuRecord {
  MenuRecord* older;
  MenuRecord* newer;
  uint8_t row, col;
  uint8_t attr;
  const char* text;
  uint8_t hot;
  uint8_t hot_attr;
  const char* help;
};

extern MenuRecord* menu_list;
extern bool menu_help_enabled;

void menu_free();
void menu_draw_item(MenuRecord* item, int attr);
MenuRecord* menu_step(MenuRecord* item, int direction);
int win_clear_eol();

// ================================================================ forms

struct InputRecord {
  InputRecord* older;
  InputRecord* newer;
  uint8_t row, col;
  char* target;          // the caller's buffer: length characters and a NUL
  char* edit;            // the edit copy, length + 1 bytes
  FormatString picture;
  uint8_t mode;
  uint8_t attr;
  FieldRoutine routine;
  int length;
  int width;
  int picture_len;
};

extern InputRecord* form_list;
extern InputRecord* form_current;
extern char* form_pos;
extern const char* form_pic;
extern int form_row;
extern int form_col;

void form_measure_picture(FormatString picture, int* width, int* length);
int form_picture_accepts(int ch, int picture_char);
void form_draw_field(InputRecord* field);
bool txt_is_blank(const char* s);
int txt_mixed_case(const char* first, const char* pos, int ch);

InputRecord* form_step(InputRecord* field, int direction);
void form_enter_field();
void form_enter_field_end();
void form_skip_forward();
void form_skip_back();
void form_advance();
void form_retreat();
int form_process_field();
void form_delete_char();
void form_blank_to_end(char* from);
void form_delete_word();
void form_free();

// ================================================================ reset

// winlib_reset's parts, each unit's own beside the unit's state, beside the unit's state.
void scr_reset();
void win_reset();
void kbd_reset();
void menu_reset();
void form_reset();
void date_reset();
