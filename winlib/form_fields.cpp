// Data-entry fields: the picture language that describes a field, the
// acceptance and case rules of its positions, drawing a field, and defining
// the fields of the form being built.
//
// A picture is read left to right as elements: a picture character (one
// input position), a set "<...>" or exclusion set "[...]" (one input
// position), a literal in single or double quotes (shown, never stored) and
// blanks (separators for the reader, taking no column).  Every walk over a
// picture stops at its NUL, so a picture the caller changed after defining
// the field can at worst be drawn wrongly, never read past its end.
#include <cstdlib>
#include <cstring>

#include "platform/ascii.h"
#include "winlib/form_picture.h"
#include "winlib/winlib_private.h"

InputRecord* form_list = nullptr;

// ================================================================ characters

namespace {

bool is_letter(int c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
bool is_digit(int c) { return c >= '0' && c <= '9'; }
bool is_printable(int c) { return c >= 0x20 && c <= 0x7E; }
bool is_one_of(int c, const char* chars) {
  for (; *chars; ++chars)
    if (c == static_cast<unsigned char>(*chars)) return true;
  return false;
}

// What each picture character lets through; bytes from 80h up are neither
// letters nor digits nor printable, so only "?" takes them.
struct PictureRule {
  char picture;
  bool (*accepts)(int c);
};

constexpr PictureRule PICTURE_RULES[] = {
    {'#', [](int c) { return is_digit(c); }},
    {'%', [](int c) { return is_digit(c) || c == ' '; }},
    {'9', [](int c) { return is_digit(c) || is_one_of(c, "+-."); }},
    {'*', [](int c) { return is_printable(c); }},
    {'?', [](int) { return true; }},
    {'A', [](int c) { return is_letter(c) || c == ' '; }},
    {'L', [](int c) { return is_letter(c) || c == ' '; }},
    {'M', [](int c) { return is_letter(c) || c == ' '; }},
    {'U', [](int c) { return is_letter(c) || c == ' '; }},
    {'D', [](int c) { return is_digit(c) || is_one_of(c, "-/"); }},
    {'P', [](int c) { return is_letter(c) || is_digit(c) || c == ' '; }},
    {'X', [](int c) { return is_letter(c) || is_digit(c) || c == ' '; }},
    {'T', [](int c) { return is_digit(c) || is_one_of(c, "()- "); }},
    {'Y', [](int c) { return is_one_of(c, "YNyn"); }},
};

}  // namespace

int form_picture_accepts(int ch, int picture_char) {
  for (const PictureRule& rule : PICTURE_RULES)
    if (picture_char == static_cast<unsigned char>(rule.picture)) return rule.accepts(ch) ? 1 : 0;
  return -1;
}

bool txt_is_blank(const char* s) {
  if (!s) return true;
  for (; *s; ++s)
    if (!is_one_of(static_cast<unsigned char>(*s), " \t\n\v\f\r")) return false;
  return true;
}

int txt_mixed_case(const char* first, const char* pos, int ch) {
  if (!is_letter(ch)) return ch;
  // A word starts at the field's first position or after one of these.
  const bool word_start = pos == first || is_one_of(static_cast<unsigned char>(pos[-1]), " ,-./_");
  return word_start ? ascii_upper(ch) : ascii_lower(ch);
}

int form_convert_char(int ch, int picture_char, int mode, const char* first, const char* pos) {
  auto either = [&](char c) { return picture_char == c || mode == c; };
  if (either('L')) ch = ascii_lower(ch);
  if (either('M')) ch = txt_mixed_case(first, pos, ch);
  if (either('U')) ch = ascii_upper(ch);
  return ch;
}

// ================================================================ picture walk

bool pic_is_quote(char c) { return c == '\'' || c == '"'; }

const char* pic_skip_separators(const char* p, int* literal_cols) {
  while (*p) {
    if (*p == ' ') {
      ++p;
    } else if (pic_is_quote(*p)) {
      const char quote = *p++;
      while (*p && *p != quote) {
        ++p;
        if (literal_cols) ++*literal_cols;
      }
      if (*p) ++p;
    } else {
      break;
    }
  }
  return p;
}

const char* pic_element_end(const char* p) {
  if (!*p) return p;
  if (*p == '<' || *p == '[') {
    const char close = *p == '<' ? '>' : ']';
    ++p;
    while (*p && *p != close) ++p;
    return *p ? p + 1 : p;
  }
  return p + 1;
}

bool pic_element_accepts(const char* element, int ch) {
  if (*element == '<' || *element == '[') {
    const char close = *element == '<' ? '>' : ']';
    bool listed = false;
    for (const char* p = element + 1; *p && *p != close; ++p)
      if (ch == static_cast<unsigned char>(*p)) listed = true;
    return *element == '<' ? listed : !listed;
  }
  return form_picture_accepts(ch, static_cast<unsigned char>(*element)) != 0;
}

int pic_element_char(const char* element) {
  return (*element == '<' || *element == '[') ? 0 : static_cast<unsigned char>(*element);
}

void form_measure_picture(FormatString picture, int* width, int* length) {
  int w = 0, n = 0;
  bool valid = picture != nullptr;
  for (const char* p = picture; valid && *p;) {
    if (*p == ' ') {
      ++p;
    } else if (pic_is_quote(*p)) {
      const char quote = *p++;
      while (*p && *p != quote) ++p, ++w;
      if (*p) ++p;
      else valid = false;
    } else if (*p == '<' || *p == '[') {
      const char* end = pic_element_end(p);
      if (end[-1] != (*p == '<' ? '>' : ']')) valid = false;
      else ++w, ++n;
      p = end;
    } else if (form_picture_accepts(0, static_cast<unsigned char>(*p)) == -1) {
      valid = false;
    } else {
      ++w, ++n, ++p;
    }
  }
  if (!valid || n == 0) w = n = 0;
  if (width) *width = w;
  if (length) *length = n;
}

// ================================================================ drawing

void form_draw_field(InputRecord* field) {
  if (!field || !win_list) return;
  const int saved_attr = win_list->text_attr;
  win_text_attr(field->attr);
  if (win_goto_wrap(field->row, field->col) == 0) {
    const bool hidden_field = field->mode == 'P';
    int index = 0;
    const char* p = field->picture;
    // Literals after the last input position belong to the field too; the
    // count only keeps a picture changed since the field was defined from
    // reading past the edit copy.
    while (p && *p) {
      if (*p == ' ') {
        ++p;
      } else if (pic_is_quote(*p)) {
        const char quote = *p++;
        for (; *p && *p != quote; ++p) win_putc(static_cast<unsigned char>(*p));
        if (*p) ++p;
      } else {
        if (index >= field->length) break;
        // A hidden field hides its set positions too: what is typed there
        // is echoed as a blank, and a redraw must not give it away.
        const bool hidden = hidden_field || *p == 'P';
        win_putc(hidden ? ' ' : static_cast<unsigned char>(field->edit[index]));
        ++index;
        p = pic_element_end(p);
      }
    }
  }
  win_text_attr(saved_attr);
}

// ================================================================ defining fields

int form_field(int row, int col, char* target, FormatString picture, int mode, int attr, bool keep,
               FieldRoutine routine) {
  const int moved = win_goto(row, col);
  if (moved != 0) return moved;

  auto* field = static_cast<InputRecord*>(std::calloc(1, sizeof(InputRecord)));
  if (!field) return win_error = WERR_MEMORY;

  int width = 0, length = 0;
  form_measure_picture(picture, &width, &length);
  if (length == 0) {
    std::free(field);
    return win_error = WERR_FORMAT;
  }
  // The target must hold the field's length before the form may keep it;
  // strnlen reads no further than the length + 1 bytes the caller provides.
  if (!target || (keep && ::strnlen(target, size_t(length) + 1) != size_t(length))) {
    std::free(field);
    return win_error = WERR_FORMAT_LENGTH;
  }
  field->edit = static_cast<char*>(std::malloc(size_t(length) + 1));
  if (!field->edit) {
    std::free(field);
    return win_error = WERR_MEMORY;
  }

  field->older = form_list;
  field->newer = nullptr;
  if (form_list) form_list->newer = field;
  form_list = field;

  if (!keep) {
    std::memset(target, ' ', size_t(length));
    target[length] = '\0';
  }
  std::memcpy(field->edit, target, size_t(length));
  field->edit[length] = '\0';

  field->row = static_cast<uint8_t>(row);
  field->col = static_cast<uint8_t>(col);
  field->target = target;
  field->picture = picture;
  field->mode = static_cast<uint8_t>(mode);
  field->attr = static_cast<uint8_t>(attr);
  field->routine = routine;
  field->length = length;
  field->width = width;
  field->picture_len = static_cast<int>(std::strlen(picture));

  form_draw_field(field);
  return win_error = WERR_NONE;
}
