// The real program in a real terminal: build/kolven runs in an 80x25 tmux
// pane (TERM=tmux-256color, UTF-8).  Its first picture must be exactly the
// program's cell array at its first key wait (the same program on the
// headless platform gives the expected cells), shown in code page 437
// glyphs and PC colours; a resize too small shows the notice and growing
// back redraws everything; and however the program ends, the shell's screen
// and terminal modes come back as they were.
#include <dirent.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "app/app.h"
#include "platform/cp437.h"
#include "tests/scenario.h"

namespace {

std::string shell(const std::string& cmd) {
  std::string out;
  if (FILE* p = popen(cmd.c_str(), "r")) {
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    pclose(p);
  }
  return out;
}

bool have_tmux() { return std::system("command -v tmux >/dev/null 2>&1") == 0; }

template <typename Pred>
bool wait_until(Pred pred, int limit_ms = 5000) {
  for (int waited = 0; waited < limit_ms; waited += 20) {
    if (pred()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return pred();
}

// The pane's lines, without the empty ones below the last text.
std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  while (!lines.empty() && lines.back().empty()) lines.pop_back();
  return lines;
}

// Index of the first line that is exactly text, or -1.
int line_index(const std::vector<std::string>& lines, const std::string& text) {
  for (size_t i = 0; i < lines.size(); ++i)
    if (lines[i] == text) return static_cast<int>(i);
  return -1;
}

// One tmux server of our own (its own socket), one 80x25 window with a
// shell, killed with the test.
class Tmux {
 public:
  Tmux() {
    static int count;
    dir_ = make_temp_dir();
    sock_ = "kolven-e2e-" + std::to_string(getpid()) + "-" + std::to_string(++count);
    std::ofstream(dir_ + "/tmux.conf") << "set -g default-terminal tmux-256color\n"
                                          "set -s escape-time 10\n"
                                          "set -g status off\n";
    tmux("-f '" + dir_ + "/tmux.conf' new-session -d -x 80 -y 25 \"env PS1='$ ' sh\"");
  }
  ~Tmux() {
    tmux("kill-server");
    shell("rm -rf '" + dir_ + "'");
  }
  std::string tmux(const std::string& args) const {
    return shell("env -u TMUX LC_ALL=C.UTF-8 tmux -L " + sock_ + " " + args + " 2>&1");
  }
  // Bytes straight to the program, as if the terminal had sent them.
  void send_bytes(const std::string& bytes) const {
    std::string hex;
    char h[4];
    for (unsigned char c : bytes) {
      std::snprintf(h, sizeof h, " %02x", c);
      hex += h;
    }
    tmux("send-keys -H" + hex);
  }
  void type_line(const std::string& text) const {
    tmux("send-keys -l '" + text + "'");
    tmux("send-keys Enter");
  }
  std::string capture(bool escapes = false) const { return tmux(escapes ? "capture-pane -p -e -N" : "capture-pane -p"); }
  std::string query(const std::string& format) const {
    std::string s = tmux("display -p '" + format + "'");
    while (!s.empty() && s.back() == '\n') s.pop_back();
    return s;
  }
  // The pane's text once it has stopped changing.
  std::string settled() const {
    std::string last = capture(true), now;
    wait_until([&] {
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
      now = capture(true);
      bool same = now == last;
      last = now;
      return same;
    });
    return now;
  }
  // The process the pane's shell is running (the program), or 0.
  pid_t program_pid() const {
    pid_t shell_pid = static_cast<pid_t>(std::atoi(query("#{pane_pid}").c_str()));
    DIR* proc = opendir("/proc");
    if (!proc) return 0;
    pid_t found = 0;
    while (dirent* e = readdir(proc)) {
      pid_t pid = static_cast<pid_t>(std::atoi(e->d_name));
      if (pid <= 0) continue;
      std::ifstream stat("/proc/" + std::string(e->d_name) + "/stat");
      std::string s((std::istreambuf_iterator<char>(stat)), {});
      size_t close = s.rfind(')');
      if (close == std::string::npos) continue;
      int ppid = 0;
      char state = 0;
      if (std::sscanf(s.c_str() + close + 1, " %c %d", &state, &ppid) == 2 && ppid == shell_pid) found = pid;
    }
    closedir(proc);
    return found;
  }
  const std::string& dir() const { return dir_; }

 private:
  std::string dir_, sock_;
};

// A cell of the pane as capture-pane -e shows it.
struct PaneCell {
  std::string glyph;
  int fg = -1, bg = -1;
  bool bold = false, blink = false, reverse = false, underline = false;
};

// Reads the SGR sequences and UTF-8 characters of capture-pane -e.
std::vector<std::vector<PaneCell>> parse_pane(const std::string& text) {
  std::vector<std::vector<PaneCell>> rows(1);
  PaneCell pen;
  for (size_t i = 0; i < text.size();) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    if (c == '\n') {
      rows.emplace_back();
      ++i;
    } else if (c == 0x1B && i + 1 < text.size() && text[i + 1] == '[') {
      size_t end = text.find_first_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz", i + 2);
      if (end == std::string::npos) break;
      if (text[end] == 'm') {
        std::vector<int> p;
        std::istringstream params(text.substr(i + 2, end - i - 2));
        for (std::string n; std::getline(params, n, ';');) p.push_back(n.empty() ? 0 : std::stoi(n));
        if (p.empty()) p.push_back(0);
        for (size_t k = 0; k < p.size(); ++k) {
          int v = p[k];
          if (v == 0) pen = PaneCell{};
          else if (v == 1) pen.bold = true;
          else if (v == 4) pen.underline = true;
          else if (v == 5) pen.blink = true;
          else if (v == 7) pen.reverse = true;
          else if (v == 22) pen.bold = false;
          else if (v == 24) pen.underline = false;
          else if (v == 25) pen.blink = false;
          else if (v == 27) pen.reverse = false;
          else if (v >= 30 && v <= 37) pen.fg = v - 30;
          else if (v >= 90 && v <= 97) pen.fg = v - 90 + 8;
          else if (v == 39) pen.fg = -1;
          else if (v >= 40 && v <= 47) pen.bg = v - 40;
          else if (v >= 100 && v <= 107) pen.bg = v - 100 + 8;
          else if (v == 49) pen.bg = -1;
          else if ((v == 38 || v == 48) && k + 2 < p.size() && p[k + 1] == 5) {
            (v == 38 ? pen.fg : pen.bg) = p[k + 2];
            k += 2;
          }
        }
      }
      i = end + 1;
    } else {
      size_t len = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
      PaneCell cell = pen;
      cell.glyph = text.substr(i, len);
      rows.back().push_back(cell);
      i += len;
    }
  }
  return rows;
}

// What the program shows at its first key wait, from the same program on
// the headless platform with a blank screen to start from (the terminal's
// cell array starts blank): the cells, and the cursor as "flag x y".
struct FirstPicture {
  std::vector<uint16_t> cells;
  std::string cursor;
};
FirstPicture first_picture(bool colour) {
  ScenarioOptions options;
  options.colour = colour;
  ScenarioResult r = run_scenario([] {
    for (int i = 0; i < PLAT_ROWS * PLAT_COLS; ++i) plat_video()[i] = 0x0720;
    headless_call([] {
      int row, col, start, end;
      headless_cursor(&row, &col);
      headless_cursor_shape(&start, &end);
      bool shown = !(start & 0x20);
      write_file("cursor", shown ? "1 " + std::to_string(col) + " " + std::to_string(row) : "0");
    });
    app_main();
  }, options);
  return {r.cells, read_file(r.dir + "/cursor")};
}

// Starts the program in the pane (after the environment settings in env)
// and waits until its picture replaces the shell's lines (on the alternate
// screen where the terminal has one).
void start_program(const Tmux& t, const std::string& env = "LC_ALL=C.UTF-8") {
  t.type_line(env + " " KOLVEN_BINARY "; echo status=$?");
  ASSERT_TRUE(wait_until([&] { return t.capture().rfind("$ ", 0) != 0; })) << t.capture();
}

// How a terminal shows the cells: glyphs as UTF-8 or ASCII stand-ins, and
// its kind of colours.
struct Display {
  bool utf8;
  Cp437Colours colours;
};

std::string differences(const std::vector<std::vector<PaneCell>>& pane, const std::vector<uint16_t>& cells,
                        Display display) {
  std::ostringstream diff;
  int shown = 0;
  for (int r = 0; r < PLAT_ROWS; ++r)
    for (int c = 0; c < PLAT_COLS; ++c) {
      uint16_t cell = cells[static_cast<size_t>(r * PLAT_COLS + c)];
      CellLook want = cp437_look(static_cast<uint8_t>(cell >> 8), display.colours);
      uint8_t ch = want.hidden ? ' ' : static_cast<uint8_t>(cell & 0xFF);
      std::string glyph = display.utf8 ? std::string(cp437_utf8(ch)) : std::string(1, cp437_ascii(ch));
      PaneCell got = (static_cast<size_t>(r) < pane.size() && static_cast<size_t>(c) < pane[r].size())
                         ? pane[r][c]
                         : PaneCell{"(none)"};
      if (got.glyph == glyph && got.fg == want.fg && got.bg == want.bg && got.bold == want.bold &&
          got.blink == want.blink && got.reverse == want.reverse && got.underline == want.underline)
        continue;
      if (shown++ < 8)
        diff << "(" << r << "," << c << ") want '" << glyph << "' fg " << want.fg << " bg " << want.bg
             << (want.bold ? " bold" : "") << (want.blink ? " blink" : "") << (want.reverse ? " reverse" : "")
             << (want.underline ? " underline" : "") << ", got '" << got.glyph << "' fg " << got.fg << " bg "
             << got.bg << (got.bold ? " bold" : "") << (got.blink ? " blink" : "")
             << (got.reverse ? " reverse" : "") << (got.underline ? " underline" : "") << "\n";
    }
  if (shown) diff << shown << " cells differ\n";
  return diff.str();
}

}  // namespace

// The terminal types cover the three kinds of colour (16 or more, 8 where
// intensity is bold, none: a monochrome adapter, so the program picks its
// monochrome attributes) and a locale without UTF-8 (ASCII stand-ins).
TEST(TerminalEndToEnd, FirstPictureGlyphsColoursAndCursor) {
  if (!have_tmux()) GTEST_SKIP() << "tmux is not installed";
  struct Case {
    const char* env;
    Display display;
    bool can_hide_cursor;  // else a hidden cursor is parked in the last cell
  };
  const Case cases[] = {
    {"LC_ALL=C.UTF-8", {true, CP437_16_COLOURS}, true},
    {"LC_ALL=C.UTF-8 TERM=linux", {true, CP437_8_COLOURS}, true},
    {"LC_ALL=C.UTF-8 TERM=vt100", {true, CP437_NO_COLOURS}, false},
    {"LC_ALL=C", {false, CP437_16_COLOURS}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.env);
    FirstPicture want = first_picture(c.display.colours != CP437_NO_COLOURS);
    ASSERT_EQ(want.cells.size(), 2000u);
    Tmux t;
    start_program(t, c.env);
    std::string pane = t.settled();
    EXPECT_EQ(differences(parse_pane(pane), want.cells, c.display), "");
    std::string cursor = t.query("#{cursor_flag} #{cursor_x} #{cursor_y}");
    if (want.cursor != "0") {
      EXPECT_EQ(cursor, want.cursor);
    } else if (c.can_hide_cursor) {
      EXPECT_EQ(cursor.substr(0, 1), "0") << "the cursor should be hidden";
    } else {
      EXPECT_EQ(cursor, "1 79 24");
    }
    t.tmux("send-keys C-c");
    EXPECT_TRUE(wait_until([&] { return t.capture().find("status=0") != std::string::npos; })) << t.capture();
  }
}

TEST(TerminalEndToEnd, SmallTerminalShowsTheNoticeAndGrowingRedraws) {
  if (!have_tmux()) GTEST_SKIP() << "tmux is not installed";
  Tmux t;
  start_program(t);
  const std::string before = t.settled();
  t.tmux("resize-window -x 60 -y 20");
  EXPECT_TRUE(wait_until([&] { return t.capture().find("needs 80x25 (this terminal is 60x20)") != std::string::npos; }))
      << t.capture();
  EXPECT_EQ(t.query("#{cursor_flag}"), "0");
  t.tmux("resize-window -x 80 -y 25");
  EXPECT_TRUE(wait_until([&] { return t.capture(true) == before; })) << t.capture();
  t.tmux("send-keys C-c");
  EXPECT_TRUE(wait_until([&] { return t.capture().find("status=0") != std::string::npos; })) << t.capture();
}

// However the program ends, the pane gets the shell's screen back as it was,
// with the cursor shown, keypad and mouse modes off and the tty modes as
// before; Ctrl-C is a key, so it ends the program normally.
TEST(TerminalEndToEnd, EveryWayOutGivesTheTerminalBack) {
  if (!have_tmux()) GTEST_SKIP() << "tmux is not installed";
  struct Way {
    const char* what;
    int signal;  // 0: the key Ctrl-C
    int status;
  };
  const Way ways[] = {
    {"Ctrl-C", 0, 0},
    {"SIGTERM", SIGTERM, 128 + SIGTERM},
    {"SIGHUP", SIGHUP, 128 + SIGHUP},
    {"crash (SIGSEGV)", SIGSEGV, 128 + SIGSEGV},
  };
  for (const Way& way : ways) {
    SCOPED_TRACE(way.what);
    Tmux t;
    t.type_line("stty -g; echo before-marker");
    ASSERT_TRUE(wait_until([&] { return line_index(lines_of(t.capture()), "before-marker") > 0; })) << t.capture();
    const std::vector<std::string> before = lines_of(t.capture());
    const int marker = line_index(before, "before-marker");
    start_program(t);
    t.settled();
    if (way.signal == 0) {
      t.tmux("send-keys C-c");
    } else {
      pid_t pid = t.program_pid();
      ASSERT_GT(pid, 0);
      kill(pid, way.signal);
    }
    const std::string status = "status=" + std::to_string(way.status);
    ASSERT_TRUE(wait_until([&] { return line_index(lines_of(t.capture()), status) > marker; })) << t.capture();
    t.type_line("stty -g; echo after-marker");
    ASSERT_TRUE(wait_until([&] { return line_index(lines_of(t.capture()), "after-marker") > marker; }))
        << t.capture();

    const std::vector<std::string> after = lines_of(t.capture());
    // Everything up to the program's command line is as it was.
    for (int i = 0; i <= marker; ++i) EXPECT_EQ(after.at(i), before[i]) << "line " << i;
    EXPECT_EQ(after.at(line_index(after, "after-marker") - 1), before[marker - 1]) << "the tty modes changed";
    EXPECT_EQ(t.query("#{alternate_on} #{cursor_flag} #{keypad_cursor_flag} #{keypad_flag} #{mouse_any_flag}"),
              "0 1 0 0 0");
  }
}

// A stop request gives the terminal back to the shell; continuing (fg)
// takes it again and redraws the whole picture.
TEST(TerminalEndToEnd, SuspendAndResume) {
  if (!have_tmux()) GTEST_SKIP() << "tmux is not installed";
  Tmux t;
  start_program(t);
  const std::string picture = t.settled();
  pid_t pid = t.program_pid();
  ASSERT_GT(pid, 0);
  kill(pid, SIGTSTP);
  ASSERT_TRUE(wait_until([&] { return t.capture().find("Stopped") != std::string::npos; })) << t.capture();
  EXPECT_EQ(t.query("#{alternate_on} #{cursor_flag} #{mouse_any_flag}"), "0 1 0");
  t.type_line("fg");
  EXPECT_TRUE(wait_until([&] { return t.capture(true) == picture; })) << t.capture();
  t.tmux("send-keys C-c");
  EXPECT_TRUE(wait_until([&] { return t.query("#{alternate_on}") == "0"; }));
}

// The terminal's mouse reports drive the program's mouse: on the opening
// notice (any key goes on), a move of one cell stays inside the dead zone
// and gives nothing, while a click, or a move far enough, gives a key.
TEST(TerminalEndToEnd, MouseReportsBecomeKeys) {
  if (!have_tmux()) GTEST_SKIP() << "tmux is not installed";
  struct Case {
    const char* what;
    const char* reports;
  };
  const Case cases[] = {
    {"left click", "\x1B[<0;41;13M\x1B[<0;41;13m"},
    {"right click", "\x1B[<2;41;13M\x1B[<2;41;13m"},
    {"moved seven cells right", "\x1B[<35;44;13M\x1B[<35;48;13M"},
    {"moved six rows up", "\x1B[<35;41;10M\x1B[<35;41;7M"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Tmux t;
    start_program(t);
    const std::string first = t.settled();
    ASSERT_EQ(t.query("#{mouse_any_flag} #{mouse_sgr_flag}"), "1 1") << "mouse reporting is not on";
    t.send_bytes("\x1B[<35;40;13M\x1B[<35;41;13M");  // the pointer's place, then one cell
    EXPECT_EQ(t.settled(), first) << "a move inside the dead zone gave a key";
    t.send_bytes(c.reports);
    EXPECT_TRUE(wait_until([&] { return t.capture(true) != first; })) << t.capture();
    t.tmux("send-keys C-c");
    EXPECT_TRUE(wait_until([&] { return t.query("#{alternate_on}") == "0"; }));
  }
}
