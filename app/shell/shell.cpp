// Start-up: the user's screen saved, the opening notice, the main screen;
// and the reset of everything the application owns.

#include "app/shell/shell.h"
#include "platform/platform.h"


namespace {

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

void app_init() {
  scr_init();
  if (kbd_mouse_init()) kbd_mouse_ratio(128, 64);
  // From here on Ctrl-C leaves at any wait for a key, the notice included.
  hotkey_set(KEY_CTRL_C, app_exit_handler, 0);
  app_saved_screen = scr_save();
  if (!app_saved_screen) app_fatal();
  scr_read_cursor(&app_saved_row, &app_saved_col);
  scr_cursor_shape(32, 0);
  // The store's fatal errors are told in the kit's window.
  rec_set_fatal_handler(app_fatal_error);
}

void app_show_notice() {
  // Never closed: the main frame window is opened over it.
  if (!win_open(0, 0, 24, 79, BOX_DOUBLE, NOTICE_HEADING, FRAME_BORDER)) app_fatal();
  win_text_attr(NOTICE_HEADING);
  win_puts("                               KOLVEN\n\n");
  win_text_attr(FRAME_BORDER);
  for (const char* piece : NOTICE_BODY) win_puts(piece);
  app_discard_waiting_keys();
  win_text_attr(NOTICE_HEADING);
  win_puts("  \n                       Hit any key to continue...");
  win_getc();
}

void app_main(const char* start_file) {
  app_init();
  app_show_notice();
  label_load_settings();
  // The frame lies under everything the main screen shows and is never closed.
  if (!win_open(0, 0, 24, 79, BOX_DOUBLE, FRAME_BORDER, FRAME_INSIDE)) app_fatal();
  hotkey_set(KEY_F1, app_help_key, 0);
  // The program's one book: the store's operations by their names work on
  // it too.
  app_main_menu(the_book, start_file);
}

// ================================================================ reset

// Every unit with state puts it back itself; the library's state is
// winlib_reset's, called after this.
void app_reset() {
  file_purge_reset();
  rec_file_reset();
  rec_form_reset();
  file_picker_reset();
  label_reset();
  prn_reset();
  rec_panel_reset();
  app_main_menu_reset();
  app_exits_reset();
  app_look_reset();
}

