/* The least a full-screen terminal program does before its first picture,
   for make bench to time kolven's start-up against: open the terminal, load
   the terminfo entry of TERM, set raw mode, enter the alternate screen and
   draw one 80x25 screen of text in two colours in one write, then wait for
   a key (or the bench's signal) and give the terminal back. */
#include <fcntl.h>
#include <stdio.h>
#include <string.h>
#include <term.h>
#include <termios.h>
#include <unistd.h>

static char buf[16384];
static size_t len;

static int put(int c) {
  if (len < sizeof buf) buf[len++] = (char)c;
  return c;
}

static void cap(const char *s) {
  if (s && s != (const char *)-1) tputs(s, 1, put);
}

int main(void) {
  int fd = open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return 1;
  int err = 0;
  if (setupterm(NULL, fd, &err) != 0) return 1;
  struct termios saved, raw;
  tcgetattr(fd, &saved);
  raw = saved;
  cfmakeraw(&raw);
  tcsetattr(fd, TCSAFLUSH, &raw);
  cap(tigetstr("smcup"));
  cap(tigetstr("civis"));
  cap(tigetstr("clear"));
  cap(tiparm(tigetstr("setab"), 4));
  cap(tiparm(tigetstr("setaf"), 15));
  for (int row = 0; row < 25; ++row) {
    cap(tiparm(tigetstr("cup"), row, 0));
    for (int col = 0; col < 80; ++col) {
      const char *box = (row == 0 || row == 24) ? "\xE2\x95\x90" : (col == 0 || col == 79) ? "\xE2\x95\x91" : " ";
      for (const char *p = box; *p; ++p) put(*p);
    }
  }
  if (write(fd, buf, len) < 0) return 1;
  char key;
  if (read(fd, &key, 1) < 0) key = 0;
  len = 0;
  cap(tigetstr("sgr0"));
  cap(tigetstr("cnorm"));
  cap(tigetstr("rmcup"));
  if (write(fd, buf, len) < 0) return 1;
  tcsetattr(fd, TCSAFLUSH, &saved);
  return 0;
}
