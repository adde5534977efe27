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

#include "winlib/winlib.h"

// ================================================================ records

constexpr int RECORD_SIZE = 228;
constexpr int MAX_RECORDS = 500;

// One address as stored in the file: text fields hold their width in
// characters, blank-padded, then a NUL and a spare byte.  Raw bytes, no
// translation, little-endian integers.
#pragma pack(push, 1)
struct AddressRecord {
  char salutation[6];
  char first_name[22];
  char last_name[22];
  char job_title[32];
  char company[32];
  char street[32];
  char city[22];
  char state[4];
  char zip[7];
  char phone[12];
  char filler;
  int16_t active;
  int16_t print_run;
  char notes[32];
};
#pragma pack(pop)

static_assert(sizeof(AddressRecord) == RECORD_SIZE);
static_assert(offsetof(AddressRecord, salutation) == 0);
static_assert(offsetof(AddressRecord, first_name) == 6);
static_assert(offsetof(AddressRecord, last_name) == 28);
static_assert(offsetof(AddressRecord, job_title) == 50);
static_assert(offsetof(AddressRecord, company) == 82);
static_assert(offsetof(AddressRecord, street) == 114);
static_assert(offsetof(AddressRecord, city) == 146);
static_assert(offsetof(AddressRecord, state) == 168);
static_assert(offsetof(AddressRecord, zip) == 172);
static_assert(offsetof(AddressRecord, phone) == 179);
static_assert(offsetof(AddressRecord, filler) == 191);
static_assert(offsetof(AddressRecord, active) == 192);
static_assert(offsetof(AddressRecord, print_run) == 194);
static_assert(offsetof(AddressRecord, notes) == 196);

// Characters of each text field (its width without NUL and spare byte).
constexpr int SALUTATION_LEN = 4, FIRST_NAME_LEN = 20, LAST_NAME_LEN = 20, JOB_TITLE_LEN = 30,
              COMPANY_LEN = 30, STREET_LEN = 30, CITY_LEN = 20, STATE_LEN = 2, ZIP_LEN = 5,
              PHONE_LEN = 10, NOTES_LEN = 30;

extern AddressRecord rec_buffer;

// Create makes names of at most 12 characters, but Open takes any name the
// directory holds: a directory entry's name (up to 255 bytes) and a NUL.
constexpr int FILE_NAME_SIZE = 256;

struct AddressFile {
  int16_t descriptor;    // 0: no file open
  char file_name[FILE_NAME_SIZE];
  int16_t record_count;
  int16_t current_pos;   // index position shown, -1 for none
};
extern AddressFile address_file;

void rec_read(int16_t n);
// 0 written, -1 positioning failed, REC_WRITE_REFUSED when the file was
// changed by another program (nothing written, the file is closed).
constexpr int16_t REC_WRITE_REFUSED = 1;
int16_t rec_write(int16_t n);
// Add's append: active = 1, then 228 bytes at the end.  false when the file
// was changed by another program: nothing written, the file is closed.
bool rec_append();

// The open file as it was opened under its lock: which file it is and its
// length, kept up to date by the program's own writes.
struct PlatFileId;
void rec_file_track(const PlatFileId& id);
// True when the open file is still the file that file_name names and has
// the length the index was built from.  Otherwise another program has
// changed it and nothing may be written: the file is closed, the panel
// shows the no-file text and a window says so.  Every write asks this first.
bool rec_file_unchanged();
// Closes the open file because another program changed it, and tells the
// user.
void rec_file_changed();

// Every file and record error of the store ends here: the cleanup a command
// has registered (Purge's half-made temporary file) runs once, then the
// fatal-error window.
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
int16_t file_open(const char* name);
void idx_sort(int16_t kind);
int idx_compare_name(const IndexEntry* a, const IndexEntry* b);
int idx_compare_company(const IndexEntry* a, const IndexEntry* b);

// ================================================================ shell

extern ScreenBuffer* app_saved_screen;
extern int16_t app_saved_row;
extern int16_t app_saved_col;

[[noreturn]] void app_main();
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
const char* file_pick(const char* pattern);
// A window in the look of Create's error window, sized to its text: the
// file's name (as the user knows it, control characters shown as "?") with
// after_name behind it, then second (if any), then "Hit a key to
// continue...."; returns after the key.
void file_notice(const char* name, const char* after_name, const char* second);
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
void prn_job_begin(const char* product, const char* unit, int32_t total, int16_t lines_per_page = 0);
// The page length for text labels: a whole number of labels within the
// listings' page length.
int16_t label_page_lines();
void prn_job_next();
void prn_job_look();
bool prn_job_stopped();
void prn_job_end();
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
