// Placeholders for the commands whose units are not built yet: each is a
// weak symbol that does nothing, so the program links and runs while the
// units land one by one; a unit's real definition replaces its placeholder.
// This file goes away when the last command has landed.
#include "app/app.h"
#include "platform/platform.h"

#define PENDING __attribute__((weak))

// Until start-up exists: a few stacked windows, ended by any key.
PENDING void app_main() {
  scr_init();
  ScreenBuffer* saved = scr_save();
  scr_cursor_shape(32, 0);
  win_open(0, 0, 24, 79, 1, 0x1F, 0x1B);
  win_puts("KOLVEN window library demonstration");
  win_open(4, 10, 14, 50, 0, 0x4E, 0x4F);
  win_title(" Single ", 2, 0x4E);
  win_puts("A single-line box over the frame.");
  win_open(8, 30, 20, 70, 1, 0x2F, 0x2E);
  win_title(" Double ", 1, 0x2F);
  win_puts("A double-line box over both.\n\nHit any key to end...");
  plat_read_key();
  scr_cursor_shape(6, 7);
  if (saved) scr_restore(saved);
  plat_exit(0);
}

PENDING void rec_show(int16_t) {}
PENDING void rec_next() {}
PENDING void rec_prev() {}
PENDING void rec_skip_forward() {}
PENDING void rec_skip_back() {}
PENDING void rec_first() {}
PENDING void rec_last() {}
PENDING void help_show() {}
PENDING void file_create() {}
PENDING void file_choose_and_open() {}
PENDING void file_purge() {}
PENDING void idx_sort(int16_t) {}
PENDING void rec_search() {}
PENDING void rec_add() {}
PENDING void rec_edit(int16_t) {}
PENDING void rec_toggle_active(int16_t) {}
PENDING int16_t app_printer_ready() { return 0; }
PENDING void label_print_current() {}
PENDING void label_print_all() {}
PENDING void report_phone_list() {}
PENDING void report_summary() {}
