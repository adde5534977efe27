// The terminfo entry as the program reads it from its compiled file, held
// against the terminfo library's own reading of the same installed entries:
// every capability, every parameterised string filled in, padding at the
// terminal's speed; then where entries are looked for, and damaged files.
#include <dirent.h>
#include <fcntl.h>
#include <pty.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "platform/keydecode.h"
#include "platform/terminfo.h"
#include "support/pty_session.h"
#include "support/scratch_dir.h"
// Last: the terminfo headers define capability names as macros.
#include <curses.h>
#include <term.h>

namespace {

constexpr const char* kSystemDirs[] = {"/etc/terminfo", "/lib/terminfo", "/usr/share/terminfo"};

// Every installed entry's name, the first directory that has it winning.
std::vector<std::string> installed_entries() {
  std::map<std::string, bool> seen;
  std::vector<std::string> names;
  for (const char* dir : kSystemDirs) {
    DIR* top = opendir(dir);
    if (!top) continue;
    while (dirent* letter = readdir(top)) {
      if (letter->d_name[0] == '.' || std::strlen(letter->d_name) != 1) continue;
      const std::string sub = std::string(dir) + "/" + letter->d_name;
      DIR* d = opendir(sub.c_str());
      if (!d) continue;
      while (dirent* f = readdir(d))
        if (f->d_name[0] != '.' && !seen[f->d_name]) {
          seen[f->d_name] = true;
          names.push_back(f->d_name);
        }
      closedir(d);
    }
    closedir(top);
  }
  return names;
}

std::unique_ptr<TinfoEntry> read_entry(const std::string& term) {
  auto e = std::make_unique<TinfoEntry>();
  if (tinfo_read_entry(term.c_str(), nullptr, nullptr, nullptr, e.get()) != TINFO_FOUND) return nullptr;
  return e;
}

// The library's own reading of an entry, made current while fn runs; fd
// gives the terminal whose speed padding follows (a file that is no
// terminal gives none, and no window size to stand in for the entry's).
template <typename Fn>
void with_library_entry(const std::string& term, int fd, Fn fn) {
  int err = 0;
  TERMINAL* before = cur_term;
  if (setupterm(term.c_str(), fd, &err) != 0) {
    ADD_FAILURE() << "the library has no entry for " << term;
    return;
  }
  fn();
  del_curterm(cur_term);
  set_curterm(before);
}

const char* library_str(const char* name) {
  const char* s = tigetstr(name);
  return (s == nullptr || s == reinterpret_cast<const char*>(-1)) ? nullptr : s;
}

std::string shown(const char* s) {
  if (!s) return "(none)";
  std::string out;
  for (const unsigned char* p = reinterpret_cast<const unsigned char*>(s); *p; ++p) {
    if (*p >= 0x20 && *p < 0x7F) {
      out += static_cast<char>(*p);
    } else {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02X", *p);
      out += hex;
    }
  }
  return out;
}
std::string shown(const std::string& s) { return shown(s.c_str()); }

struct DevNull {
  int fd = open("/dev/null", O_RDWR | O_CLOEXEC);
  ~DevNull() { close(fd); }
};

}  // namespace

// The names the program looks capabilities up by stand where the compiled
// format has them.
TEST(Terminfo, NamesAreInTheirStandardPlaces) {
  for (size_t i = 0; i < tinfo_name_count; ++i) {
    const TinfoName& n = tinfo_names[i];
    const char* const* names = n.kind == 'b' ? boolnames : n.kind == 'n' ? numnames : strnames;
    const int count = n.kind == 'b' ? BOOLCOUNT : n.kind == 'n' ? NUMCOUNT : STRCOUNT;
    ASSERT_LT(n.index, count) << n.name;
    EXPECT_STREQ(names[n.index], n.name);
  }
}

// Every flag, number and string of every installed entry, the standard ones
// by place and the extended ones by name (the key decoder's among them),
// reads as the library reads it.
TEST(Terminfo, EveryInstalledEntryReadsAsTheLibraryReadsIt) {
  const std::vector<std::string> terms = installed_entries();
  ASSERT_FALSE(terms.empty());
  DevNull null;
  use_env(false);  // the entry's own lines and cols, not the environment's
  for (const std::string& term : terms) {
    SCOPED_TRACE(term);
    std::unique_ptr<TinfoEntry> e = read_entry(term);
    ASSERT_TRUE(e);
    with_library_entry(term, null.fd, [&] {
      for (int i = 0; i < BOOLCOUNT; ++i)
        EXPECT_EQ(tinfo_entry_flag_at(*e, i), tigetflag(boolnames[i]) > 0) << boolnames[i];
      for (int i = 0; i < NUMCOUNT; ++i) {
        const int n = tigetnum(numnames[i]);
        EXPECT_EQ(tinfo_entry_num_at(*e, i), n < 0 ? -1 : n) << numnames[i];
      }
      for (int i = 0; i < STRCOUNT; ++i)
        EXPECT_EQ(shown(tinfo_entry_str_at(*e, i)), shown(library_str(strnames[i]))) << strnames[i];
      for (size_t i = 0; i < tinfo_name_count; ++i) {
        if (tinfo_names[i].kind == 's') {
          EXPECT_EQ(shown(tinfo_entry_str(*e, tinfo_names[i].name)), shown(library_str(tinfo_names[i].name)));
        }
      }
      for (size_t i = 0; i < kd_key_cap_count; ++i)
        EXPECT_EQ(shown(tinfo_entry_str(*e, kd_key_caps[i].name)), shown(library_str(kd_key_caps[i].name)))
            << kd_key_caps[i].name;
      for (int i = 0; const char* name = tinfo_entry_ext_name(*e, 'b', i); ++i)
        EXPECT_EQ(tinfo_entry_flag(*e, name), tigetflag(name) > 0) << name;
      for (int i = 0; const char* name = tinfo_entry_ext_name(*e, 'n', i); ++i)
        EXPECT_EQ(tinfo_entry_num(*e, name), tigetnum(name) < 0 ? -1 : tigetnum(name)) << name;
      for (int i = 0; const char* name = tinfo_entry_ext_name(*e, 's', i); ++i)
        EXPECT_EQ(shown(tinfo_entry_str(*e, name)), shown(library_str(name))) << name;
    });
  }
  use_env(true);
}

// Every parameterised string of every installed entry, filled in with the
// cursor's places and the colours, comes out as the library fills it in;
// static variables carry over from one string to the next alike.
TEST(Terminfo, EveryParameterisedStringFillsInAsTheLibrarys) {
  static constexpr int kParams[][2] = {{0, 0}, {1, 2}, {24, 79}, {7, 0}, {15, 3}, {0, 255}, {255, 1}, {9, 10}, {99, 100}};
  DevNull null;
  for (const std::string& term : installed_entries()) {
    SCOPED_TRACE(term);
    std::unique_ptr<TinfoEntry> e = read_entry(term);
    ASSERT_TRUE(e);
    int statics[26] = {};
    with_library_entry(term, null.fd, [&] {
      std::vector<const char*> caps;
      for (int i = 0; i < STRCOUNT; ++i) caps.push_back(tinfo_entry_str_at(*e, i));
      for (int i = 0; const char* name = tinfo_entry_ext_name(*e, 's', i); ++i) caps.push_back(tinfo_entry_str(*e, name));
      for (const char* cap : caps) {
        // String parameters (%s, %l) are not what the program passes.
        if (!cap || !std::strchr(cap, '%') || std::strstr(cap, "%s") || std::strstr(cap, "%l")) continue;
        for (const auto& p : kParams) {
          const int params[9] = {p[0], p[1]};
          std::string ours;
          tinfo_expand(&ours, cap, params, statics);
          const char* theirs = tiparm(cap, p[0], p[1], 0, 0, 0, 0, 0, 0, 0);
          EXPECT_EQ(shown(ours), shown(theirs)) << shown(cap) << " with " << p[0] << ", " << p[1];
        }
      }
    });
  }
}

// The parts of the language the installed entries use little or not at
// all, each against the library.
TEST(Terminfo, TheParameterLanguageAsTheLibraryHasIt) {
  static constexpr const char* kCases[] = {
    "%p1%p2%+%d %p1%p2%-%d %p1%p2%*%d %p2%p1%/%d %p2%p1%m%d",  // arithmetic, signed
    "%p1%{0}%/%d %p1%{0}%m%d",                                  // no division by zero
    "%p1%p2%&%d %p1%p2%|%d %p1%p2%^%d %p1%~%d %p1%!%d",         // bits and not
    "%p1%p2%=%d%p1%p2%<%d%p1%p2%>%d%p1%p2%A%d%{0}%p2%O%d",      // comparisons, logic
    "%'A'%p1%+%c %{300}%d %{65}%c",                             // constants
    "%p1%c|%p2%c",                                              // NUL goes out as 80h
    "%p1%Pa%p2%Pb%gb%ga%-%d",                                   // dynamic variables
    "%p3%d%p9%d",                                               // later parameters
    "%i%p1%d;%p2%d",                                            // %i adds one to the first two
    "%p1%x %p1%X %p1%o %p1%#x %p1%#o %p1%5d %p1%-5d|%p1%:-5d| %p1%05d %p1%.3d %p1% d",
    "%p1%?%{3}%>%tbig%e%p1%{1}%=%tone%eother%;!",               // else-if chains
    "%?%p1%t%?%p2%tboth%eonly1%;%eneither%;",                   // nested conditions
    "%?%p1%tyes%;|%?%p2%t%e%p2%d%;|%%",                         // empty parts, a literal %
    "%p1%q%d",                                                  // an unknown operator is skipped
    "%d-%d", "\x1B[%i%d;%dR", "%d%d%d",                         // no %p: the first two, in order
  };
  static constexpr int kParams[][2] = {{0, 0}, {5, 3}, {-7, 2}, {1, 0}, {65, 66}, {3, -1}};
  DevNull null;
  with_library_entry("xterm", null.fd, [&] {
    for (const char* cap : kCases)
      for (const auto& p : kParams) {
        int statics[26] = {};
        const int params[9] = {p[0], p[1], 30, 0, 0, 0, 0, 0, 90};
        std::string ours;
        tinfo_expand(&ours, cap, params, statics);
        EXPECT_EQ(shown(ours), shown(tiparm(cap, p[0], p[1], 30, 0, 0, 0, 0, 0, 90)))
            << cap << " with " << p[0] << ", " << p[1];
      }
    // Static variables last from one string to the next.
    int statics[26] = {};
    const int params[9] = {42};
    std::string ours;
    tinfo_expand(&ours, "%p1%PZ", params, statics);
    tinfo_expand(&ours, "%gZ%d", params, statics);
    EXPECT_EQ(ours, "42");
  });
}

// Delays become pad bytes at the terminal's speed, as the library sends
// them: whole milliseconds, at any flow control; a malformed delay is sent
// as it stands.
TEST(Terminfo, PaddingAtTheTerminalsSpeedAsTheLibrarys) {
  static constexpr const char* kCases[] = {
    "\x1B[H\x1B[J$<50>", "a$<0.5>b$<2.9>c", "$<1.>x$<.5>y$<12.34*/>z$<3/*>w", "a$<5x>b", "$<>q$<*>",
    "\x1B[7m$$<2>", "x$<3", "y$<3>$<", "a$<2*/*>b", "$<100>", "$", "$<-1>",
  };
  int master, slave;
  ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
  static std::string* sink;
  for (const char* term : {"vt100", "xterm"})
    for (speed_t speed : {B2400, B9600, B38400, B115200}) {
      termios modes;
      ASSERT_EQ(tcgetattr(slave, &modes), 0);
      cfsetospeed(&modes, speed);
      ASSERT_EQ(tcsetattr(slave, TCSANOW, &modes), 0);
      std::unique_ptr<TinfoEntry> e = read_entry(term);
      ASSERT_TRUE(e);
      const TinfoPadding padding = tinfo_padding(*e, tinfo_baud(speed));
      with_library_entry(term, slave, [&] {
        for (const char* cap : kCases) {
          std::string ours, theirs;
          tinfo_pad(&ours, cap, padding);
          sink = &theirs;
          tputs(cap, 1, [](int c) {
            sink->push_back(static_cast<char>(c));
            return c;
          });
          EXPECT_EQ(ours, theirs) << term << " at " << tinfo_baud(speed) << ": " << shown(cap);
        }
      });
    }
  close(master);
  close(slave);
}

namespace {

void copy_file(const std::string& from, const std::string& to) {
  std::ifstream in(from, std::ios::binary);
  std::ofstream(to, std::ios::binary) << in.rdbuf();
}

std::string system_file(const std::string& term) {
  for (const char* dir : kSystemDirs) {
    const std::string path = std::string(dir) + "/" + term[0] + "/" + term;
    if (access(path.c_str(), R_OK) == 0) return path;
  }
  return "";
}

// Puts the entry of `from` in dir under the name term.
void place(const std::string& dir, const std::string& term, const std::string& from) {
  mkdir(dir.c_str(), 0700);
  mkdir((dir + "/" + term[0]).c_str(), 0700);
  copy_file(system_file(from), dir + "/" + term[0] + "/" + term);
}

}  // namespace

// The places are searched in their order: $TERMINFO, ~/.terminfo, each of
// $TERMINFO_DIRS (an empty one the system's), then the system's; the first
// that has the name wins.  The entries placed are copies of different
// terminals', told apart by their cursor address.
TEST(Terminfo, EntriesAreLookedForInTheirOrder) {
  ASSERT_FALSE(system_file("vt52").empty());
  const ScratchDir d("kolven-terminfo");
  place(d / "ti", "kolvtest", "vt52");
  place(d / "home/.terminfo", "kolvtest", "xterm");
  place(d / "b", "kolvtest", "linux");
  place(d / "c", "kolvtest", "vt100");
  place(d / "c", "screen", "vt100");
  const std::string vt52 = "\\x1BY%p1%' '%+%c%p2%' '%+%c";
  const std::string ansi = "\\x1B[%i%p1%d;%p2%dH";
  const std::string vt100 = "\\x1B[%i%p1%d;%p2%dH$<5>";
  struct Case {
    const char* term;
    std::string terminfo, home, dirs;
    std::string cup;  // "" when nothing is found
  };
  const std::string home = d / "home", b = d / "b", c = d / "c";
  const Case cases[] = {
    {"kolvtest", d / "ti", home, b + ":" + c, vt52},
    {"kolvtest", d / "missing", home, b + ":" + c, ansi},   // xterm's
    {"kolvtest", "", d / "nohome", b + ":" + c, ansi},      // linux's
    {"kolvtest", "", "", c + ":" + b, vt100},
    {"kolvtest", "", "", "", ""},
    {"screen", "", "", c, vt100},                           // a copy before the system's
    {"screen", "", "", ":" + c, ansi},                      // the system's before the copy
    {"vt52", d / "ti", home, b, vt52},                      // the system's, nowhere else
    {"../kolvtest", d / "ti/k", "", "", ""},                // no paths
    {"", "", "", "", ""},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(std::string(k.term) + " TERMINFO=" + k.terminfo + " HOME=" + k.home + " TERMINFO_DIRS=" + k.dirs);
    auto e = std::make_unique<TinfoEntry>();
    const TinfoFind f = tinfo_read_entry(k.term, k.terminfo.empty() ? nullptr : k.terminfo.c_str(),
                                         k.home.empty() ? nullptr : k.home.c_str(),
                                         k.dirs.empty() ? nullptr : k.dirs.c_str(), e.get());
    if (k.cup.empty()) {
      EXPECT_EQ(f, TINFO_NOT_FOUND);
    } else {
      ASSERT_EQ(f, TINFO_FOUND);
      EXPECT_EQ(shown(tinfo_entry_str(*e, "cup")), k.cup);
    }
  }
}

// A damaged file is refused, never read outside: every cut of a real entry
// and every header count made too large or negative.  (The sanitizer build
// sees any read past the data.)
TEST(Terminfo, DamagedEntriesAreRefused) {
  for (const char* term : {"xterm-256color", "vt100"}) {
    SCOPED_TRACE(term);
    std::unique_ptr<TinfoEntry> whole = read_entry(term);
    ASSERT_TRUE(whole);
    auto e = std::make_unique<TinfoEntry>();
    auto look_everywhere = [&] {
      size_t sum = 0;
      for (int i = 0; i < 500; ++i)
        if (const char* s = tinfo_entry_str_at(*e, i)) sum += std::strlen(s);
      for (int i = 0; i < 3; ++i)
        for (int k = 0; const char* name = tinfo_entry_ext_name(*e, "bns"[i], k); ++k) {
          sum += std::strlen(name);
          if (const char* s = tinfo_entry_str(*e, name)) sum += std::strlen(s);
        }
      return sum + static_cast<size_t>(tinfo_entry_num(*e, "colors"));
    };
    // Cut short: only a cut just after the standard part (with or without
    // its pad byte) leaves an entry, one without extended capabilities.
    const size_t standard_end = whole->table_at + whole->table_size;
    for (size_t n = 0; n < whole->size; ++n) {
      std::memcpy(e->data, whole->data, n);
      e->size = n;
      const bool parsed = tinfo_parse(e.get());
      EXPECT_EQ(parsed, n == standard_end || n == standard_end + (standard_end & 1)) << "cut at " << n;
      if (parsed) look_everywhere();
    }
    // Each count of both headers made huge, negative or odd.
    const size_t ext = whole->ext_bools_at ? whole->ext_bools_at - 10 : 0;
    std::vector<size_t> counts = {2, 4, 6, 8, 10};
    if (ext)
      for (size_t at : {0, 2, 4, 6, 8}) counts.push_back(ext + at);
    for (size_t at : counts)
      for (int v : {0x7FFF, -1, -2, 1, 3, 1000}) {
        std::memcpy(e->data, whole->data, whole->size);
        e->size = whole->size;
        e->data[at] = static_cast<uint8_t>(v & 0xFF);
        e->data[at + 1] = static_cast<uint8_t>((v >> 8) & 0xFF);
        if (tinfo_parse(e.get())) look_everywhere();
      }
    // Not an entry at all.
    std::memcpy(e->data, "#!/bin/sh\n", 10);
    e->size = 10;
    EXPECT_FALSE(tinfo_parse(e.get()));
  }
}

// A terminal the program cannot draw on is refused with the reason, before
// anything is sent to it: a type with no entry, an entry that cannot be
// read, an entry without a cursor address.
TEST(Terminfo, TheProgramRefusesATerminalItCannotUse) {
  const ScratchDir d("kolven-terminfo");
  place(d / "ti", "kolvbad", "xterm-256color");
  {
    // Cut short inside its strings.
    const std::string path = d / "ti/k/kolvbad";
    ASSERT_EQ(truncate(path.c_str(), 300), 0);
  }
  struct Case {
    std::string term;
    const char* says;
  };
  const Case cases[] = {
    {"kolven-no-such-terminal", "the terminal type in TERM is not known to terminfo"},
    {"", "the terminal type in TERM is not known to terminfo"},
    {"kolvbad", "the terminfo entry of the terminal type in TERM cannot be read"},
    {"dumb", "the terminal cannot place the cursor (see TERM)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.term);
    PtySession s;
    ASSERT_TRUE(s.start({KOLVEN_BINARY}, {"TERM=" + c.term, "TERMINFO=" + d / "ti", "LC_ALL=C.UTF-8"}, d.path()));
    EXPECT_TRUE(s.wait_for(c.says, 5000)) << s.output;
    s.read_quiet(100, 2000);
    EXPECT_EQ(s.output, std::string("kolven: ") + c.says + "\r\n");
    s.stop();
  }
}
