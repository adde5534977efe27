// The text screen the whole program is written for: 25 rows of 80 columns.
// Header only, so the library can size its loops by it without calling
// into the platform.
#pragma once

constexpr int PLAT_ROWS = 25;
constexpr int PLAT_COLS = 80;
