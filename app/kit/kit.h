// The application's kit: the exits, the colours and look, dialogs and message
// windows.  Over the store and the library; every view and command draws
// with these.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "store/record_text.h"
#include "store/store.h"
#include "winlib/winlib.h"

// ================================================================ keys

// The scan code of a key (the high byte of its KEY_* code): where any key of
// one kind will do (Enter and Ctrl-Enter, Esc whatever its character), keys
// are compared by it.
constexpr uint8_t app_key_scan(int key) { return static_cast<uint8_t>(key >> 8); }

// ================================================================ exits

// The user's screen and cursor as they were before the program started,
// saved by app_init and given back on every way out.
extern ScreenBuffer* app_saved_screen;
extern int app_saved_row;
extern int app_saved_col;

[[noreturn]] void app_exit();
[[noreturn]] void app_fatal();
[[noreturn]] void app_fatal_error(const char* message);
// Ctrl-C's handler: app_exit in the form the key reader calls.
void app_exit_handler();
// Drops whatever is in the keyboard buffer without looking at it.
void app_discard_waiting_keys();
// The user's screen and cursor put back as they were before the program
// started (the saved copy is freed).
void app_give_back_screen();

// ================================================================ colours and look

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

// True when scr_init chose the monochrome video segment.
bool app_is_monochrome();
// The program's name and version on the bar's top border and the reports.
extern const char app_title[];

// ================================================================ dialogs

// A dialog as the application shows it: a borderless shadow (blanks in
// SHADOW) one row lower and two columns to the left of a double-bordered
// window in DIALOG_BORDER and DIALOG_INSIDE.  Rectangles are absolute,
// border included.
struct AppDialog {
  WindowHandle shadow;  // 0 when an optional shadow could not be opened
  WindowHandle window;
};
enum DialogShadow : int { SHADOW_NEEDED = 0, SHADOW_OPTIONAL = 1 };
// Opens the shadow, then the dialog window, which is left active.  Either
// failing ends the program (app_fatal), except an optional shadow (the
// pull-downs'), whose loss only spoils the look.
AppDialog app_open_dialog(int top, int left, int bottom, int right,
                          DialogShadow shadow = SHADOW_NEEDED);
// Closes the dialog window, then its shadow.
void app_close_dialog(const AppDialog& dialog);

// A text written on a dialog (a prompt, a line of a message), at a
// position inside it.
struct DialogLine {
  int row, col;
  const char* text;
  TextAttribute attr = PROMPT;
};
// A field of a dialog's form: form_field's arguments but the attribute,
// which is always app_field_attr.
struct DialogField {
  int row, col;
  char* target;
  FormatString picture;
  int mode = 0;
};
struct DialogForm {
  const char* title;          // centred on the top border in DIALOG_BORDER, or null
  const DialogLine* texts;
  int text_count;
  const DialogField* fields;
  int field_count;
  int keep;               // form_field's keep flag, the same for every field
  // A field that will not go in ends the program (a form the user could not
  // fill); when false it is left out and its target keeps its value.
  bool fields_required;
  int cursor_start;       // the cursor's first scan line while the form runs
};
// Runs a form in the active dialog: the title, the texts, the fields, then
// form_read with the cursor shown and typed characters in app_field_attr;
// the cursor is hidden again afterwards.  Returns form_read's result (0 when
// the user completed the form).
int app_run_form(const DialogForm& form);
// A whole form dialog: opened, run, closed.  Returns app_run_form's result.
int app_run_dialog(int top, int left, int bottom, int right,
                       const DialogForm& form);

// ================================================================ message windows

// How a message window looks and reads its key.
enum MessageLook : uint8_t {
  // A dialog over its shadow (either failing to open ends the program); the
  // lines in text_attr; the key is read and not shown.
  MESSAGE_DIALOG,
  // White on black with no shadow, the lines in the window's own colour; a
  // printable key is shown after the key line as it is read.
  MESSAGE_ERROR,
};
// A message window that sizes and places itself.  Rows and columns are
// inside the border.  Line i goes at first_row + i * (1 + line_gap), column
// margin; the key line key_gap blank rows under the last line, and
// rows_below blank rows under it close the window.  In MESSAGE_ERROR a line
// too long for the window runs on over the next row and pushes the rest
// down.
// The key line of a message that ends with any key.
constexpr char HIT_A_KEY[] = "Hit a key to continue....";
struct MessageWindow {
  MessageLook look = MESSAGE_DIALOG;
  int box = BOX_DOUBLE;
  const char* title = nullptr;     // centred on the top border, or null
  const char* const* lines = nullptr;
  int count = 0;
  const char* key_line = HIT_A_KEY;
  int top = 4;                 // the screen row of the top border
  int left = -1;               // the screen column of the left border; -1: centred
  // The widest line with margin blank columns on both sides, borders
  // included, kept within these (0: the screen's width).
  int width_least = 0;
  int width_most = 0;
  int margin = 2;
  int first_row = 1;
  int line_gap = 0;
  int key_gap = 1;
  int rows_below = 1;
  TextAttribute text_attr = PROMPT;  // MESSAGE_DIALOG only
  // MESSAGE_ERROR only: a window that will not open returns MESSAGE_UNOPENED
  // rather than ending the program.
  bool quiet_if_unopened = false;
  // MESSAGE_ERROR only: the window stays open after the key, for a caller
  // that leaves the program at once.
  bool keep_open = false;
};
// Never a key: MESSAGE_ERROR reads only a character.
constexpr int MESSAGE_UNOPENED = 0xFFFF;
// Shows the message, waits for a key, closes the window again.  Returns the
// key: the whole KEY_* code in MESSAGE_DIALOG, its character in
// MESSAGE_ERROR.
int app_message(const MessageWindow& message);

// A text of any length in a message window: look gives the window (its
// top, left, widths, gaps and colours; its lines and key line are set
// here).  The text is broken at blanks to the window's inside less its
// left margin (a word longer than that is broken within), and at each line
// feed; it is shown page_lines lines at a time, each page but the last
// waiting for a key to turn it (Esc leaves at once), the last one for
// "Hit a key to continue....".  Pages hold at least least_lines rows.
void app_message_long(const char* text, const MessageWindow& look, int page_lines, int least_lines = 1);
// The lines of a message text at most width wide, as app_message_long
// breaks them: at the last blank that leaves a line more than half full,
// else within the word; a line feed always ends a line.  An empty text is
// one empty line.
std::vector<std::string> app_wrapped(const char* text, size_t width);

// ================================================================ notices

// A window in the look of Create's error window, sized to its text: the
// file's name (as the user knows it, control characters shown as "?") with
// after_name behind it, then second (if any), then "Hit a key to
// continue...."; returns after the key.
void file_notice(const char* name, const char* after_name, const char* second, const char* third = nullptr);

// ================================================================ reset

// The kit's parts of app_reset: the saved screen, the display attributes.
void app_exits_reset();
void app_look_reset();
