// Forms on the headless screen: a bordered window to hold the fields, the
// caller's target buffers, and a way to look at the editing state in the
// middle of form_read (a check queued between the keys).  LibTest's resets
// free whatever the test left of a form and enable Esc again.
#pragma once
#include <cstring>
#include <string>
#include <vector>

#include "tests/lib_fixture.h"

// One field of a test form: text null means keep false (the target is blanked).
struct FieldDef {
  int row, col;
  const char* picture;
  const char* text = nullptr;
  int mode = 0;
  FieldRoutine routine = nullptr;
};

// What the form looked like when the script reached the check.
struct FormSnapshot {
  bool taken = false;
  int field = -1;      // index into the definitions of the current field
  int pos = -1;        // 0-based editing position
  int form_row = -1, form_col = -1;
  int cursor_row = -1, cursor_col = -1;  // the screen cursor, absolute
  std::vector<std::string> edits;
};

// The key code of one typed character.
inline uint16_t key_of(char c) {
  return static_cast<uint16_t>(headless_scan_code(c) << 8 | static_cast<uint8_t>(c));
}

// Key codes of a typed text (US scan codes, as a keyboard sends them).
inline std::vector<uint16_t> typed(const char* text) {
  std::vector<uint16_t> keys;
  for (; *text; ++text) keys.push_back(key_of(*text));
  return keys;
}

inline std::vector<uint16_t> operator+(std::vector<uint16_t> a, const std::vector<uint16_t>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

inline std::vector<uint16_t> repeat(uint16_t key, int n) {
  return std::vector<uint16_t>(static_cast<size_t>(n), key);
}

class FormTest : public LibTest {
 protected:
  // Window rows 2-20, columns 5-70 with a double border: the inside starts
  // at row 3, column 6 and is 64 columns wide.
  static constexpr int TOP = 3, LEFT = 6;
  static constexpr uint8_t TEXT_ATTR = 0x1F;
  static constexpr uint8_t FIELD_ATTR = 0x70;

  void SetUp() override {
    LibTest::SetUp();
    ASSERT_NE(win_open(2, 5, 20, 70, BOX_DOUBLE, 0x4E, 0x4F), 0);
    win_text_attr(TEXT_ATTR);
  }

  void define(const std::vector<FieldDef>& defs) {
    defs_ = defs;
    records_.clear();
    for (size_t i = 0; i < defs.size(); ++i) {
      const FieldDef& d = defs[i];
      std::memset(targets_[i], 0, sizeof targets_[i]);
      if (d.text) std::strcpy(targets_[i], d.text);
      ASSERT_EQ(form_field(d.row, d.col, targets_[i], d.picture, d.mode, FIELD_ATTR,
                           d.text != nullptr, d.routine),
                0)
          << d.picture;
      records_.push_back(form_list);
    }
  }

  FormSnapshot snapshot() const {
    FormSnapshot s;
    s.taken = true;
    for (size_t i = 0; i < records_.size(); ++i) {
      s.edits.emplace_back(records_[i]->edit);
      if (records_[i] == form_current) s.field = static_cast<int>(i);
    }
    if (form_current) s.pos = static_cast<int>(form_pos - form_current->edit);
    s.form_row = form_row;
    s.form_col = form_col;
    headless_cursor(&s.cursor_row, &s.cursor_col);
    return s;
  }

  // Queues keys, then a look at the form, then end (Esc by default); runs
  // the form and returns what the look saw.
  FormSnapshot run(const std::vector<uint16_t>& keys, uint16_t end = KEY_ESC) {
    FormSnapshot seen;
    for (uint16_t k : keys) headless_key(k);
    headless_call([&] { seen = snapshot(); });
    headless_key(end);
    result_ = form_read();
    return seen;
  }

  const char* target(size_t i) const { return targets_[i]; }
  std::string screen(int row, int col, int count) const {
    return headless_text(TOP + row, LEFT + col, count);
  }

  std::vector<FieldDef> defs_;
  std::vector<InputRecord*> records_;
  char targets_[8][96] = {};
  int result_ = -1;
};
