// What the terminal does to the real program while a dialog is open: a
// hangup or a termination request ends it with the terminal given back (tty
// modes as before, alternate screen left, cursor shown) and the address file
// untouched; a terminal shrunk below 80x25 and grown again gets the whole
// picture back, and the dialog goes on working.
#include <fcntl.h>
#include <pty.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>

#include <string>

#include "support/pty_session.h"
#include "tests/harden_fixture.h"
#include "tests/scenario.h"

namespace {

// The program in an 80x25 pseudo-terminal on a scratch directory holding
// BOOK.KLV, with our own handle on the terminal's slave side so its modes
// can be read after the program has gone.
struct Terminal {
  ScratchDir scratch;
  const std::string dir = scratch.path();
  std::string book;
  PtySession pty;
  int slave = -1;
  termios before{};

  bool start() {
    book = filled_record("Ada", "Lovelace", "Engines Ltd") + filled_record("Bob", "Smith", "Acme Inc");
    write_file(dir + "/BOOK.KLV", book);
    // What the user had: the modes of a fresh pseudo-terminal, the ones the
    // program's terminal starts with.
    int m = -1, s = -1;
    if (openpty(&m, &s, nullptr, nullptr, nullptr) != 0) return false;
    bool got = tcgetattr(s, &before) == 0;
    close(m);
    close(s);
    if (!got || !pty.start({KOLVEN_BINARY}, {"TERM=xterm-256color", "LANG=C.UTF-8"}, dir)) return false;
    slave = open(ptsname(pty.fd), O_RDWR | O_NOCTTY);
    return slave >= 0 && wait_screen(pty, "Hit any key to continue", 5000);
  }
  bool open_book() {
    pty.send(" ");
    if (!wait_screen(pty, "Current record", 5000)) return false;
    pty.send("FO\r");
    return wait_screen(pty, "Record 1 of 2", 5000);
  }
  void resize(int rows, int cols) {
    winsize ws{};
    ws.ws_row = static_cast<unsigned short>(rows);
    ws.ws_col = static_cast<unsigned short>(cols);
    ioctl(pty.fd, TIOCSWINSZ, &ws);  // the kernel sends SIGWINCH to the program
  }
  // Waits for the program to end; its exit status, or 128 + the signal.
  int wait_end() {
    int ws = 0;
    for (int i = 0; i < 500; ++i) {
      pty.read_quiet(5, 10);
      if (waitpid(pty.pid, &ws, WNOHANG) == pty.pid) {
        pty.pid = -1;
        pty.read_quiet(20, 200);
        return WIFEXITED(ws) ? WEXITSTATUS(ws) : 128 + WTERMSIG(ws);
      }
    }
    return -1;
  }
  ~Terminal() {
    pty.stop();
    if (slave >= 0) close(slave);
  }
};

// Only after the last occurrence of on does off follow.
bool ends_with_mode(const std::string& out, const std::string& on, const std::string& off) {
  size_t last_on = out.rfind(on);
  size_t last_off = out.rfind(off);
  return last_off != std::string::npos && (last_on == std::string::npos || last_off > last_on);
}

void expect_terminal_back(const Terminal& t) {
  termios after{};
  ASSERT_EQ(tcgetattr(t.slave, &after), 0);
  EXPECT_EQ(after.c_iflag, t.before.c_iflag);
  EXPECT_EQ(after.c_oflag, t.before.c_oflag);
  EXPECT_EQ(after.c_lflag, t.before.c_lflag);
  EXPECT_EQ(after.c_cflag, t.before.c_cflag);
  EXPECT_TRUE(ends_with_mode(t.pty.output, "\x1b[?1049h", "\x1b[?1049l")) << "alternate screen not left";
  EXPECT_TRUE(ends_with_mode(t.pty.output, "\x1b[?25l", "\x1b[?25h")) << "cursor not shown again";
}

struct Dialog {
  const char* what;
  const char* keys;   // from the main screen with BOOK.KLV open
  const char* shown;  // a text of the dialog, to know it is up
};
constexpr Dialog kDialogs[] = {
    {"record form", "RA", "Press F2 for Help"},
    {"Create", "FC", "Create new file"},
    {"directory picker", "FO", "BOOK.KLV"},
    {"Quit confirmation", "Q", "Sure?"},
    {"help", "H", "Help Screen"},
};

TEST(TerminalFaults, HangupAndTerminationInADialogGiveTheTerminalBackAndLeaveTheFile) {
  for (int sig : {SIGHUP, SIGTERM}) {
    for (const Dialog& d : kDialogs) {
      SCOPED_TRACE(std::string(sig == SIGHUP ? "SIGHUP in " : "SIGTERM in ") + d.what);
      Terminal t;
      ASSERT_TRUE(t.start() && t.open_book()) << t.pty.output;
      size_t mark = t.pty.output.size();
      t.pty.send(d.keys);
      ASSERT_TRUE(wait_screen(t.pty, d.shown, 5000)) << t.pty.output.substr(mark);
      t.pty.read_quiet(30, 300);
      kill(t.pty.pid, sig);
      EXPECT_EQ(t.wait_end(), 128 + sig);
      expect_terminal_back(t);
      EXPECT_EQ(read_file(t.dir + "/BOOK.KLV"), t.book);
    }
  }
}

TEST(TerminalFaults, ShrinkingBelowTheScreenAndBackRedrawsTheDialogWhichGoesOn) {
  Terminal t;
  ASSERT_TRUE(t.start() && t.open_book()) << t.pty.output;
  t.pty.send("RA");
  ASSERT_TRUE(wait_screen(t.pty, "Press F2 for Help", 5000));
  t.pty.read_quiet(30, 300);

  size_t mark = t.pty.output.size();
  t.resize(20, 60);
  // The notice is drawn for the small terminal: its text arrives whole.
  ASSERT_TRUE(t.pty.wait_for("please enlarge", 5000)) << t.pty.output.substr(mark);
  // Keys typed while the terminal is too small would act unseen: they are
  // dropped, and the form takes the keys typed after it is back.
  t.pty.send("Mr\r");
  t.pty.read_quiet(50, 300);
  mark = t.pty.output.size();
  t.resize(25, 80);
  t.pty.read_quiet(100, 2000);
  const std::string redraw = t.pty.output.substr(mark);
  // The whole picture comes again: drawn from a blank terminal, the bytes
  // since the resize show the menu bar under the form.
  EXPECT_TRUE(screen_shows(redraw, "KOLVEN V2.1 (USA Version)")) << "the main screen was not redrawn";
  EXPECT_TRUE(screen_shows(redraw, "Press F2 for Help")) << "the form was not redrawn";

  t.pty.send("Dr\rEve\rNew\n");
  ASSERT_TRUE(wait_screen(t.pty, "Record 3 of 3", 5000)) << t.pty.output.substr(mark);
  t.pty.send("QY");
  EXPECT_EQ(t.wait_end(), 0);
  expect_terminal_back(t);
  std::string file = read_file(t.dir + "/BOOK.KLV");
  ASSERT_EQ(file.size(), 3u * RECORD_SIZE);
  EXPECT_EQ(file.substr(0, 2 * RECORD_SIZE), t.book);
  EXPECT_EQ(file.substr(2 * RECORD_SIZE + offsetof(AddressRecord, salutation), 4), "Dr  ");
  EXPECT_EQ(file.substr(2 * RECORD_SIZE + offsetof(AddressRecord, first_name), 3), "Eve");
}

}  // namespace
