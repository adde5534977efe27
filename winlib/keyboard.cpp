// Keyboard input: the one key reader every menu, form and prompt goes
// through, with the idle hook, the mouse as a key source and the hot keys,
// plus the two small readers built on it and the mouse-driver calls.
#include <new>

#include "platform/platform.h"
#include "winlib/winlib_private.h"

void (*kbd_idle_hook)() = nullptr;
HotKey* hotkey_list = nullptr;
bool kbd_mouse_present = false;

namespace {

// The pointer is parked on the screen's centre cell (row 12, column 40) at
// every read; pushing it out of the box around it gives an arrow key.
constexpr int MOUSE_CENTRE_X = 320;
constexpr int MOUSE_CENTRE_Y = 96;
constexpr int DEAD_LEFT = 280, DEAD_RIGHT = 360, DEAD_TOP = 56, DEAD_BOTTOM = 136;

constexpr int MOUSE_LEFT_BUTTON = 0;
constexpr int MOUSE_RIGHT_BUTTON = 1;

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
int click_row, click_col;

int release_count(int button) {
  int status, count, x, y;
  kbd_mouse_releases(button, &status, &count, &x, &y);
  return count;
}

// One pass over the mouse; 0 when it gives no key.
int mouse_key() {
  if (release_count(MOUSE_LEFT_BUTTON)) {
    click_known = plat_mouse_release_cell(MOUSE_LEFT_BUTTON, &click_row, &click_col) != 0;
    return KEY_ENTER;
  }
  if (release_count(MOUSE_RIGHT_BUTTON)) return KEY_ESC;
  int status, x, y;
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
int next_key() {
  click_known = false;
  if (kbd_mouse_present) {
    for (int waiting = -1;; waiting = plat_wait_key(idle_timeout_ms())) {
      if (kbd_idle_hook) kbd_idle_hook();
      if (waiting < 0) waiting = plat_key_waiting();
      if (waiting) return plat_read_key();
      if (int k = mouse_key()) return k;
    }
  }
  if (kbd_idle_hook) {
    for (int waiting = plat_key_waiting(); !waiting; waiting = plat_wait_key(idle_timeout_ms()))
      kbd_idle_hook();
  }
  return plat_read_key();
}

HotKey* hotkey_find(int key) {
  for (HotKey* h = hotkey_list; h; h = h->next)
    if (h->key == key) return h;
  return nullptr;
}

}  // namespace

// ================================================================ readers

int kbd_getkey() {
  if (kbd_mouse_present) {
    // Re-centre and forget the clicks made before this read.
    kbd_mouse_move(MOUSE_CENTRE_X, MOUSE_CENTRE_Y);
    release_count(MOUSE_LEFT_BUTTON);
    release_count(MOUSE_RIGHT_BUTTON);
  }
  for (;;) {
    const int k = next_key();
    HotKey* h = hotkey_find(k);
    if (!h) return k;
    // The handler may unbind its own key, so the flag is read first.
    const bool pass_on = h->pass_on;
    h->handler();
    if (pass_on) return k;
  }
}

int kbd_wait() {
  while (plat_key_waiting()) kbd_getkey();
  const int k = kbd_getkey();
  while (plat_key_waiting()) kbd_getkey();
  return k & 0xFF;
}

int win_getc() {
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

int hotkey_set(int key, HotKeyHandler handler, bool pass_on) {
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
  kbd_mouse_present = false;
  click_known = false;
  click_row = click_col = 0;
}

// ================================================================ mouse

bool kbd_mouse_init() {
  const int dos = plat_dos_version();
  if (dos < 2) return false;
  // Under DOS 2 the mouse interrupt may point nowhere when no driver is loaded.
  if (dos == 2 && plat_int_vector(0x33) == 0) return false;
  const bool present = plat_mouse_reset() != 0;
  if (present) kbd_mouse_present = true;
  return present;
}

void kbd_mouse_ratio(int horizontal, int vertical) { plat_mouse_ratio(horizontal, vertical); }

void kbd_mouse_releases(int button, int* status, int* count, int* x, int* y) {
  plat_mouse_releases(button, status, count, x, y);
}

void kbd_mouse_move(int x, int y) { plat_mouse_move(x, y); }

void kbd_mouse_state(int* status, int* x, int* y) { plat_mouse_state(status, x, y); }

bool kbd_click_cell(int* row, int* col) {
  if (!click_known) return false;
  *row = click_row;
  *col = click_col;
  return true;
}
