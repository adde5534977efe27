// What the terminal units of the platform share among themselves.
// terminal_screen.cpp owns the terminal (modes, picture, signals, process
// end), terminal_input.cpp the keyboard and mouse, terminal_terminfo.cpp the
// terminfo entry; the clock and printer units need none of this.  The bytes
// of the picture come from term_render.cpp, which needs no terminal at all.
#pragma once
#include <string>

// ---------------------------------------------------------------- terminfo
// Reads the terminfo entry of TERM; the terminal's output speed (baud, 0
// when not known) sets the padding.
enum TinfoLoad { TINFO_LOADED, TINFO_NO_ENTRY, TINFO_BAD_ENTRY };
TinfoLoad tinfo_load(long baud);
// A string capability, or null when the entry has none.
const char* tinfo_str(const char* name);
int tinfo_num(const char* name);    // -1 when absent
bool tinfo_flag(const char* name);
// Appends a capability (its parameters, if any, filled in with a and b) to
// out, padding resolved the way the entry asks.
void tinfo_put(std::string* out, const char* cap);
void tinfo_put(std::string* out, const char* cap, int a, int b = 0);

// ---------------------------------------------------------------- terminal
// Sets the terminal up on first use: raw mode, alternate screen, keypad
// mode, signal handlers.  Everything the program does on the terminal goes
// through a platform function that calls this first.
void term_ensure();
int term_input_fd();
int term_wake_fd();        // readable after a signal arrived (drain with term_drain_wake)
void term_drain_wake();
bool term_utf8();
// Acts on the signals noted since the last call: redraw after a resize or a
// continue, suspend on a stop request, restore and end on a hangup or a
// termination request.
void term_service();
// The terminal is smaller than 80x25 and shows the notice instead of the
// screen: the user cannot see what a key would do.
bool term_too_small();
// The terminal is gone (end of input): restore what can be and end.
[[noreturn]] void term_hangup();
// Mouse reporting: whether the terminal can do it, and switching it on
// (it goes off again whenever the terminal is given back).
bool term_mouse_supported();
void term_mouse_enable();
// The keyboard protocol's switches (kept by terminal_input.cpp): what turns
// it on, sent again at every return to the terminal, and what turns it off,
// part of giving the terminal back; both "" while none is on.
const char* term_keys_on();
const char* term_keys_off();
// Sends bytes for the keyboard protocol now, and takes the switches up anew
// into what gives the terminal back.
void term_keys_send(const char* bytes);
