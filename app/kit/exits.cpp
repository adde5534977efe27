// The ways out: the orderly exit (Quit, Ctrl-C) and the fatal exit after a
// failed library call, each giving the user's screen back first.  The
// fatal-error window for file and record errors is a message window, with
// the dialogs.
#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "app/kit/kit.h"
#include "platform/platform.h"

ScreenBuffer* app_saved_screen = nullptr;
int app_saved_row = 0;
int app_saved_col = 0;

// The user's screen and cursor as they were before the program started.
void app_give_back_screen() {
  scr_cursor_shape(6, 7);
  scr_restore(app_saved_screen);  // frees the copy
  app_saved_screen = nullptr;
  scr_goto(app_saved_row, app_saved_col);
}

// Typed-ahead keys must neither dismiss a prompt nor run hot keys on the way
// out.
void app_discard_waiting_keys() {
  while (plat_key_waiting()) plat_read_key();
}

void app_exit_handler() { app_exit(); }

void app_exits_reset() {
  std::free(app_saved_screen);
  app_saved_screen = nullptr;
  app_saved_row = 0;
  app_saved_col = 0;
}

// ================================================================ exits

void app_exit() {
  app_discard_waiting_keys();
  app_give_back_screen();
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
