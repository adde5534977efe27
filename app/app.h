// The address book: shared types, state and operations of the application.
// Units: shell.cpp (start-up, exits, the reset), main_menu.cpp (main screen and
// command loop), panel.cpp (record panel and navigation), help.cpp,
// record_file.cpp (records and the open file), record_index.cpp (index,
// opening, sorting), file_commands.cpp (Create, Open, the picker), purge.cpp
// (Delete flag and Purge), search.cpp, record_form.cpp (Add and Edit),
// printer.cpp (printer channel), labels.cpp, listings.cpp.
#pragma once
#include <cstddef>
#include <cstdint>

#include "app/record_layout.h"
#include "winlib/winlib.h"

// ================================================================ records

extern AddressRecord rec_buffer;

// Create makes names of at most 12 characters, but Open takes any name the
// directory holds: a directory entry's name (up to 255 bytes) and a NUL.
constexpr int FILE_NAME_SIZE = 256;

struct AddressFile {
  int16_t descriptor;    // 0: no file open
  char file_name[FILE_NAME_SIZE];
  int16_t record_count;
  int16_t current_pos;   // index position shown, -1 for none
  bool read_only;        // opened for reading only: shown and printed, never changed
};
extern AddressFile address_file;

// Record n into rec_buffer.  A trailing partial record gets the missing
// bytes from a blank record.  When another program has cut the file short
// meanwhile, the file is closed and the change kept for the telling
// (rec_take_changed).
void rec_read(int16_t n);
// 0 written (and on the disk), -1 no such record, REC_WRITE_REFUSED when the
// file or this record was changed by another program since rec_read (nothing
// written, the file closed), REC_WRITE_READ_ONLY for a read-only book.
// A failed write or flush is fatal.
constexpr int16_t REC_WRITE_REFUSED = 1;
constexpr int16_t REC_WRITE_READ_ONLY = 2;
int16_t rec_write(int16_t n);
// Add's append: active = 1, then 228 bytes after the last record, on the
// disk before it returns.  false when refused: the file was changed by
// another program (nothing written, the file closed) or is read-only.
bool rec_append();

// The open file under the store: opened (or created) under its lock, and
// closed.  rec_file_open leaves descriptor 0 unless AF_OK; its err and step
// are in rec_file_error.
struct AfFile;
enum AfStatus : int16_t;
AfStatus rec_file_open(const char* name);
int rec_file_create(const char* name);  // 0, or the system's error number
int rec_file_close();                   // 0, or -1 when the close failed
AfFile& rec_file();
// True when the open file is still the file that file_name names, with the
// length and change times of the program's last look or write.  Otherwise
// another program has changed it and nothing may be written: the file is
// closed and the change kept for the telling.  Every write asks this first.
bool rec_file_unchanged();
// Closes the open file because another program changed it.
void rec_file_close_changed();
// The name of a file closed for a change nobody has been told of yet, once:
// true and the name in name, then false until the next change.
bool rec_take_changed(char* name, size_t size);

// The whole file at once: Open's index build and Purge read it here.
constexpr size_t REC_IMAGE_SIZE = static_cast<size_t>(MAX_RECORDS) * RECORD_SIZE + 1;
extern unsigned char rec_image[REC_IMAGE_SIZE];

// Every file and record error of the store ends here: the cleanup a command
// has registered runs once, then the fatal-error window.
[[noreturn]] void rec_fatal(const char* message);
void rec_set_fatal_cleanup(void (*cleanup)());

// ================================================================ index

struct IndexEntry {
  char sort_key[72];      // company 0-29, last name 30-49, first name 50-69, NUL at 70
  int16_t record_number;
};
static_assert(sizeof(IndexEntry) == 74);

extern IndexEntry record_index[MAX_RECORDS];

enum SortKind : int16_t { SORT_BY_NAME = 1, SORT_BY_COMPANY = 2 };

void idx_set_key(int16_t position);
// Opens name, builds the index in file order and returns the record count.
// A file that cannot be opened (in use, or the system's reason) leaves no
// file open; what happened is in file_opened for the caller to tell.
int16_t file_open(const char* name);
struct FileOpened {
  AfStatus status;        // AF_OK, AF_IN_USE or AF_FAILED
  int err;                // with AF_FAILED, the system's reason
  int16_t partial;        // the number of a trailing partial record, -1 when none
  bool read_only;
};
extern FileOpened file_opened;
// Builds the index in file order from a whole file's bytes (the last record
// perhaps partial, completed as rec_read does); returns the count.
int16_t idx_build(const unsigned char* bytes, size_t size);
void idx_sort(int16_t kind);
int idx_compare_name(const IndexEntry* a, const IndexEntry* b);
int idx_compare_company(const IndexEntry* a, const IndexEntry* b);

// ================================================================ shell

extern ScreenBuffer* app_saved_screen;
extern int16_t app_saved_row;
extern int16_t app_saved_col;
// The address file named on the command line, opened once the main screen
// is up; empty when none was named.
extern char app_start_file[FILE_NAME_SIZE];

[[noreturn]] void app_main();
// Names the file app_main opens after the notice; false (and nothing kept)
// when the name does not fit.
bool app_set_start_file(const char* name);
// kolven's command line (app/command_line.cpp, linked into kolven alone):
// answers --help and --version, or tells a wrong argument on standard error,
// and returns the exit status; -1 when the program is to start, with
// *start_file the file named (nullptr for none).
int app_command_line(int argc, char** argv, const char** start_file);
void app_init();
void app_show_notice();
[[noreturn]] void app_exit();
[[noreturn]] void app_fatal();
[[noreturn]] void app_fatal_error(const char* message);
// Ctrl-C's handler: app_exit in the form the key reader calls.
void app_exit_handler();

// ================================================================ main screen

extern WindowHandle app_bar_window;
extern WindowHandle app_panel_window;
extern const char app_title[];

// ================================================================ colour roles

// What the application draws in, by what each attribute is for.  The red
// dialogs, pull-downs, panel and help look the same on both displays; the
// blue frame and bar too.
constexpr TextAttribute DIALOG_BORDER = 0x4E;  // yellow on red: border and title of a dialog
constexpr TextAttribute DIALOG_INSIDE = 0x4F;  // bright white on red: its inside and texts
constexpr TextAttribute PROMPT = 0x4E;         // prompts beside fields, menu labels, help headings
constexpr TextAttribute SHADOW = 0x0F;         // the blanks of a borderless shadow window
constexpr TextAttribute ALERT = 0xCF;          // blinking: ***INACTIVE***, "Sorting"
constexpr TextAttribute ERROR_WINDOW = 0x0F;   // white on black: the error windows
constexpr TextAttribute FRAME_BORDER = 0x1F;   // the frame, the bar's border and title
constexpr TextAttribute FRAME_INSIDE = 0x1B;   // their inside: the help line, the clock
constexpr TextAttribute NOTICE_HEADING = 0x1E; // the opening notice's heading and prompt
constexpr TextAttribute BAR_LINE = 0x40;       // black on red behind the bar items
constexpr TextAttribute SURE_INSIDE = 0x41;    // the Quit confirmation's inside

// These depend on the display and are chosen once, when the main loop starts
// (app_choose_colours); until then they hold the colour display's values.
extern TextAttribute app_hot_attr;     // hot letters of menu items
extern TextAttribute app_select_attr;  // the highlighted menu item
extern TextAttribute app_field_attr;   // input fields, the picker's highlight
extern TextAttribute app_list_attr;    // the directory picker's window and names
void app_choose_colours();

[[noreturn]] void app_main_menu();
void app_bind_nav_keys();
void app_unbind_nav_keys();
// True while the bar waits with the six keys bound; a hot-key handler that
// opens a dialog of its own over the bar (the help, through F1) lets go of
// them for its run.
bool app_nav_keys_are_bound();
void app_draw_clock();
// True when scr_init chose the monochrome video segment.
bool app_is_monochrome();

// ================================================================ dialogs

// A dialog as the application shows it: a borderless shadow (blanks in
// SHADOW) one row lower and two columns to the left of a double-bordered
// window in DIALOG_BORDER and DIALOG_INSIDE.  Rectangles are absolute,
// border included.
struct AppDialog {
  WindowHandle shadow;  // 0 when an optional shadow could not be opened
  WindowHandle window;
};
enum DialogShadow : int16_t { SHADOW_NEEDED = 0, SHADOW_OPTIONAL = 1 };
// Opens the shadow, then the dialog window, which is left active.  Either
// failing ends the program (app_fatal), except an optional shadow (the
// pull-downs'), whose loss only spoils the look.
AppDialog app_open_dialog(int16_t top, int16_t left, int16_t bottom, int16_t right,
                          DialogShadow shadow = SHADOW_NEEDED);
// Closes the dialog window, then its shadow.
void app_close_dialog(const AppDialog& dialog);

// A text written on a dialog (a prompt, a line of a message), at a
// position inside it.
struct DialogLine {
  int16_t row, col;
  const char* text;
  TextAttribute attr = PROMPT;
};
// A field of a dialog's form: form_field's arguments but the attribute,
// which is always app_field_attr.
struct DialogField {
  int16_t row, col;
  char* target;
  FormatString picture;
  int16_t mode = 0;
};
struct DialogForm {
  const char* title;          // centred on the top border in DIALOG_BORDER, or null
  const DialogLine* texts;
  int16_t text_count;
  const DialogField* fields;
  int16_t field_count;
  int16_t keep;               // form_field's keep flag, the same for every field
  // A field that will not go in ends the program (a form the user could not
  // fill); when false it is left out and its target keeps its value.
  bool fields_required;
  int16_t cursor_start;       // the cursor's first scan line while the form runs
};
// Runs a form in the active dialog: the title, the texts, the fields, then
// form_read with the cursor shown and typed characters in app_field_attr;
// the cursor is hidden again afterwards.  Returns form_read's result (0 when
// the user completed the form).
int16_t app_run_form(const DialogForm& form);
// A whole form dialog: opened, run, closed.  Returns app_run_form's result.
int16_t app_run_dialog(int16_t top, int16_t left, int16_t bottom, int16_t right,
                       const DialogForm& form);
// A message dialog: its lines, then a wait for a key, and the dialog closed
// again.  Returns the key (scan code and character).
uint16_t app_show_message(int16_t top, int16_t left, int16_t bottom, int16_t right,
                          const DialogLine* lines, int16_t count);

// ================================================================ panel

void rec_show(int16_t position);
void rec_trim_fields();
void rec_next();
void rec_prev();
void rec_skip_forward();
void rec_skip_back();
void rec_first();
void rec_last();

// ================================================================ help

void help_show();

// ================================================================ file commands

void file_create();
void file_choose_and_open();
// The command line's file, opened as Open opens a chosen name; a name that
// is no address file (missing, a directory, not .KLV, too many records) is
// told in a window and the program goes on with no file.
void file_open_named(const char* name);
const char* file_pick(const char* pattern);
// A window in the look of Create's error window, sized to its text: the
// file's name (as the user knows it, control characters shown as "?") with
// after_name behind it, then second (if any), then "Hit a key to
// continue...."; returns after the key.
void file_notice(const char* name, const char* after_name, const char* second, const char* third = nullptr);
// The user told of what the store kept for telling: a file closed because
// another program changed it (typed_lost: after Add or Edit, what was typed
// was not saved), what Open found, a read-only book.  file_tell_changed
// shows nothing when no change is untold; file_tell_opened returns whether
// it showed anything.
void file_tell_changed(bool typed_lost);
bool file_tell_opened();
void file_tell_read_only();
void rec_toggle_active(int16_t position);
void file_purge();
void rec_search();
int16_t rec_search_match(const char* text, const IndexEntry* entry);

// ================================================================ record form

enum RecFormMode : int16_t { REC_FORM_ENTRY = 0, REC_FORM_UPDATE = 1 };
int16_t rec_form(int16_t mode);
void rec_add();
void rec_edit(int16_t position);
void rec_keys_help();

// ================================================================ printing

// Reads record n into rec_buffer as printing wants it: trimmed like the
// panel shows it, and with any control byte a foreign file may hold in a
// text field turned into a blank, so record content can never become a
// printer control code.
void prn_load_record(int16_t n);

void prn_putc(int16_t ch);
void prn_puts(const char* s);
void prn_printf(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
int16_t app_printer_ready();

// A print command's job, begun once the checks and forms are past: the
// spooler's title is "KOLVEN " + product + the file name, and the progress
// window counts total units ("label", "line", "page").  prn_job_next comes
// before each unit, prn_job_look between (both keep the job moving, read
// Esc and show progress); prn_job_stopped tells the loops to end early
// (Esc, or the printer failed); prn_job_end completes the job and removes
// the progress window; after its redraw the command calls prn_job_tell,
// which says why a job did not complete and waits for a key.
// lines_per_page is the page length the job's text counts on (0: the
// spooler's own), so the spooler can make a page hold exactly that many.
// With pdf_media the job is a PDF for a sheet of that medium, its bytes
// sent with prn_put_raw.
void prn_job_begin(const char* product, const char* unit, int32_t total, int16_t lines_per_page = 0,
                   const char* pdf_media = nullptr);
void prn_put_raw(const unsigned char* data, size_t n);
// Ends the job as failed (nothing is submitted), with the reason
// prn_job_tell shows.
void prn_job_fail(const char* why);
// The page length for text labels: a whole number of labels within the
// listings' page length.
int16_t label_page_lines();
void prn_job_next();
void prn_job_look();
bool prn_job_stopped();
void prn_job_end();
// After prn_job_end: the job went out whole (not stopped, not failed).
bool prn_job_completed();
void prn_job_tell();
// The open file's name as it may reach the printer: control bytes blanked.
const char* prn_file_name();
// Labels printed of one record at most, whatever its stored print run.
constexpr int16_t LABEL_RUN_MAX = 999;

struct PrintSettings {
  char lines_per_label[3];
  char left_margin[3];
  char lines_per_page[3];
  char print_phone[2];
  char formal_address[2];
};
extern PrintSettings print_settings;
extern char label_count_current[3];
extern char label_count_all[3];

int16_t label_settings_form();
// Reads the settings file (the label sheet) and tells what in it is wrong.
void label_load_settings();
void label_print_current();
void label_print_all();
void label_print_record(int16_t n);
char* txt_substr(const char* text, int16_t start, int16_t count);
char* txt_pad(char** text, int16_t width);

// Every number typed into a form (the print settings and counts, the record's
// print run) is read by this: leading blanks and tabs skipped, an optional
// sign, digits up to the first other character, 0 when there are none;
// beyond the 16-bit range, the nearer end of it.
int16_t label_number(const char* text);
// The three groups of a stored 10-character phone: area code, exchange, number.
struct LabelPhone {
  char area[4];
  char exchange[4];
  char number[5];
};
LabelPhone label_split_phone(const char* phone);
int16_t report_lines_form();
void report_phone_list();
void report_summary();

// ================================================================ reset

// Frees and zeroes everything the application owns, as at program start:
// the open file (its descriptor closed), the record buffer and index, the
// fatal cleanup, the print settings and label counts (their built-in
// texts), the saved screen, the bar and panel handles, the display
// attributes, the nav-key flag, the picker's list, the form's print-run
// text and Purge's temporary file.  Leaves the library alone: tests and the
// fuzz harness call winlib_reset after it.
void app_reset();
// Each unit's own part of it, beside the unit's state.
void rec_file_reset();
void idx_reset();
void app_shell_reset();
void app_main_menu_reset();
void file_picker_reset();
void file_purge_reset();
void rec_form_reset();
void label_reset();
void prn_reset();
