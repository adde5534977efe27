// The whole program on one input, in this process: the fuzz target and the
// corpus replay test both drive app_main through here.
//
// An input is an optional start block and then a key stream, one byte a key:
//   FF FF flags repeat len_lo len_hi bytes[len]   (start block, optional)
//     flags: bit 0 monochrome display, bit 1 mouse present, bit 2 printer
//     not ready, bit 3 a start file: START.KLV holds the bytes repeated
//     repeat + 1 times (at most 120,000 bytes); without it the scratch
//     directory holds BOOK.KLV, three ordinary records.
//   20h-7Eh          the key of that character on a US keyboard
//   0Dh Enter, 1Bh Esc, 09h Tab, 08h BackSpace, 0Ah Ctrl-Enter, 7Fh Ctrl-BackSpace
//   other 01h-1Fh    Ctrl and the letter (03h is Ctrl-C)
//   00h hi lo        any key code at all
//   80h-FFh          an entry of the extended table (function and cursor
//                    keys, pauses, the mouse, the printer going off or on
//                    line, a file-service call that is to fail: its next
//                    byte names the service and how many calls pass first)
// Before each key the user pauses, so the idle hook runs and a key reader
// that discards waiting keys finds none; after every key the invariants are
// checked.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

// Called for every broken invariant, with what was found.
using FuzzFailure = void (*)(const std::string& what);

// Once per process: makes the scratch directory each run works in.
void fuzz_init();
// Runs app_main on one input from a fresh start and returns its exit status.
int fuzz_run(const uint8_t* data, size_t size, FuzzFailure fail);
// Puts every piece of static state of the library and the application back
// as at program start (app_reset, winlib_reset), freeing what a run left
// allocated, and forgets what the harness knew of the open file.
void fuzz_reset_program();
// Keys the program has read, over all runs.
long fuzz_keys_executed();

// For whole-program tests: queues keys written in the key-stream form above
// (no start block), each after the user's pause.
void script_keys(const std::string& keys);
// The extended table's keys as script bytes, for building scripts.
namespace script {
constexpr char F1[] = "\x80", F2[] = "\x81", UP[] = "\x82", DOWN[] = "\x83", LEFT[] = "\x84",
               RIGHT[] = "\x85", HOME[] = "\x86", END[] = "\x87", PGUP[] = "\x88", PGDN[] = "\x89",
               DEL[] = "\x91", ENTER[] = "\r", ESC[] = "\x1b", TAB[] = "\t", CTRL_ENTER[] = "\n";
}

// The extended key table's entries that are not keys.
enum FuzzPseudoKey : uint16_t {
  FUZZ_PAUSE = 0xF001,        // the idle hook runs a few times
  FUZZ_LONG_PAUSE = 0xF002,   // about a minute passes
  FUZZ_CLICK_LEFT = 0xF003,
  FUZZ_CLICK_RIGHT = 0xF004,
  FUZZ_MOUSE_UP = 0xF005,
  FUZZ_MOUSE_DOWN = 0xF006,
  FUZZ_MOUSE_LEFT = 0xF007,
  FUZZ_MOUSE_RIGHT = 0xF008,
  FUZZ_PRINTER_TOGGLE = 0xF009,
  FUZZ_FILE_FAULT = 0xF00A,
};
