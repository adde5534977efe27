// The real program's screen: the 80x25 cell array shown on the terminal,
// the BIOS video services over it, the adapter answers, and every way the
// process ends (each gives the terminal back as it was found).
//
// The cell array is the truth and the terminal a cache of it: a flush
// compares the array with the picture last sent and sends only the cells
// that differ, in one write, moving the cursor only where the next changed
// cell is not the neighbour of the last one and repeating attributes only
// when they change.  Nothing is written when nothing changed.
#include <fcntl.h>
#include <langinfo.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/biosvideo.h"
#include "platform/cp437.h"
#include "platform/platform.h"
#include "platform/printer_posix.h"
#include "platform/terminal.h"

namespace {

constexpr int SCREEN_CELLS = PLAT_ROWS * PLAT_COLS;
constexpr uint16_t BLANK_CELL = 0x0720;

// Shown alone while the terminal is too small; its size is filled in.
constexpr char SIZE_NOTICE[] = "KOLVEN needs 80x25 (this terminal is %dx%d): please enlarge it.";
// xterm's "Alt sends ESC" setting, saved, set, and put back at the end.
constexpr char META_ON[] = "\x1B[?1036s\x1B[?1036h";
constexpr char META_OFF[] = "\x1B[?1036r";
// Mouse reporting: presses and releases, all motion, SGR encoding.
constexpr char MOUSE_ON[] = "\x1B[?1000h\x1B[?1003h\x1B[?1006h";
constexpr char MOUSE_OFF[] = "\x1B[?1006l\x1B[?1003l\x1B[?1000l";

// ---------------------------------------------------------------- state

uint16_t* const video = bios_screen;  // the cells the program writes
uint16_t shown[SCREEN_CELLS];                // the picture on the terminal as last flushed
bool shown_valid;

int tty_in = -1, tty_out = -1;
termios saved_modes;
bool have_modes;
bool started;  // set up once
bool active;   // our modes and the alternate screen are in effect
bool utf8;
Cp437Colours colours = CP437_NO_COLOURS;
bool mouse_ok, mouse_on, xterm_meta, margins_off;
int term_rows = PLAT_ROWS, term_cols = PLAT_COLS;
bool notice_shown;

struct Caps {
  const char *cup, *sgr0, *bold, *blink, *rev, *smul, *civis, *cnorm, *smcup, *rmcup, *smkx, *rmkx,
      *clear, *rmam, *smam, *bel;
} cap;
std::string setaf[16], setab[8];

// The update being built, and what the terminal's pen and cursor are now.
std::string out;
CellLook pen;
bool pen_valid;
int tpos = -1;         // terminal cursor as a cell index, -1 when not known
int cursor_shown = -1;  // 1 shown, 0 hidden, -1 not known

// What gives the terminal back, ready for a signal handler to write.
char restore_bytes[512];
size_t restore_len;

std::string pending_stdout;  // shown once the terminal has been given back

volatile sig_atomic_t sig_resize, sig_quit, sig_stop, sig_cont;
int wake_pipe[2] = {-1, -1};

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
  if (!out.empty()) write_fd(tty_out, out.data(), out.size());
  out.clear();
}

[[noreturn]] void refuse(const char* why) {
  std::fprintf(stderr, "kolven: %s\n", why);
  std::exit(1);
}

void build_restore_bytes() {
  std::string s;
  tinfo_put(&s, cap.sgr0);
  tinfo_put(&s, cap.cnorm);
  if (mouse_on) s += MOUSE_OFF;
  if (margins_off) tinfo_put(&s, cap.smam);
  s += term_keys_off();  // the disambiguated keys, if they were turned on
  tinfo_put(&s, cap.rmkx);
  if (xterm_meta) s += META_OFF;
  if (cap.rmcup) {
    tinfo_put(&s, cap.rmcup);
  } else {
    tinfo_put(&s, cap.clear);  // no alternate screen: at least leave a clean one
  }
  restore_len = s.size() < sizeof restore_bytes ? s.size() : sizeof restore_bytes;
  std::memcpy(restore_bytes, s.data(), restore_len);
}

void read_size() {
  winsize ws{};
  if (ioctl(tty_out, TIOCGWINSZ, &ws) == 0 && ws.ws_row > 0 && ws.ws_col > 0) {
    term_rows = ws.ws_row;
    term_cols = ws.ws_col;
  } else {
    term_rows = tinfo_num("lines") > 0 ? tinfo_num("lines") : PLAT_ROWS;
    term_cols = tinfo_num("cols") > 0 ? tinfo_num("cols") : PLAT_COLS;
  }
}

bool too_small() { return term_rows < PLAT_ROWS || term_cols < PLAT_COLS; }

// Forget what the terminal shows: the next flush draws everything.
void clear_terminal() {
  tinfo_put(&out, cap.sgr0);
  tinfo_put(&out, cap.clear);
  pen_valid = false;
  tpos = -1;
  shown_valid = false;
  notice_shown = false;
}

// ---------------------------------------------------------------- modes

void enter() {
  if (have_modes) {
    termios raw = saved_modes;
    cfmakeraw(&raw);  // Ctrl-C, Ctrl-Z, Ctrl-S, Ctrl-Q arrive as keys
    raw.c_cc[VMIN] = 1;
    raw.c_cc[VTIME] = 0;
    tcsetattr(tty_in, TCSAFLUSH, &raw);
  }
  tinfo_put(&out, cap.smcup);
  if (xterm_meta) out += META_ON;
  tinfo_put(&out, cap.smkx);
  out += term_keys_on();
  if (margins_off) tinfo_put(&out, cap.rmam);
  if (mouse_on) out += MOUSE_ON;
  clear_terminal();
  cursor_shown = -1;
  read_size();
  active = true;
  send();
}

// Gives the terminal back: our modes off, the user's screen and modes back.
// Only async-signal-safe calls, so the crash handler can use it too.
void leave() {
  if (!active) return;
  active = false;
  ssize_t w = write(tty_out, restore_bytes, restore_len);
  (void)w;
  if (have_modes) tcsetattr(tty_in, TCSAFLUSH, &saved_modes);
}

void show_pending_stdout() {
  if (pending_stdout.empty()) return;
  write_fd(STDOUT_FILENO, pending_stdout.data(), pending_stdout.size());
  pending_stdout.clear();
}

// The normal way out: last picture shown, print job submitted, terminal
// given back, then the text meant for standard output.
void finish(bool show_last_picture) {
  if (active && show_last_picture) plat_flush();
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
  ssize_t w = write(wake_pipe[1], "", 1);
  (void)w;
  errno = saved;
}

void on_resize(int) {
  sig_resize = 1;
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
  if (sig_quit) die_now(sig_quit);
  sig_quit = sig;
  alarm(2);
  wake();
}
void on_alarm(int sig) {
  if (sig_quit) die_now(sig_quit);
  on_quit(sig);
}
void on_stop(int) {
  sig_stop = 1;
  wake();
}
void on_cont(int) {
  sig_cont = 1;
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

void install_handlers() {
  handle(SIGWINCH, on_resize);
  // Every signal whose default would end the process without a word
  // restores the terminal first.  No SA_RESTART: a call they interrupt
  // returns, rather than going back to wait where nothing looks at them.
  for (int sig : {SIGTERM, SIGHUP, SIGINT, SIGQUIT, SIGUSR1, SIGUSR2, SIGVTALRM, SIGPROF, SIGIO,
                  SIGPWR, SIGSTKFLT})
    handle(sig, on_quit, 0);
  for (int sig = SIGRTMIN; sig <= SIGRTMAX; ++sig) handle(sig, on_quit, 0);
  handle(SIGALRM, on_alarm, 0);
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

void setup() {
  started = true;
  int fd = open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (fd >= 0) {
    tty_in = tty_out = fd;
  } else if (isatty(STDIN_FILENO) && isatty(STDOUT_FILENO)) {
    tty_in = STDIN_FILENO;
    tty_out = STDOUT_FILENO;
  } else {
    refuse("this program needs a terminal");
  }
  // The locale only tells which characters the terminal shows; the program
  // itself keeps the C locale, as its byte strings are code page 437.
  if (std::setlocale(LC_CTYPE, "")) {
    utf8 = std::strcmp(nl_langinfo(CODESET), "UTF-8") == 0;
    std::setlocale(LC_CTYPE, "C");
  }
  if (!tinfo_load(tty_out)) refuse("the terminal type in TERM is not known to terminfo");
  cap = {tinfo_str("cup"),   tinfo_str("sgr0"),  tinfo_str("bold"),  tinfo_str("blink"),
         tinfo_str("rev"),   tinfo_str("smul"),  tinfo_str("civis"), tinfo_str("cnorm"),
         tinfo_str("smcup"), tinfo_str("rmcup"), tinfo_str("smkx"),  tinfo_str("rmkx"),
         tinfo_str("clear"), tinfo_str("rmam"),  tinfo_str("smam"),  tinfo_str("bel")};
  if (!cap.cup || !cap.clear) refuse("the terminal cannot place the cursor (see TERM)");

  const char* fg = tinfo_str("setaf");
  const char* bg = tinfo_str("setab");
  int n = tinfo_num("colors");
  if (fg && bg && n >= 16) colours = CP437_16_COLOURS;
  else if (fg && bg && n >= 8) colours = CP437_8_COLOURS;
  for (int i = 0; colours != CP437_NO_COLOURS && i < 16; ++i) {
    if (i < 8 || colours == CP437_16_COLOURS) tinfo_put(&setaf[i], fg, i);
    if (i < 8) tinfo_put(&setab[i], bg, i);
  }

  const char* term = std::getenv("TERM");
  term = term ? term : "";
  // The Linux console has mouse reports of its own kind, not these.
  mouse_ok = tinfo_str("kmous") && std::strncmp(term, "linux", 5) != 0;
  xterm_meta = std::strncmp(term, "xterm", 5) == 0;
  // Writing the last cell must not scroll a terminal without xenl.
  margins_off = tinfo_flag("am") && !tinfo_flag("xenl") && cap.rmam && cap.smam;

  have_modes = tcgetattr(tty_in, &saved_modes) == 0;
  if (pipe2(wake_pipe, O_CLOEXEC | O_NONBLOCK) != 0) wake_pipe[0] = wake_pipe[1] = -1;
  for (int i = 0; i < SCREEN_CELLS; ++i) video[i] = BLANK_CELL;
  build_restore_bytes();
  install_handlers();
  std::atexit(at_exit);
  enter();
}

// ---------------------------------------------------------------- drawing

void move_to(int index) {
  if (tpos == index) return;
  tinfo_put(&out, cap.cup, index / PLAT_COLS, index % PLAT_COLS);
  tpos = index;
}

void set_pen(CellLook want) {
  if (pen_valid && pen == want) return;
  // Bold, blink, reverse and underline have no "off" of their own.
  bool reset = !pen_valid || (pen.bold && !want.bold) || (pen.blink && !want.blink) ||
               (pen.reverse && !want.reverse) || (pen.underline && !want.underline);
  if (reset) {
    tinfo_put(&out, cap.sgr0);
    pen = CellLook{-1, -1, false, false, false, false, false};
  }
  if (want.bold && !pen.bold) tinfo_put(&out, cap.bold);
  if (want.blink && !pen.blink) tinfo_put(&out, cap.blink);
  if (want.reverse && !pen.reverse) tinfo_put(&out, cap.rev);
  if (want.underline && !pen.underline) tinfo_put(&out, cap.smul);
  if (want.fg >= 0 && want.fg != pen.fg) out += setaf[want.fg];
  if (want.bg >= 0 && want.bg != pen.bg) out += setab[want.bg];
  pen = want;
  pen_valid = true;
}

void draw_cell(int i) {
  uint8_t ch = video[i] & 0xFF;
  CellLook look = cp437_look(static_cast<uint8_t>(video[i] >> 8), colours);
  if (look.hidden) ch = ' ';
  look.hidden = false;
  // A blank shows only its background: it keeps the pen's foreground and
  // intensity rather than paying for colour changes no one sees.  Reverse
  // and underline show on a blank, and some consoles show blink as a bright
  // background, so those stay exact.
  if (ch == ' ' && pen_valid && !look.reverse && !look.underline && !pen.reverse && !pen.underline) {
    look.fg = pen.fg;
    look.bold = pen.bold;
  }
  move_to(i);
  set_pen(look);
  if (utf8) out += cp437_utf8(ch);
  else out += cp437_ascii(ch);
  shown[i] = video[i];
  // After the last column the terminal may wrap or wait: place it anew.
  tpos = (i % PLAT_COLS == PLAT_COLS - 1) ? -1 : i + 1;
}

void draw_notice() {
  tinfo_put(&out, cap.sgr0);
  pen_valid = false;
  tinfo_put(&out, cap.clear);
  tpos = -1;
  move_to(0);
  char text[sizeof SIZE_NOTICE + 16];
  int len = std::snprintf(text, sizeof text, SIZE_NOTICE, term_cols, term_rows);
  // One column short of the edge, so the line never wraps.
  size_t room = term_cols > 1 ? static_cast<size_t>(term_cols - 1) : 1;
  out.append(text, std::min(room, len > 0 ? static_cast<size_t>(len) : 0));
  tpos = -1;
  tinfo_put(&out, cap.civis);
  cursor_shown = 0;
  notice_shown = true;
}

void place_cursor() {
  int cur_row, cur_col, shape_start, shape_end;
  plat_bios_read_cursor(&cur_row, &cur_col);
  plat_bios_read_cursor_type(&shape_start, &shape_end);
  bool visible = !(shape_start & 0x20) && cur_row >= 0 && cur_row < PLAT_ROWS && cur_col >= 0 &&
                 cur_col < PLAT_COLS;
  if (visible) {
    move_to(cur_row * PLAT_COLS + cur_col);
    if (cursor_shown != 1) tinfo_put(&out, cap.cnorm);
    cursor_shown = 1;
  } else if (!cap.civis) {
    // A terminal that cannot hide it gets it parked in the last cell.
    move_to(SCREEN_CELLS - 1);
  } else if (cursor_shown != 0) {
    tinfo_put(&out, cap.civis);
    cursor_shown = 0;
  }
}

}  // namespace

bool term_too_small() { return too_small(); }

// ================================================================ terminal

void term_ensure() {
  if (!started) setup();
}
int term_input_fd() { return tty_in; }
int term_wake_fd() { return wake_pipe[0]; }
void term_drain_wake() {
  char buf[64];
  while (wake_pipe[0] >= 0 && read(wake_pipe[0], buf, sizeof buf) > 0) {
  }
}
bool term_utf8() { return utf8; }
bool term_mouse_supported() { return mouse_ok; }

void term_mouse_enable() {
  if (!mouse_ok || mouse_on) return;
  mouse_on = true;
  build_restore_bytes();
  out += MOUSE_ON;
  send();
}

void term_keys_send(const char* bytes) {
  build_restore_bytes();
  if (!active) return;
  out += bytes;
  send();
}

void term_service() {
  if (!active) return;
  if (int sig = sig_quit) {
    finish(false);
    signal(sig, SIG_DFL);
    raise(sig);
    _exit(128 + sig);
  }
  if (sig_stop) {
    sig_stop = 0;
    plat_flush();
    leave();
    signal(SIGTSTP, SIG_DFL);
    raise(SIGTSTP);  // stopped here until continued
    handle(SIGTSTP, on_stop);
    sig_cont = 0;
    enter();
  }
  if (sig_cont) {
    // Stopped by someone else: the shell may have changed the modes.
    sig_cont = 0;
    enter();
  }
  if (sig_resize) {
    sig_resize = 0;
    read_size();
    clear_terminal();
  }
}

void term_hangup() {
  sig_quit = SIGHUP;
  term_service();
  _exit(128 + SIGHUP);
}

// ================================================================ video

uint16_t* plat_video() {
  term_ensure();
  return video;
}

void plat_flush() {
  term_ensure();
  term_service();
  if (!active) return;
  if (too_small()) {
    if (!notice_shown) draw_notice();
    send();
    return;
  }
  for (int i = 0; i < SCREEN_CELLS; ++i)
    if (!shown_valid || shown[i] != video[i]) draw_cell(i);
  shown_valid = true;
  place_cursor();
  send();
}

// A terminal with colours is a VGA in colour text mode; one without is a
// plain monochrome adapter (mode 7, a status port that never toggles), so
// the program picks its monochrome attributes and segment B000h.
int plat_bios_video_mode() {
  term_ensure();
  return colours != CP437_NO_COLOURS ? 3 : 7;
}
int plat_bios_display_combination() {
  term_ensure();
  return colours != CP437_NO_COLOURS ? 0x1A : 0;
}
int plat_bios_ega_info(int bl) {
  term_ensure();
  return colours != CP437_NO_COLOURS ? 0 : bl;
}
uint8_t plat_port_3ba() { return 0; }
int plat_desqview_check() { return 0xFF; }
uint16_t plat_desqview_video_buffer() { return 0xB800; }

// ================================================================ process

void plat_stdout_putc(int ch) {
  if (ch == 7 && active) {
    tinfo_put(&out, cap.bel ? cap.bel : "\a");
    send();
    return;
  }
  char c = static_cast<char>(ch);
  plat_stdout_write(&c, 1);
}

void plat_stdout_write(const char* text, size_t n) {
  if (active) pending_stdout.append(text, n);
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
