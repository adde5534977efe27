// The shell: start-up, the notice, the command line, the reset of
// everything the application owns.  The top of the address book.
#pragma once
#include <cstddef>
#include <cstdint>

#include "app/menu/main_menu.h"

// ================================================================ shell


// The program: the notice, then the main screen over the one book, with
// start_file (when not null) opened once the screen is up.
[[noreturn]] void app_main(const char* start_file = nullptr);
// kolven's command line (app/shell/command_line.cpp, linked into kolven alone):
// answers --help and --version, or tells a wrong argument on standard error,
// and returns the exit status; -1 when the program is to start, with
// *start_file the file named (nullptr for none).
int app_command_line(int argc, char** argv, const char** start_file);
void app_init();
void app_show_notice();

// ================================================================ reset

// Frees and zeroes everything the application owns, as at program start:
// the open file (its descriptor closed), the record buffer and index, the
// fatal cleanup, the print settings and label counts (their built-in
// texts), the saved screen, the bar and panel handles, the display
// attributes, the nav-key flag, the picker's list, the form's print-run
// text and Purge's temporary file.  Leaves the library alone: tests and the
// fuzz harness call winlib_reset after it.
void app_reset();
