// What every klvtool fuzz target checks after each input: no control byte
// in a message (none can steer the terminal) or in a field of a record, and
// every record one the program itself could have written (228 bytes, each
// text field its width of characters and a NUL, the print run in range).
// A broken one aborts with what was found, which libFuzzer reports.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string_view>

// Reads the input as the CSV reader (vcard false) or the vCard reader would
// in an import, builds every record, and checks them and the messages.
void klv_fuzz_import(const uint8_t* data, size_t size, bool vcard);
// Aborts, naming what and the text, when text holds a control byte (C0 but
// the line ends, DEL, or C1 written in UTF-8).
void klv_fuzz_no_controls(std::string_view what, std::string_view text, bool line_ends = false);
[[noreturn]] void klv_fuzz_broken(std::string_view what, std::string_view detail);
