// The terminfo entry of the terminal, kept in one unit because the
// terminfo header defines every capability name as a macro.
//
// The terminfo library is loaded (dlopen) when the terminal is first set
// up, not by the dynamic loader at every start: `kolven --version` and
// --help, and a command line refused, never need it.
#include <dlfcn.h>

#include <string>
#include <type_traits>

#include "platform/terminal.h"
// Last: the capability names it defines as macros would clash with ours.
#include <term.h>

namespace {

// The library's functions this unit calls, found by name once loaded.
struct Terminfo {
  decltype(&::setupterm) setupterm;
  decltype(&::tigetstr) tigetstr;
  decltype(&::tigetnum) tigetnum;
  decltype(&::tigetflag) tigetflag;
  decltype(&::tputs) tputs;
  decltype(&::tiparm) tiparm;
} lib;

// The soname of Debian's terminfo library (libtinfo6).
constexpr char TINFO_SONAME[] = "libtinfo.so.6";

bool load_library() {
  void* handle = dlopen(TINFO_SONAME, RTLD_LAZY | RTLD_LOCAL);
  if (!handle) return false;
  auto find = [&](auto* fn, const char* name) {
    *fn = reinterpret_cast<std::remove_reference_t<decltype(*fn)>>(dlsym(handle, name));
    return *fn != nullptr;
  };
  return find(&lib.setupterm, "setupterm") && find(&lib.tigetstr, "tigetstr") &&
         find(&lib.tigetnum, "tigetnum") && find(&lib.tigetflag, "tigetflag") && find(&lib.tputs, "tputs") &&
         find(&lib.tiparm, "tiparm");
}

std::string* sink;
int put_byte(int c) {
  sink->push_back(static_cast<char>(c));
  return c;
}

}  // namespace

TinfoLoad tinfo_load(int fd) {
  if (!load_library()) return TINFO_NO_LIBRARY;
  int err = 0;
  return lib.setupterm(nullptr, fd, &err) == 0 ? TINFO_LOADED : TINFO_NO_ENTRY;  // 0 is OK
}

const char* tinfo_str(const char* name) {
  const char* s = lib.tigetstr(name);
  return (s == nullptr || s == reinterpret_cast<const char*>(-1)) ? nullptr : s;
}

int tinfo_num(const char* name) {
  int n = lib.tigetnum(name);
  return n < 0 ? -1 : n;
}

bool tinfo_flag(const char* name) { return lib.tigetflag(name) > 0; }

void tinfo_put(std::string* out, const char* cap) {
  if (!cap) return;
  sink = out;
  lib.tputs(cap, 1, put_byte);
}

void tinfo_put(std::string* out, const char* cap, int a, int b) {
  if (!cap) return;
  if (const char* s = lib.tiparm(cap, a, b)) tinfo_put(out, s);
}
