// Long random key sequences typed into a form holding every picture the
// application uses: no key may write outside an edit copy or a target, the
// editing state always describes a real input position, and every target
// ends up holding exactly its length characters.
#include <random>
#include <string>
#include <vector>

#include "tests/form_fixture.h"

namespace {

struct PictureUse {
  const char* picture;
  int mode;
};

constexpr PictureUse APPLICATION_PICTURES[] = {
    {"XXXXXXXX", 0},
    {"MMMMMMMMMMMMMMMMMMMM", 0},
    {"U***", 0},
    {"UU", 0},
    {"#####", 0},
    {"'('###') '###'-'####", 0},
    {"<0123456789 ><0123456789 >", 0},
    {"<0123456789 >#", 0},
    {"%#", 0},
    {"<YyNn>", 0},
    {"******************************", 'M'},
};
constexpr int FIELDS = sizeof APPLICATION_PICTURES / sizeof APPLICATION_PICTURES[0];

// The input elements of a picture as a reader sees them: where each starts
// and in which column (from the field's first) it is drawn.
struct Element {
  size_t at;
  int col;
};
std::vector<Element> elements(const char* picture) {
  std::vector<Element> out;
  int col = 0;
  for (size_t i = 0; picture[i];) {
    const char c = picture[i];
    if (c == ' ') {
      ++i;
    } else if (c == '\'' || c == '"') {
      size_t j = i + 1;
      for (; picture[j] != c; ++j) ++col;
      i = j + 1;
    } else {
      out.push_back({i, col++});
      if (c == '<')
        while (picture[i] != '>') ++i;
      ++i;
    }
  }
  return out;
}

bool element_takes(const char* picture, const Element& e, unsigned char ch) {
  if (picture[e.at] == '<') {
    for (size_t i = e.at + 1; picture[i] != '>'; ++i)
      if (static_cast<unsigned char>(picture[i]) == ch) return true;
    return false;
  }
  return form_picture_accepts(ch, static_cast<unsigned char>(picture[e.at])) == 1;
}

// Every character the picture refuses is a byte from 80h up that the field
// held from the start (at its place, or moved there): blanks and ASCII
// characters follow the picture whatever the field started with.
bool passes_picture(const char* picture, const char* text, const std::string& initial) {
  if (txt_is_blank(text)) return true;
  const std::vector<Element> es = elements(picture);
  for (size_t i = 0; i < es.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (element_takes(picture, es[i], c)) continue;
    if (c >= 0x80 && initial.find(text[i]) != std::string::npos) continue;
    return false;
  }
  return true;
}

constexpr uint16_t EDITING_KEYS[] = {
    KEY_HOME, KEY_END, KEY_LEFT, KEY_RIGHT, KEY_TAB, KEY_SHIFT_TAB, KEY_UP, KEY_DOWN,
    KEY_CTRL_HOME, KEY_CTRL_END, KEY_INS, KEY_DEL, KEY_BACKSPACE, KEY_CTRL_BACKSPACE,
    KEY_CTRL_T, KEY_CTRL_U, KEY_CTRL_Y, KEY_CTRL_LEFT, KEY_CTRL_RIGHT, KEY_PGUP, 0x3D00,
    0x2D00, 0x2308,
};

class FormRandomTest : public LibTest {
 protected:
  static constexpr int GUARD = 24;
  static constexpr uint8_t GUARD_BYTE = 0xA5;

  struct Field {
    std::vector<unsigned char> buffer;  // guard, length + 1 bytes of target, guard
    int length = 0;
    int row = 0, col = 0;
    std::string initial;
    InputRecord* record = nullptr;
    char* target() { return reinterpret_cast<char*>(buffer.data() + GUARD); }
  };

  // The editing state names an input position of a field of this form, and
  // the cursor stands on it.
  void check_state() {
    int index = -1;
    for (int i = 0; i < FIELDS; ++i)
      if (fields_[i].record == form_current) index = i;
    ASSERT_GE(index, 0);
    const InputRecord* f = form_current;
    const long pos = form_pos - f->edit;
    ASSERT_GE(pos, 0);
    ASSERT_LT(pos, f->length);
    const std::vector<Element> es = elements(f->picture);
    EXPECT_EQ(form_pic, f->picture + es[size_t(pos)].at);
    EXPECT_EQ(form_row, f->row);
    EXPECT_EQ(form_col, f->col + es[size_t(pos)].col);
    int r, c;
    headless_cursor(&r, &c);
    EXPECT_EQ(r, 1 + form_row);
    EXPECT_EQ(c, 1 + form_col);
    for (const Field& field : fields_) {
      EXPECT_EQ(std::strlen(field.record->edit), size_t(field.length));
    }
  }

  void remember_edits() {
    check_state();
    for (int i = 0; i < FIELDS; ++i) last_edits_[i] = fields_[i].record->edit;
  }

  // Esc ends the form at once, so only some runs type it.
  void run_once(unsigned seed, int keys, bool with_escape) {
    // A fresh platform for every run: what a completed run left of its
    // script must not be read by the next.
    winlib_reset();
    headless_reset();
    ASSERT_NE(win_open(0, 0, 24, 79, BOX_DOUBLE, 0x4E, 0x4F), 0);
    win_text_attr(0x1F);
    std::mt19937 random(seed);
    auto chance = [&](int per_mille) { return int(random() % 1000) < per_mille; };

    for (int i = 0; i < FIELDS; ++i) {
      Field& f = fields_[i];
      const PictureUse& use = APPLICATION_PICTURES[i];
      int width = 0;
      form_measure_picture(use.picture, &width, &f.length);
      f.buffer.assign(size_t(GUARD + f.length + 1 + GUARD), GUARD_BYTE);
      f.row = 2 * i;
      f.col = (i * 13) % 40;
      const bool keep = chance(500);
      if (keep) {
        // Now and then a byte from 80h up, as an imported record holds.
        for (int k = 0; k < f.length; ++k)
          f.target()[k] = chance(50) ? char(0x80 + random() % 128) : char(0x20 + random() % 95);
        f.target()[f.length] = '\0';
      }
      ASSERT_EQ(form_field(f.row, f.col, f.target(), use.picture, use.mode, 0x70, keep, nullptr),
                0);
      f.record = form_list;
      f.initial.assign(f.target(), size_t(f.length));
    }

    for (int k = 0; k < keys; ++k) {
      // Per ten thousand keys: 4 Enter, 2 Ctrl-Enter, 1 Esc (some runs),
      // then typed characters, other bytes, control characters, editing keys.
      const int kind = int(random() % 10000);
      if (kind < 6 || (kind == 6 && with_escape)) {
        headless_call([this] { remember_edits(); });
        headless_key(kind < 4 ? KEY_ENTER : kind < 6 ? KEY_CTRL_ENTER : KEY_ESC);
      } else if (kind < 4500) {
        headless_key(key_of(char(0x20 + random() % 95)));
      } else if (kind < 5000) {
        headless_key(uint16_t(0x80 + random() % 128));
      } else if (kind < 5500) {
        const char letter = char('a' + random() % 26);
        headless_key(uint16_t(headless_scan_code(letter) << 8 | (letter - 'a' + 1)));
      } else {
        headless_key(EDITING_KEYS[random() % (sizeof EDITING_KEYS / sizeof EDITING_KEYS[0])]);
      }
      if (k % 50 == 0) headless_call([this] { check_state(); });
    }
    // Complete the form as it stands; if a field refuses, blank that field
    // and every later one, go to the first field and blank the whole form,
    // which completes for sure.
    headless_call([this] { remember_edits(); });
    headless_key(KEY_CTRL_ENTER);
    headless_keys({KEY_HOME, KEY_CTRL_Y, KEY_CTRL_HOME, KEY_CTRL_Y});
    headless_call([this] { remember_edits(); });
    headless_key(KEY_CTRL_ENTER);

    const size_t queued = headless_keys_left();
    const int result = form_read();
    keys_read_ += long(queued - headless_keys_left());
    ASSERT_TRUE(result == 0 || result == WERR_ESCAPE) << result;
    EXPECT_EQ(form_list, nullptr);
    for (int i = 0; i < FIELDS; ++i) {
      Field& f = fields_[i];
      const char* picture = APPLICATION_PICTURES[i].picture;
      for (int g = 0; g < GUARD; ++g) {
        ASSERT_EQ(f.buffer[size_t(g)], GUARD_BYTE) << picture << " guard before, byte " << g;
        ASSERT_EQ(f.buffer[size_t(GUARD + f.length + 1 + g)], GUARD_BYTE)
            << picture << " guard after, byte " << g;
      }
      ASSERT_EQ(f.target()[f.length], '\0') << picture;
      ASSERT_EQ(std::strlen(f.target()), size_t(f.length)) << picture;
      if (result == 0) {
        EXPECT_EQ(f.target(), last_edits_[i]) << picture;
        EXPECT_TRUE(passes_picture(picture, f.target(), f.initial)) << picture << ": " << f.target();
      } else {
        EXPECT_EQ(f.target(), f.initial) << picture;
      }
    }
    ++outcomes_[result == 0 ? 0 : 1];
  }

  Field fields_[FIELDS];
  std::string last_edits_[FIELDS];
  int outcomes_[2] = {0, 0};
  long keys_read_ = 0;
};

TEST_F(FormRandomTest, RandomKeysStayInsideTheBuffers) {
  for (unsigned seed = 1; seed <= 120; ++seed) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    run_once(seed, 3000, seed % 4 == 0);
    if (HasFatalFailure()) return;
  }
  // Both endings were reached, and most runs went the whole way.
  EXPECT_GT(outcomes_[0], 0);
  EXPECT_GT(outcomes_[1], 0);
  EXPECT_GT(keys_read_, 120L * 3000 / 2);
  RecordProperty("completed", outcomes_[0]);
  RecordProperty("escaped", outcomes_[1]);
  RecordProperty("keys_read", std::to_string(keys_read_));
}

}  // namespace
