// The whole program on one input, in this process, with its invariants
// checked after every key; see harness.h for the input's layout.
#include "tests/fuzz/harness.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <optional>
#include <set>
#include <vector>

#include "app/app.h"
#include "platform/headless.h"
#include "support/scratch_dir.h"
#include "tests/harden_fixture.h"
#include "winlib/winlib_private.h"

namespace {

// The directory every run works in, made once per process and removed when
// the process ends.
std::optional<ScratchDir> scratch_dir;
std::string scratch;
FuzzFailure report = nullptr;
bool checking;  // false while script_keys queues a test's keys
bool faults_armed;  // a file fault was asked for in this input
long keys_read;
bool printer_ready;

// ================================================================ scratch files

void remove_scratch_files() {
  for (const auto& [name, bytes] : directory_files(".")) unlink(name.c_str());
}

// ================================================================ invariants

void fail(const std::string& what) {
  if (report) report(what);
}

void check_windows() {
  const Window* above = nullptr;
  std::set<int> handles;
  int n = 0;
  for (const Window* w = win_list; w; w = w->next) {
    if (++n > 1000) {
      fail("window list does not end");
      return;
    }
    if (w->prev != above) fail("window " + std::to_string(w->handle) + ": prev link disagrees with next");
    if (w->top > w->bottom || w->left > w->right || w->bottom >= PLAT_ROWS || w->right >= PLAT_COLS)
      fail("window " + std::to_string(w->handle) + " is not on the screen");
    if (w->handle <= 0 || !handles.insert(w->handle).second)
      fail("window handle " + std::to_string(w->handle) + " is not unique");
    const SavedRegion* s = w->saved;
    if (!s || s->top != w->top || s->left != w->left || s->bottom != w->bottom || s->right != w->right)
      fail("window " + std::to_string(w->handle) + " does not keep what lies beneath it");
    above = w;
  }
  if (n != win_count) fail("win_count " + std::to_string(win_count) + " but " + std::to_string(n) + " windows listed");
}

// The hot keys: a well-linked list, no key bound twice, and Ctrl-C bound
// from start-up to the end so the user can always leave.
void check_hot_keys() {
  const HotKey* above = nullptr;
  std::set<int> keys;
  int n = 0;
  for (const HotKey* h = hotkey_list; h; h = h->next) {
    if (++n > 100) {
      fail("hot-key list does not end");
      return;
    }
    if (h->prev != above) fail("hot key " + std::to_string(h->key) + ": prev link disagrees with next");
    if (!keys.insert(h->key).second) fail("hot key " + std::to_string(h->key) + " bound twice");
    if (!h->handler) fail("hot key " + std::to_string(h->key) + " without a handler");
    above = h;
  }
  if (win_count > 0 && !keys.count(KEY_CTRL_C)) fail("Ctrl-C is not bound");
}

// The fatal-error window is up: the program is on its way out and the open
// file may be half read (a file of 501 records, say).
bool ending() {
  for (const Window* w = win_list; w; w = w->next)
    if (w->top == 5 && w->left == 10 && w->bottom == 15 && w->right == 70 && w->border_attr == 0x0F)
      return true;
  return false;
}

// The file as the program opened it: a trailing partial record that was
// there at opening is allowed to stay (its key was built partly from what
// the buffer held before, so only its fields that lie wholly in the file are
// compared).
struct OpenedFile {
  dev_t dev = 0;
  ino_t ino = 0;
  long partial_bytes = 0;   // 0: no partial record at opening
  int partial_record = -1;
} opened;

// The key of the record at bytes, n bytes of it present: each part up to its
// first NUL, blank-padded to its width.  Returns false for a part that is
// not wholly present (left unchecked).
struct KeyPart {
  size_t offset, width, at;
};
constexpr KeyPart kKeyParts[] = {
    {offsetof(AddressRecord, company), COMPANY_LEN, 0},
    {offsetof(AddressRecord, last_name), LAST_NAME_LEN, COMPANY_LEN},
    {offsetof(AddressRecord, first_name), FIRST_NAME_LEN, COMPANY_LEN + LAST_NAME_LEN},
};

void check_key(int position, const uint8_t* record, long present) {
  const char* key = the_book.index[position].sort_key;
  for (const KeyPart& p : kKeyParts) {
    if (static_cast<long>(p.offset + p.width) > present) continue;
    std::string want(reinterpret_cast<const char*>(record + p.offset), p.width);
    size_t nul = want.find('\0');
    if (nul != std::string::npos) want.replace(nul, std::string::npos, p.width - nul, ' ');
    if (std::memcmp(key + p.at, want.data(), p.width) != 0)
      fail("index entry " + std::to_string(position) + " (record " +
           std::to_string(the_book.index[position].record_number) + ") has a key that is not its record's");
  }
  if (key[COMPANY_LEN + LAST_NAME_LEN + FIRST_NAME_LEN] != '\0')
    fail("index entry " + std::to_string(position) + ": key not ended at 70");
}

void check_file() {
  const Book& f = the_book;
  if (f.descriptor == 0) {
    opened = {};
    if (f.record_count != 0 || f.current_pos != -1)
      fail("no file open, yet record_count " + std::to_string(f.record_count) + " current_pos " +
           std::to_string(f.current_pos));
    return;
  }
  if (f.record_count < 0 || f.record_count > MAX_RECORDS) {
    fail("record_count " + std::to_string(f.record_count));
    return;
  }
  if (f.current_pos != -1 && (f.current_pos < 0 || f.current_pos >= f.record_count))
    fail("current_pos " + std::to_string(f.current_pos) + " with " + std::to_string(f.record_count) + " records");
  struct stat st;
  if (fstat(f.descriptor, &st) != 0) {
    fail("the open file's descriptor is not open");
    return;
  }
  long length = static_cast<long>(st.st_size);
  long whole = static_cast<long>(f.record_count) * RECORD_SIZE;
  if (st.st_dev != opened.dev || st.st_ino != opened.ino) {
    opened = {st.st_dev, st.st_ino, 0, -1};
    if (length != whole && whole - length > 0 && whole - length < RECORD_SIZE) {
      opened.partial_bytes = length % RECORD_SIZE;
      opened.partial_record = f.record_count - 1;
    }
  }
  bool partial_ok = opened.partial_bytes && length == whole - RECORD_SIZE + opened.partial_bytes;
  if (length != whole && !partial_ok)
    fail("file of " + std::to_string(length) + " bytes holds " + std::to_string(f.record_count) + " records");

  std::vector<uint8_t> bytes(static_cast<size_t>(length));
  if (length && pread(f.descriptor, bytes.data(), bytes.size(), 0) != length) {
    fail("the open file cannot be read");
    return;
  }
  std::vector<bool> seen(static_cast<size_t>(f.record_count));
  for (int i = 0; i < f.record_count; ++i) {
    int n = the_book.index[i].record_number;
    if (n < 0 || n >= f.record_count || seen[static_cast<size_t>(n)]) {
      fail("index entry " + std::to_string(i) + " holds record number " + std::to_string(n));
      continue;
    }
    seen[static_cast<size_t>(n)] = true;
    long at = static_cast<long>(n) * RECORD_SIZE;
    long present = std::min<long>(RECORD_SIZE, std::max<long>(0, length - at));
    if (n == opened.partial_record) present = std::min(present, opened.partial_bytes);
    check_key(i, bytes.data() + at, present);
  }
}

// Purge's copy exists only while Purge runs, and no key is read then.  (A
// second fault can keep Purge from removing it, so inputs with faults are
// not held to this.)
void check_no_temp_file() {
  if (faults_armed) return;
  DIR* dir = opendir(".");
  if (!dir) return;
  while (dirent* e = readdir(dir)) {
    size_t len = std::strlen(e->d_name);
    if (len > 4 && std::strcmp(e->d_name + len - 4, ".tmp") == 0)
      fail(std::string("temporary file left: ") + e->d_name);
  }
  closedir(dir);
}

// KOLVEN_FUZZ_TRACE=1 shows the screen after every key on standard error:
// how to see what a reproducer file does.
bool tracing() {
  static const bool on = std::getenv("KOLVEN_FUZZ_TRACE") != nullptr;
  return on;
}

void check_state() {
  if (tracing()) std::fprintf(stderr, "---- after key %ld\n%s", keys_read, headless_dump().c_str());
  check_windows();
  check_hot_keys();
  if (!ending()) check_file();
  check_no_temp_file();
}

bool screen_is_users() {
  for (int r = 0; r < PLAT_ROWS; ++r)
    for (int c = 0; c < PLAT_COLS; ++c)
      if (headless_cell(r, c) != headless_user_cell(r, c)) return false;
  return true;
}

// ================================================================ input

constexpr uint16_t kExtended[] = {
    KEY_F1, KEY_F2, KEY_UP, KEY_DOWN, KEY_LEFT, KEY_RIGHT, KEY_HOME, KEY_END,
    KEY_PGUP, KEY_PGDN, KEY_CTRL_PGUP, KEY_CTRL_PGDN, KEY_CTRL_LEFT, KEY_CTRL_RIGHT,
    KEY_CTRL_HOME, KEY_CTRL_END, KEY_INS, KEY_DEL, KEY_SHIFT_TAB, KEY_CTRL_ENTER,
    KEY_CTRL_BACKSPACE, KEY_CTRL_T, KEY_CTRL_U, KEY_CTRL_Y, KEY_ENTER, KEY_ESC,
    0x3D00, 0x3E00, 0x4400, 0x2100 /* Alt-F */, 0x1300 /* Alt-R */, 0x1000 /* Alt-Q */,
    0x4C00 /* keypad 5 */, 0x8500 /* F11 */, 0x0000, 0xFFFF,
    FUZZ_PAUSE, FUZZ_LONG_PAUSE, FUZZ_CLICK_LEFT, FUZZ_CLICK_RIGHT, FUZZ_MOUSE_UP,
    FUZZ_MOUSE_DOWN, FUZZ_MOUSE_LEFT, FUZZ_MOUSE_RIGHT, FUZZ_PRINTER_TOGGLE, FUZZ_FILE_FAULT,
};
constexpr size_t kExtendedCount = sizeof kExtended / sizeof kExtended[0];

void after_key() {
  if (!checking) return;
  headless_call([] {
    ++keys_read;
    check_state();
  });
}

void mouse_at(int x, int y) {
  headless_idle(1);
  headless_call([x, y] { headless_mouse_position(x, y); });
  headless_idle(1);
  after_key();
}

void queue_step(uint16_t code) {
  switch (code) {
    case FUZZ_PAUSE: headless_idle(3); return;
    case FUZZ_LONG_PAUSE: headless_idle(60); return;
    case FUZZ_CLICK_LEFT:
    case FUZZ_CLICK_RIGHT:
      headless_idle(1);
      headless_call([code] { headless_mouse_click(code == FUZZ_CLICK_LEFT ? 0 : 1); });
      headless_idle(1);
      after_key();
      return;
    case FUZZ_MOUSE_UP: mouse_at(320, 0); return;
    case FUZZ_MOUSE_DOWN: mouse_at(320, 199); return;
    case FUZZ_MOUSE_LEFT: mouse_at(0, 96); return;
    case FUZZ_MOUSE_RIGHT: mouse_at(639, 96); return;
    case FUZZ_PRINTER_TOGGLE:
      headless_call([] {
        printer_ready = !printer_ready;
        headless_printer_ready(printer_ready);
      });
      return;
    default:
      // The user pauses before each key, so the idle hook runs and a reader
      // that discards keys typed ahead finds none waiting.
      headless_idle(1);
      headless_key(code);
      after_key();
  }
}

uint16_t control_key(uint8_t b) {
  switch (b) {
    case 0x0D: return KEY_ENTER;
    case 0x1B: return KEY_ESC;
    case 0x09: return KEY_TAB;
    case 0x08: return KEY_BACKSPACE;
    case 0x0A: return KEY_CTRL_ENTER;
    case 0x7F: return KEY_CTRL_BACKSPACE;
  }
  char letter = static_cast<char>(b < 0x1B ? 'a' + b - 1 : '[' + (b - 0x1B));
  return static_cast<uint16_t>(headless_scan_code(letter) << 8 | b);
}

std::string default_book() {
  return filled_record("Ada", "Lovelace", "Engines Ltd") + filled_record("Bob", "Smith", "Acme Inc") +
         filled_record("Cy", "Young", "Acme Inc");
}

void write_file(const char* name, const std::string& bytes) {
  FILE* f = std::fopen(name, "wb");
  if (!f) return;
  std::fwrite(bytes.data(), 1, bytes.size(), f);
  std::fclose(f);
}

void queue_keys(const uint8_t* data, size_t size) {
  size_t at = 0;
  while (at < size) {
    uint8_t b = data[at++];
    if (b == 0x00) {
      uint16_t code = 0;
      if (at < size) code = static_cast<uint16_t>(data[at++] << 8);
      if (at < size) code = static_cast<uint16_t>(code | data[at++]);
      queue_step(code);
    } else if (b >= 0x80 && kExtended[(b - 0x80) % kExtendedCount] == FUZZ_FILE_FAULT) {
      // The next byte names the service and how many of its calls pass.
      uint8_t which = at < size ? data[at++] : 0;
      auto call = static_cast<PlatFileCall>(which % PLAT_FILE_CALLS);
      int skip = which / PLAT_FILE_CALLS % 4;
      headless_call([call, skip] {
        faults_armed = true;
        plat_fault_inject(call, skip, EIO);
      });
    } else if (b >= 0x80) {
      queue_step(kExtended[(b - 0x80) % kExtendedCount]);
    } else if (b < 0x20 || b == 0x7F) {
      queue_step(control_key(b));
    } else {
      queue_step(static_cast<uint16_t>(headless_scan_code(static_cast<char>(b)) << 8 | b));
    }
  }
}

}  // namespace

// ================================================================ entry points

void script_keys(const std::string& keys) {
  queue_keys(reinterpret_cast<const uint8_t*>(keys.data()), keys.size());
}

void fuzz_init() {
  if (!scratch.empty()) return;
  try {
    scratch_dir.emplace("kolven-fuzz");
  } catch (const std::exception& e) {
    std::fprintf(stderr, "kolven fuzz: scratch directory: %s\n", e.what());
    std::exit(2);
  }
  scratch = scratch_dir->path();
  // The user's own settings file never steers a run: the settings folder is
  // one inside the scratch directory that holds none.
  setenv("XDG_CONFIG_HOME", (scratch + "/settings").c_str(), 1);
}

// A file fault the run armed and never reached would make the reset's close
// of the open file fail and leave its descriptor open, so the faults go
// first.
void fuzz_reset_program() {
  plat_fault_clear();
  app_reset();
  winlib_reset();
  opened = {};
}

long fuzz_keys_executed() { return keys_read; }

int fuzz_run(const uint8_t* data, size_t size, FuzzFailure fail_fn) {
  report = fail_fn;
  fuzz_reset_program();
  // The run works in the scratch directory and gives the caller back its
  // own working directory afterwards.
  int caller_dir = open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (chdir(scratch.c_str()) != 0) {
    fail("cannot enter the scratch directory " + scratch);
    if (caller_dir >= 0) close(caller_dir);
    return -1;
  }
  remove_scratch_files();
  faults_armed = false;

  uint8_t flags = 0;
  size_t at = 0;
  std::string start;
  if (size >= 6 && data[0] == 0xFF && data[1] == 0xFF) {
    flags = data[2];
    size_t repeat = data[3] + 1u;
    size_t len = std::min<size_t>(data[4] | data[5] << 8, size - 6);
    std::string unit(reinterpret_cast<const char*>(data + 6), len);
    for (size_t i = 0; i < repeat && start.size() + unit.size() <= 120000; ++i) start += unit;
    at = 6 + len;
  }
  if (flags & 8) write_file("START.KLV", start);
  else write_file("BOOK.KLV", default_book());

  headless_reset(!(flags & 1));
  headless_exit_mode(HEADLESS_EXIT_THROW);
  headless_mouse(flags & 2);
  printer_ready = !(flags & 4);
  headless_printer_ready(printer_ready);

  headless_call(check_state);
  checking = true;
  queue_keys(data + at, size - at);
  checking = false;

  int status = -1;
  try {
    app_main();
  } catch (const HeadlessExit& e) {
    status = e.status;
  }

  if (status != 0 && status != 1 && status != HEADLESS_KEYS_EXHAUSTED)
    fail("exit status " + std::to_string(status));
  if (headless_stdout().find("Error:") != std::string::npos)
    fail("a library call failed:" + headless_stdout());
  // Quit, Ctrl-C and the fatal-error window give the screen back.
  if ((status == 0 || (status == 1 && !app_saved_screen))) {
    int row, col, start_line, end_line;
    headless_cursor(&row, &col);
    headless_cursor_shape(&start_line, &end_line);
    if (!screen_is_users()) fail("the user's screen is not back after exit " + std::to_string(status));
    if (row != 0 || col != 0 || start_line != 6 || end_line != 7)
      fail("the cursor is not back after exit " + std::to_string(status));
  }
  check_windows();
  // Closing every window, in stack order, must uncover the user's picture.
  for (int guard = 0; win_list && guard < 1000; ++guard) win_close();
  if (!screen_is_users()) fail("closing every window does not give back the user's screen");
  fuzz_reset_program();
  report = nullptr;
  if (caller_dir >= 0) {
    if (fchdir(caller_dir) != 0) std::perror("kolven fuzz: back to the working directory");
    close(caller_dir);
  }
  return status;
}
