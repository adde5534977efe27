// LOCAL ONLY - never commit
#include "app/app.h"
#include "platform/platform.h"
// Defines two window globals and two fatal exits, both ending in plat_exit.
WindowHandle app_panel_window;
ScreenBuffer* app_saved_screen;
void app_fatal() { plat_exit(win_error ? 1 : 3); }
void app_fatal_error(const char* m) {
  // If no window opens, the message goes unshown and the status is still 1.
  if (!win_open(5, 10, 15, 70, 0, 0x0F, 0x0F)) plat_exit(1);
  win_goto(2, 2); win_puts("Fatal error detected:");
  win_goto(4, 2); win_puts(m);
  win_goto(7, 2); win_puts("Hit a key to exit....");
  win_getc();
  plat_exit(1);
}
