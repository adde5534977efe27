// The Record menu's Search: the first record, in the present display order,
// whose last name begins with the text typed.  Only the index keys are
// looked at; no record is read until the panel shows the one found.
#include <cstring>

#include "app/commands/commands.h"
#include "platform/ascii.h"

namespace {

constexpr int KEY_LAST_NAME_AT = COMPANY_LEN;  // the last name's place in a sort key

}  // namespace

int rec_search_match(const char* text, const IndexEntry* entry) {
  const size_t n = std::strlen(text);
  const char* name = entry->sort_key + KEY_LAST_NAME_AT;
  // The typed text is at most as long as the last name's place in the key.
  for (size_t i = 0; i < n && i < LAST_NAME_LEN; ++i) {
    int d = ascii_lower(static_cast<unsigned char>(text[i])) - ascii_lower(static_cast<unsigned char>(name[i]));
    if (d != 0) return d;
  }
  return 0;
}

void rec_search(Book& book) {
  if (book.record_count <= 0) return;

  const AppDialog dialog = app_open_dialog(5, 13, 12, 64);
  char text[LAST_NAME_LEN + 1];
  std::memset(text, ' ', LAST_NAME_LEN);
  text[LAST_NAME_LEN] = '\0';
  const DialogLine texts[] = {
      {1, 2, "Enter Last Name of record you wish to find", DIALOG_INSIDE},
      {2, 2, "(Entering Jo will find first name beginning Jo)", DIALOG_INSIDE},
      {4, 2, "Last name?"},
  };
  const DialogField fields[] = {{4, 15, text, "MMMMMMMMMMMMMMMMMMMM"}};
  const DialogForm form = {nullptr, texts, 3, fields, 1, 0, false, 6};
  const int escaped = app_run_form(form);
  // The message after the form is in the window's own attribute again.
  win_text_attr(DIALOG_INSIDE);
  if (escaped) {
    app_close_dialog(dialog);
    return;
  }

  txt_trim_right(text);
  int found = -1;
  for (int i = 0; i < book.record_count; ++i) {
    if (rec_search_match(text, &book.index[i]) == 0) {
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
  book.current_pos = found;
  app_close_dialog(dialog);
  rec_show(book, book.current_pos);
}
