// The real program's screen: the 80x25 cell array shown on the terminal,
// the BIOS video services over it, the adapter answers, and every way the
// process ends (each gives the terminal back as it was found).
//
// The cell array is the truth and the terminal a cache of it: a flush hands
// the array, the picture last sent and the terminal's capabilities to the
// renderer (term_render.cpp), which gives the bytes of only what changed,
// and sends them in one write.  Nothing is written when nothing changed.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/biosvideo.h"
#include "platform/cp437.h"
#include "platform/platform.h"
#include "platform/printer_posix.h"
#include "platform/term_render.h"
#include "platform/terminal.h"
#include "platform/terminfo.h"

namespace {

constexpr int SCREEN_CELLS = PLAT_ROWS * PLAT_COLS;
constexpr uint16_t BLANK_CELL = 0x0720;

// xterm's "Alt sends ESC" setting, saved, set, and put back at the end.
constexpr char META_ON[] = "\x1B[?1036s\x1B[?1036h";
constexpr char META_OFF[] = "\x1B[?1036r";
// Mouse reporting: presses and releases, all motion, SGR encoding.
constexpr char MOUSE_ON[] = "\x1B[?1000h\x1B[?1003h\x1B[?1006h";
constexpr char MOUSE_OFF[] = "\x1B[?1006l\x1B[?1003l\x1B[?1000l";

// ---------------------------------------------------------------- state

// The strings of the terminfo entry this unit uses, null where the entry
// has none.
struct Caps {
  const char *cup, *sgr0, *bold, *blink, *rev, *smul, *civis, *cnorm, *smcup, *rmcup, *smkx, *rmkx,
      *clear, *rmam, *smam, *bel;
};

// Everything this unit knows about the terminal and the process's way out.
struct Tty {
  uint16_t* const video = bios_screen;  // the cells the program writes
  TermShown shown = term_shown_unknown();  // the picture, pen and cursor on the terminal

  int tty_in = -1, tty_out = -1;  // the terminal (both /dev/tty, or stdin and stdout)
  termios saved_modes{};  // the modes the terminal had before we set ours
  bool have_modes = false;  // saved_modes was read (the terminal has modes at all)
  bool started = false;     // set up once
  bool active = false;      // our modes and the alternate screen are in effect
  bool mouse_ok = false;    // the terminal reports the mouse the way we read it
  bool mouse_on = false;    // mouse reporting is switched on while active
  bool xterm_meta = false;  // an xterm: its "Alt sends ESC" setting is saved and set
  bool margins_off = false; // auto-margins go off while active, so the last cell cannot scroll
  bool first_picture_due = false;  // set up, the first picture not yet sent
  int term_rows = PLAT_ROWS, term_cols = PLAT_COLS;  // the terminal's size

  Caps cap{};     // the entry's strings, as terminfo has them
  const char* colour_caps[2] = {};  // setaf and setab, as terminfo has them
  std::string smam, rmkx, rmcup;  // expanded once, for what gives the terminal back

  std::string out;  // the update being built, sent in one write

  // What gives the terminal back, ready for a signal handler to write.
  char restore_bytes[512] = {};
  size_t restore_len = 0;  // how many of restore_bytes are used

  std::string pending_stdout;  // shown once the terminal has been given back

  // Set by the signal handlers, acted on by term_service: the window
  // changed size; a signal asked us to end (its number); a stop was asked
  // (SIGTSTP from outside, as Ctrl-Z itself is a key); we were continued.
  volatile sig_atomic_t sig_resize = 0, sig_quit = 0, sig_stop = 0, sig_cont = 0;
  int wake_pipe[2] = {-1, -1};  // a byte written here wakes the read loop after a signal
};
// Constant-initialised: nothing of it is written before the terminal is
// set up, so `kolven --version` touches none of it.
constinit Tty tty;
// What the renderer needs of the terminal: expanded strings, colours,
// UTF-8 or not (its cache of colour strings keeps it from being a constant).
TermCaps look;

// ---------------------------------------------------------------- output

void write_fd(int fd, const char* p, size_t n) {
  while (n > 0) {
    ssize_t w = write(fd, p, n);
    if (w > 0) {
      p += w;
      n -= static_cast<size_t>(w);
    } else if (w < 0 && errno == EAGAIN) {
      pollfd pfd{fd, POLLOUT, 0};
      poll(&pfd, 1, 100);
    } else if (!(w < 0 && errno == EINTR)) {
      return;  // the terminal is gone; nothing more can be shown
    }
  }
}

void send() {
  if (!tty.out.empty()) write_fd(tty.tty_out, tty.out.data(), tty.out.size());
  tty.out.clear();
}

// Until the first picture goes out, what sets the terminal up waits for it
// and goes in the same write.
void send_unless_held() {
  if (!tty.first_picture_due) send();
}

[[noreturn]] void refuse(const char* why) {
  std::fprintf(stderr, "kolven: %s\n", why);
  std::exit(1);
}

void build_restore_bytes() {
  std::string s = look.sgr0 + look.cnorm;
  if (tty.mouse_on) s += MOUSE_OFF;
  if (tty.margins_off) s += tty.smam;
  s += term_keys_off();  // the disambiguated keys, if they were turned on
  s += tty.rmkx;
  if (tty.xterm_meta) s += META_OFF;
  // Without an alternate screen, at least leave a clean one.
  s += tty.cap.rmcup ? tty.rmcup : look.clear;
  tty.restore_len = s.size() < sizeof tty.restore_bytes ? s.size() : sizeof tty.restore_bytes;
  std::memcpy(tty.restore_bytes, s.data(), tty.restore_len);
}

void read_size() {
  winsize ws{};
  if (ioctl(tty.tty_out, TIOCGWINSZ, &ws) == 0 && ws.ws_row > 0 && ws.ws_col > 0) {
    tty.term_rows = ws.ws_row;
    tty.term_cols = ws.ws_col;
  } else {
    tty.term_rows = tinfo_num("lines") > 0 ? tinfo_num("lines") : PLAT_ROWS;
    tty.term_cols = tinfo_num("cols") > 0 ? tinfo_num("cols") : PLAT_COLS;
  }
}

bool too_small() { return tty.term_rows < PLAT_ROWS || tty.term_cols < PLAT_COLS; }

// Forget what the terminal shows: the next flush draws everything.
void clear_terminal() { term_render_clear(look, &tty.shown, &tty.out); }

// ---------------------------------------------------------------- modes

void enter() {
  if (tty.have_modes) {
    termios raw = tty.saved_modes;
    cfmakeraw(&raw);  // Ctrl-C, Ctrl-Z, Ctrl-S, Ctrl-Q arrive as keys
    raw.c_cc[VMIN] = 1;
    raw.c_cc[VTIME] = 0;
    tcsetattr(tty.tty_in, TCSAFLUSH, &raw);
  }
  tinfo_put(&tty.out, tty.cap.smcup);
  if (tty.xterm_meta) tty.out += META_ON;
  tinfo_put(&tty.out, tty.cap.smkx);
  tty.out += term_keys_on();
  if (tty.margins_off) tinfo_put(&tty.out, tty.cap.rmam);
  if (tty.mouse_on) tty.out += MOUSE_ON;
  clear_terminal();
  tty.shown.cursor_shown = -1;
  read_size();
  tty.active = true;
  send_unless_held();
}

// Gives the terminal back: our modes off, the user's screen and modes back.
// Only async-signal-safe calls, so the crash handler can use it too.
void leave() {
  if (!tty.active) return;
  tty.active = false;
  ssize_t w = write(tty.tty_out, tty.restore_bytes, tty.restore_len);
  (void)w;
  if (tty.have_modes) tcsetattr(tty.tty_in, TCSAFLUSH, &tty.saved_modes);
}

void show_pending_stdout() {
  if (tty.pending_stdout.empty()) return;
  write_fd(STDOUT_FILENO, tty.pending_stdout.data(), tty.pending_stdout.size());
  tty.pending_stdout.clear();
}

// The normal way out: last picture shown, print job submitted, terminal
// given back, then the text meant for standard output.
void finish(bool show_last_picture) {
  if (tty.active && show_last_picture) plat_flush();
  // A print still going when the program ends is abandoned, not submitted
  // half done; print commands complete their jobs before they return.
  posix_printer_cancel();
  leave();
  show_pending_stdout();
  std::fflush(nullptr);
}

// ---------------------------------------------------------------- signals

void wake() {
  int saved = errno;
  ssize_t w = write(tty.wake_pipe[1], "", 1);
  (void)w;
  errno = saved;
}

void on_resize(int) {
  tty.sig_resize = 1;
  wake();
}
// Ends the process at once from a handler: lp stopped, the terminal given
// back, then death by the signal itself, so the status is the usual one.
[[noreturn]] void die_now(int sig) {
  posix_printer_kill_now();
  leave();
  signal(sig, SIG_DFL);
  sigset_t only;
  sigemptyset(&only);
  sigaddset(&only, sig);
  sigprocmask(SIG_UNBLOCK, &only, nullptr);
  raise(sig);
  _exit(128 + sig);
}

// The read loop (and the printer's waits) act on the request within a
// fraction of a second.  Should the program be stuck where it cannot look,
// a second request, or the alarm set here, ends it from the handler.
void on_quit(int sig) {
  if (tty.sig_quit) die_now(tty.sig_quit);
  tty.sig_quit = sig;
  alarm(2);
  wake();
}
void on_stop(int) {
  tty.sig_stop = 1;
  wake();
}
void on_cont(int) {
  tty.sig_cont = 1;
  wake();
}
// A crash cannot wait for the read loop: give the terminal back here and
// die of the same signal.
void on_crash(int sig) {
  posix_printer_kill_now();
  leave();
  signal(sig, SIG_DFL);
  raise(sig);
}

void handle(int sig, void (*fn)(int), int flags = SA_RESTART) {
  struct sigaction sa{};
  sa.sa_handler = fn;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = flags;
  sigaction(sig, &sa, nullptr);
}

// The signals that reach a program of this kind: the terminal's and the
// session's, what kill, timeout and the system's shutdown send, our own
// alarm, and the faults of the process itself.  Those that only come from
// something the program never starts (interval timers, asynchronous I/O,
// real-time signals, a power daemon, the coprocessor's stack fault) keep
// their defaults: each handler costs a system call at every start-up.
void install_handlers() {
  handle(SIGWINCH, on_resize);
  // Every signal here whose default would end the process without a word
  // restores the terminal first.  No SA_RESTART: a call they interrupt
  // returns, rather than going back to wait where nothing looks at them.
  for (int sig : {SIGTERM, SIGHUP, SIGINT, SIGQUIT, SIGUSR1, SIGUSR2, SIGALRM}) handle(sig, on_quit, 0);
  // A printer or spooler that goes away mid-job makes a write fail with
  // EPIPE, which the printer reports, instead of killing the program.
  handle(SIGPIPE, SIG_IGN);
  handle(SIGTSTP, on_stop);
  handle(SIGCONT, on_cont);
  for (int sig : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGSYS, SIGTRAP, SIGXCPU}) handle(sig, on_crash);
  // Past a file size limit a write fails instead of killing the program,
  // which then reports the failed write like any other.
  handle(SIGXFSZ, SIG_IGN);
}

void at_exit() { finish(true); }

// ---------------------------------------------------------------- set-up

// The cursor address of ANSI terminals: ESC [ row ; col H, both from 1.
constexpr char ANSI_CUP[] = "\x1B[%i%p1%d;%p2%dH";
void ansi_cup(std::string* out, int row, int col) {
  char buf[16] = {'\x1B', '['};
  size_t n = 2;
  auto number = [&](int v) {
    char digits[8];
    size_t k = 0;
    for (unsigned u = static_cast<unsigned>(v); k == 0 || u > 0; u /= 10) digits[k++] = static_cast<char>('0' + u % 10);
    while (k > 0) buf[n++] = digits[--k];
  };
  number(row + 1);
  buf[n++] = ';';
  number(col + 1);
  buf[n++] = 'H';
  out->append(buf, n);
}

void setup() {
  tty.started = true;
  int fd = open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (fd >= 0) {
    tty.tty_in = tty.tty_out = fd;
  } else if (isatty(STDIN_FILENO) && isatty(STDOUT_FILENO)) {
    tty.tty_in = STDIN_FILENO;
    tty.tty_out = STDOUT_FILENO;
  } else {
    refuse("this program needs a terminal");
  }
  // The locale only tells which characters the terminal shows, so its name
  // is enough; loading it would cost more than the rest of start-up.
  look.utf8 = term_locale_utf8(std::getenv("LC_ALL"), std::getenv("LC_CTYPE"), std::getenv("LANG"));
  tty.have_modes = tcgetattr(tty.tty_in, &tty.saved_modes) == 0;
  switch (tinfo_load(tty.have_modes ? tinfo_baud(cfgetospeed(&tty.saved_modes)) : 0)) {
    case TINFO_LOADED: break;
    case TINFO_NO_ENTRY: refuse("the terminal type in TERM is not known to terminfo");
    case TINFO_BAD_ENTRY: refuse("the terminfo entry of the terminal type in TERM cannot be read");
  }
  tty.cap = {tinfo_str("cup"),   tinfo_str("sgr0"),  tinfo_str("bold"),  tinfo_str("blink"),
             tinfo_str("rev"),   tinfo_str("smul"),  tinfo_str("civis"), tinfo_str("cnorm"),
             tinfo_str("smcup"), tinfo_str("rmcup"), tinfo_str("smkx"),  tinfo_str("rmkx"),
             tinfo_str("clear"), tinfo_str("rmam"),  tinfo_str("smam"),  tinfo_str("bel")};
  if (!tty.cap.cup || !tty.cap.clear) refuse("the terminal cannot place the cursor (see TERM)");

  const char* fg = tinfo_str("setaf");
  const char* bg = tinfo_str("setab");
  int n = tinfo_num("colors");
  Cp437Colours& colours = look.colours;
  if (fg && bg && n >= 16) colours = CP437_16_COLOURS;
  else if (fg && bg && n >= 8) colours = CP437_8_COLOURS;
  // Each colour's string is filled in when a cell first needs it.
  tty.colour_caps[0] = fg;
  tty.colour_caps[1] = bg;
  if (colours != CP437_NO_COLOURS)
    look.colour_string = [](bool background, int n, std::string* out) {
      tinfo_put(out, tty.colour_caps[background], n);
    };
  // The renderer's strings are expanded once, here: none takes a parameter
  // but the cursor address, which is filled in as it is needed.
  tinfo_put(&look.sgr0, tty.cap.sgr0);
  tinfo_put(&look.bold, tty.cap.bold);
  tinfo_put(&look.blink, tty.cap.blink);
  tinfo_put(&look.rev, tty.cap.rev);
  tinfo_put(&look.smul, tty.cap.smul);
  tinfo_put(&look.clear, tty.cap.clear);
  tinfo_put(&look.civis, tty.cap.civis);
  tinfo_put(&look.cnorm, tty.cap.cnorm);
  tinfo_put(&look.cub1, tinfo_str("cub1"));
  tinfo_put(&tty.smam, tty.cap.smam);
  tinfo_put(&tty.rmkx, tty.cap.rmkx);
  tinfo_put(&tty.rmcup, tty.cap.rmcup);
  // DEC's save and restore keep the rendition with the place; the ANSI.SYS
  // pair some entries give (\E[s, \E[u) keeps the place alone, so only the
  // DEC pair is trusted to bring the pen back.
  const char* sc = tinfo_str("sc");
  const char* rc = tinfo_str("rc");
  if (sc && rc && std::strcmp(sc, "\x1B" "7") == 0 && std::strcmp(rc, "\x1B" "8") == 0) {
    look.sc = sc;
    look.rc = rc;
  }
  // The ANSI address, which nearly every entry has, is written here rather
  // than interpreted anew for every move; the bytes are the same.
  if (std::strcmp(tty.cap.cup, ANSI_CUP) == 0) look.cup = ansi_cup;
  else look.cup = [](std::string* out, int row, int col) { tinfo_put(out, tty.cap.cup, row, col); };

  const char* term = std::getenv("TERM");
  term = term ? term : "";
  // The Linux console has mouse reports of its own kind, not these.
  tty.mouse_ok = tinfo_str("kmous") && std::strncmp(term, "linux", 5) != 0;
  tty.xterm_meta = std::strncmp(term, "xterm", 5) == 0;
  // Writing the last cell must not scroll a terminal without xenl.
  tty.margins_off = tinfo_flag("am") && !tinfo_flag("xenl") && tty.cap.rmam && tty.cap.smam;

  if (pipe2(tty.wake_pipe, O_CLOEXEC | O_NONBLOCK) != 0) tty.wake_pipe[0] = tty.wake_pipe[1] = -1;
  for (int i = 0; i < SCREEN_CELLS; ++i) tty.video[i] = BLANK_CELL;
  build_restore_bytes();
  install_handlers();
  std::atexit(at_exit);
  tty.first_picture_due = true;
  enter();
}

}  // namespace

bool term_too_small() { return too_small(); }

// ================================================================ terminal

void term_ensure() {
  if (!tty.started) setup();
}
int term_input_fd() { return tty.tty_in; }
int term_wake_fd() { return tty.wake_pipe[0]; }
void term_drain_wake() {
  char buf[64];
  while (tty.wake_pipe[0] >= 0 && read(tty.wake_pipe[0], buf, sizeof buf) > 0) {
  }
}
bool term_utf8() { return look.utf8; }
bool term_mouse_supported() { return tty.mouse_ok; }

void term_mouse_enable() {
  if (!tty.mouse_ok || tty.mouse_on) return;
  tty.mouse_on = true;
  build_restore_bytes();
  tty.out += MOUSE_ON;
  send_unless_held();
}

void term_keys_send(const char* bytes) {
  build_restore_bytes();
  if (!tty.active) return;
  tty.out += bytes;
  send_unless_held();
}

void term_service() {
  if (!tty.active) return;
  if (int sig = tty.sig_quit) {
    finish(false);
    signal(sig, SIG_DFL);
    raise(sig);
    _exit(128 + sig);
  }
  if (tty.sig_stop) {
    tty.sig_stop = 0;
    plat_flush();
    leave();
    signal(SIGTSTP, SIG_DFL);
    raise(SIGTSTP);  // stopped here until continued
    handle(SIGTSTP, on_stop);
    tty.sig_cont = 0;
    enter();
  }
  if (tty.sig_cont) {
    // Stopped by someone else: the shell may have changed the modes.
    tty.sig_cont = 0;
    enter();
  }
  if (tty.sig_resize) {
    tty.sig_resize = 0;
    read_size();
    clear_terminal();
  }
}

void term_hangup() {
  tty.sig_quit = SIGHUP;
  term_service();
  _exit(128 + SIGHUP);
}

// ================================================================ video

uint16_t* plat_video() {
  term_ensure();
  return tty.video;
}

void plat_flush() {
  term_ensure();
  term_service();
  if (!tty.active) return;
  tty.first_picture_due = false;
  if (too_small()) {
    if (!tty.shown.notice_shown)
      term_render_notice(look, tty.term_cols, tty.term_rows, &tty.shown, &tty.out);
    send();
    return;
  }
  TermCursor cursor;
  int shape_end;
  plat_bios_read_cursor(&cursor.row, &cursor.col);
  plat_bios_read_cursor_type(&cursor.shape_start, &shape_end);
  term_render(look, tty.video, cursor, &tty.shown, &tty.out);
  send();
}

// A terminal with colours is a VGA in colour text mode; one without is a
// plain monochrome adapter (mode 7, a status port that never toggles), so
// the program picks its monochrome attributes and segment B000h.
int plat_bios_video_mode() {
  term_ensure();
  return look.colours != CP437_NO_COLOURS ? 3 : 7;
}
int plat_bios_display_combination() {
  term_ensure();
  return look.colours != CP437_NO_COLOURS ? 0x1A : 0;
}
int plat_bios_ega_info(int bl) {
  term_ensure();
  return look.colours != CP437_NO_COLOURS ? 0 : bl;
}
uint8_t plat_port_3ba() { return 0; }
int plat_desqview_check() { return 0xFF; }
uint16_t plat_desqview_video_buffer() { return 0xB800; }

// ================================================================ process

void plat_stdout_putc(int ch) {
  if (ch == 7 && tty.active) {
    tinfo_put(&tty.out, tty.cap.bel ? tty.cap.bel : "\a");
    send();
    return;
  }
  char c = static_cast<char>(ch);
  plat_stdout_write(&c, 1);
}

void plat_stdout_write(const char* text, size_t n) {
  if (tty.active) tty.pending_stdout.append(text, n);
  else write_fd(STDOUT_FILENO, text, n);
}

void plat_exit(int status) {
  finish(true);
  std::exit(status);
}

void plat_abort() {
  leave();
  show_pending_stdout();
  static constexpr char ABORT_TEXT[] = "Abnormal program termination\n";
  write_fd(STDERR_FILENO, ABORT_TEXT, sizeof ABORT_TEXT - 1);
  _exit(3);
}
