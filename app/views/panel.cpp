// The record panel in the middle of the main screen and the six commands
// that step through the index.  The panel rereads the record each time, so
// book.record always holds what is shown, in its trimmed form.
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "app/views/views.h"

WindowHandle app_panel_window = 0;

void rec_panel_reset() { app_panel_window = 0; }

namespace {

// A field as the panel writes it: at most its width, whatever the stored
// bytes hold, and with the characters that window output acts on (bell,
// backspace, tab, line feed, carriage return) shown as blanks, so a stray
// byte in another program's file cannot move the panel's text about.
struct PanelField {
  char text[NOTES_LEN + 1] = {};
};
PanelField panel_field(const char* field, int width) {
  PanelField s;
  txt_shown(s.text, sizeof s.text, field, static_cast<size_t>(width), SHOWN_WINDOW_CONTROLS, ' ');
  return s;
}

// The header row has room for a name of 12 characters beside "Record 500
// of 500"; a longer name (Open takes whatever the directory holds) is cut to
// 11 and marked with a tilde, so the header never spills into the record.
// A name with folders is shown by its last component: which book, not where.
constexpr int SHOWN_NAME_LEN = 12;
PanelField panel_name(const Book& book) {
  const char* name = af_base_name(book.file_name);
  PanelField s = panel_field(name, SHOWN_NAME_LEN);
  if (std::strlen(name) > SHOWN_NAME_LEN) s.text[SHOWN_NAME_LEN - 1] = '~';
  return s;
}

void show_no_file() {
  win_goto(1, 2);
  win_puts("**** No file currently open. ****");
  win_goto(3, 12);
  win_puts("Use FILE OPEN\n\n       to open an existing file");
  win_goto(7, 12);
  win_puts("or FILE CREATE\n\n         to create a new file.");
  win_goto(11, 14);
  win_puts("F1 = HELP");
}

// Ends a line of the record.  A line that filled its row to the last column
// has already wrapped the cursor to the next row's start; a line feed there
// would leave an empty row and push the record down onto the phone line.
void end_line() {
  int row = 0, col = 0;
  win_where(&row, &col);
  if (col != 0) win_putc('\n');
}

// The name has one row: a first and a last name full to their widths make
// 41 characters, more than the row holds beside its indent, and a name that
// wrapped would push the city line under the phone line. A name too long for
// the row is cut and marked with a tilde, as the file's name is in the header.
constexpr int NAME_ROOM = 37;
void show_name(const AddressRecord& r) {
  char line[2 * sizeof(PanelField::text)];  // room for both, whatever the fields hold
  std::snprintf(line, sizeof line, "%s %s", panel_field(r.first_name, FIRST_NAME_LEN).text,
                panel_field(r.last_name, LAST_NAME_LEN).text);
  if (std::strlen(line) > NAME_ROOM) {
    line[NAME_ROOM - 1] = '~';
    line[NAME_ROOM] = '\0';
  }
  win_puts("  ");
  win_puts(line);
}

// book.record holds the record, trimmed.
void show_record(const Book& book) {
  const AddressRecord& r = book.record;
  win_text_attr(DIALOG_INSIDE);
  show_name(r);
  end_line();
  win_printf("  (%s)\n", panel_field(r.salutation, SALUTATION_LEN).text);
  win_printf("  %s\n", panel_field(r.job_title, JOB_TITLE_LEN).text);
  win_printf("  %s\n", panel_field(r.company, COMPANY_LEN).text);
  win_printf("  %s\n", panel_field(r.street, STREET_LEN).text);
  win_printf("  %s %s %s\n", panel_field(r.city, CITY_LEN).text, panel_field(r.state, STATE_LEN).text,
             panel_field(r.zip, ZIP_LEN).text);

  PanelField phone = panel_field(r.phone, PHONE_LEN);
  win_goto(8, 2);
  win_puts("Phone: (");
  win_put_padded(phone.text, 3);
  win_puts(") ");
  win_put_padded(phone.text + 3, 3);
  win_puts("-");
  win_put_padded(phone.text + 6, 4);

  win_printf("\n  Print run: %d", r.print_run);
  win_printf("\n\n  Notes: %s", panel_field(r.notes, NOTES_LEN).text);

  win_goto(12, 10);
  win_text_attr(ALERT);
  if (r.active == 0) win_puts("***INACTIVE***");
}

// Every command moves in the same pattern: nothing at all without records,
// else a new position and a redraw.
void move_to(Book& book, int (*next_pos)(int pos, int count)) {
  const int count = book.record_count;
  if (count <= 0) return;
  book.current_pos = next_pos(book.current_pos, count);
  rec_show(book, book.current_pos);
}

}  // namespace

// ================================================================ drawing

void show_sorted(Book& book, int kind) {
  if (book.record_count <= 0) return;
  if (kind != SORT_BY_NAME && kind != SORT_BY_COMPANY) return;
  if (!win_open(4, 34, 6, 44, BOX_DOUBLE, DIALOG_BORDER, DIALOG_INSIDE)) app_fatal();
  win_print_at(0, 1, ALERT, "Sorting");
  book.order_by(kind);
  win_close();
  rec_show(book, book.current_pos);
}

void rec_show(Book& book, int position) {
  WindowHandle before = win_active_handle();
  win_activate(app_panel_window);
  win_clear(DIALOG_INSIDE);
  win_text_attr(DIALOG_INSIDE);

  if (book.descriptor == 0)
    show_no_file();
  else {
    win_printf("  File: %s  Record %d of %d\n\n", panel_name(book).text, position + 1, book.record_count);
    // A header that reaches the row's last column (a 12-character name
    // beside "Record 100 of 100" and up) has already wrapped the cursor onto
    // row 1 before its line feeds; the record must still begin on row 2, or
    // its city line would land where the phone line is written over it.
    win_goto(2, 0);
  }

  // A position outside the used entries has no record to show.
  if (position >= 0 && position < book.record_count) {
    book.read_record(book.index[position].record_number);
    // A record another program cut off: the file is closed; the panel is
    // drawn again without it and the user told.
    if (book.descriptor == 0) {
      win_activate(before);
      file_tell_changed(book, false);
      return;
    }
    rec_trim_fields(book.record);
    show_record(book);
  }
  win_activate(before);
  // A file the store closed while a command read it (a print of a file
  // another program cut short) is told once the command shows its end.
  file_tell_changed(book, false);
}

// ================================================================ navigation

void rec_next(Book& book) {
  move_to(book, [](int pos, int count) { return pos + 1 > count - 1 ? 0 : pos + 1; });
}

void rec_prev(Book& book) {
  move_to(book, [](int pos, int count) { return pos - 1 < 0 ? count - 1 : pos - 1; });
}

void rec_skip_forward(Book& book) {
  move_to(book, [](int pos, int count) { return pos + 10 > count - 1 ? 0 : pos + 10; });
}

void rec_skip_back(Book& book) {
  move_to(book, [](int pos, int count) { return pos - 10 < 0 ? count - 1 : pos - 10; });
}

void rec_first(Book& book) {
  move_to(book, [](int, int) { return 0; });
}

void rec_last(Book& book) {
  move_to(book, [](int, int count) { return count - 1; });
}

// ================================================================ what the store kept for telling

void file_tell_changed(Book& book, bool typed_lost) {
  char name[FILE_NAME_SIZE];
  AfStatus how = AF_CHANGED;
  if (!book.take_changed(name, sizeof name, &how)) return;
  rec_show(book, -1);
  const char* lost = typed_lost ? "What you typed was not saved." : nullptr;
  switch (how) {
    case AF_REMOVED:
      file_notice(name, " was removed by another program;", "the records shown are no longer on disk.", lost);
      return;
    case AF_MOVED:
      file_notice(name, " was moved or renamed by another program;", "it is no longer under this name.", lost);
      return;
    default: {
      constexpr char REOPEN[] = "Open it again to see the changes.";
      if (lost) file_notice(name, " was changed by another program.", lost, REOPEN);
      else file_notice(name, " was changed by another program.", REOPEN);
      return;
    }
  }
}

void file_tell_read_only(const Book& book) {
  if (book.held_elsewhere)
    file_notice(book.file_name, " is open in another program:", "it can be viewed and printed, not changed.");
  else
    file_notice(book.file_name, " is read-only: it can be viewed and printed, not changed.", nullptr);
}

void file_tell_not_written(const Book& book, const char* what) {
  char why[96];
  std::snprintf(why, sizeof why, "%s.", af_reason(book.file.err));
  file_notice(book.file_name, what, why);
}

void file_tell_opened(Book& book) {
  const FileOpened& o = book.opened;
  if (o.status == AF_TOO_MANY) {
    file_notice(o.name, " is not an address file:", "it holds more than 500 records.");
  } else if (o.status == AF_FAILED && o.err == ENOENT) {
    file_notice(o.name, " is no longer there:", "another program moved or removed it.");
  } else if (o.status != AF_OK) {
    char why[96];
    std::snprintf(why, sizeof why, "%s.", af_reason(o.err));
    file_notice(o.name, " could not be opened:", why);
  }
  if (o.status != AF_OK) {
    // The book open before, if any, is still open: the panel shows it.
    rec_show(book, book.current_pos);
    return;
  }
  if (book.read_only) file_tell_read_only(book);
  if (o.partial >= 0) {
    char which[64];
    std::snprintf(which, sizeof which, "Record %d is completed with blanks.", o.partial + 1);
    file_notice(book.file_name, " ends in part of a record.", which);
  }
}
