// make bench: start-up, terminal output per step, key latency, idle cost,
// memory and data-command timings of the real program in an 80x25
// pseudo-terminal, beside the same figures for a peer terminal address book.
// Prints one table and writes it with the machine's description to the
// results file.
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/utsname.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "app/app.h"
#include "support/headless_run.h"
#include "support/pty_session.h"
#include "support/scratch_dir.h"
#include "platform/cp437.h"
#include "platform/headless.h"
#include "support/term_picture.h"

namespace {

// ================================================================ helpers

double median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

std::string fmt(const char* f, double x) {
  char b[64];
  std::snprintf(b, sizeof b, f, x);
  return b;
}

void put_field(char* field, int width, const std::string& text) {
  std::memset(field, ' ', static_cast<size_t>(width));
  std::memcpy(field, text.data(), std::min<size_t>(text.size(), static_cast<size_t>(width)));
  field[width] = '\0';
}

std::string make_records(int n) {
  static const char* last[] = {"Smith", "Jones", "Doe", "Brown", "Taylor", "Wilson", "Davies", "Evans"};
  static const char* first[] = {"Anne", "Bob", "Carol", "Dave", "Eve", "Frank", "Grace", "Hal"};
  std::string bytes;
  for (int i = 0; i < n; ++i) {
    AddressRecord r{};
    put_field(r.salutation, SALUTATION_LEN, "Mr");
    put_field(r.first_name, FIRST_NAME_LEN, first[(i * 5) % 8]);
    put_field(r.last_name, LAST_NAME_LEN, std::string(last[(i * 3) % 8]) + std::to_string(i));
    put_field(r.job_title, JOB_TITLE_LEN, "Manager");
    put_field(r.company, COMPANY_LEN, "Company " + std::to_string((i * 7) % 50));
    put_field(r.street, STREET_LEN, std::to_string(i + 1) + " Main Street");
    put_field(r.city, CITY_LEN, "Middletown");
    put_field(r.state, STATE_LEN, "AB");
    put_field(r.zip, ZIP_LEN, "01234");
    put_field(r.phone, PHONE_LEN, "5551234567");
    r.active = 1;
    r.print_run = 1;
    put_field(r.notes, NOTES_LEN, "");
    bytes.append(reinterpret_cast<const char*>(&r), sizeof r);
  }
  return bytes;
}

void write_file(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

// ================================================================ key script

// Key names to what an xterm in keypad mode sends, and to BIOS codes for the
// headless run of the same script.
struct Key {
  const char* bytes;
  uint16_t code;
};
const std::map<std::string, Key> kKeys = {
    {"Right", {"\x1bOC", 0x4D00}}, {"Left", {"\x1bOD", 0x4B00}}, {"Down", {"\x1bOB", 0x5000}},
    {"Enter", {"\r", 0x1C0D}},     {"Esc", {"\x1b", 0x011B}},    {"PgDn", {"\x1b[6~", 0x5100}},
    {"PgUp", {"\x1b[5~", 0x4900}}, {"Home", {"\x1bOH", 0x4700}},
};

struct Step {
  std::string name;
  std::vector<std::string> keys;  // key names, or single printable characters
  bool form_after = false;        // the form is open after the step, the cursor shown in a field
};

// Starts at the main screen with the address file open and the bar on File.
const std::vector<Step> kSteps = {
    {"bar: File -> Sort", {"Right"}},
    {"bar: Sort -> Record", {"Right"}},
    {"open Record pull-down", {"Enter"}},
    {"close pull-down", {"Esc"}},
    {"bar: Record -> Print", {"Right"}},
    {"open Print pull-down", {"Enter"}},
    {"Print -> Help neighbour", {"Esc"}},
    {"bar: Print -> Record", {"Left"}},
    {"PgDn (next record)", {"PgDn"}},
    {"PgDn (next record)", {"PgDn"}},
    {"PgUp (previous record)", {"PgUp"}},
    {"open File pull-down", {"Home", "F"}},
    {"File -> Sort pull-down", {"Right"}},
    {"close pull-down", {"Esc"}},
    {"Record, Edit: form opens", {"R", "E"}, true},
    {"type 'J' into the form", {"J"}, true},
    {"type 'o' into the form", {"o"}, true},
    {"Tab to the next field", {"\t"}, true},
    {"Esc leaves the form", {"Esc"}},
};

std::string key_bytes(const std::string& k) { return kKeys.count(k) ? kKeys.at(k).bytes : k; }
uint16_t key_code(const std::string& k) {
  if (kKeys.count(k)) return kKeys.at(k).code;
  char c = k[0];
  if (c == '\t') return 0x0F09;
  return static_cast<uint16_t>(headless_scan_code(c) << 8 | static_cast<uint8_t>(c));
}

// Keys that bring the program from start to the main screen with the file
// open: any key on the notice, File, Open, Enter in the picker.
const std::vector<std::string> kToMainScreen = {" ", "F", "O", "Enter"};

// ================================================================ headless count of changed cells

// One step of the script replayed on the headless screen: how many cells it
// changed, which is the least any terminal update could send, and the
// screen after it.
struct Replay {
  int cells = -1;
  std::vector<uint16_t> screen;
};

// The same script run on the headless screen, in a directory of its own
// holding a copy of the address file, so that the live session's lock on
// its file never stands in the replay's way.
std::vector<Replay> replay(const std::string& book) {
  const ScratchDir own("kolven-bench-replay");
  write_file(own.path() + "/ADDRESS.KLV", book);
  HeadlessRun run = headless_run(own.path(), [] {
    static std::vector<uint16_t> last;
    auto snap = [] { last.assign(plat_video(), plat_video() + 2000); };
    // Each step's count of changed cells, then its screen.
    auto count = [] {
      int n = 0;
      for (int i = 0; i < 2000; ++i) n += plat_video()[i] != last[static_cast<size_t>(i)];
      headless_run_send('n', std::string_view(reinterpret_cast<const char*>(&n), sizeof n));
      headless_run_send_screen('s');
      last.assign(plat_video(), plat_video() + 2000);
      if (std::getenv("KOLVEN_BENCH_DUMP")) std::fprintf(stderr, "---- %d cells\n%s", n, headless_dump().c_str());
    };
    headless_idle(1);  // the notice drops keys typed before it waits
    for (const std::string& k : kToMainScreen) headless_key(key_code(k));
    headless_call(snap);
    for (const Step& st : kSteps) {
      for (const std::string& k : st.keys) headless_key(key_code(k));
      headless_call(count);
    }
    // The clock's change of second: the first pause draws the clock for the
    // first time (keys were always waiting until now), the second is a tick.
    headless_idle(1);
    headless_call(snap);
    headless_idle(1);
    headless_call(count);
    headless_key(0x2E03);
    app_main();
  });
  std::vector<Replay> steps;
  for (size_t i = 0; i + 1 < run.sent.size(); i += 2) {
    const HeadlessSent& n = run.sent[i];
    const HeadlessSent& screen = run.sent[i + 1];
    if (n.tag != 'n' || n.data.size() != sizeof(int) || screen.tag != 's') break;
    Replay r;
    std::memcpy(&r.cells, n.data.data(), sizeof r.cells);
    r.screen = headless_run_cells(screen.data);
    if (r.screen.empty()) break;
    steps.push_back(std::move(r));
  }
  return steps;
}

// Whether the live terminal's picture (rebuilt from its bytes) and the
// replay's screen agree, the clock's row left out (the replay's clock is a
// made-up one); "row N" names the first row that differs.
std::string screens_agree(const std::vector<std::string>& live, const std::vector<uint16_t>& cells, bool utf8) {
  for (int r = 0; r < PLAT_ROWS - 1; ++r) {
    std::string want;
    for (int c = 0; c < PLAT_COLS; ++c) {
      const uint16_t cell = cells[static_cast<size_t>(r * PLAT_COLS + c)];
      uint8_t ch = cell & 0xFF;
      if (cp437_look(static_cast<uint8_t>(cell >> 8), CP437_16_COLOURS).hidden) ch = ' ';
      want += utf8 ? cp437_utf8(ch) : std::string(1, cp437_ascii(ch));
    }
    if (static_cast<size_t>(r) >= live.size() || live[static_cast<size_t>(r)] != want) return "row " + std::to_string(r);
  }
  return "yes";
}

// ================================================================ measurements

struct Program {
  std::string name;
  std::vector<std::string> argv;
  std::vector<std::string> env;
  std::string dir;
};

// ================================================================ start-up

// One start in the pseudo-terminal: the time from the start to the last
// byte of the quiet screen, and the CPU time the process had used by then.
struct Start {
  double ms = -1, cpu_ms = -1;
};

Start start_once(const Program& p) {
  PtySession s;
  Start r;
  const double t0 = now_ms();
  if (!s.start(p.argv, p.env, p.dir)) return r;
  auto b = s.read_quiet(300, 5000);
  if (!b.bytes.empty()) {
    r.ms = b.last - t0;
    r.cpu_ms = s.cpu_ms();
  }
  s.stop();
  return r;
}

// The median of each program's starts, the programs taken in turn round
// after round, so a busy moment of the machine falls on all alike.
std::vector<Start> start_rounds(const std::vector<const Program*>& programs, int rounds) {
  std::vector<std::vector<double>> ms(programs.size()), cpu(programs.size());
  for (int i = 0; i < rounds; ++i)
    for (size_t k = 0; k < programs.size(); ++k) {
      const Start s = start_once(*programs[k]);
      if (s.ms < 0) continue;
      ms[k].push_back(s.ms);
      cpu[k].push_back(s.cpu_ms);
    }
  std::vector<Start> out(programs.size());
  for (size_t k = 0; k < programs.size(); ++k)
    if (!ms[k].empty()) out[k] = {median(ms[k]), median(cpu[k])};
  return out;
}

// The whole run of a command with its output thrown away, from the spawn
// to the reaped exit (ms), the commands taken in turn round after round.
std::vector<double> run_rounds(const std::vector<std::vector<std::string>>& commands, int rounds) {
  std::vector<std::vector<double>> t(commands.size());
  posix_spawn_file_actions_t quiet;
  posix_spawn_file_actions_init(&quiet);
  posix_spawn_file_actions_addopen(&quiet, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  for (int i = 0; i < rounds; ++i)
    for (size_t k = 0; k < commands.size(); ++k) {
      std::vector<char*> argv;
      for (const std::string& a : commands[k]) argv.push_back(const_cast<char*>(a.c_str()));
      argv.push_back(nullptr);
      pid_t pid;
      int status = 0;
      const double t0 = now_ms();
      if (posix_spawn(&pid, argv[0], &quiet, nullptr, argv.data(), environ) != 0) continue;
      waitpid(pid, &status, 0);
      if (WIFEXITED(status) && WEXITSTATUS(status) == 0) t[k].push_back(now_ms() - t0);
    }
  posix_spawn_file_actions_destroy(&quiet);
  std::vector<double> out;
  for (const auto& v : t) out.push_back(v.empty() ? -1 : median(v));
  return out;
}

// Output of a shell command (empty when it fails).
std::string shell_output(const std::string& cmd) {
  std::string out;
  if (FILE* f = popen(cmd.c_str(), "r")) {
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, f)) > 0) out.append(buf, n);
    pclose(f);
  }
  return out;
}

bool have_command(const std::string& name) {
  return system(("command -v " + name + " >/dev/null 2>&1").c_str()) == 0;
}

// The shared libraries a program names (readelf's NEEDED entries), the
// loader itself left out, as "a, b, c".
std::string needed_libraries(const std::string& path) {
  std::istringstream in(shell_output("readelf -d '" + path + "' 2>/dev/null"));
  std::string l, list;
  while (std::getline(in, l)) {
    const size_t a = l.find("Shared library: ["), b = l.rfind(']');
    if (a == std::string::npos || b == std::string::npos) continue;
    const std::string lib = l.substr(a + 17, b - a - 17);
    if (lib.rfind("ld-linux", 0) == 0) continue;
    list += (list.empty() ? "" : ", ") + lib;
  }
  return list;
}

// The system calls a program makes up to and including its wait at the
// quiet screen, counted by strace (-1 without strace): the calls traced
// before the bench's SIGTERM arrives.
long start_calls(const Program& p) {
  if (!have_command("strace")) return -1;
  const ScratchDir d("kolven-bench-strace");
  const std::string log = d.path() + "/calls";
  Program traced = p;
  traced.argv.insert(traced.argv.begin(), {"strace", "-f", "-qq", "-o", log});
  PtySession s;
  if (!s.start(traced.argv, traced.env, traced.dir)) return -1;
  s.read_quiet(500, 10000);
  s.stop();
  std::ifstream in(log);
  std::string l;
  long calls = 0;
  while (std::getline(in, l)) {
    if (l.find("--- SIGTERM") != std::string::npos) break;
    if (l.find("---") == std::string::npos && l.find("+++") == std::string::npos &&
        l.find("resumed>") == std::string::npos)
      ++calls;
  }
  return calls;
}

// The instructions a program runs up to its quiet screen, dynamic loader
// included, as valgrind's callgrind counts them (-1 without valgrind): the
// counts are dumped while it waits at that screen.
long start_instructions(const Program& p) {
  if (!have_command("valgrind") || !have_command("callgrind_control")) return -1;
  const ScratchDir d("kolven-bench-callgrind");
  const std::string out = d.path() + "/cg";
  Program counted = p;
  counted.argv.insert(counted.argv.begin(), {"valgrind", "--tool=callgrind", "--callgrind-out-file=" + out});
  PtySession s;
  if (!s.start(counted.argv, counted.env, counted.dir)) return -1;
  s.read_quiet(1500, 30000);
  system(("callgrind_control -d " + std::to_string(s.pid) + " >/dev/null 2>&1").c_str());
  s.read_quiet(500, 3000);
  s.stop();
  // The dump of the first part is out.1 (or out itself when only one was made).
  for (const std::string& f : {out + ".1", out}) {
    std::ifstream in(f);
    std::string l;
    while (std::getline(in, l))
      if (l.rfind("summary:", 0) == 0 || l.rfind("totals:", 0) == 0) return std::strtol(l.c_str() + l.find(':') + 1, nullptr, 10);
  }
  return -1;
}

struct Idle {
  double cpu_ms = -1;
  long wakeups = -1;
  size_t bytes = 0;
};

void show_bytes(const std::string& what, const std::string& bytes);

Idle idle_10s(PtySession& s) {
  s.read_quiet(300, 3000);
  Idle r;
  const double c0 = s.cpu_ms();
  const long w0 = s.wakeups();
  const double t0 = now_ms();
  size_t bytes = 0;
  while (now_ms() - t0 < 10000) {
    // Shown burst by burst with KOLVEN_BENCH_BYTES, else read in one.
    const int quiet = std::getenv("KOLVEN_BENCH_BYTES") ? 30 : 10000;
    const std::string b = s.read_quiet(quiet, static_cast<int>(10000 - (now_ms() - t0))).bytes;
    show_bytes("idle", b);
    bytes += b.size();
  }
  r.cpu_ms = s.cpu_ms() - c0;
  r.wakeups = s.wakeups() - w0;
  r.bytes = bytes;
  return r;
}

// The system calls a session makes in 10 s of idling, counted by strace
// attached to it (-1 without strace).
long idle_calls_10s(PtySession& s) {
  if (system("command -v strace >/dev/null 2>&1") != 0) return -1;
  const ScratchDir d("kolven-bench-strace");
  const std::string log = d.path() + "/calls";
  const std::string cmd = "timeout -s INT 10 strace -qq -c -p " + std::to_string(s.pid) + " -o " + log +
                          " >/dev/null 2>&1";
  if (system(cmd.c_str()) < 0) return -1;
  s.read_quiet(10, 50);
  std::ifstream in(log);
  std::string l, last;
  while (std::getline(in, l))
    if (l.find("total") != std::string::npos) last = l;
  // "100.00 seconds usecs/call calls [errors] total": calls is the fourth field
  std::istringstream f(last);
  std::string pct, secs, per;
  long calls = -1;
  f >> pct >> secs >> per >> calls;
  return calls;
}

struct StepResult {
  std::string name;
  size_t bytes;
  long writes;
  double first_ms, last_ms;
};

// Waits for the clock's next tick and takes it in, so the step that follows
// starts just after a change of second and the tick's bytes never count as
// the step's.  Returns the tick's bytes.
// With KOLVEN_BENCH_BYTES set, each step's and tick's bytes are shown on
// the error stream, escapes spelt out.
void show_bytes(const std::string& what, const std::string& bytes) {
  if (!std::getenv("KOLVEN_BENCH_BYTES")) return;
  std::string shown;
  for (unsigned char c : bytes) {
    if (c == 0x1B) shown += "\\E";
    else if (c < 0x20) shown += "^" + std::string(1, static_cast<char>(c + 64));
    else shown += static_cast<char>(c);
  }
  std::fprintf(stderr, "%s (%zu): %s\n", what.c_str(), bytes.size(), shown.c_str());
}

std::string after_tick(PtySession& s) {
  s.read_quiet(30, 300);  // whatever is still on its way
  s.wait_data(1100);
  std::string tick = s.read_quiet(30, 300).bytes;
  show_bytes("tick", tick);
  return tick;
}

StepResult run_step(PtySession& s, const std::string& name, const std::vector<std::string>& keys) {
  const long w0 = s.write_calls();
  double t0 = 0;
  for (size_t i = 0; i < keys.size(); ++i) {
    if (i + 1 < keys.size()) {
      s.send(key_bytes(keys[i]));
      s.read_quiet(60, 2000);
      continue;
    }
    t0 = now_ms();
    s.send(key_bytes(keys[i]));
  }
  auto b = s.read_quiet(60, 3000);
  show_bytes(name, b.bytes);
  return {name, b.bytes.size(), s.write_calls() - w0, b.bytes.empty() ? 0 : b.first - t0,
          b.bytes.empty() ? 0 : b.last - t0};
}

}  // namespace

// usage: kolven_bench [--start-up ROUNDS] [KOLVEN [RESULTS.md [MINIMAL]]]
// With --start-up only the start-up table is made, of ROUNDS rounds, and
// printed; the results file is left alone.
int main(int argc, char** argv) {
  bool start_only = false, steps_only = false;
  int start_rounds_wanted = 40;
  if (argc > 2 && std::strcmp(argv[1], "--start-up") == 0) {
    start_only = true;
    start_rounds_wanted = std::max(1, std::atoi(argv[2]));
    argc -= 2;
    argv += 2;
  } else if (argc > 1 && std::strcmp(argv[1], "--steps") == 0) {
    steps_only = true;
    start_rounds_wanted = 0;
    --argc;
    ++argv;
  }
  // The program runs in a scratch directory, so its path must not be relative.
  char* real = realpath(argc > 1 ? argv[1] : "build-release/kolven", nullptr);
  if (!real) {
    std::fprintf(stderr, "kolven_bench: no program at %s\n", argc > 1 ? argv[1] : "build-release/kolven");
    return 2;
  }
  const std::string kolven = real;
  std::free(real);
  const std::string results = argc > 2 ? argv[2] : "bench/RESULTS.md";
  const ScratchDir scratch("kolven-bench");
  const std::string& dir = scratch.path();
  const std::string book = make_records(500);
  write_file(dir + "/ADDRESS.KLV", book);
  const std::string printed = dir + "/labels.txt";
  const std::vector<std::string> env = {"TERM=xterm-256color", "LANG=C.UTF-8", "LC_ALL=C.UTF-8",
                                        "KOLVEN_PRINTER=" + printed};
  std::ostringstream out;
  auto line = [&](const std::string& s) {
    out << s << "\n";
    std::printf("%s\n", s.c_str());
    std::fflush(stdout);
  };

  Program k{"kolven", {kolven}, env, dir};
  // The least a program of its kind does before its first picture.
  std::string minimal = argc > 3 ? argv[3] : kolven.substr(0, kolven.rfind('/') + 1) + "kolven_minimal_tty";
  if (char* m = realpath(minimal.c_str(), nullptr)) {
    minimal = m;
    std::free(m);
  } else {
    minimal.clear();
  }
  Program mini{"minimal", {minimal}, env, dir};
  // The linker writes its file in many small pieces, and such a file starts
  // measurably slower than the same bytes written at once, as a package
  // installs them (the peers are installed programs).  Both programs are
  // also timed as copies written at once.
  auto copied_whole = [&](const std::string& from, const std::string& name) {
    std::ifstream in(from, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    const std::string to = dir + "/" + name;
    write_file(to, bytes.str());
    chmod(to.c_str(), 0755);
    return to;
  };
  Program k_copy{"kolven, copied", {copied_whole(kolven, "kolven-copy")}, env, dir};
  Program mini_copy{"minimal, copied", {minimal.empty() ? "" : copied_whole(minimal, "minimal-copy")}, env, dir};

  // ---- the peers' set-up: abook's book of 500 entries, whiptail's box
  Program peer{"abook", {"abook"}, {"TERM=xterm-256color", "LANG=C.UTF-8", "HOME=" + dir}, dir};
  const bool have_peer = have_command("abook");
  if (have_peer) {
    std::string abook = "[format]\nprogram=abook\nversion=0.6.1\n\n";
    for (int i = 0; i < 500; ++i) {
      char entry[128];
      std::snprintf(entry, sizeof entry, "[%d]\nname=Person %d\nemail=p%d@example.org\nphone=5551234567\n\n", i,
                    i, i);
      abook += entry;
    }
    system(("mkdir -p " + dir + "/.abook").c_str());
    write_file(dir + "/.abook/addressbook", abook);
  }
  Program whip{"whiptail", {"whiptail", "--msgbox", "KOLVEN stores names and addresses.", "10", "60"}, env, dir};
  const bool have_whiptail = have_command("whiptail");

  // ---- start-up: every program in turn, round after round
  std::vector<const Program*> starters = {&k};
  if (!minimal.empty()) starters.push_back(&mini);
  if (!minimal.empty()) starters.push_back(&k_copy), starters.push_back(&mini_copy);
  if (have_peer) starters.push_back(&peer);
  if (have_whiptail) starters.push_back(&whip);
  const std::vector<Start> starts = start_rounds(starters, start_rounds_wanted);
  auto start_of = [&](const Program& p) {
    for (size_t i = 0; i < starters.size(); ++i)
      if (starters[i] == &p) return starts[i];
    return Start{};
  };
  const Start k_start = start_of(k), m_start = start_of(mini), p_start_up = start_of(peer),
              w_start = start_of(whip), kc_start = start_of(k_copy), mc_start = start_of(mini_copy);
  const std::vector<double> version_runs =
      steps_only ? std::vector<double>{-1, -1} : run_rounds({{kolven, "--version"}, {"/bin/true"}}, 201);
  const long k_calls = steps_only ? -1 : start_calls(k), m_calls = steps_only || minimal.empty() ? -1 : start_calls(mini);
  const long k_instr = steps_only ? -1 : start_instructions(k),
             m_instr = steps_only || minimal.empty() ? -1 : start_instructions(mini);
  const std::string k_libs = needed_libraries(kolven), m_libs = minimal.empty() ? "" : needed_libraries(minimal);

  auto ratio = [](double a, double b) { return (a > 0 && b > 0) ? fmt("%.2f", a / b) : std::string("n/a"); };
  std::vector<std::string> start_table = {
      "| figure | kolven | peer | ratio | goal |",
      "|---|---|---|---|---|",
      "| start-up to a quiet opening screen (ms) | " + fmt("%.2f", k_start.ms) + " | " +
          (m_start.ms > 0 ? fmt("%.2f", m_start.ms) + " (minimal)" : "n/a") + " | " + ratio(k_start.ms, m_start.ms) +
          " | <= 1.0 |",
      "| the same, both programs copied whole as a package installs them (ms) | " +
          (kc_start.ms > 0 ? fmt("%.2f", kc_start.ms) : "n/a") + " | " +
          (mc_start.ms > 0 ? fmt("%.2f", mc_start.ms) + " (minimal)" : "n/a") + " | " +
          ratio(kc_start.ms, mc_start.ms) + " | <= 1.0 |",
      "| the same beside abook (ms) | " + fmt("%.2f", k_start.ms) + " | " +
          (have_peer ? fmt("%.2f", p_start_up.ms) + " (abook)" : "(not installed)") + " | " +
          ratio(k_start.ms, p_start_up.ms) + " | <= 1.0 |",
      "| the same beside whiptail --msgbox (ms) | " + fmt("%.2f", k_start.ms) + " | " +
          (have_whiptail ? fmt("%.2f", w_start.ms) + " (whiptail)" : "(not installed)") + " | " +
          ratio(k_start.ms, w_start.ms) + " | <= 1.0 |",
      "| CPU time of the process to the quiet screen (ms) | " + fmt("%.2f", k_start.cpu_ms) + " | " +
          (m_start.ms > 0 ? fmt("%.2f", m_start.cpu_ms) + " (minimal)" : "n/a") + " | " +
          ratio(k_start.cpu_ms, m_start.cpu_ms) + " | |",
      "| `kolven --version`, whole run (ms, median of 201 alternating rounds) | " + fmt("%.3f", version_runs[0]) +
          " | " + fmt("%.3f", version_runs[1]) + " (/bin/true) | " + ratio(version_runs[0], version_runs[1]) +
          " | <= 1.2 |",
      "| system calls to the quiet screen, its wait included (strace) | " +
          (k_calls >= 0 ? std::to_string(k_calls) : "n/a") + " | " +
          (m_calls >= 0 ? std::to_string(m_calls) + " (minimal)" : "n/a") + " | " +
          ratio(static_cast<double>(k_calls), static_cast<double>(m_calls)) + " | |",
      "| instructions to the quiet screen, loader included (callgrind, thousands) | " +
          (k_instr >= 0 ? fmt("%.0f", k_instr / 1000.0) : "n/a") + " | " +
          (m_instr >= 0 ? fmt("%.0f", m_instr / 1000.0) + " (minimal)" : "n/a") + " | " +
          ratio(static_cast<double>(k_instr), static_cast<double>(m_instr)) + " | |",
      "| shared libraries named (kolven reads the terminfo entry's file itself) | " + k_libs + " | " +
          m_libs + " (minimal) | | only what the opening screen needs |",
  };
  if (start_only) {
    for (const std::string& l : start_table) std::printf("%s\n", l.c_str());
    return 0;
  }

  // One session for the steps, latency, the data commands, idle and memory.
  PtySession s;
  s.start(k.argv, k.env, k.dir);
  s.read_quiet(300, 5000);
  for (const std::string& key : kToMainScreen) {
    s.send(key_bytes(key));
    s.read_quiet(100, 3000);
  }
  std::vector<StepResult> steps;
  std::vector<std::vector<std::string>> live_screens;  // the terminal's picture after each step
  // The first tick after each step is the one that starts the next: on
  // the main screen (the cursor hidden) the most bytes of those that
  // changed one or two digits, and apart from them those of a new minute;
  // under the form (the cursor in a field) every tick has to go there and
  // come back, so those are counted on their own.
  size_t first_tick_most = 0, minute_tick_most = 0, form_tick_most = 0;
  std::string first_tick_after = "-";
  auto count_tick = [&](const Step* prev, const std::vector<std::string>& before, size_t bytes) {
    if (!prev) return;
    const std::vector<std::string> after = render_screen(s.output);
    const std::string& a = before.size() > 24 ? before[24] : std::string();
    const std::string& b = after.size() > 24 ? after[24] : std::string();
    size_t changed = a.size() == b.size() ? 0 : 99;
    for (size_t k = 0; changed != 99 && k < a.size(); ++k) changed += a[k] != b[k];
    if (prev->form_after) {
      form_tick_most = std::max(form_tick_most, bytes);
    } else if (changed <= 2) {
      if (bytes > first_tick_most) {
        first_tick_most = bytes;
        first_tick_after = prev->name;
      }
    } else {
      minute_tick_most = std::max(minute_tick_most, bytes);
    }
  };
  std::vector<std::string> picture = render_screen(s.output);
  const Step* prev = nullptr;
  for (const Step& st : kSteps) {
    count_tick(prev, picture, after_tick(s).size());
    steps.push_back(run_step(s, st.name, st.keys));
    live_screens.push_back(render_screen(s.output));
    picture = live_screens.back();
    prev = &st;
  }
  // The clock's change of second, with nothing else happening.
  count_tick(prev, picture, after_tick(s).size());
  {
    const long w0 = s.write_calls();
    const std::string tick = after_tick(s);
    steps.push_back({"clock: change of second", tick.size(), s.write_calls() - w0, 0, 0});
  }
  live_screens.push_back(render_screen(s.output));
  const std::vector<Replay> replayed = replay(book);
  size_t typed_after_tick = 0;
  size_t typed_first = 0;
  for (const StepResult& st : steps) {
    if (st.name == "type 'o' into the form") typed_after_tick = st.bytes;
    if (st.name == "type 'J' into the form") typed_first = st.bytes;
  }

  if (steps_only) {
    for (const StepResult& st : steps) std::printf("%s: %zu bytes\n", st.name.c_str(), st.bytes);
    std::printf("first tick after a command, the most: %zu (after %s); of a new minute %zu; under the form %zu\n",
                first_tick_most, first_tick_after.c_str(), minute_tick_most, form_tick_most);
    return 0;
  }

  std::vector<double> nav_first, nav_last;
  for (int i = 0; i < 31; ++i) {
    StepResult r = run_step(s, "PgDn", {i % 2 ? "PgUp" : "PgDn"});
    nav_first.push_back(r.first_ms);
    nav_last.push_back(r.last_ms);
  }

  // Data commands through the menus: the time from the last key to the last
  // byte of the program's answer.
  auto timed = [&](const std::vector<std::string>& lead, const std::string& last) {
    for (const std::string& key : lead) {
      s.send(key_bytes(key));
      s.read_quiet(60, 3000);
    }
    const double t0 = now_ms();
    s.send(key_bytes(last));
    auto b = s.read_quiet(80, 30000);
    return b.bytes.empty() ? -1 : b.last - t0;
  };
  std::vector<double> open_t, name_t, company_t, search_t, purge_t, print_t;
  for (int i = 0; i < 5; ++i) {
    open_t.push_back(timed({"F", "O"}, "Enter"));
    name_t.push_back(timed({"S"}, "N"));
    company_t.push_back(timed({"S"}, "C"));
    search_t.push_back(timed({"R", "S", "D", "o", "e", "4"}, "Enter"));
    s.read_quiet(60, 200);
    purge_t.push_back(timed({"F"}, "P"));
  }
  for (int i = 0; i < 3; ++i) {
    // Print, All records: 10 of each, settings as they are.
    print_t.push_back(timed({"P", "A", "1", "0", "Enter", "Enter", "Enter", "Enter"}, "Enter"));
  }
  // The first 10 s after the last command carry its first tick, which
  // moves the cursor and the pen from where the command left them; the
  // next 10 s are the clock alone.
  const Idle k_idle = idle_10s(s);
  const Idle k_idle_steady = idle_10s(s);
  const long k_idle_calls = idle_calls_10s(s);
  const long k_rss = s.peak_rss_kb();
  s.stop();

  // ---- the peer
  Idle p_idle;
  long p_rss = -1;
  std::vector<StepResult> p_steps;
  if (have_peer) {
    PtySession ps;
    ps.start(peer.argv, peer.env, peer.dir);
    ps.read_quiet(300, 5000);
    p_steps.push_back(run_step(ps, "next entry (Down)", {"Down"}));
    p_steps.push_back(run_step(ps, "next entry (Down)", {"Down"}));
    p_steps.push_back(run_step(ps, "page down", {"PgDn"}));
    p_steps.push_back(run_step(ps, "open entry (Enter)", {"Enter"}));
    p_steps.push_back(run_step(ps, "back to list (q)", {"q"}));
    std::vector<double> pf, pl;
    for (int i = 0; i < 31; ++i) {
      StepResult r = run_step(ps, "nav", {i % 2 ? "Up" : "Down"});
      pf.push_back(r.first_ms);
      pl.push_back(r.last_ms);
    }
    p_steps.push_back({"navigation latency median (first/last byte)", 0, -1, median(pf), median(pl)});
    p_idle = idle_10s(ps);
    p_rss = ps.peak_rss_kb();
    ps.stop();
  }

  // ---- the table
  utsname u{};
  uname(&u);
  std::string cpu;
  {
    std::ifstream in("/proc/cpuinfo");
    std::string l;
    while (std::getline(in, l))
      if (l.rfind("model name", 0) == 0) {
        cpu = l.substr(l.find(':') + 2);
        break;
      }
  }
  line("# Benchmark results");
  line("");
  line("Machine: " + cpu + ", " + std::to_string(sysconf(_SC_NPROCESSORS_ONLN)) + " cores, " + u.sysname +
       " " + u.release + ". Release build; 80x25 pseudo-terminal, TERM=xterm-256color, UTF-8.");
  line("Reproduce: `make bench` (figures are medians of several runs).");
  line("");
  line("## Start-up");
  line("");
  line("Each program started in an 80x25 pseudo-terminal, " + std::to_string(start_rounds_wanted) +
       " rounds, the programs in turn in each round; the time is from the start to the last byte of the screen it "
       "then waits at (the opening notice; the minimal program's one screen), the median of the rounds.");
  line("");
  for (const std::string& l : start_table) line(l);
  line("");
  line("## Whole program");
  line("");
  line("| figure | kolven | abook | ratio | goal |");
  line("|---|---|---|---|---|");
  line("| the first key typed into a fresh form (bytes) | " + std::to_string(typed_first) + " | | | <= 4 |");
  line("| a key typed into a form just after a tick (bytes) | " + std::to_string(typed_after_tick) +
       " | | | 1 |");
  line("| the first tick of the clock after a command, the most of the script's steps (bytes; one or two digits; "
       "after \"" + first_tick_after + "\") | " + std::to_string(first_tick_most) + " | | | <= 6 |");
  line("| the same, a tick of a new minute (bytes; 0: none came) | " + std::to_string(minute_tick_most) + " | | | |");
  line("| a tick under the form, the cursor in a field (bytes, the most) | " + std::to_string(form_tick_most) +
       " | | | |");
  line("| navigation key latency, first byte (ms, median) | " + fmt("%.3f", median(nav_first)) + " | " +
       (have_peer ? fmt("%.3f", p_steps.back().first_ms) : "n/a") + " | " +
       (have_peer ? ratio(median(nav_first), p_steps.back().first_ms) : "n/a") + " | < 1 ms |");
  line("| navigation key latency, last byte (ms, median) | " + fmt("%.3f", median(nav_last)) + " | " +
       (have_peer ? fmt("%.3f", p_steps.back().last_ms) : "n/a") + " | " +
       (have_peer ? ratio(median(nav_last), p_steps.back().last_ms) : "n/a") + " | |");
  line("| idle CPU over 10 s (ms) | " + fmt("%.2f", k_idle.cpu_ms) + " | " +
       (have_peer ? fmt("%.2f", p_idle.cpu_ms) : "n/a") + " | " + ratio(k_idle.cpu_ms, p_idle.cpu_ms) + " | <= 10 ms |");
  line("| idle wake-ups over 10 s | " + std::to_string(k_idle.wakeups) + " | " +
       (have_peer ? std::to_string(p_idle.wakeups) : "n/a") + " | | |");
  line("| idle terminal bytes over the 10 s after the last command | " + std::to_string(k_idle.bytes) + " | " +
       (have_peer ? std::to_string(p_idle.bytes) : "n/a") + " | | <= 30 (clock only) |");
  line("| idle terminal bytes over the next 10 s (the clock alone) | " + std::to_string(k_idle_steady.bytes) +
       " | | | <= 30 (clock only) |");
  line("| idle system calls over 10 s (strace) | " + std::to_string(k_idle_calls) + " | | | one poll and one write a tick |");
  line("| peak resident set (kB) | " + std::to_string(k_rss) + " | " +
       (have_peer ? std::to_string(p_rss) : "n/a") + " | " + ratio(k_rss, p_rss) + " | no more than the peer |");
  line("");
  line("## Terminal output per step");
  line("");
  line("Bytes the program wrote to the terminal for each step of a fixed key script, its write calls, and the "
       "cells that step changed on the emulated (headless) screen, the least any update could send. Each step "
       "starts just after a tick of the clock, so no tick is counted in a step; a step of two keys is two "
       "updates. The headless replay runs on its own copy of the address file; \"screens agree\" compares its "
       "screen after the step with the terminal's picture rebuilt from the bytes (all rows but the clock's).");
  line("");
  line("| step | bytes | write calls | changed cells | bytes per cell | bytes over 3 per cell | screens agree |");
  line("|---|---|---|---|---|---|---|");
  int disagreeing = 0;
  for (size_t i = 0; i < steps.size(); ++i) {
    const int c = i < replayed.size() ? replayed[i].cells : -1;
    const std::string agree =
        i < replayed.size() && i < live_screens.size() ? screens_agree(live_screens[i], replayed[i].screen, true) : "no replay";
    disagreeing += agree != "yes";
    line("| " + steps[i].name + " | " + std::to_string(steps[i].bytes) + " | " +
         (steps[i].writes >= 0 ? std::to_string(steps[i].writes) : "-") + " | " + std::to_string(c) + " | " +
         (c > 0 ? fmt("%.2f", double(steps[i].bytes) / c) : "-") + " | " +
         std::to_string(static_cast<long>(steps[i].bytes) - 3L * std::max(c, 0)) + " | " + agree + " |");
  }
  if (disagreeing)
    line("\n**" + std::to_string(disagreeing) + " steps: the replay's screen is not the terminal's, so their "
         "changed cells are not those of the step.**");
  if (have_peer) {
    line("");
    line("The peer has no menu bar, pull-downs or form of this kind, so its steps are not the same; these are "
         "its nearest ones (list movement, opening an entry):");
    line("");
    line("| peer step | bytes | write calls |");
    line("|---|---|---|");
    for (size_t i = 0; i + 1 < p_steps.size(); ++i)
      line("| " + p_steps[i].name + " | " + std::to_string(p_steps[i].bytes) + " | " +
           std::to_string(p_steps[i].writes) + " |");
  }
  line("");
  line("## Data commands on a 500-record file");
  line("");
  line("Time from the command's last key to the last byte of the program's answer on the terminal (ms, median).");
  line("");
  line("| command | ms | goal |");
  line("|---|---|---|");
  line("| open (picker, Enter) | " + fmt("%.2f", median(open_t)) + " | < 5 |");
  line("| sort by name | " + fmt("%.2f", median(name_t)) + " | < 5 |");
  line("| sort by company | " + fmt("%.2f", median(company_t)) + " | < 5 |");
  line("| search | " + fmt("%.2f", median(search_t)) + " | < 5 |");
  line("| purge | " + fmt("%.2f", median(purge_t)) + " | < 5 |");
  line("| print all labels, 10 each, to a file | " + fmt("%.2f", median(print_t)) + " | < 50 |");
  std::ifstream pf(printed, std::ios::binary | std::ios::ate);
  line("");
  line("Printed bytes in the label file: " + std::to_string(static_cast<long>(pf.tellg())) + ".");
  std::ofstream(results) << out.str();
  return 0;
}
