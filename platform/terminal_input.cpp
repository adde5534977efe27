// The real program's keyboard and mouse: bytes from the terminal decoded
// into BIOS key codes and mouse-driver state.  Waiting always blocks in
// poll() with a timeout, never spins; it wakes for input, for a signal, or
// when a started escape sequence has waited long enough.
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "platform/keycodes.h"
#include "platform/keydecode.h"
#include "platform/mousetrack.h"
#include "platform/platform.h"
#include "platform/printer_posix.h"
#include "platform/terminal.h"

namespace {

KeyDecoder decoder;
bool decoder_ready;  // decoder holds the terminal's keys
bool ready;

uint8_t input[4096];  // bytes read but not yet decoded (at most one unfinished sequence)
size_t input_len;
long long last_input_ms;

// Type-ahead, like the BIOS keyboard buffer (full: further keys are lost).
uint16_t keys[64];
size_t key_head, key_count;

MouseTrack mouse;

// ---------------------------------------------------------------- keyboard protocol
// At start-up the terminal is asked whether it speaks the kitty keyboard
// protocol and xterm's modifyOtherKeys, and who it is (tmux passes
// modifyOtherKeys on with extended-keys on, but answers neither query); the
// primary device attributes, which every terminal answers and answers last,
// close the questions.  Nothing waits for the answers: keys typed meanwhile
// decode as they always did.
constexpr char KEYS_QUERY[] = "\x1B[?u\x1B[?4m\x1B[>c\x1B[c";
constexpr char KITTY_ON[] = "\x1B[>1u";   // push flag 1, disambiguate
constexpr char KITTY_OFF[] = "\x1B[<u";   // pop it
constexpr char MOD_KEYS_ON[] = "\x1B[>4;2m";
constexpr char MOD_KEYS_OFF[] = "\x1B[>4m";
constexpr int32_t TMUX_DA2 = 84;  // 'T'

enum KeyProtocol { KEYS_LEGACY, KEYS_KITTY, KEYS_MODIFY_OTHER };
struct KeysProbe {
  bool asked;       // the query went out
  bool answered;    // the device attributes came back
  bool kitty, modify_other, tmux;
  KeyProtocol on;
} probe;

// The Linux console answers none of this and takes \E[?4m as a setting of
// its own; terminals known to it are not asked.
bool worth_asking() {
  const char* term = std::getenv("TERM");
  return term && std::strncmp(term, "linux", 5) != 0 && std::strcmp(term, "dumb") != 0;
}

void keys_reply(const KeyDecodeResult& r) {
  switch (r.reply) {
    case KR_KITTY: probe.kitty = true; break;
    case KR_MODKEYS: probe.modify_other = true; break;
    case KR_DA2: probe.tmux = probe.tmux || r.value == TMUX_DA2; break;
    case KR_DA1:
      if (!probe.asked || probe.answered) break;
      probe.answered = true;
      if (probe.kitty) probe.on = KEYS_KITTY;
      else if (probe.modify_other || probe.tmux) probe.on = KEYS_MODIFY_OTHER;
      if (probe.on != KEYS_LEGACY) term_keys_send(term_keys_on());
      break;
    case KR_NONE: break;
  }
}

long long now_ms() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return ts.tv_sec * 1000LL + ts.tv_nsec / 1000000;
}

void ensure() {
  term_ensure();
  if (ready) return;
  ready = true;
  mouse_track_reset(&mouse);
  if (worth_asking()) {
    probe.asked = true;
    term_keys_send(KEYS_QUERY);
  }
}

void push_key(uint16_t k) {
  // While the notice hides the screen a key would act unseen: only Ctrl-C
  // gets through.
  if (term_too_small() && k != KEY_CTRL_C) return;
  if (key_count == sizeof keys / sizeof keys[0]) return;
  keys[(key_head + key_count) % (sizeof keys / sizeof keys[0])] = k;
  ++key_count;
}

// Decodes what has arrived; true when a mouse report was among it.  An
// unfinished sequence stays until its next byte comes or the escape delay
// has passed since the last byte.
bool decode_input() {
  // The decoder learns the terminal's keys when the first bytes come, not
  // before the first picture.
  if (!decoder_ready) {
    kd_init(&decoder, tinfo_str, term_utf8());
    decoder_ready = true;
  }
  const bool final = now_ms() - last_input_ms >= KD_ESC_DELAY_MS || input_len == sizeof input;
  bool mouse_seen = false;
  size_t at = 0;
  while (at < input_len) {
    KeyDecodeResult r = kd_decode(decoder, input + at, input_len - at, final);
    if (r.kind == KD_MORE) break;
    at += r.used ? r.used : 1;
    if (r.kind == KD_KEY) push_key(r.key);
    if (r.kind == KD_MOUSE && !term_too_small()) {
      mouse_track_report(&mouse, r.mouse);
      mouse_seen = true;
    }
    if (r.kind == KD_REPLY) keys_reply(r);
  }
  std::memmove(input, input + at, input_len - at);
  input_len -= at;
  return mouse_seen;
}

void read_input() {
  ssize_t r = read(term_input_fd(), input + input_len, sizeof input - input_len);
  if (r > 0) {
    input_len += static_cast<size_t>(r);
    last_input_ms = now_ms();
  } else if (r == 0 || (errno != EINTR && errno != EAGAIN)) {
    term_hangup();
  }
}

}  // namespace

// ================================================================ keyboard

int plat_wait_key(int timeout_ms) {
  ensure();
  // Bytes printed outside a print command's held job go out as one job
  // once the program waits for the user; a held job is left to its command.
  if (timeout_ms != 0) posix_printer_end_job();
  const long long start = now_ms();
  bool mouse_seen = false;
  for (bool first = true;; first = false) {
    // Only a wait that may block shows the picture: a mere look for a key
    // (the idle loop's test before its hook runs) sends nothing, so what the
    // hook then draws goes out in the same write as the rest of the update.
    if (timeout_ms != 0) plat_flush();  // also redraws after a resize
    if (input_len) mouse_seen = decode_input() || mouse_seen;
    if (key_count) return 1;
    if (mouse_seen) return 0;

    const long long now = now_ms();
    long long wait = -1;
    if (timeout_ms >= 0) {
      wait = start + timeout_ms - now;
      if (wait < 0) wait = 0;
      if (wait == 0 && !first) return 0;
    }
    if (input_len) {
      long long esc = last_input_ms + KD_ESC_DELAY_MS - now;
      if (esc < 0) esc = 0;
      if (wait < 0 || esc < wait) wait = esc;
    }
    pollfd fds[2] = {{term_input_fd(), POLLIN, 0}, {term_wake_fd(), POLLIN, 0}};
    int n = poll(fds, term_wake_fd() >= 0 ? 2 : 1, static_cast<int>(wait));
    if (n <= 0) continue;
    if (fds[1].revents & POLLIN) term_drain_wake();
    if (fds[0].revents & (POLLIN | POLLHUP | POLLERR)) read_input();
  }
}

int plat_key_waiting() { return plat_wait_key(0); }

uint16_t plat_read_key() {
  ensure();
  posix_printer_end_job();
  plat_flush();
  while (!key_count) plat_wait_key(-1);
  uint16_t k = keys[key_head];
  key_head = (key_head + 1) % (sizeof keys / sizeof keys[0]);
  --key_count;
  return k;
}

const char* term_keys_on() {
  return probe.on == KEYS_KITTY ? KITTY_ON : probe.on == KEYS_MODIFY_OTHER ? MOD_KEYS_ON : "";
}
const char* term_keys_off() {
  return probe.on == KEYS_KITTY ? KITTY_OFF : probe.on == KEYS_MODIFY_OTHER ? MOD_KEYS_OFF : "";
}

// ================================================================ mouse

int plat_dos_version() { return 5; }

uint32_t plat_int_vector(int n) {
  ensure();
  return (n == 0x33 && term_mouse_supported()) ? 0xC8000100u : 0;
}

int plat_mouse_reset() {
  ensure();
  if (!term_mouse_supported()) return 0;
  term_mouse_enable();
  mouse_track_reset(&mouse);
  return 0xFFFF;
}

void plat_mouse_state(int* buttons, int* x, int* y) {
  *buttons = mouse.buttons;
  *x = mouse.x;
  *y = mouse.y;
}

void plat_mouse_move(int x, int y) { mouse_track_move(&mouse, x, y); }

void plat_mouse_releases(int button, int* status, int* count, int* x, int* y) {
  mouse_track_releases(&mouse, button, status, count, x, y);
}

int plat_mouse_release_cell(int button, int* row, int* col) {
  return mouse_track_release_cell(&mouse, button, row, col);
}

// The terminal reports whole cells, so there is no speed to set.
void plat_mouse_ratio(int, int) {}
