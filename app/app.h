// The whole address book in one include, for the tests, the benchmarks and
// the tools that drive the program from outside.  No unit of app/ includes
// it: each includes the header of the layer it stands on (store.h, kit.h,
// views.h, commands.h, main_menu.h, shell.h), so its includes show where it
// stands.
#pragma once

#include "app/shell/shell.h"
