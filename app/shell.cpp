// Start-up and the three ways out: the orderly exit (Quit, Ctrl-C), the
// fatal-error window for file and record errors, and the fatal exit after a
// failed library call.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "app/app.h"
#include "platform/platform.h"

ScreenBuffer* app_saved_screen = nullptr;
int16_t app_saved_row = 0;
int16_t app_saved_col = 0;
char app_start_file[FILE_NAME_SIZE];

namespace {

// Drops whatever is in the keyboard buffer without looking at it: typed-ahead
// keys must neither dismiss a prompt nor run hot keys on the way out.
void discard_waiting_keys() {
  while (plat_key_waiting()) plat_read_key();
}

// The user's screen and cursor as they were before the program started.
void give_back_screen() {
  scr_cursor_shape(6, 7);
  scr_restore(app_saved_screen);  // frees the copy
  app_saved_screen = nullptr;
  scr_goto(app_saved_row, app_saved_col);
}

// The opening notice's body, written piece by piece below the heading.  With
// the two heading rows and the prompt it fills 22 of the 23 inside rows, and
// no line reaches the last column, so nothing wraps or scrolls.
constexpr const char* NOTICE_BODY[] = {
    "  KOLVEN stores names and addresses and prints mailing labels from them.\n\n",
    "  Terms of use and copying:\n"
    "  You may use this program free of charge, at home or in your business,\n"
    "  on as many computers as you like.  You may copy it and give the copies\n"
    "  away, provided that every copy is complete and unchanged, this notice\n"
    "  included, and that nothing is charged for it beyond the cost of the\n"
    "  copying itself.  The program may not be sold, rented or bundled with\n"
    "  another product without the written permission of its authors.\n\n",
    "  Disclaimer:\n"
    "  This program is provided as it is, without warranty of any kind,\n"
    "  express or implied, including fitness for a particular purpose.  The\n"
    "  authors accept no liability for lost or damaged data, for misprinted\n"
    "  labels or for any other loss that arises from its use.  Keep copies of\n"
    "  your address files.\n\n",
};

}  // namespace

// ================================================================ start-up

bool app_set_start_file(const char* name) {
  app_start_file[0] = '\0';
  if (!name || std::strlen(name) >= sizeof app_start_file) return false;
  std::snprintf(app_start_file, sizeof app_start_file, "%s", name);
  return true;
}

void app_exit_handler() { app_exit(); }

void app_init() {
  scr_init();
  if (kbd_mouse_init()) kbd_mouse_ratio(128, 64);
  // From here on Ctrl-C leaves at any wait for a key, the notice included.
  hotkey_set(KEY_CTRL_C, app_exit_handler, 0);
  app_saved_screen = scr_save();
  if (!app_saved_screen) app_fatal();
  scr_read_cursor(&app_saved_row, &app_saved_col);
  scr_cursor_shape(32, 0);
}

void app_show_notice() {
  // Never closed: the main frame window is opened over it.
  if (!win_open(0, 0, 24, 79, BOX_DOUBLE, NOTICE_HEADING, FRAME_BORDER)) app_fatal();
  win_text_attr(NOTICE_HEADING);
  win_puts("                               KOLVEN\n\n");
  win_text_attr(FRAME_BORDER);
  for (const char* piece : NOTICE_BODY) win_puts(piece);
  discard_waiting_keys();
  win_text_attr(NOTICE_HEADING);
  win_puts("  \n                       Hit any key to continue...");
  win_getc();
}

void app_main() {
  app_init();
  app_show_notice();
  label_load_settings();
  // The frame lies under everything the main screen shows and is never closed.
  if (!win_open(0, 0, 24, 79, BOX_DOUBLE, FRAME_BORDER, FRAME_INSIDE)) app_fatal();
  hotkey_set(KEY_F1, help_show, 0);
  app_main_menu();
}

// ================================================================ reset

void app_shell_reset() {
  std::free(app_saved_screen);
  app_saved_screen = nullptr;
  app_saved_row = 0;
  app_saved_col = 0;
  std::memset(app_start_file, 0, sizeof app_start_file);
}

// Every unit with state puts it back itself; the library's state is
// winlib_reset's, called after this.
void app_reset() {
  file_purge_reset();
  rec_file_reset();
  idx_reset();
  rec_form_reset();
  file_picker_reset();
  label_reset();
  prn_reset();
  app_main_menu_reset();
  app_shell_reset();
}

// ================================================================ exits

void app_exit() {
  discard_waiting_keys();
  give_back_screen();
  plat_exit(0);
}

void app_fatal() {
  scr_cursor_shape(6, 7);
  if (win_error != 0) {
    char text[128];
    const int n = std::snprintf(text, sizeof text, "\nError:  %s      ", win_error_text());
    if (n > 0) plat_stdout_write(text, std::min(static_cast<size_t>(n), sizeof text - 1));
    plat_exit(1);
  }
  // No library error to tell: the screen could not even be saved.
  plat_abort();
}

void app_fatal_error(const char* message) {
  // Not even this window: leave at once, with nothing shown.
  if (!win_open(5, 10, 15, 70, BOX_SINGLE, ERROR_WINDOW, ERROR_WINDOW)) plat_exit(1);
  win_goto(2, 2);
  win_puts("Fatal error detected:");
  win_goto(4, 2);
  win_puts(message);
  win_goto(7, 2);
  win_puts("Hit a key to exit....");
  win_getc();
  discard_waiting_keys();
  give_back_screen();
  plat_exit(1);
}
