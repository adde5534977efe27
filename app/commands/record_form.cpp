// The record form: one data-entry form laid over the book's record, through which
// Add types in a new record and Edit changes the current one, and the
// "[ Editing Keys ]" window that F2 shows while the form runs.
#include <cstddef>
#include <cstdio>
#include <cstring>

#include "app/commands/commands.h"

namespace {

// The print run is edited as three digit-or-blank characters.  The text has
// room for any 16-bit number, so a stored value the form cannot show is
// still written out whole (and then refused by the field as too long).
constexpr int PRINT_RUN_LEN = 3;
char print_run_text[8];

// A field's target: a text field of book.record, or the print-run text.
struct FormField {
  const char* prompt;
  int prompt_row, prompt_col;
  int row, col;
  size_t offset;  // into book.record; PRINT_RUN for the print-run text
  FormatString picture;
  int mode;
};
constexpr size_t PRINT_RUN = sizeof(AddressRecord);

// In reading order, which is also the order the cursor moves through them.
constexpr FormField FIELDS[] = {
    {"Mr/Mrs/Ms?", 1, 2, 1, 15, offsetof(AddressRecord, salutation), "U***", 0},
    {"First name?", 2, 2, 2, 15, offsetof(AddressRecord, first_name), "********************", 'M'},
    {"Last name?", 3, 2, 3, 15, offsetof(AddressRecord, last_name), "********************", 'M'},
    {"Job Title?", 4, 2, 4, 15, offsetof(AddressRecord, job_title), "U*****************************", 0},
    {"Company?", 5, 2, 5, 15, offsetof(AddressRecord, company), "U*****************************", 0},
    {"Street?", 6, 2, 6, 15, offsetof(AddressRecord, street), "******************************", 'M'},
    {"City?", 7, 2, 7, 15, offsetof(AddressRecord, city), "********************", 'M'},
    {"State?", 8, 2, 8, 15, offsetof(AddressRecord, state), "UU", 0},
    {"Zip Code?", 8, 20, 8, 30, offsetof(AddressRecord, zip), "#####", 0},
    {"Phone?", 9, 2, 9, 15, offsetof(AddressRecord, phone), "'('###') '###'-'####", 0},
    {"Print run #", 10, 2, 10, 15, PRINT_RUN, "<0123456789 ><0123456789 ><0123456789 >", 0},
    {"Notes:", 11, 2, 11, 15, offsetof(AddressRecord, notes), "******************************", 0},
};

char* target_of(Book& book, const FormField& f) {
  if (f.offset == PRINT_RUN) return print_run_text;
  return reinterpret_cast<char*>(&book.record) + f.offset;
}

constexpr char KEYS_HELP_1[] =
    "\n   LeftArrow       - previous position left\n   RightArrow      - next position right\n"
    "   UpArrow         - previous field up\n   DownArrow       - next field down\n"
    "   Ctrl-LeftArrow  - previous word left\n   Ctrl-RightArrow - next word right\n"
    "   Tab             - next field right\n   Shift-Tab       - previous field left\n";
constexpr char KEYS_HELP_2[] =
    "   Enter           - process field\n   Ctrl-Enter      - process all fields\n"
    "   Home            - beginning of field\n   End             - end of field\n"
    "   Ctrl-Home       - beginning of 1st field\n   Ctrl-End        - end of last field\n"
    "   Ins             - insert character\n";
constexpr char KEYS_HELP_3[] =
    "   Del             - delete character\n   BackSpace       - delete character left\n"
    "   Ctrl-BackSpace  - delete word left\n   Ctrl-T          - delete word right\n"
    "   Ctrl-U          - delete to end of field\n   Ctrl-Y          - delete to end of last field\n"
    "   Esc             - abort data entry ";

// Tells the user that a full file takes no more records, and waits for a key.
void show_file_full() {
  char full[48];
  std::snprintf(full, sizeof full, "The file is full (%d records).", MAX_RECORDS);
  const char* const lines[] = {full};
  app_message({.lines = lines, .count = 1, .top = 9, .left = 22, .width_least = 43, .width_most = 43,
               .rows_below = 0, .text_attr = DIALOG_INSIDE});
}

}  // namespace

void rec_form_reset() { std::memset(print_run_text, 0, sizeof print_run_text); }

// ================================================================ the form

bool rec_form(Book& book, RecFormMode mode, bool again) {
  const WindowHandle before = win_active_handle();
  hotkey_set(KEY_F2, rec_keys_help, 0);

  // Again, the form shows what was typed: every target, the print-run text
  // included, is kept as the last run left it.
  if (!again && mode == REC_FORM_UPDATE)
    std::snprintf(print_run_text, sizeof print_run_text, "%-*d", PRINT_RUN_LEN, book.record.print_run);
  else if (!again)
    std::snprintf(print_run_text, sizeof print_run_text, "%*s", PRINT_RUN_LEN, "");

  constexpr int COUNT = sizeof FIELDS / sizeof FIELDS[0];
  DialogLine prompts[COUNT];
  DialogField fields[COUNT];
  for (int i = 0; i < COUNT; ++i) {
    const FormField& f = FIELDS[i];
    prompts[i] = {f.prompt_row, f.prompt_col, f.prompt};
    fields[i] = {f.row, f.col, target_of(book, f), f.picture, f.mode};
  }
  // A field that cannot be defined (a stored print run the three positions
  // cannot show) is simply left out; its target keeps its value.
  const DialogForm form = {mode == REC_FORM_UPDATE ? "[ Record Update Window ]" : "[ Record Entry Window ]",
                           prompts, COUNT, fields, COUNT, again ? 1 : mode, false, 6};

  const AppDialog dialog = app_open_dialog(5, 15, 22, 65);
  win_center(13, DIALOG_INSIDE, ">>> Press F1 for Help/Record Description <<<");
  win_center(14, DIALOG_INSIDE, ">>> Press F2 for Help with Editing Keys  <<<");
  const int escaped = app_run_form(form);
  book.record.print_run = form_number(print_run_text);
  app_close_dialog(dialog);
  hotkey_set(KEY_F2, nullptr, 0);
  win_activate(before);
  return !escaped;
}

void rec_keys_help() {
  int row = 0, col = 0;
  win_where(&row, &col);
  if (!win_open(0, 13, 24, 66, BOX_DOUBLE, DIALOG_BORDER, DIALOG_BORDER)) app_fatal();
  win_title("[ Editing Keys ]", TITLE_CENTRE, DIALOG_BORDER);
  win_text_attr(DIALOG_INSIDE);
  win_puts(KEYS_HELP_1);
  win_puts(KEYS_HELP_2);
  win_puts(KEYS_HELP_3);
  kbd_wait();
  win_close();
  win_goto_wrap(row, col);
}

// ================================================================ Add and Edit

namespace {

constexpr char NOT_WRITTEN[] = ": the record was not written:";

// The book looked at before the form is shown, so that another program's
// change is told before a key is typed.  False (and told) when it changed.
bool book_still_as_read(Book& book) {
  switch (book.check_file()) {
    case AF_OK:
      return true;
    case AF_FAILED:
      file_tell_not_written(book, " cannot be read:");
      return false;
    default:
      file_tell_changed(book, false);
      return false;
  }
}

// Runs the form until what was typed is written, the user leaves it with
// Esc, or the book was changed by another program.  A write that fails
// (a full disk, a failing device) is told and the form comes back with
// the typed text in it, so the user can make room and complete it again.
// Returns true when written.
bool form_until_written(Book& book, RecFormMode mode, int (*write)(Book&, int), int n) {
  for (bool again = false;; again = true) {
    if (!rec_form(book, mode, again)) return false;
    const int written = write(book, n);
    if (written == 0) return true;
    if (written == REC_WRITE_FAILED) {
      file_tell_not_written(book, NOT_WRITTEN);
      continue;
    }
    if (written == REC_WRITE_REFUSED) file_tell_changed(book, true);
    if (written == -1) app_fatal_error("Error positioning file pointer - edit");
    return false;
  }
}

}  // namespace

void rec_add(Book& book) {
  if (book.descriptor == 0) return;
  if (book.read_only) {
    file_tell_read_only(book);
    return;
  }
  // The index has no room beyond MAX_RECORDS, so a full file takes no new
  // record; the user is told before typing one in vain.
  if (book.record_count >= MAX_RECORDS) {
    show_file_full();
    return;
  }
  if (!book_still_as_read(book)) return;
  // The buffer still holds the record last shown; its spare bytes and
  // filler would otherwise travel into the new record.
  std::memset(&book.record, 0, sizeof book.record);
  if (!form_until_written(book, REC_FORM_ENTRY, [](Book& b, int) { return b.append_record(); }, 0)) return;
  const int n = book.record_count;
  book.set_key(n);
  book.index[n].record_number = static_cast<int16_t>(n);
  book.record_count = n + 1;
  book.current_pos = n;
  rec_show(book, book.current_pos);
}

void rec_edit(Book& book, int position) {
  if (book.record_count <= 0) return;
  if (position < 0 || position >= book.record_count) return;
  if (book.read_only) {
    file_tell_read_only(book);
    return;
  }
  if (!book_still_as_read(book)) return;
  const int r = book.index[position].record_number;
  // Read again: the panel keeps book.record trimmed, the form needs every
  // field at its full stored width.
  book.read_record(r);
  if (book.descriptor == 0) {  // the file was cut meanwhile: closed
    file_tell_changed(book, false);
    return;
  }
  // Written only over the bytes the form began with: a change another
  // program made meanwhile is not overwritten, and the user is told.
  if (!form_until_written(book, REC_FORM_UPDATE, [](Book& b, int n) { return b.write_record(n); }, r))
    return;
  book.set_key(position);
  rec_show(book, position);
}
