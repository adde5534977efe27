// Running a form: moving among the fields and their input positions, the
// editing keys, processing a field against its picture and its routine, and
// the two ways out (completion writes the edit copies into the targets, Esc
// leaves the targets alone and shows the starting texts again).
//
// Editing changes only the edit copies, and every change stays inside the
// current field's length characters: the editing position never leaves
// edit .. edit + length - 1, and the NUL after them is never overwritten.
#include <cstdlib>
#include <cstring>

#include "winlib/form_picture.h"
#include "winlib/step.h"
#include "winlib/winlib_private.h"

InputRecord* form_current = nullptr;
char* form_pos = nullptr;
const char* form_pic = nullptr;
int form_row = 0;
int form_col = 0;

namespace {

// The ends of the reading order, fixed while the form runs.
InputRecord* form_first = nullptr;
InputRecord* form_last = nullptr;

constexpr int KEEP_EDITING = -1;

char* field_end(const InputRecord* f) { return f->edit + f->length - 1; }
bool at_first() { return form_pos == form_current->edit; }
bool at_last() { return form_pos == field_end(form_current); }
bool at_blank() { return *form_pos == ' '; }
void place_cursor() { win_goto_wrap(form_row, form_col); }
void draw_current() { form_draw_field(form_current); }

// How a move of one position ended.
enum Move { MOVED_WITHIN, LEFT_FIELD, REJECTED };

// Processes the current field and, when it is accepted, makes the field in
// direction current, at its first position or (at_end) its last.
Move leave_field(int direction, bool at_end) {
  if (form_process_field() != 0) return REJECTED;
  draw_current();
  form_current = form_step(form_current, direction);
  if (at_end) form_enter_field_end();
  else form_enter_field();
  return LEFT_FIELD;
}

Move advance() {
  if (form_pos < field_end(form_current)) {
    ++form_pos;
    ++form_col;
    form_pic = pic_element_end(form_pic);
    form_skip_forward();
    return MOVED_WITHIN;
  }
  return leave_field(STEP_NEXT, false);
}

Move put_char(int ch) {
  const bool hidden = pic_element_char(form_pic) == 'P' || form_current->mode == 'P';
  win_putc(hidden ? ' ' : ch);
  *form_pos = static_cast<char>(ch);
  const Move move = advance();
  place_cursor();
  return move;
}

// The cursor on input position k (1 = the first) of the current field;
// k is at most the field's length, so this never leaves the field.
void put_on_position(int k) {
  form_enter_field();
  for (int i = 1; i < k; ++i) advance();
}

// A byte from 80h up that the field already held when the form opened is
// never the reason to refuse the field: an imported "José" must stay
// editable and savable although no picture takes the "é", and no key the
// user has can type such a byte where a picture refuses it.  The target
// keeps the starting text until completion, so it tells what was there: at
// this place, or anywhere in the field for a byte moved by Ins, Del or a
// word deletion.  Blanks and ASCII characters, which the user can type and
// remove, always follow the pictures, stored or typed.
bool was_there(const InputRecord* f, int i) {
  const char c = f->edit[i];
  if (static_cast<unsigned char>(c) < 0x80) return false;
  return std::memchr(f->target, c, static_cast<size_t>(f->length)) != nullptr;
}

int field_count() {
  int n = 0;
  for (InputRecord* f = form_list; f; f = f->older) ++n;
  return n;
}

}  // namespace

// ================================================================ field order

InputRecord* form_step(InputRecord* field, int direction) {
  if (!field || !form_list) return field;
  // Positions are numbered over the active window's outer size, border
  // included, exactly as the menus number their items.
  int height = PLAT_ROWS, width = PLAT_COLS;  // the whole screen, should no window be open
  if (win_list) {
    height = win_list->bottom - win_list->top + 1;
    width = win_list->right - win_list->left + 1;
  }
  return step_find(form_list, field, direction, height, width, [](InputRecord*) {});
}

// ================================================================ moving the editing position

void form_enter_field() {
  if (!form_current) return;
  form_row = form_current->row;
  form_col = form_current->col;
  form_pos = form_current->edit;
  form_pic = form_current->picture;
  form_skip_forward();
}

void form_enter_field_end() {
  if (!form_current) return;
  form_row = form_current->row;
  form_col = form_current->col + form_current->width - 1;
  form_pos = field_end(form_current);
  form_pic = form_current->picture + form_current->picture_len - 1;
  form_skip_back();
}

void form_skip_forward() {
  if (form_pic) form_pic = pic_skip_separators(form_pic, &form_col);
}

// Backwards, a set's characters cannot be told from the picture around it
// ("<<>" is a set of "<"), so the element before form_pic is found by
// walking the picture forwards from its start up to form_pic; the literal
// characters between that element and form_pic are the columns to take off.
void form_skip_back() {
  if (!form_current || !form_pic) return;
  const char* const stop = form_pic;
  const char* element = nullptr;
  int passed = 0;
  for (const char* p = form_current->picture; *p && p <= stop;) {
    if (*p == ' ') {
      ++p;
    } else if (pic_is_quote(*p)) {
      const char quote = *p++;
      for (; *p && *p != quote; ++p)
        if (p <= stop) ++passed;
      if (*p) ++p;
    } else {
      element = p;
      passed = 0;
      p = pic_element_end(p);
    }
  }
  if (element) {
    form_pic = element;
    form_col -= passed;
  }
}

void form_advance() {
  if (form_current) advance();
}

void form_retreat() {
  if (!form_current) return;
  if (form_pos > form_current->edit) {
    --form_pos;
    --form_col;
    if (form_pic > form_current->picture) --form_pic;
    form_skip_back();
    return;
  }
  leave_field(STEP_PREV, true);
}

// ================================================================ processing a field

int form_process_field() {
  InputRecord* const f = form_current;
  if (!f) return 0;
  if (!txt_is_blank(f->edit)) {
    const char* p = pic_skip_separators(f->picture, nullptr);
    for (int i = 0; i < f->length && *p; ++i) {
      if (!pic_element_accepts(p, static_cast<unsigned char>(f->edit[i])) && !was_there(f, i)) {
        put_on_position(i + 1);
        return i + 1;
      }
      p = pic_skip_separators(pic_element_end(p), nullptr);
    }
  }
  if (!f->routine) return 0;
  int r = f->routine(f->edit);
  f->edit[f->length] = '\0';  // the routine may not lengthen the text
  if (r == 0) return 0;
  if (r < 1 || r > f->length) r = 1;
  put_on_position(r);
  return r;
}

// ================================================================ changing the text

void form_delete_char() {
  if (!form_current) return;
  char* const end = field_end(form_current);
  std::memmove(form_pos, form_pos + 1, size_t(end - form_pos));
  *end = ' ';
}

void form_blank_to_end(char* from) {
  if (!form_current) return;
  char* const edit = form_current->edit;
  if (from >= edit)
    for (char* p = from; p <= field_end(form_current); ++p) *p = ' ';
  draw_current();
}

void form_delete_word() {
  if (!form_current) return;
  auto n = field_end(form_current) - form_pos + 1;
  for (; n > 0 && !at_blank(); --n) form_delete_char();
  for (; n > 0 && at_blank(); --n) form_delete_char();
}

void form_free() {
  for (InputRecord* f = form_list; f;) {
    InputRecord* const older = f->older;
    std::free(f->edit);
    std::free(f);
    f = older;
  }
  form_list = nullptr;
  form_current = form_first = form_last = nullptr;
  form_pos = nullptr;
  form_pic = nullptr;
}

// form_free leaves the last field's position, which nothing reads before
// the next form sets it; a reset puts it back as well.
void form_reset() {
  form_free();
  form_row = 0;
  form_col = 0;
}

// ================================================================ the editing keys

namespace {

int complete_form() {
  draw_current();
  form_current = form_first;
  // Reading order reaches the last field within as many steps as there
  // are fields; the bound only guards against a list changed underneath.
  for (int guard = field_count(); form_current != form_last && guard > 0; --guard) {
    if (form_process_field() != 0) return KEEP_EDITING;
    form_current = form_step(form_current, STEP_NEXT);
  }
  if (form_process_field() != 0) return KEEP_EDITING;
  for (InputRecord* f = form_list; f; f = f->older) {
    std::memcpy(f->target, f->edit, size_t(f->length));
    f->target[f->length] = '\0';
  }
  form_free();
  return win_error = WERR_NONE;
}

int abandon_form() {
  if (!win_escape_enabled) return KEEP_EDITING;
  for (InputRecord* f = form_list; f; f = f->older) {
    const size_t n = ::strnlen(f->target, size_t(f->length));
    std::memcpy(f->edit, f->target, n);
    std::memset(f->edit + n, ' ', size_t(f->length) - n);
    f->edit[f->length] = '\0';
    form_draw_field(f);
  }
  form_free();
  return win_error = WERR_ESCAPE;
}

void insert_blank() {
  char* const end = field_end(form_current);
  std::memmove(form_pos + 1, form_pos, size_t(end - form_pos));
  *form_pos = ' ';
  draw_current();
}

void back_space() {
  if (form_current == form_first && at_first()) return;
  form_retreat();
  place_cursor();
  win_putc(' ');
  *form_pos = ' ';
}

void delete_word_left() {
  if (!at_first()) form_retreat();
  while (!at_blank() && !at_first()) {
    *form_pos = ' ';
    form_retreat();
  }
  form_delete_word();
  draw_current();
}

void blank_rest_of_form() {
  form_blank_to_end(form_pos);
  InputRecord* const current = form_current;
  for (int guard = field_count(); form_current != form_last && guard > 0; --guard) {
    form_current = form_step(form_current, STEP_NEXT);
    form_blank_to_end(form_current->edit);
  }
  form_current = current;
}

void word_left() {
  form_retreat();
  while (at_blank() && !at_first()) form_retreat();
  while (!at_blank() && !at_first()) form_retreat();
  if (!at_first()) form_advance();
}

void word_right() {
  form_advance();
  while (!at_blank() && !at_last()) form_advance();
  while (at_blank() && !at_last()) form_advance();
  if (at_last()) form_advance();
}

void type_char(int ch) {
  ch = form_convert_char(ch, pic_element_char(form_pic), form_current->mode,
                         form_current->edit, form_pos);
  if (ch != ' ' && !pic_element_accepts(form_pic, ch)) return;
  const bool last_of_form = form_current == form_last && at_last();
  // At the form's very last position the character is stored and, once the
  // form has wrapped round to its first field, the cursor comes back to it.
  // A rejection on the way leaves the cursor on the offending position.
  if (put_char(ch) == LEFT_FIELD && last_of_form) form_retreat();
}

template <void (*action)()>
int keep_editing() {
  action();
  return KEEP_EDITING;
}

template <int direction, bool at_end = false>
int leave() {
  leave_field(direction, at_end);
  return KEEP_EDITING;
}

struct KeyAction {
  int key;
  int (*act)();  // KEEP_EDITING, or form_read's result
};

constexpr KeyAction KEY_ACTIONS[] = {
    {KEY_HOME, keep_editing<form_enter_field>},
    {KEY_END, keep_editing<form_enter_field_end>},
    {KEY_LEFT, keep_editing<form_retreat>},
    {KEY_RIGHT, keep_editing<form_advance>},
    {KEY_TAB, leave<STEP_NEXT>},
    {KEY_SHIFT_TAB, leave<STEP_PREV>},
    {KEY_UP, leave<STEP_UP>},
    {KEY_DOWN, leave<STEP_DOWN>},
    {KEY_CTRL_HOME, leave<STEP_FIRST>},
    {KEY_CTRL_END, leave<STEP_LAST, true>},
    {KEY_ENTER, [] { return form_current == form_last ? complete_form() : leave<STEP_NEXT>(); }},
    {KEY_CTRL_ENTER, complete_form},
    {KEY_ESC, abandon_form},
    {KEY_INS, keep_editing<insert_blank>},
    {KEY_DEL, [] { form_delete_char(); draw_current(); return KEEP_EDITING; }},
    {KEY_BACKSPACE, keep_editing<back_space>},
    {KEY_CTRL_BACKSPACE, keep_editing<delete_word_left>},
    {KEY_CTRL_T, [] { form_delete_word(); draw_current(); return KEEP_EDITING; }},
    {KEY_CTRL_U, [] { form_blank_to_end(form_pos); return KEEP_EDITING; }},
    {KEY_CTRL_Y, keep_editing<blank_rest_of_form>},
    {KEY_CTRL_LEFT, keep_editing<word_left>},
    {KEY_CTRL_RIGHT, keep_editing<word_right>},
};

// A key is a command by its full code only; anything else with a character
// byte is typed (Ctrl-H, for one, types the character 08h).
int act_on(int key) {
  for (const KeyAction& entry : KEY_ACTIONS)
    if (entry.key == key) return entry.act();
  const int ch = key & 0xFF;
  if (ch != 0) type_char(ch);
  return KEEP_EDITING;
}

}  // namespace

// ================================================================ running the form

int form_read() {
  if (win_count == 0 || !win_list) return win_error = WERR_NO_WINDOW;
  if (!form_list) return win_error = WERR_NO_INPUT;
  form_first = form_step(form_list, STEP_FIRST);
  form_last = form_step(form_list, STEP_LAST);
  form_current = form_first;
  form_enter_field();
  for (;;) {
    place_cursor();
    const int result = act_on(kbd_getkey());
    if (result != KEEP_EDITING) return result;
  }
}
