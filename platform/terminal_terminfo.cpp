// The terminfo entry of the terminal, read from its compiled file when the
// terminal is first set up (platform/terminfo.cpp reads it): no library is
// loaded for it, so `kolven --version` and --help, a command line refused,
// and the opening screen itself cost no more than the file.
#include <stdlib.h>

#include <string>

#include "platform/terminal.h"
#include "platform/terminfo.h"

namespace {

TinfoEntry entry;
TinfoPadding padding;
int statics[26];  // the entry's static variables, kept between expansions

}  // namespace

TinfoLoad tinfo_load(long baud) {
  // The places a user names are not taken from the environment of a
  // program running with more rights than its user's.
  const char* term = secure_getenv("TERM");
  switch (tinfo_read_entry(term, secure_getenv("TERMINFO"), secure_getenv("HOME"),
                           secure_getenv("TERMINFO_DIRS"), &entry)) {
    case TINFO_FOUND: break;
    case TINFO_NOT_FOUND: return TINFO_NO_ENTRY;
    case TINFO_DAMAGED: return TINFO_BAD_ENTRY;
  }
  // A generic type (such as "unknown") describes no terminal.
  if (tinfo_entry_flag(entry, "gn")) return TINFO_NO_ENTRY;
  padding = tinfo_padding(entry, baud);
  return TINFO_LOADED;
}

const char* tinfo_str(const char* name) { return tinfo_entry_str(entry, name); }
int tinfo_num(const char* name) { return tinfo_entry_num(entry, name); }
bool tinfo_flag(const char* name) { return tinfo_entry_flag(entry, name); }

void tinfo_put(std::string* out, const char* cap) {
  if (cap) tinfo_pad(out, cap, padding);
}

void tinfo_put(std::string* out, const char* cap, int a, int b) {
  if (!cap) return;
  const int params[9] = {a, b};
  std::string s;
  tinfo_expand(&s, cap, params, statics);
  tinfo_pad(out, s.c_str(), padding);
}
