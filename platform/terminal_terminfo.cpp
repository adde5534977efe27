// The terminfo entry of the terminal, kept in one unit because the
// terminfo header defines every capability name as a macro.
#include <string>

#include "platform/terminal.h"
// Last: the capability names it defines as macros would clash with ours.
#include <term.h>

namespace {

std::string* sink;
int put_byte(int c) {
  sink->push_back(static_cast<char>(c));
  return c;
}

}  // namespace

bool tinfo_load(int fd) {
  int err = 0;
  return setupterm(nullptr, fd, &err) == 0;  // OK
}

const char* tinfo_str(const char* name) {
  const char* s = tigetstr(name);
  return (s == nullptr || s == reinterpret_cast<const char*>(-1)) ? nullptr : s;
}

int tinfo_num(const char* name) {
  int n = tigetnum(name);
  return n < 0 ? -1 : n;
}

bool tinfo_flag(const char* name) { return tigetflag(name) > 0; }

void tinfo_put(std::string* out, const char* cap) {
  if (!cap) return;
  sink = out;
  tputs(cap, 1, put_byte);
}

void tinfo_put(std::string* out, const char* cap, int a, int b) {
  if (!cap) return;
  if (const char* s = tiparm(cap, a, b)) tinfo_put(out, s);
}
