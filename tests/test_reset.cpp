// The two layers' resets against the program as it started.  Which bytes are
// state is read off the binary, not listed here: every variable the link map
// places in a writable section of a library or application unit.  A session
// through the real program (plus the few settings no command changes) sets
// them; after app_reset and winlib_reset each must hold its start-up bytes
// again, taken before main ran.  A unit that gains state without a reset, or
// a reset that misses a field, fails here by the variable's name.
#include <elf.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <link.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <cxxabi.h>
#include <fstream>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "app/app.h"
#include "tests/fuzz/harness.h"
#include "tests/scenario.h"
#include "tests/store_fixture.h"
#include "winlib/winlib.h"
#include "winlib/winlib_private.h"

namespace {

// ================================================================ the start-up image

// Read one byte at a time outside the sanitizer's view: the writable segment
// holds its redzones between the variables.
__attribute__((no_sanitize_address)) uint8_t peek(uintptr_t at) {
  return *reinterpret_cast<const volatile uint8_t*>(at);
}

// The program's writable segments as the loader left them, copied before
// main (no unit of the library or the application initialises anything at
// run time, so this is their state at program start).
struct Segment {
  uintptr_t start;
  std::vector<uint8_t> bytes;
};
std::vector<Segment> start_image;
uintptr_t load_bias;

int copy_program_segments(dl_phdr_info* info, size_t, void*) {
  load_bias = info->dlpi_addr;
  for (int i = 0; i < info->dlpi_phnum; ++i) {
    const ElfW(Phdr)& ph = info->dlpi_phdr[i];
    if (ph.p_type != PT_LOAD || !(ph.p_flags & PF_W)) continue;
    Segment s{info->dlpi_addr + ph.p_vaddr, std::vector<uint8_t>(ph.p_memsz)};
    for (size_t k = 0; k < s.bytes.size(); ++k) s.bytes[k] = peek(s.start + k);
    start_image.push_back(std::move(s));
  }
  return 1;  // the first object listed is the program itself
}
const bool image_taken = [] {
  dl_iterate_phdr(copy_program_segments, nullptr);
  return true;
}();

bool start_byte(uintptr_t at, uint8_t* byte) {
  for (const Segment& s : start_image)
    if (at >= s.start && at < s.start + s.bytes.size()) {
      *byte = s.bytes[at - s.start];
      return true;
    }
  return false;
}

// ================================================================ which bytes are state

struct Range {
  uint64_t start, end;  // link addresses
};

bool is_state_section(const std::string& name) {
  if (name.rfind(".data.rel.ro", 0) == 0 || name.find("DW.ref") != std::string::npos) return false;
  return name == ".data" || name == ".bss" || name.rfind(".data.", 0) == 0 || name.rfind(".bss.", 0) == 0;
}

bool is_state_unit(const std::string& object) {
  return object.find("/winlib.dir/winlib/") != std::string::npos ||
         object.find("/appcore.dir/app/") != std::string::npos ||
         object.find("/appcore.dir/store/") != std::string::npos;
}

// The writable sections of the library's and the application's objects, from
// the link map: " .section 0xaddress 0xsize object", or the section's name
// alone on a line when it is long and the rest on the next.
std::vector<Range> state_ranges() {
  std::ifstream map(KOLVEN_TESTS_MAP);
  std::vector<Range> ranges;
  std::string line, pending;
  while (std::getline(map, line)) {
    std::istringstream words(line);
    std::string first, at, size, object;
    words >> first;
    if (line.rfind(" .", 0) == 0) {
      if (!(words >> at)) {
        pending = first;
        continue;
      }
    } else if (!pending.empty() && line.rfind("  ", 0) == 0) {
      at = first;
      first = pending;
    } else {
      pending.clear();
      continue;
    }
    pending.clear();
    if (!(words >> size >> object) || at.rfind("0x", 0) != 0 || size.rfind("0x", 0) != 0) continue;
    const uint64_t start = std::stoull(at, nullptr, 16), n = std::stoull(size, nullptr, 16);
    if (n && is_state_section(first) && is_state_unit(object)) ranges.push_back({start, start + n});
  }
  return ranges;
}

struct StateVariable {
  std::string name;
  uintptr_t at;  // run-time address
  size_t size;
};

std::string demangled(const char* name) {
  int status = 0;
  std::unique_ptr<char, void (*)(void*)> d(abi::__cxa_demangle(name, nullptr, nullptr, &status), std::free);
  return status == 0 && d ? d.get() : name;
}

template <typename T>
bool read_at(int fd, uint64_t offset, T* out, size_t n = 1) {
  return pread(fd, out, sizeof(T) * n, static_cast<off_t>(offset)) == static_cast<ssize_t>(sizeof(T) * n);
}

// Every data object of the program's symbol table that lies in those ranges.
std::vector<StateVariable> state_variables() {
  const std::vector<Range> ranges = state_ranges();
  std::vector<StateVariable> found;
  int fd = open("/proc/self/exe", O_RDONLY | O_CLOEXEC);
  if (fd < 0) return found;
  Elf64_Ehdr eh;
  std::vector<Elf64_Shdr> sections;
  if (read_at(fd, 0, &eh)) {
    sections.resize(eh.e_shnum);
    if (!read_at(fd, eh.e_shoff, sections.data(), sections.size())) sections.clear();
  }
  for (const Elf64_Shdr& sh : sections) {
    if (sh.sh_type != SHT_SYMTAB || sh.sh_link >= sections.size()) continue;
    std::vector<Elf64_Sym> symbols(sh.sh_size / sizeof(Elf64_Sym));
    std::vector<char> names(sections[sh.sh_link].sh_size + 1);
    if (!read_at(fd, sh.sh_offset, symbols.data(), symbols.size()) ||
        !read_at(fd, sections[sh.sh_link].sh_offset, names.data(), names.size() - 1))
      continue;
    for (const Elf64_Sym& s : symbols) {
      if (ELF64_ST_TYPE(s.st_info) != STT_OBJECT || s.st_size == 0 || s.st_shndx == SHN_UNDEF) continue;
      // The sanitizer's own markers beside each variable are not state.
      if (s.st_name < names.size() - 1 && std::strncmp(&names[s.st_name], "__odr_asan", 10) == 0) continue;
      for (const Range& r : ranges)
        if (s.st_value >= r.start && s.st_value < r.end && s.st_name < names.size() - 1) {
          found.push_back({demangled(&names[s.st_name]), load_bias + s.st_value, s.st_size});
          break;
        }
    }
  }
  close(fd);
  return found;
}

bool as_at_start(const StateVariable& v) {
  for (size_t k = 0; k < v.size; ++k) {
    uint8_t was;
    if (!start_byte(v.at + k, &was) || was != peek(v.at + k)) return false;
  }
  return true;
}

bool named(const std::vector<StateVariable>& state, const std::string& name) {
  for (const StateVariable& v : state)
    if (v.name == name) return true;
  return false;
}

// ================================================================ the session

// Open the 18th file of the picker's second page (which ends in part of a
// record: its notice takes a key), sort, print the current
// label with a new count and label length, change the all-records count,
// purge, and stop typing in the middle of Add's form.
std::string session_keys() {
  using namespace script;
  std::string keys = " FO";
  for (int i = 0; i < 17; ++i) keys += DOWN;
  return keys + ENTER + " " + "SC" + "PC3" + CTRL_ENTER + "12" + CTRL_ENTER + "PA2" + CTRL_ENTER + ESC + "FP" +
         "RA" + "Zed";
}

void no_cleanup() {}

}  // namespace

// The leak checker of the sanitizer build, absent from the others.
extern "C" int __lsan_do_recoverable_leak_check() __attribute__((weak));

namespace {

// The key reader's "this key was a
// click" flag holds only until the next key is read.
// A file the store closed for another program's change is told by the
// command that met it before it reads a key.
const std::set<std::string> kNeverSetBetweenKeys = {
                                                    "(anonymous namespace)::click_known"};

TEST(Reset, PutsEveryPieceOfStateBackAsAtStart) {
  ASSERT_TRUE(image_taken);
  const std::vector<StateVariable> state = state_variables();
  // The map and the symbol table were read: the library's window list and
  // the application's open file are among what they name.
  ASSERT_TRUE(named(state, "win_list") && named(state, "the_book"))
      << state.size() << " variables found through " << KOLVEN_TESTS_MAP;

  ScenarioOptions options;
  options.colour = false;  // monochrome: the display attributes change too
  for (int i = 0; i < 20; ++i) {
    char name[16];
    std::snprintf(name, sizeof name, "B%02d.KLV", i);
    options.files.push_back({name, file_of(numbered_records(4)) + (i == 17 ? "Z" : "")});
  }
  ScenarioResult r = run_scenario(
      [&] {
        headless_exit_mode(HEADLESS_EXIT_THROW);
        headless_mouse(true);
        scr_goto(5, 7);  // the user's cursor, which the program keeps
        script_keys(session_keys());
        // The last key is a click in the form, which keeps its cell.
        headless_call([] { headless_mouse_click_at(0, 24, 79); });
        headless_idle(1);
        try {
          app_main("B00.KLV");  // opened before the picker's choice
        } catch (const HeadlessExit&) {
        }
        // What no command changes, and the store's cleanup, which only
        // Purge holds and lets go of before it returns.
        app_bind_nav_keys();
        menu_item(0, 0, 0x07, " Left over ", 'L', 0x0F, nullptr);
        menu_help_enabled = true;
        win_escape_enabled = false;
        scr_use_bios = true;
        scr_check_multitasker = false;
        win_activate(-1);
        rec_set_fatal_cleanup(no_cleanup);
        SCENARIO_EXPECT(form_current != nullptr);  // the session ended inside Add's form
        SCENARIO_EXPECT(the_book.descriptor > 0);

        for (const StateVariable& v : state)
          if (as_at_start(v) && !kNeverSetBetweenKeys.count(v.name))
            scenario_fail(__FILE__, __LINE__, v.name + " is as at start after the session: its reset is not tested");
        const int fd = the_book.descriptor;
        app_reset();
        winlib_reset();
        for (const StateVariable& v : state)
          if (!as_at_start(v)) scenario_fail(__FILE__, __LINE__, v.name + " is not put back by the resets");
        errno = 0;
        SCENARIO_EXPECT(fcntl(fd, F_GETFD) == -1 && errno == EBADF);  // the open file was closed
        // Lists let go of without being freed are memory no pointer reaches.
        if (__lsan_do_recoverable_leak_check)
          SCENARIO_EXPECT(__lsan_do_recoverable_leak_check() == 0);
        headless_exit_mode(HEADLESS_EXIT_REAL);
      },
      options);
  EXPECT_EQ(r.status, 0) << r.screen();
}

}  // namespace
