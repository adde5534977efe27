// The key reader: plain reads, hot keys, the idle hook, the mouse as a key
// source, and the two readers built on it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/headless.h"
#include "winlib/winlib.h"
#include "winlib/winlib_private.h"

namespace {

constexpr uint16_t KEY_F3 = 0x3D00;

int calls_a, calls_b;
size_t keys_left_in_handler;
void handler_a() {
  ++calls_a;
  keys_left_in_handler = headless_keys_left();
}
void handler_b() { ++calls_b; }

std::vector<std::string> hook_seconds;
void clock_hook() { hook_seconds.push_back(time_text(1)); }

class Keyboard : public ::testing::Test {
 protected:
  void SetUp() override {
    headless_reset();
    // A reader that waits on an empty script throws instead of ending the run.
    headless_exit_mode(HEADLESS_EXIT_THROW);
    winlib_reset();
    calls_a = calls_b = 0;
    keys_left_in_handler = 0;
    hook_seconds.clear();
  }
  void TearDown() override { winlib_reset(); }
  void use_mouse() {
    headless_mouse(true);
    ASSERT_TRUE(kbd_mouse_init());
    ASSERT_TRUE(kbd_mouse_present);
  }
};

// ================================================================ plain reads

TEST_F(Keyboard, PlainReadReturnsTheCodeUnchanged) {
  for (uint16_t code : {uint16_t(KEY_ENTER), uint16_t(KEY_F1), uint16_t(KEY_ESC),
                        uint16_t(KEY_CTRL_C), uint16_t(0x1E61), uint16_t(0x0082)}) {
    headless_idle(2);  // nobody polls: the read itself waits
    headless_key(code);
    EXPECT_EQ(kbd_getkey(), code);
  }
  EXPECT_EQ(headless_keys_left(), 0u);
}

// ================================================================ hot keys

TEST_F(Keyboard, HotKeyListBindRebindUnbind) {
  ASSERT_EQ(hotkey_set(KEY_F1, handler_a, 0), 0);
  ASSERT_EQ(hotkey_set(KEY_F2, handler_b, 1), 0);
  ASSERT_EQ(hotkey_set(KEY_F3, handler_a, 1), 0);
  // Newest first, linked both ways.
  ASSERT_NE(hotkey_list, nullptr);
  HotKey* f3 = hotkey_list;
  HotKey* f2 = f3->next;
  HotKey* f1 = f2->next;
  EXPECT_EQ(f3->key, KEY_F3);
  EXPECT_EQ(f2->key, KEY_F2);
  EXPECT_EQ(f1->key, KEY_F1);
  EXPECT_EQ(f1->next, nullptr);
  EXPECT_EQ(f3->prev, nullptr);
  EXPECT_EQ(f2->prev, f3);
  EXPECT_EQ(f1->prev, f2);

  // Rebinding replaces the handler, keeps the record and its first pass_on.
  EXPECT_EQ(hotkey_set(KEY_F1, handler_b, 1), 0);
  EXPECT_EQ(hotkey_list->next->next, f1);
  EXPECT_EQ(f1->handler, handler_b);
  EXPECT_EQ(f1->pass_on, 0);

  EXPECT_EQ(hotkey_set(KEY_ENTER, nullptr, 0), 2);
  EXPECT_EQ(hotkey_list, f3);

  // Unbinding the middle one joins its neighbours.
  win_error = WERR_COORDS;
  EXPECT_EQ(hotkey_set(KEY_F2, nullptr, 0), 0);
  EXPECT_EQ(win_error, WERR_COORDS);  // hot keys leave win_error alone
  EXPECT_EQ(f3->next, f1);
  EXPECT_EQ(f1->prev, f3);
  // Unbinding the head makes the next one the head.
  EXPECT_EQ(hotkey_set(KEY_F3, nullptr, 0), 0);
  EXPECT_EQ(hotkey_list, f1);
  EXPECT_EQ(f1->prev, nullptr);
  EXPECT_EQ(hotkey_set(KEY_F1, nullptr, 0), 0);
  EXPECT_EQ(hotkey_list, nullptr);
  EXPECT_EQ(hotkey_set(KEY_F1, nullptr, 0), 2);
}

TEST_F(Keyboard, HotKeyRunsInsideTheRead) {
  struct Case {
    int pass_on;
    bool rebind;       // bound first to handler_b with pass_on 1, then rebound
    uint16_t expect;
  };
  const Case cases[] = {
      {0, false, KEY_ENTER},  // swallowed: the reader waits on for the next key
      {1, false, KEY_F1},     // passed on after the handler
      {7, false, KEY_F1},
      {0, true, KEY_F1},      // the rebinding keeps the first pass_on (1)
  };
  for (const Case& c : cases) {
    SetUp();
    if (c.rebind) {
      ASSERT_EQ(hotkey_set(KEY_F1, handler_b, 1), 0);
    }
    ASSERT_EQ(hotkey_set(KEY_F1, handler_a, c.pass_on), 0);
    headless_keys({KEY_F1, KEY_ENTER});
    EXPECT_EQ(kbd_getkey(), c.expect) << c.pass_on << " " << c.rebind;
    EXPECT_EQ(calls_a, 1);
    EXPECT_EQ(calls_b, 0);
    EXPECT_EQ(keys_left_in_handler, 1u);  // Enter was still waiting
    EXPECT_EQ(hotkey_set(KEY_F1, nullptr, 0), 0);
  }
}

void reading_handler() {
  ++calls_a;
  EXPECT_EQ(kbd_getkey(), 0x2D78);  // a handler may read keys itself
}

TEST_F(Keyboard, HandlerMayReadKeysItself) {
  ASSERT_EQ(hotkey_set(KEY_F1, reading_handler, 0), 0);
  headless_keys({KEY_F1, 0x2D78, KEY_ENTER});
  EXPECT_EQ(kbd_getkey(), KEY_ENTER);
  EXPECT_EQ(calls_a, 1);
  hotkey_set(KEY_F1, nullptr, 0);
}

// ================================================================ idle hook

TEST_F(Keyboard, IdleHookRunsWhileNoKeyIsWaiting) {
  kbd_idle_hook = clock_hook;
  headless_key(0x1E61);
  EXPECT_EQ(kbd_getkey(), 0x1E61);
  EXPECT_TRUE(hook_seconds.empty());  // a waiting key is read without calling the hook

  headless_idle(3);
  headless_key(KEY_ENTER);
  EXPECT_EQ(kbd_getkey(), KEY_ENTER);
  // One call per pass, each pass waking just after the clock's second changed.
  EXPECT_EQ(hook_seconds, (std::vector<std::string>{"10:00:00", "10:00:01", "10:00:02"}));
}

// ================================================================ mouse

TEST_F(Keyboard, MouseGivesKeys) {
  struct Case {
    const char* what;
    int button;    // click this button; -1 move the pointer to (x, y); -2 leave it
    int x, y;
    uint16_t expect;
  };
  const Case cases[] = {
      {"left click", 0, 0, 0, KEY_ENTER},
      {"right click", 1, 0, 0, KEY_ESC},
      {"up, vertical wins", -1, 200, 40, KEY_UP},
      {"down, vertical wins", -1, 500, 150, KEY_DOWN},
      {"left", -1, 100, 96, KEY_LEFT},
      {"right", -1, 400, 120, KEY_RIGHT},
      {"left where the read put it", -2, 0, 0, 0x1E61},
      {"dead zone corner", -1, 280, 56, 0x1E61},
      {"dead zone", -1, 300, 100, 0x1E61},
      {"dead zone corner", -1, 360, 136, 0x1E61},
  };
  for (const Case& c : cases) {
    SetUp();
    use_mouse();
    int hook_calls = 0;
    static int* counter;
    counter = &hook_calls;
    kbd_idle_hook = [] { ++*counter; };
    // Put before the read, the pointer is re-centred and the click forgotten.
    headless_mouse_position(600, 190);
    headless_mouse_click(c.button == 0 ? 1 : 0);
    headless_call([c] {
      if (c.button >= 0)
        headless_mouse_click(c.button);
      else if (c.button == -1)
        headless_mouse_position(c.x, c.y);
    });
    headless_idle(3);
    headless_key(0x1E61);
    EXPECT_EQ(kbd_getkey(), c.expect) << c.what;
    // Nothing from the mouse: one pass per idle wait, then the one that finds the key.
    if (c.expect == 0x1E61) {
      EXPECT_EQ(hook_calls, 4) << c.what;
    }
  }
}

void click_handler() {
  ++calls_a;
  headless_mouse_click(0);
}

TEST_F(Keyboard, SwallowedHotKeyKeepsTheReleaseCounts) {
  use_mouse();
  ASSERT_EQ(hotkey_set(KEY_F1, click_handler, 0), 0);
  headless_key(KEY_F1);
  headless_idle(1);
  headless_key(0x1E61);
  // The click made inside the handler is not cleared: the reader goes on
  // waiting without starting over.
  EXPECT_EQ(kbd_getkey(), KEY_ENTER);
  EXPECT_EQ(calls_a, 1);
  hotkey_set(KEY_F1, nullptr, 0);
}

TEST_F(Keyboard, MouseInitWithoutDriver) {
  headless_mouse(false);
  EXPECT_FALSE(kbd_mouse_init());
  EXPECT_FALSE(kbd_mouse_present);
}

// ================================================================ kbd_wait

TEST_F(Keyboard, WaitDropsTypedAheadKeys) {
  ASSERT_EQ(hotkey_set(KEY_F1, handler_a, 0), 0);
  headless_keys({0x1E61, KEY_F1, 0x3062});
  headless_idle(1);
  headless_keys({0x2D78, 0x1559});  // y arrives with x and is dropped as well
  headless_idle(1);
  headless_key(0x2C7A);
  EXPECT_EQ(kbd_wait(), 0x78);
  EXPECT_EQ(calls_a, 1);  // the hot key among the dropped ones still ran
  EXPECT_EQ(kbd_getkey(), 0x2C7A);

  headless_idle(1);
  headless_key(KEY_F3);
  EXPECT_EQ(kbd_wait(), 0);  // no character
  hotkey_set(KEY_F1, nullptr, 0);
}

// ================================================================ win_getc

TEST_F(Keyboard, GetcEchoesPrintableCharacters) {
  struct Case {
    uint16_t key;
    int result;
    bool echoed;
  };
  const Case cases[] = {
      {0x1E61, 0x61, true}, {0x3920, 0x20, true},  {0x297E, 0x7E, true},
      {KEY_F1, 0, false},   {0x0082, 0x82, false}, {0x1E01, 0x01, false},
      {0x0E7F, 0x7F, false},
  };
  for (const Case& c : cases) {
    SetUp();
    ASSERT_NE(win_open(5, 10, 10, 40, BOX_SINGLE, 0x07, 0x1E), 0);
    ASSERT_EQ(win_goto(2, 3), 0);
    const uint16_t before = headless_cell(8, 14);
    headless_key(c.key);
    win_error = WERR_COORDS;
    EXPECT_EQ(win_getc(), c.result) << std::hex << c.key;
    EXPECT_EQ(win_error, WERR_NONE);
    int row, col;
    win_where(&row, &col);
    if (c.echoed) {
      EXPECT_EQ(headless_char(8, 14), c.result);
      EXPECT_EQ(headless_attr(8, 14), 0x1E);
      EXPECT_EQ(col, 4);
    } else {
      EXPECT_EQ(headless_cell(8, 14), before) << std::hex << c.key;
      EXPECT_EQ(col, 3);
    }
    EXPECT_EQ(row, 2);
    win_close();
  }
}

TEST_F(Keyboard, GetcWithoutWindowReadsNothing) {
  headless_key(0x1E61);
  EXPECT_EQ(win_getc(), 0);
  EXPECT_EQ(win_error, WERR_NO_WINDOW);
  EXPECT_EQ(headless_keys_left(), 1u);
}

TEST_F(Keyboard, GetcWaitsOnPastAHotKey) {
  ASSERT_NE(win_open(5, 10, 10, 40, BOX_SINGLE, 0x07, 0x1E), 0);
  ASSERT_EQ(hotkey_set(KEY_F1, handler_a, 0), 0);
  headless_keys({KEY_F1, 0x3062});
  EXPECT_EQ(win_getc(), 0x62);
  EXPECT_EQ(calls_a, 1);
  EXPECT_EQ(headless_char(6, 11), 'b');
  hotkey_set(KEY_F1, nullptr, 0);
  win_close();
}

}  // namespace
