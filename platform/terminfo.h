// A terminal's terminfo entry, read from its compiled file: the capability
// strings, numbers and flags by name, parameters filled in, padding
// resolved.  Pure apart from tinfo_read_entry, which finds and reads the
// file; the terminal units keep the one entry the program uses.
//
// The compiled format (term(5)): a header of six little-endian 16-bit
// counts, the names, the flags (one byte each), the numbers (16-bit, or
// 32-bit in the newer format), the strings as 16-bit offsets into a string
// table, then optionally the same again for the entry's extended
// capabilities, which carry their names with them.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

// The largest compiled entry there is (the newer format's limit).
constexpr size_t TINFO_MAX_ENTRY = 32768;

struct TinfoEntry {
  uint8_t data[TINFO_MAX_ENTRY];  // the file as read
  size_t size;
  bool wide_numbers;  // numbers are 32-bit
  // Where each part starts in data, and how many it holds.
  size_t bools_at, nums_at, strs_at, table_at, table_size;
  int bool_count, num_count, str_count;
  // The extended part (all counts 0 when the entry has none).
  size_t ext_bools_at, ext_nums_at, ext_strs_at, ext_names_at, ext_table_at, ext_table_size, ext_names_base;
  int ext_bool_count, ext_num_count, ext_str_count;
};

// Checks data[0..size) (already in entry->data) as a compiled entry and
// records where its parts are; false when it is not one.  Every offset is
// checked here, so the lookups below never read outside the table.
bool tinfo_parse(TinfoEntry* entry);

// Finds the entry of a terminal type and reads it into *entry, parsed.  The
// directories are searched as terminfo readers search them: terminfo_dir
// ($TERMINFO), home's .terminfo, each of terminfo_dirs ($TERMINFO_DIRS,
// colon-separated; an empty element stands for the system's), then the
// system's (/etc/terminfo, /lib/terminfo, /usr/share/terminfo); any of the
// three may be null.  Each holds an entry at <first letter>/<name>.
enum TinfoFind { TINFO_FOUND, TINFO_NOT_FOUND, TINFO_DAMAGED };
TinfoFind tinfo_read_entry(const char* term, const char* terminfo_dir, const char* home,
                           const char* terminfo_dirs, TinfoEntry* entry);

// A capability by its short name ("cup", "colors", "am"; an extended one by
// the name the entry gives it, such as "kLFT5"): a string, or null when the
// entry has none; a number, or -1; a flag.
const char* tinfo_entry_str(const TinfoEntry& entry, const char* name);
int tinfo_entry_num(const TinfoEntry& entry, const char* name);
bool tinfo_entry_flag(const TinfoEntry& entry, const char* name);
// The same by place in the standard order (past the entry's own count:
// absent), and the extended ones by their place among the entry's
// extended capabilities of that kind, with their names.
const char* tinfo_entry_str_at(const TinfoEntry& entry, int index);
int tinfo_entry_num_at(const TinfoEntry& entry, int index);
bool tinfo_entry_flag_at(const TinfoEntry& entry, int index);
// kind 'b', 'n' or 's'; null past the last one.
const char* tinfo_entry_ext_name(const TinfoEntry& entry, char kind, int i);

// The capability names the program looks up, with their places in the
// standard order of the compiled format (kind: 'b' flag, 'n' number, 's'
// string).
// (The name is held in place, not pointed to: the table then needs no
// relocation when the program is loaded.)
struct TinfoName {
  char name[7];
  char kind;
  int16_t index;
};
extern const TinfoName tinfo_names[];
extern const size_t tinfo_name_count;

// Fills in a parameterised string: %p1..%p9 are params[0..8], the
// arithmetic, the conditions and the variables of the terminfo language;
// static variables (%PA..%PZ) are kept in statics[26] between calls.
// Appends the result to out.
void tinfo_expand(std::string* out, const char* cap, const int params[9], int statics[26]);

// How padding ($<ms>) is resolved: each delay of at least a whole
// millisecond becomes as many pad bytes as the terminal's speed would carry
// in that time (ms * baud / 9000), whatever the entry's flow control, as
// terminfo's own output routine sends it for a program that keeps no curses
// screen.  A malformed delay is sent as it stands.
struct TinfoPadding {
  bool no_pad_char;  // the terminal takes no pad bytes: nothing is sent for a delay
  char pad;          // the pad byte (the entry's pad_char, else NUL)
  long baud;         // the terminal's output speed (0: no padding)
};
TinfoPadding tinfo_padding(const TinfoEntry& entry, long baud);
// Appends a capability's bytes with its padding resolved.
void tinfo_pad(std::string* out, const char* cap, const TinfoPadding& padding);

// The speed a termios speed code stands for (B38400 -> 38400), 0 if unknown.
long tinfo_baud(unsigned speed_code);
