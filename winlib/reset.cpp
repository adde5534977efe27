// The library's one reset: every unit puts its own state back beside that
// state; this calls them all.  A new unit with state adds its reset here.
#include "winlib/winlib_private.h"

void winlib_reset() {
  form_reset();
  menu_reset();
  kbd_reset();
  win_reset();
  scr_reset();
  date_reset();
}
