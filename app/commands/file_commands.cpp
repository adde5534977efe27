// The File menu's Create and Open: the dialog that names and creates a new,
// empty address file, and the directory picker that lists the address files
// of the current directory and opens the one chosen.
#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>

#include "app/commands/commands.h"
#include "platform/ascii.h"
#include "platform/platform.h"

namespace {

// ================================================================ create

constexpr int CREATE_NAME_LEN = 8;
constexpr char CREATE_EXTENSION[] = ".klv";

// The error window for a name that could not be created; err is the
// system's error number (17 when the name exists already), its reason on a
// line of its own.  The window is wide enough for the longest name Create
// makes, so no word or number is split.
void show_create_error(const char* name, int err) {
  char first[64], reason[96];
  std::snprintf(first, sizeof first, "Error opening file: %s. Error # %d", name, err);
  std::snprintf(reason, sizeof reason, "%s.", af_reason(err));
  const char* const lines[] = {first, reason, "(Check if file already exists)"};
  app_message({.look = MESSAGE_ERROR, .lines = lines, .count = 3, .key_line = HIT_A_KEY, .left = 20,
               .width_least = 41, .width_most = 52});
}

// ================================================================ notices

// The widest text a notice shows: the screen less the border and a margin
// of two on either side.
constexpr int NOTICE_TEXT_MAX = PLAT_COLS - 2 - 4;

// Lets go of the open file, so that afterwards no file is open whatever the
// dialog ends with.
void close_open_file(Book& book) {
  if (book.descriptor <= 0) return;
  if (book.close_file() != 0) app_fatal_error("Error closing file, before creating new file.");
  book.file_name[0] = '\0';
  rec_show(book, -1);
}

// ================================================================ picker

constexpr int PICK_MAX = 50;
constexpr int PICK_PAGE = 15;
// A directory entry's name is at most NAME_MAX bytes; the list keeps every
// name whole so that the file opened is the one shown.
constexpr int PICK_NAME_SIZE = NAME_MAX + 1;
static_assert(PICK_NAME_SIZE <= FILE_NAME_SIZE, "a picked name must fit the open file's name");
// The row a name is shown in: from inside column 2 to the inside's right
// edge (19 columns), a blank and then the name.
constexpr int PICK_ROW_CHARS = 19 - 2 - 1;
constexpr int PICK_HIGHLIGHT = 16;
constexpr int PICK_TITLE_ROOM = 19;  // the top border less its corners
// The picker's window on the screen, border included.
constexpr int PICK_TOP = 6, PICK_LEFT = 30, PICK_BOTTOM = 22, PICK_RIGHT = 50;

char pick_names[PICK_MAX][PICK_NAME_SIZE];
int pick_count;
int pick_top;
int pick_row;
TextAttribute pick_attr;
// win_title keeps the pointer, so the title lives here while the picker is
// open.
char pick_path[PATH_MAX];

constexpr char NO_FILES_TEXT[] = "  No address\n  files\n\n  Hit a key to\n  continue...";

int collect_name(const char* name, void*) {
  // A name that does not fit is left out: cutting it would open, or create,
  // another file than the one listed.
  if (std::strlen(name) < sizeof pick_names[0] && pick_count < PICK_MAX)
    copy_text(pick_names[pick_count++], sizeof pick_names[0], name);
  return pick_count < PICK_MAX;
}

// The picker's title: the directory's path when it fits the border, none
// when it does not, "ERROR" when the directory cannot be determined.
void put_directory_title() {
  if (plat_getcwd(pick_path, sizeof pick_path) != 0) {
    if (plat_errno() == ERANGE) {
      win_title(nullptr, TITLE_CENTRE, pick_attr);
      return;
    }
    copy_text(pick_path, sizeof pick_path, "ERROR");
  }
  if (std::strlen(pick_path) > PICK_TITLE_ROOM) {
    win_title(nullptr, TITLE_CENTRE, pick_attr);
    return;
  }
  win_title(pick_path, TITLE_CENTRE, pick_attr);
}

void paint_row(int row, TextAttribute attr) {
  win_goto(row, 1);
  scr_repaint(attr, PICK_HIGHLIGHT);
}

// One list row: a blank and the name cut to the row.  Control characters,
// which a file name may hold, are shown as "?" rather than acted on.
void draw_name(int row, const char* name) {
  char shown[PICK_ROW_CHARS + 2];
  shown[0] = ' ';
  txt_shown(shown + 1, sizeof shown - 1, name, sizeof shown - 2, SHOWN_CONTROLS, '?');
  win_print_at(row, 2, pick_attr, shown);
}

void draw_page() {
  win_clear(pick_attr);
  for (int j = pick_top; j < pick_count && j < pick_top + PICK_PAGE; ++j)
    draw_name(j - pick_top, pick_names[j]);
  paint_row(pick_row, app_field_attr);
}

void move_highlight(int to) {
  paint_row(pick_row, pick_attr);
  pick_row = to;
  paint_row(pick_row, app_field_attr);
}

// The page row of the name shown on the clicked screen cell (anywhere on its
// row inside the border), or -1 when the cell shows no name.
int clicked_row(int row, int col) {
  if (col <= PICK_LEFT || col >= PICK_RIGHT) return -1;
  const int r = row - (PICK_TOP + 1);
  if (r < 0 || r >= PICK_PAGE || pick_top + r >= pick_count) return -1;
  return r;
}

void close_picker() {
  win_close();
  win_close();
}

}  // namespace

void file_picker_reset() {
  std::memset(pick_names, 0, sizeof pick_names);
  pick_count = 0;
  pick_top = 0;
  pick_row = 0;
  pick_attr = 0;
  std::memset(pick_path, 0, sizeof pick_path);
}

// ================================================================ create

void file_create(Book& book) {
  close_open_file(book);

  char name[CREATE_NAME_LEN + 1] = "        ";
  const DialogLine texts[] = {{1, 2, "File name?          .KLV", DIALOG_INSIDE}};
  const DialogField fields[] = {{1, 14, name, "XXXXXXXX"}};
  const DialogForm form = {"[ Create new file ]", texts, 1, fields, 1, 0, false, 6};
  if (app_run_dialog(5, 20, 8, 60, form) != 0) return;

  // The field takes letters, digits and blanks only, so the name can hold no
  // path separator.
  name[CREATE_NAME_LEN] = '\0';
  txt_trim_right(name);
  txt_replace_char(name, ' ', '-');
  char file_name[CREATE_NAME_LEN + sizeof CREATE_EXTENSION];
  std::snprintf(file_name, sizeof file_name, "%s%s", name, CREATE_EXTENSION);
  copy_text(book.file_name, sizeof book.file_name, file_name);

  // A blank name would make the hidden file ".klv", which the picker never
  // lists: it is refused like a name the system refuses.  The new file is
  // this program's to write, like an opened one.
  int err = name[0] ? book.create_file(file_name) : EINVAL;
  if (err == 0) return;
  show_create_error(file_name, err);
  book.file_name[0] = '\0';
}

// ================================================================ notices

// ================================================================ open

namespace {

// What Open does with the name once it is chosen.  The panel shows the
// book (or none) under what Open has to say, and again once that is read.
void open_chosen(Book& book, const char* name) {
  book.open_named(name);
  rec_show(book, book.current_pos);
  file_tell_opened(book);
}

bool has_book_extension(const char* name) {
  constexpr char EXT[] = ".klv";
  const size_t n = std::strlen(name), e = sizeof EXT - 1;
  if (n <= e) return false;
  for (size_t i = 0; i < e; ++i)
    if (ascii_lower(static_cast<unsigned char>(name[n - e + i])) != EXT[i]) return false;
  return true;
}

// The picker lists only ordinary *.KLV files, and Open counts on that; a
// typed name is checked for the same before it is opened, so that a typing
// slip is told and the program goes on, where Open's own failures would end
// it.  Returns true when the name may be opened.
bool start_file_acceptable(const char* name) {
  constexpr char NOT_A_BOOK[] = " is not an address file:";
  const int kind = plat_file_kind(name);
  if (kind < 0) {
    char reason[NOTICE_TEXT_MAX + 1];
    std::snprintf(reason, sizeof reason, "%s.", std::strerror(plat_errno()));
    file_notice(name, " cannot be opened:", reason);
    return false;
  }
  if (kind == PLAT_KIND_DIRECTORY) {
    file_notice(name, NOT_A_BOOK, "it is a directory.");
    return false;
  }
  if (kind != PLAT_KIND_REGULAR) {
    file_notice(name, NOT_A_BOOK, "it is not an ordinary file.");
    return false;
  }
  if (!has_book_extension(name)) {
    file_notice(name, NOT_A_BOOK, "its name does not end in .KLV.");
    return false;
  }
  PlatFileId id{};
  if (plat_file_id_of(name, &id) == 0 &&
      id.length > static_cast<int64_t>(MAX_RECORDS) * RECORD_SIZE) {
    file_notice(name, NOT_A_BOOK, "it holds more than 500 records.");
    return false;
  }
  return true;
}

}  // namespace

void file_choose_and_open(Book& book) {
  if (const char* name = file_pick("*.klv")) open_chosen(book, name);
  rec_show(book, book.current_pos);
}

void file_open_named(Book& book, const char* name) {
  if (name && name[0] && start_file_acceptable(name)) open_chosen(book, name);
  rec_show(book, book.current_pos);
}

const char* file_pick(const char* pattern) {
  pick_attr = app_list_attr;
  char upper[64];
  copy_text(upper, sizeof upper, pattern);
  for (char* p = upper; *p; ++p) *p = static_cast<char>(ascii_upper(static_cast<unsigned char>(*p)));

  // Without its windows the picker cannot be shown, and nothing has been
  // changed yet: the program ends quietly.
  if (!win_open(7, 28, 23, 48, BOX_NONE, SHADOW, SHADOW)) plat_exit(1);
  if (!win_open(PICK_TOP, PICK_LEFT, PICK_BOTTOM, PICK_RIGHT, BOX_DOUBLE, pick_attr, pick_attr)) plat_exit(1);
  win_title("[ Directory ]", TITLE_CENTRE, pick_attr);
  win_clear(pick_attr);
  win_text_attr(pick_attr);

  pick_count = 0;
  plat_dir_search(upper, collect_name, nullptr);
  put_directory_title();

  if (pick_count == 0) {
    win_goto(2, 0);
    win_puts(NO_FILES_TEXT);
    win_getc();
    close_picker();
    return nullptr;
  }

  pick_top = 0;
  pick_row = 0;
  draw_page();
  for (;;) {
    const int last = pick_count - 1;
    switch (app_key_scan(kbd_getkey())) {
      case app_key_scan(KEY_ESC):
        close_picker();
        return nullptr;
      case app_key_scan(KEY_ENTER): {  // or a click
        // A click on a name chooses that name; one beside the names chooses
        // nothing.  A click from a pointer that tells no cell is Enter.
        int row, col;
        int chosen = pick_row;
        if (kbd_click_cell(&row, &col)) chosen = clicked_row(row, col);
        if (chosen < 0) break;
        close_picker();
        return pick_names[pick_top + chosen];
      }
      case app_key_scan(KEY_HOME):
        pick_top = 0;
        pick_row = 0;
        draw_page();
        break;
      case app_key_scan(KEY_UP):
        if (pick_row > 0) {
          move_highlight(pick_row - 1);
        } else if (pick_top - PICK_PAGE >= 0) {
          pick_top = pick_top - PICK_PAGE;
          pick_row = PICK_PAGE - 1;
          draw_page();
        }
        break;
      case app_key_scan(KEY_DOWN):
        if (pick_row < PICK_PAGE - 1 && pick_top + pick_row < last) {
          move_highlight(pick_row + 1);
        } else if (pick_top + PICK_PAGE < pick_count) {
          pick_top = pick_top + PICK_PAGE;
          pick_row = 0;
          draw_page();
        }
        break;
      case app_key_scan(KEY_PGUP):
        if (pick_top - PICK_PAGE >= 0) {
          pick_top = pick_top - PICK_PAGE;
          draw_page();
        }
        break;
      case app_key_scan(KEY_PGDN):
        if (pick_top + PICK_PAGE < pick_count) {
          pick_top = pick_top + PICK_PAGE;
          if (pick_top + pick_row > last) pick_row = last - pick_top;
          draw_page();
        }
        break;
      case app_key_scan(KEY_END):
        pick_top = last / PICK_PAGE * PICK_PAGE;
        pick_row = last - pick_top;
        draw_page();
        break;
      default:
        break;
    }
  }
}
