// The Record menu's Search: the first record, in the present display order,
// whose last name begins with the text typed.  Only the index keys are
// looked at; no record is read until the panel shows the one found.
#include <cstring>

#include "app/app.h"

namespace {

constexpr int KEY_LAST_NAME_AT = COMPANY_LEN;  // the last name's place in a sort key

int fold(unsigned char c) { return (c >= 'A' && c <= 'Z') ? c + ('a' - 'A') : c; }

}  // namespace

int16_t rec_search_match(const char* text, const IndexEntry* entry) {
  const size_t n = std::strlen(text);
  const char* name = entry->sort_key + KEY_LAST_NAME_AT;
  // The typed text is at most as long as the last name's place in the key.
  for (size_t i = 0; i < n && i < LAST_NAME_LEN; ++i) {
    int d = fold(static_cast<unsigned char>(text[i])) - fold(static_cast<unsigned char>(name[i]));
    if (d != 0) return static_cast<int16_t>(d);
  }
  return 0;
}

void rec_search() {
  if (address_file.record_count <= 0) return;

  if (!win_open(6, 11, 13, 62, BOX_NONE, SHADOW, SHADOW)) app_fatal();
  if (!win_open(5, 13, 12, 64, BOX_DOUBLE, DIALOG_BORDER, DIALOG_INSIDE)) app_fatal();
  win_print_at(1, 2, DIALOG_INSIDE, "Enter Last Name of record you wish to find");
  win_print_at(2, 2, DIALOG_INSIDE, "(Entering Jo will find first name beginning Jo)");
  win_print_at(4, 2, PROMPT, "Last name?");

  char text[LAST_NAME_LEN + 1];
  std::memset(text, ' ', LAST_NAME_LEN);
  text[LAST_NAME_LEN] = '\0';
  form_field(4, 15, text, "MMMMMMMMMMMMMMMMMMMM", 0, app_field_attr, 0, nullptr);

  // Typed characters echo in the window's text attribute: the field's, while
  // the form runs; the window's own again for the message after it.
  win_text_attr(app_field_attr);
  scr_cursor_shape(6, 7);
  int16_t escaped = form_read();
  scr_cursor_shape(32, 0);
  win_text_attr(DIALOG_INSIDE);
  if (escaped) {
    win_close();
    win_close();
    return;
  }

  txt_trim_right(text);
  int16_t found = -1;
  for (int16_t i = 0; i < address_file.record_count; ++i) {
    if (rec_search_match(text, &record_index[i]) == 0) {
      found = i;
      break;
    }
  }
  if (found < 0) {
    win_goto(5, 2);
    win_puts("No match found. Hit a key to continue...");
    win_getc();
    found = 0;
  }
  address_file.current_pos = found;
  win_close();
  win_close();
  rec_show(address_file.current_pos);
}
