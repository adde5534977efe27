// The real program in a real terminal: each test starts its own tmux server
// (a socket of its own in a scratch directory, 80x25, short escape time), runs build/kolven from a
// shell in it, types keys with send-keys and reads the screen back with
// capture-pane, colours included.
#pragma once
#include <dirent.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "tests/scenario.h"

namespace tmux_e2e {

inline std::string run(const std::string& command) {
  std::string out;
  FILE* p = popen(command.c_str(), "r");
  if (!p) return out;
  std::array<char, 4096> buf;
  size_t n;
  while ((n = fread(buf.data(), 1, buf.size(), p)) > 0) out.append(buf.data(), n);
  pclose(p);
  return out;
}

inline std::string quote(const std::string& s) {
  std::string q = "'";
  for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

// One screen cell as tmux shows it: the character (UTF-8) and the ANSI
// colours, -1 for the terminal's default (fg as it looks, a bold dark
// colour counted bright; ansi_fg as sent), and the video attributes.
struct Cell {
  std::string ch;
  int fg = -1, bg = -1;
  int ansi_fg = -1;
  bool bold = false, blink = false, reverse = false, underline = false;
};
using Grid = std::vector<std::vector<Cell>>;

// Reads capture-pane -e output: text with SGR sequences between the cells.
inline Grid parse_capture(const std::string& text) {
  Grid grid(1);
  int fg = -1, bg = -1;
  bool bold = false, blink = false, reverse = false, underline = false;
  for (size_t i = 0; i < text.size();) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    if (c == '\n') {
      grid.emplace_back();
      ++i;
    } else if (c == 0x1B && i + 1 < text.size() && text[i + 1] == '[') {
      size_t end = i + 2;
      while (end < text.size() && !(text[end] >= 0x40 && text[end] <= 0x7E)) ++end;
      if (end < text.size() && text[end] == 'm') {
        std::vector<int> params;
        std::string digits;
        for (size_t k = i + 2; k <= end; ++k) {
          if (text[k] == ';' || text[k] == 'm') {
            params.push_back(digits.empty() ? 0 : std::stoi(digits));
            digits.clear();
          } else {
            digits += text[k];
          }
        }
        for (size_t k = 0; k < params.size(); ++k) {
          const int p = params[k];
          if (p == 0) fg = bg = -1, bold = blink = reverse = underline = false;
          else if (p == 1) bold = true;
          else if (p == 4) underline = true;
          else if (p == 5) blink = true;
          else if (p == 7) reverse = true;
          else if (p == 22) bold = false;
          else if (p == 24) underline = false;
          else if (p == 25) blink = false;
          else if (p == 27) reverse = false;
          else if (p >= 30 && p <= 37) fg = p - 30;
          else if (p == 39) fg = -1;
          else if (p >= 40 && p <= 47) bg = p - 40;
          else if (p == 49) bg = -1;
          else if (p >= 90 && p <= 97) fg = p - 90 + 8;
          else if (p >= 100 && p <= 107) bg = p - 100 + 8;
          else if ((p == 38 || p == 48) && k + 2 < params.size() && params[k + 1] == 5) {
            (p == 38 ? fg : bg) = params[k + 2];
            k += 2;
          }
        }
      }
      i = end + 1;
    } else {
      size_t len = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
      // Bold with a dark colour is how 8-colour terminals show the bright ones.
      const int shown_fg = (bold && fg >= 0 && fg < 8) ? fg + 8 : fg;
      grid.back().push_back({text.substr(i, len), shown_fg, bg, fg, bold, blink, reverse, underline});
      i += len;
    }
  }
  return grid;
}

class Terminal {
 public:
  explicit Terminal(const std::string& name) {
    // The server's socket in a directory of its own, so that it goes with
    // the directory: tmux leaves its socket behind when the server ends.
    server_ = "-S " + quote(socket_dir_ / name);
    const std::string conf = dir_ / "tmux.conf";
    std::ofstream(conf) << "set -s escape-time 10\nset -g default-terminal tmux-256color\n"
                           "set -g status off\n";
    run("cd " + quote(dir_.path()) + " && LANG=C.UTF-8 tmux -u " + server_ + " -f " + quote(conf) +
        " new-session -d -x 80 -y 25 'env PS1=\"$ \" bash --norc --noprofile' 2>&1");
  }
  ~Terminal() {
    run("tmux " + server_ + " kill-server 2>/dev/null");
  }

  // Any tmux command on this server, such as "resize-window -x 60 -y 20".
  std::string tmux(const std::string& args) { return run("tmux " + server_ + " " + args + " 2>&1"); }
  void keys(const std::string& args) { run("tmux " + server_ + " send-keys " + args); }
  void type(const std::string& text) { keys("-l " + quote(text)); }
  // Bytes straight to the program, as if the terminal had sent them.
  void send_bytes(const std::string& bytes) {
    std::string hex;
    char h[4];
    for (unsigned char c : bytes) {
      std::snprintf(h, sizeof h, " %02x", c);
      hex += h;
    }
    keys("-H" + hex);
  }
  std::string text() { return run("tmux " + server_ + " capture-pane -p"); }
  Grid grid() { return parse_capture(run("tmux " + server_ + " capture-pane -p -e")); }
  // The whole pane with its colours, trailing blanks kept.
  std::string picture() { return run("tmux " + server_ + " capture-pane -p -e -N"); }
  // The picture once it has stopped changing.
  std::string settled() {
    std::string last = picture();
    for (int i = 0; i < 50; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
      std::string now = picture();
      if (now == last) return now;
      last = now;
    }
    return last;
  }
  // A tmux format about the pane, such as "#{cursor_flag}".
  std::string query(const std::string& format) {
    std::string s = run("tmux " + server_ + " display -p " + quote(format));
    while (!s.empty() && s.back() == '\n') s.pop_back();
    return s;
  }
  // The process the pane's shell runs (the program), or 0.
  pid_t program_pid() {
    const int shell = std::atoi(query("#{pane_pid}").c_str());
    pid_t found = 0;
    DIR* proc = opendir("/proc");
    if (!proc) return 0;
    while (dirent* e = readdir(proc)) {
      if (std::atoi(e->d_name) <= 0) continue;  // not a process
      // A process may end between the listing and the read: its file then
      // reads as an error (ESRCH), which must count as "not the program",
      // not throw as a stream's read would.
      std::string s;
      if (FILE* f = std::fopen((std::string("/proc/") + e->d_name + "/stat").c_str(), "r")) {
        char buf[1024];
        size_t got = std::fread(buf, 1, sizeof buf, f);
        s.assign(buf, got);
        std::fclose(f);
      }
      size_t close = s.rfind(')');
      int ppid = 0;
      char state = 0;
      if (close != std::string::npos && std::sscanf(s.c_str() + close + 1, " %c %d", &state, &ppid) == 2 &&
          ppid == shell)
        found = static_cast<pid_t>(std::atoi(e->d_name));
    }
    closedir(proc);
    return found;
  }

  // Waits (a few seconds at most) until the screen shows the text, or no
  // longer shows it.
  bool wait_for(const std::string& want, bool shown = true) {
    for (int i = 0; i < 100; ++i) {
      if ((text().find(want) != std::string::npos) == shown) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
  }

  // From the opening notice to a file open: the notice passed, File/Open,
  // the name chosen from the list; true once the panel shows what it should.
  bool open_file(const std::string& name, const std::string& shown = "Record 1 of") {
    if (!wait_for("Hit any key to continue...")) return false;
    keys("Enter");
    if (!wait_for("No file currently open")) return false;
    type("fo");
    if (!wait_for(name)) return false;
    keys("Enter");
    return wait_for(shown);
  }

  // Quit, confirmed; true once the shell shows the program ended with 0.
  bool quit_program() {
    type("q");
    if (!wait_for("Sure?")) return false;
    type("y");
    return wait_for("kolven-status=0");
  }

  // The scratch directory the shell (and so the program) runs in.
  const std::string& dir() const { return dir_.path(); }

  // The program started from the shell (after the environment settings in
  // env), which prints its exit status after.
  // The user's own settings file is never read: XDG_CONFIG_HOME points into
  // the test's directory unless env sets it.
  void start_program(const std::string& env = "") {
    type("XDG_CONFIG_HOME=" + quote(dir_ / ".config") + " " + (env.empty() ? "" : env + " ") + KOLVEN_BINARY +
         "; echo kolven-status=$?");
    keys("Enter");
  }

 private:
  ScratchDir dir_;         // removed after the server is gone
  ScratchDir socket_dir_{"kolven-tmux"};
  std::string server_;     // the tmux option that names the server
};

inline bool have_program() { return access(KOLVEN_BINARY, X_OK) == 0 && !run("command -v tmux").empty(); }

}  // namespace tmux_e2e
