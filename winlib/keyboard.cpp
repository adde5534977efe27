// Keyboard input: the one key reader every menu, form and prompt goes
// through, with the idle hook, the mouse as a key source and the hot keys,
// plus the two small readers built on it and the mouse-driver calls.
#include <new>

#include "platform/platform.h"
#include "winlib/winlib_private.h"

void (*kbd_idle_hook)() = nullptr;
HotKey* hotkey_list = nullptr;
int16_t kbd_mouse_present = 0;

namespace {

// The pointer is parked on the screen's centre cell (row 12, column 40) at
// every read; pushing it out of the box around it gives an arrow key.
constexpr int16_t MOUSE_CENTRE_X = 320;
constexpr int16_t MOUSE_CENTRE_Y = 96;
constexpr int16_t DEAD_LEFT = 280, DEAD_RIGHT = 360, DEAD_TOP = 56, DEAD_BOTTOM = 136;

constexpr int16_t MOUSE_LEFT_BUTTON = 0;
constexpr int16_t MOUSE_RIGHT_BUTTON = 1;

// How long one idle pass sleeps: until just after the clock's second
// changes, so a clock drawn by the idle hook shows the new second at once.
int idle_timeout_ms() {
  int ms = plat_ms_to_next_second() + 2;
  if (ms < 1) ms = 1;
  if (ms > 1002) ms = 1002;
  return ms;
}

// The cell of the left click that gave the key being returned, if known.
bool click_known;
int16_t click_row, click_col;

int16_t release_count(int16_t button) {
  int16_t status, count, x, y;
  kbd_mouse_releases(button, &status, &count, &x, &y);
  return count;
}

// One pass over the mouse; 0 when it gives no key.
uint16_t mouse_key() {
  if (release_count(MOUSE_LEFT_BUTTON)) {
    int row, col;
    click_known = plat_mouse_release_cell(MOUSE_LEFT_BUTTON, &row, &col) != 0;
    click_row = static_cast<int16_t>(row);
    click_col = static_cast<int16_t>(col);
    return KEY_ENTER;
  }
  if (release_count(MOUSE_RIGHT_BUTTON)) return KEY_ESC;
  int16_t status, x, y;
  kbd_mouse_state(&status, &x, &y);
  if (y < DEAD_TOP) return KEY_UP;
  if (y > DEAD_BOTTOM) return KEY_DOWN;
  if (x < DEAD_LEFT) return KEY_LEFT;
  if (x > DEAD_RIGHT) return KEY_RIGHT;
  return 0;
}

// Waits for the next key from the keyboard or the mouse.  While nothing is
// there the idle hook runs once per pass and the pass then sleeps in the
// platform's timed wait, which also wakes early on mouse input.  The wait's
// answer is the key status of the next pass, so an idle pass looks at the
// terminal once.
uint16_t next_key() {
  click_known = false;
  if (kbd_mouse_present) {
    for (int waiting = -1;; waiting = plat_wait_key(idle_timeout_ms())) {
      if (kbd_idle_hook) kbd_idle_hook();
      if (waiting < 0) waiting = plat_key_waiting();
      if (waiting) return plat_read_key();
      if (uint16_t k = mouse_key()) return k;
    }
  }
  if (kbd_idle_hook) {
    for (int waiting = plat_key_waiting(); !waiting; waiting = plat_wait_key(idle_timeout_ms()))
      kbd_idle_hook();
  }
  return plat_read_key();
}

HotKey* hotkey_find(uint16_t key) {
  for (HotKey* h = hotkey_list; h; h = h->next)
    if (h->key == key) return h;
  return nullptr;
}

}  // namespace

// ================================================================ readers

uint16_t kbd_getkey() {
  if (kbd_mouse_present) {
    // Re-centre and forget the clicks made before this read.
    kbd_mouse_move(MOUSE_CENTRE_X, MOUSE_CENTRE_Y);
    release_count(MOUSE_LEFT_BUTTON);
    release_count(MOUSE_RIGHT_BUTTON);
  }
  for (;;) {
    uint16_t k = next_key();
    HotKey* h = hotkey_find(k);
    if (!h) return k;
    // The handler may unbind its own key, so the flag is read first.
    int16_t pass_on = h->pass_on;
    h->handler();
    if (pass_on) return k;
  }
}

int16_t kbd_wait() {
  while (plat_key_waiting()) kbd_getkey();
  uint16_t k = kbd_getkey();
  while (plat_key_waiting()) kbd_getkey();
  return static_cast<int16_t>(k & 0xFF);
}

int16_t win_getc() {
  if (!win_list) {
    win_error = WERR_NO_WINDOW;
    return 0;
  }
  uint8_t c = static_cast<uint8_t>(kbd_getkey() & 0xFF);
  if (c >= 0x20 && c <= 0x7E) win_putc(c);
  win_error = WERR_NONE;
  return c;
}

// ================================================================ hot keys

int16_t hotkey_set(uint16_t key, HotKeyHandler handler, int16_t pass_on) {
  HotKey* h = hotkey_find(key);
  if (!handler) {
    if (!h) return 2;
    if (h->prev)
      h->prev->next = h->next;
    else
      hotkey_list = h->next;
    if (h->next) h->next->prev = h->prev;
    delete h;
    return 0;
  }
  if (h) {
    h->handler = handler;  // a rebinding keeps the first pass_on
    return 0;
  }
  h = new (std::nothrow) HotKey{hotkey_list, nullptr, key, handler, pass_on};
  if (!h) return 1;
  if (hotkey_list) hotkey_list->prev = h;
  hotkey_list = h;
  return 0;
}

void kbd_reset() {
  while (HotKey* h = hotkey_list) {
    hotkey_list = h->next;
    delete h;
  }
  kbd_idle_hook = nullptr;
  kbd_mouse_present = 0;
  click_known = false;
  click_row = click_col = 0;
}

// ================================================================ mouse

int16_t kbd_mouse_init() {
  const int dos = plat_dos_version();
  if (dos < 2) return 0;
  // Under DOS 2 the mouse interrupt may point nowhere when no driver is loaded.
  if (dos == 2 && plat_int_vector(0x33) == 0) return 0;
  int16_t ax = static_cast<int16_t>(plat_mouse_reset());
  if (ax) kbd_mouse_present = 1;
  return ax;
}

void kbd_mouse_ratio(int16_t horizontal, int16_t vertical) { plat_mouse_ratio(horizontal, vertical); }

void kbd_mouse_releases(int16_t button, int16_t* status, int16_t* count, int16_t* x, int16_t* y) {
  int s, n, px, py;
  plat_mouse_releases(button, &s, &n, &px, &py);
  *status = static_cast<int16_t>(s);
  *count = static_cast<int16_t>(n);
  *x = static_cast<int16_t>(px);
  *y = static_cast<int16_t>(py);
}

void kbd_mouse_move(int16_t x, int16_t y) { plat_mouse_move(x, y); }

void kbd_mouse_state(int16_t* status, int16_t* x, int16_t* y) {
  int s, px, py;
  plat_mouse_state(&s, &px, &py);
  *status = static_cast<int16_t>(s);
  *x = static_cast<int16_t>(px);
  *y = static_cast<int16_t>(py);
}

int16_t kbd_click_cell(int16_t* row, int16_t* col) {
  if (!click_known) return 0;
  *row = click_row;
  *col = click_col;
  return 1;
}
