// The main screen: the menu bar over the record panel, the clock, and the
// command loop that runs the commands.
#pragma once
#include <cstdint>

#include "app/commands/commands.h"

extern WindowHandle app_bar_window;

// The main screen over book, and its command loop until Quit; start_file,
// when not null, is opened over the finished screen as Open opens a name.
[[noreturn]] void app_main_menu(Book& book, const char* start_file = nullptr);
void app_bind_nav_keys();
void app_unbind_nav_keys();
// F1's handler: the help, with the navigation keys let go for its run when
// the bar holds them, so that in the help they turn pages like any key.
void app_help_key();
void app_draw_clock();


// The main screen's part of app_reset.
void app_main_menu_reset();
