// The text screen both platforms share: the 80x25 cell array with the BIOS
// cursor and its shape, and the BIOS video services that work on them
// (cursor, cell at the cursor, write n cells, scroll a rectangle).  The
// terminal shows the array; the tests' headless platform only keeps it; the
// services behave the same in both because they are this one code.
#pragma once
#include <cstdint>

#include "platform/platform.h"

// The cell array (plat_video() hands it out once the platform is ready).
extern uint16_t bios_screen[PLAT_ROWS * PLAT_COLS];
