#include <string>
#include <vector>

#include "tests/form_fixture.h"

namespace {

class FormEditTest : public FormTest {};

// ================================================================ keys within one field

TEST_F(FormEditTest, EditingKeysInOneField) {
  struct Case {
    const char* text;  // 12 characters
    int start;         // RightArrows from the first position
    std::vector<uint16_t> keys;
    const char* want;
    int want_pos;
  } cases[] = {
      {"abc def ghi ", 5, {KEY_HOME}, "abc def ghi ", 0},
      {"abc def ghi ", 0, {KEY_END}, "abc def ghi ", 11},
      {"abc def ghi ", 5, {KEY_LEFT}, "abc def ghi ", 4},
      {"abc def ghi ", 5, {KEY_RIGHT}, "abc def ghi ", 6},
      {"abc def ghi ", 4, {KEY_INS}, "abc  def ghi", 4},
      {"abcdefghijkl", 0, {KEY_INS, KEY_INS}, "  abcdefghij", 0},
      {"abcdefghijkl", 11, {KEY_INS}, "abcdefghijk ", 11},
      {"abc def ghi ", 4, {KEY_DEL}, "abc ef ghi  ", 4},
      {"abcdefghijkl", 11, {KEY_DEL}, "abcdefghijk ", 11},
      {"abcdefghijkl", 0, {KEY_DEL}, "bcdefghijkl ", 0},
      {"abc def ghi ", 5, {KEY_BACKSPACE}, "abc  ef ghi ", 4},
      {"abc def ghi ", 5, {KEY_BACKSPACE, KEY_BACKSPACE}, "abc  ef ghi ", 3},
      {"abc def ghi ", 0, {KEY_BACKSPACE}, "abc def ghi ", 0},  // first position of the form
      {"abc def ghi ", 7, {KEY_CTRL_BACKSPACE}, "abcghi      ", 3},
      {"abc def ghi ", 8, {KEY_CTRL_BACKSPACE}, "abc defghi  ", 7},
      {"abc def ghi ", 2, {KEY_CTRL_BACKSPACE}, "c def ghi   ", 0},
      {"abc def ghi ", 0, {KEY_CTRL_BACKSPACE}, "def ghi     ", 0},
      {"abc def ghi ", 4, {KEY_CTRL_T}, "abc ghi     ", 4},
      {"abc def ghi ", 5, {KEY_CTRL_T}, "abc dghi    ", 5},
      {"abc def ghi ", 3, {KEY_CTRL_T}, "abcdef ghi  ", 3},
      {"abc         ", 5, {KEY_CTRL_T}, "abc         ", 5},
      {"abcdefghijkl", 0, {KEY_CTRL_T}, "            ", 0},
      {"abc def ghi ", 4, {KEY_CTRL_U}, "abc         ", 4},
      {"abc def ghi ", 0, {KEY_CTRL_U}, "            ", 0},
      {"abc def ghi ", 4, {KEY_CTRL_Y}, "abc         ", 4},
      {"abc def ghi ", 9, {KEY_CTRL_LEFT}, "abc def ghi ", 8},
      {"abc def ghi ", 8, {KEY_CTRL_LEFT}, "abc def ghi ", 4},
      {"abc def ghi ", 7, {KEY_CTRL_LEFT}, "abc def ghi ", 4},
      {"abc def ghi ", 4, {KEY_CTRL_LEFT}, "abc def ghi ", 0},
      {"abc def ghi ", 2, {KEY_CTRL_LEFT}, "abc def ghi ", 0},
      {"  abc       ", 11, {KEY_CTRL_LEFT}, "  abc       ", 2},
      {"abc def ghi ", 0, {KEY_CTRL_RIGHT}, "abc def ghi ", 4},
      {"abc def ghi ", 5, {KEY_CTRL_RIGHT}, "abc def ghi ", 8},
      {"abc def ghi ", 3, {KEY_CTRL_RIGHT}, "abc def ghi ", 8},
      // No word starts before the last position: on to the next field, which
      // in a form of one field is this one again.
      {"abc def ghi ", 8, {KEY_CTRL_RIGHT}, "abc def ghi ", 0},
      {"abc def ghij", 9, {KEY_CTRL_RIGHT}, "abc def ghij", 0},
      {"abc def ghi ", 4, typed("XY"), "abc XYf ghi ", 6},
      {"abc def ghi ", 11, typed("Z"), "abc def ghiZ", 11},  // the form's last position
      {"abc def ghi ", 11, typed("ZQ"), "abc def ghiQ", 11},
      {"abc def ghi ", 11, {KEY_RIGHT}, "abc def ghi ", 0},
      {"abc def ghi ", 0, {KEY_LEFT}, "abc def ghi ", 11},
      // One field: leaving it in any direction comes back to its first position.
      {"abc def ghi ", 5, {KEY_TAB}, "abc def ghi ", 0},
      {"abc def ghi ", 5, {KEY_SHIFT_TAB}, "abc def ghi ", 0},
      {"abc def ghi ", 5, {KEY_UP}, "abc def ghi ", 0},
      {"abc def ghi ", 5, {KEY_DOWN}, "abc def ghi ", 0},
      {"abc def ghi ", 5, {KEY_CTRL_HOME}, "abc def ghi ", 0},
      {"abc def ghi ", 5, {KEY_CTRL_END}, "abc def ghi ", 11},
      // Keys that are no command and have no character do nothing; Ctrl-H
      // is the character 08h, which a "*" position refuses.
      {"abc def ghi ", 5,
       {KEY_PGUP, KEY_PGDN, KEY_CTRL_PGUP, KEY_CTRL_PGDN, 0x3D00, 0x2D00, 0x8500, 0x0300, 0x2308,
        0x0E00, 0x1C00},
       "abc def ghi ", 5},
  };
  for (const Case& c : cases) {
    define({{1, 3, "************", c.text}});
    const FormSnapshot s = run(repeat(KEY_RIGHT, c.start) + c.keys);
    ASSERT_TRUE(s.taken) << c.text << " from " << c.start;
    EXPECT_EQ(s.edits[0], c.want) << c.text << " from " << c.start << ", key " << std::hex
                                  << c.keys[0];
    EXPECT_EQ(s.pos, c.want_pos) << c.text << " from " << c.start << ", key " << std::hex
                                 << c.keys[0];
    // The cursor stands on the editing position, and the field shows its text.
    EXPECT_EQ(s.cursor_row, TOP + 1);
    EXPECT_EQ(s.cursor_col, LEFT + 3 + c.want_pos);
    EXPECT_EQ(result_, WERR_ESCAPE);
  }
}

TEST_F(FormEditTest, ControlCharacterGoesWhereEveryCharacterGoes) {
  define({{0, 0, "????"}});
  const FormSnapshot s = run({0x2308, 0x1E01});
  EXPECT_EQ(s.edits[0], std::string("\x08\x01  "));
  EXPECT_EQ(s.pos, 2);
}

TEST_F(FormEditTest, EditsAreDrawnAsTheyHappen) {
  define({{1, 3, "************", "abc def ghi "}});
  for (uint16_t k : repeat(KEY_RIGHT, 4) + std::vector<uint16_t>{KEY_DEL}) headless_key(k);
  headless_call([] {
    // A changed field is drawn whole in its own attribute.
    EXPECT_EQ(headless_text(TOP + 1, LEFT + 3, 12), "abc ef ghi  ");
    for (int c = 0; c < 12; ++c) EXPECT_EQ(headless_attr(TOP + 1, LEFT + 3 + c), FIELD_ATTR);
  });
  headless_keys({KEY_HOME, key_of('Q')});
  headless_call([] {
    // A typed character is echoed in the window's text attribute.
    EXPECT_EQ(headless_cell(TOP + 1, LEFT + 3), cell('Q', TEXT_ATTR));
    EXPECT_EQ(headless_cell(TOP + 1, LEFT + 4), cell('b', FIELD_ATTR));
  });
  headless_key(KEY_ESC);
  EXPECT_EQ(form_read(), WERR_ESCAPE);
  EXPECT_EQ(headless_keys_left(), 0u);
}

// ================================================================ positions across literals

TEST_F(FormEditTest, PositionsSkipLiterals) {
  struct Case {
    const char* picture;
    std::vector<uint16_t> keys;
    int want_pos, want_col;  // want_col counted from the field's first column
  } cases[] = {
      {"'('###') '###'-'####", {}, 0, 1},
      {"'('###') '###'-'####", {KEY_END}, 9, 13},
      {"'('###') '###'-'####", {KEY_RIGHT, KEY_RIGHT, KEY_RIGHT}, 3, 6},
      {"'('###') '###'-'####", {KEY_END, KEY_LEFT, KEY_LEFT, KEY_LEFT, KEY_LEFT}, 5, 8},
      {"'('###') '###'-'####", std::vector<uint16_t>{KEY_END} + repeat(KEY_LEFT, 7), 2, 3},
      {" 'ab'# \"cd\" # 'ef' ", {}, 0, 2},
      {" 'ab'# \"cd\" # 'ef' ", {KEY_END}, 1, 5},
      {" 'ab'# \"cd\" # 'ef' ", {KEY_END, KEY_LEFT}, 0, 2},
      {"<<>'x'[[]", {KEY_END}, 1, 2},
      {"<<>'x'[[]", {KEY_END, KEY_LEFT}, 0, 0},
      {"<<>'x'[[]", {KEY_RIGHT}, 1, 2},
      {"<'>'>'<'>", {KEY_END, KEY_LEFT}, 0, 0},
      {"<0123456789 ><0123456789 >", {KEY_END}, 1, 1},
      {"<0123456789 ><0123456789 >", {KEY_END, KEY_LEFT}, 0, 0},
  };
  for (const Case& c : cases) {
    define({{2, 4, c.picture}});
    const FormSnapshot s = run(c.keys);
    ASSERT_TRUE(s.taken) << c.picture;
    EXPECT_EQ(s.pos, c.want_pos) << c.picture;
    EXPECT_EQ(s.form_col, 4 + c.want_col) << c.picture;
    EXPECT_EQ(s.form_row, 2);
    EXPECT_EQ(s.cursor_row, TOP + 2);
    EXPECT_EQ(s.cursor_col, LEFT + 4 + c.want_col) << c.picture;
  }
}

TEST_F(FormEditTest, TypingFillsTheInputPositionsOnly) {
  define({{0, 0, "'('###') '###'-'####"}, {2, 0, "XX"}});
  const FormSnapshot s = run(typed("5551234567"), KEY_CTRL_ENTER);
  EXPECT_EQ(result_, 0);
  EXPECT_STREQ(target(0), "5551234567");
  EXPECT_EQ(s.field, 1);  // typing at the last position went on to the next field
  EXPECT_EQ(s.pos, 0);
  EXPECT_EQ(screen(0, 0, 14), "(555) 123-4567");
}

TEST_F(FormEditTest, CursorFollowsAWrappedField) {
  // Columns 60-63 on row 1, then on at row 2.
  define({{1, 60, "XXXX'-'XXXXX", "abcdefghi"}});
  const FormSnapshot end = run({KEY_END});
  EXPECT_EQ(end.pos, 8);
  EXPECT_EQ(end.form_col, 69);
  EXPECT_EQ(end.cursor_row, TOP + 2);
  EXPECT_EQ(end.cursor_col, LEFT + 5);

  define({{1, 60, "XXXX'-'XXXXX", "abcdefghi"}});
  const FormSnapshot typing = run(repeat(KEY_RIGHT, 4) + typed("Q"));
  EXPECT_EQ(typing.edits[0], "abcdQfghi");
  EXPECT_EQ(typing.cursor_row, TOP + 2);
  EXPECT_EQ(typing.cursor_col, LEFT + 2);
}

// ================================================================ moving between fields

// Reading order A (1,2), B (1,30), C (3,2); column order A, C, B.  Defined
// out of order, so the order comes from the positions.
class ThreeFields : public FormEditTest {
 protected:
  void define_three(const char* a = "aaaa", const char* b = "bbbb", const char* c = "cccc",
                    const char* pictures = "XXXX") {
    define({{3, 2, pictures, c}, {1, 2, pictures, a}, {1, 30, pictures, b}});
  }
  static constexpr int A = 1, B = 2, C = 0;  // definition indexes
};

TEST_F(ThreeFields, LeavingInEachDirection) {
  struct Case {
    std::vector<uint16_t> keys;
    int field, pos;
  } cases[] = {
      {{}, A, 0},
      {{KEY_TAB}, B, 0},
      {{KEY_TAB, KEY_TAB}, C, 0},
      {{KEY_TAB, KEY_TAB, KEY_TAB}, A, 0},
      {{KEY_SHIFT_TAB}, C, 0},
      {{KEY_RIGHT, KEY_SHIFT_TAB}, C, 0},
      {{KEY_ENTER}, B, 0},
      {{KEY_ENTER, KEY_ENTER}, C, 0},
      {{KEY_DOWN}, C, 0},
      {{KEY_DOWN, KEY_DOWN}, B, 0},
      {{KEY_DOWN, KEY_DOWN, KEY_DOWN}, A, 0},
      {{KEY_UP}, C, 0},  // wraps into reading order: the last field
      {{KEY_TAB, KEY_UP}, C, 0},
      {{KEY_CTRL_END}, C, 3},
      {{KEY_CTRL_END, KEY_CTRL_HOME}, A, 0},
      {{KEY_END, KEY_RIGHT}, B, 0},
      {{KEY_TAB, KEY_LEFT}, A, 3},
      {{KEY_LEFT}, C, 3},
      {{KEY_CTRL_END, KEY_RIGHT}, A, 0},  // last position of the last field
      {{KEY_TAB, KEY_CTRL_LEFT}, A, 0},
      {{KEY_END, KEY_CTRL_RIGHT}, C, 0},  // through B's only word, on to C
      {{KEY_END}, A, 3},
  };
  for (const Case& c : cases) {
    define_three();
    const FormSnapshot s = run(c.keys);
    ASSERT_TRUE(s.taken);
    EXPECT_EQ(s.field, c.field) << "after " << c.keys.size() << " keys, first " << std::hex
                                << (c.keys.empty() ? 0 : c.keys[0]);
    EXPECT_EQ(s.pos, c.pos) << "after " << c.keys.size() << " keys, first " << std::hex
                            << (c.keys.empty() ? 0 : c.keys[0]);
  }
}

TEST_F(ThreeFields, KeysThatReachIntoOtherFields) {
  struct Case {
    const char *a, *b, *c;
    std::vector<uint16_t> keys;
    const char *want_a, *want_b, *want_c;
    int field, pos;
    const char* pictures = "XXXX";
  } cases[] = {
      // BackSpace at the first position of a field blanks the previous
      // field's last character.
      {"abcd", "efgh", "ijkl", {KEY_TAB, KEY_BACKSPACE}, "abc ", "efgh", "ijkl", A, 3},
      {"abcd", "efgh", "ijkl", {KEY_BACKSPACE}, "abcd", "efgh", "ijkl", A, 0},
      // ... unless its own field refuses its text: the cursor stays on the
      // offending "1", which the BackSpace blanks.
      {"ABCD", "1A  ", "IJKL", {KEY_TAB, KEY_BACKSPACE}, "ABCD", " A  ", "IJKL", B, 0, "UUUU"},
      // Ctrl-Y blanks from the cursor and every later field, and stays.
      {"abcd", "efgh", "ijkl", {KEY_RIGHT, KEY_RIGHT, KEY_CTRL_Y}, "ab  ", "    ", "    ", A, 2},
      {"abcd", "efgh", "ijkl", {KEY_CTRL_Y}, "    ", "    ", "    ", A, 0},
      {"abcd", "efgh", "ijkl", {KEY_TAB, KEY_RIGHT, KEY_CTRL_Y}, "abcd", "e   ", "    ", B, 1},
      {"abcd", "efgh", "ijkl", {KEY_CTRL_END, KEY_CTRL_Y}, "abcd", "efgh", "ijk ", C, 3},
      // Ctrl-U stays in its field.
      {"abcd", "efgh", "ijkl", {KEY_CTRL_U}, "    ", "efgh", "ijkl", A, 0},
      // Typing at the last position of a field goes on to the next one; at
      // the form's last position it stays there.
      {"abcd", "efgh", "ijkl", {KEY_END, key_of('Z')}, "abcZ", "efgh", "ijkl", B, 0},
      {"abcd", "efgh", "ijkl", {KEY_CTRL_END, key_of('Z')}, "abcd", "efgh", "ijkZ", C, 3},
      {"abcd", "efgh", "ijkl", typed("wxyz12"), "wxyz", "12gh", "ijkl", B, 2},
      // Word left from a field's first position ends in the previous field.
      {"ab d", "efgh", "ijkl", {KEY_TAB, KEY_CTRL_LEFT}, "ab d", "efgh", "ijkl", A, 3},
      {"abcd", "efgh", "ijkl", {KEY_TAB, KEY_CTRL_LEFT}, "abcd", "efgh", "ijkl", A, 0},
      {"ab  ", "efgh", "ijkl", {KEY_TAB, KEY_CTRL_LEFT}, "ab  ", "efgh", "ijkl", A, 0},
  };
  for (const Case& c : cases) {
    define_three(c.a, c.b, c.c, c.pictures);
    const FormSnapshot s = run(c.keys);
    ASSERT_TRUE(s.taken);
    EXPECT_EQ(s.edits[A], c.want_a);
    EXPECT_EQ(s.edits[B], c.want_b);
    EXPECT_EQ(s.edits[C], c.want_c);
    EXPECT_EQ(s.field, c.field);
    EXPECT_EQ(s.pos, c.pos);
  }
}

TEST_F(ThreeFields, CtrlYDrawsTheBlankedFields) {
  define_three();
  run({KEY_TAB, KEY_CTRL_Y, KEY_CTRL_ENTER}, KEY_ESC);
  EXPECT_EQ(result_, 0);
  EXPECT_EQ(screen(1, 30, 4), "    ");
  EXPECT_EQ(screen(3, 2, 4), "    ");
  EXPECT_EQ(screen(1, 2, 4), "aaaa");
  EXPECT_EQ(headless_attr(TOP + 3, LEFT + 2), FIELD_ATTR);
}

// ================================================================ processing and rejection

int routine_result = 0;
std::vector<std::string> routine_calls;
int routine(char* edit) {
  routine_calls.emplace_back(edit);
  return routine_result;
}
int shout(char* edit) {
  routine_calls.emplace_back(edit);
  for (char* p = edit; *p; ++p)
    if (*p >= 'a' && *p <= 'z') *p = char(*p - 'a' + 'A');
  return 0;
}

TEST_F(FormEditTest, RejectedFieldKeepsTheCursorOnTheOffendingPosition) {
  struct Case {
    const char* picture;
    const char* text;
    std::vector<uint16_t> before;  // the user's edits before the key
    int routine_says;  // with the routine attached when not 0
    uint16_t key;
    int field, pos, col;   // col counted from the field's first column
    size_t calls;
  } cases[] = {
      {"#####", "12 45", {}, 0, KEY_TAB, 0, 2, 2, 0},
      {"#####", "1234x", {}, 0, KEY_TAB, 0, 4, 4, 0},
      {"#####", "     ", {}, 0, KEY_TAB, 1, 0, 0, 0},      // a blank field is accepted
      {"#####", "     ", {}, 1, KEY_TAB, 0, 0, 0, 1},      // ... but its routine still runs
      {"'('###') '###'-'####", "12345     ", {}, 0, KEY_TAB, 0, 5, 8, 0},
      {"'('###') '###'-'####", "1234567890", {}, 0, KEY_SHIFT_TAB, 1, 0, 0, 0},
      {"#####", "12345", {}, 3, KEY_TAB, 0, 2, 2, 1},
      {"#####", "12345", {}, 9, KEY_TAB, 0, 0, 0, 1},      // past the length: the first
      {"#####", "12345", {}, 5, KEY_DOWN, 0, 4, 4, 1},
      {"#####", "12345", {}, -4, KEY_UP, 0, 0, 0, 1},
      {"#####", "12345", {}, 2, KEY_END, 0, 4, 4, 0},      // moving within: no processing
      {"#####", "12 45", {}, 0, KEY_CTRL_HOME, 0, 2, 2, 0},
      {"#####", "12 45", {}, 0, KEY_CTRL_END, 0, 2, 2, 0},
      {"#####", "12 45", {}, 0, KEY_LEFT, 0, 2, 2, 0},     // back out of the first position
      {"#####", "12 45", {}, 0, KEY_ENTER, 0, 2, 2, 0},
      {"#####", "12 45", {}, 0, KEY_CTRL_ENTER, 0, 2, 2, 0},
      // A blank typed over the blank that was there: the last digit typed
      // leaves the field, which refuses it.
      {"#####", "     ", typed("12 4"), 0, key_of('5'), 0, 2, 2, 0},
      {"<0123456789 >#", "1 ", {}, 0, KEY_TAB, 0, 1, 1, 0},
      {"<0123456789 >#", " 1", {}, 0, KEY_TAB, 1, 0, 0, 0},
      {"[abc]X", "a1", {}, 0, KEY_TAB, 0, 0, 0, 0},
      {"<YyNn>", "x", {}, 0, KEY_TAB, 0, 0, 0, 0},
      // "a" typed where X takes it, then moved by Del onto the exclusion set.
      {"[abc]X", "xy", {KEY_RIGHT, key_of('a'), KEY_SHIFT_TAB, KEY_DEL}, 0, KEY_TAB, 0, 0, 0, 0},
      // A byte from 80h up that the field held from the start refuses
      // nothing, at its place or moved there by Del; the blank Del leaves
      // at the end still does.
      {"#####", "12\x82" "45", {}, 0, KEY_TAB, 1, 0, 0, 0},
      {"#####", "1\x82" "345", {KEY_DEL}, 0, KEY_TAB, 0, 4, 4, 0},
      {"#####", "1\x82" "345", {KEY_DEL, KEY_END}, 0, key_of('5'), 1, 0, 0, 0},
  };
  for (const Case& c : cases) {
    routine_calls.clear();
    routine_result = c.routine_says;
    define({{1, 4, c.picture, c.text, 0, c.routine_says ? routine : nullptr}, {6, 4, "XX", "ok"}});
    const FormSnapshot s = run(c.before + std::vector<uint16_t>{c.key});
    ASSERT_TRUE(s.taken);
    EXPECT_EQ(s.field, c.field) << c.picture << " " << c.text << " says " << c.routine_says;
    EXPECT_EQ(s.pos, c.pos) << c.picture << " " << c.text << " says " << c.routine_says;
    if (s.field == 0) {
      EXPECT_EQ(s.form_col, 4 + c.col) << c.picture << " " << c.text;
      EXPECT_EQ(s.cursor_col, LEFT + 4 + c.col) << c.picture << " " << c.text;
    }
    EXPECT_EQ(routine_calls.size(), c.calls) << c.picture << " " << c.text;
    EXPECT_EQ(result_, WERR_ESCAPE);
    EXPECT_STREQ(target(0), c.text);
  }
}

TEST_F(FormEditTest, ProcessFieldReportsThePosition) {
  define({{1, 4, "'('###') '###'-'####", "12345     "}});
  headless_call([] {
    EXPECT_EQ(form_process_field(), 6);
    EXPECT_EQ(form_pos - form_current->edit, 5);
    std::memcpy(form_current->edit, "          ", 10);
    EXPECT_EQ(form_process_field(), 0);
  });
  run({});
}

TEST_F(FormEditTest, CompletionProcessesInReadingOrderAndStopsAtARejection) {
  routine_calls.clear();
  routine_result = 0;
  // Middle field in reading order is rejected by its picture.
  define({{5, 2, "XXXX", "last", 0, routine},
          {1, 2, "XXXX", "frst", 0, routine},
          {3, 2, "#####", "1 3  ", 0, routine}});
  const FormSnapshot s = run({KEY_CTRL_ENTER});
  ASSERT_TRUE(s.taken);
  EXPECT_EQ(s.field, 2);
  EXPECT_EQ(s.pos, 1);
  EXPECT_EQ(routine_calls, std::vector<std::string>{"frst"});
  EXPECT_EQ(result_, WERR_ESCAPE);
  EXPECT_STREQ(target(0), "last");
  EXPECT_STREQ(target(1), "frst");
  EXPECT_STREQ(target(2), "1 3  ");
}

TEST_F(FormEditTest, CompletionWritesEveryTargetWithItsLength) {
  routine_calls.clear();
  define({{3, 2, "XXXXXX", nullptr, 0, shout}, {1, 2, "XXXX", "abcd", 0, shout}, {5, 2, "###"}});
  // Enter through all the fields: the last Enter completes.
  run(typed("xy") + std::vector<uint16_t>{KEY_ENTER} + typed("q") +
          std::vector<uint16_t>{KEY_ENTER, KEY_ENTER},
      KEY_ESC);
  EXPECT_EQ(result_, 0);
  EXPECT_EQ(win_error, 0);
  EXPECT_EQ(form_list, nullptr);
  EXPECT_EQ(std::string(target(1), 5), std::string("XYCD\0", 5));
  EXPECT_EQ(std::string(target(0), 7), std::string("Q     \0", 7));
  EXPECT_EQ(std::string(target(2), 4), std::string("   \0", 4));
  // Leaving each field and then completing ran the routines in reading order.
  EXPECT_EQ(routine_calls, (std::vector<std::string>{"xycd", "q     ", "XYCD", "Q     "}));
  EXPECT_EQ(headless_keys_left(), 1u);  // the Esc was never read
}

TEST_F(FormEditTest, EscapeRestoresTheStartingTexts) {
  define({{1, 2, "XXXX", "abcd"}, {3, 2, "'('###') '###'-'####", "5551234567"}, {5, 2, "UUUU"}});
  run(typed("zz") + std::vector<uint16_t>{KEY_TAB, KEY_CTRL_Y, KEY_TAB} + typed("MNOP") +
      std::vector<uint16_t>{KEY_CTRL_U});
  EXPECT_EQ(result_, WERR_ESCAPE);
  EXPECT_EQ(win_error, WERR_ESCAPE);
  EXPECT_EQ(form_list, nullptr);
  EXPECT_STREQ(target(0), "abcd");
  EXPECT_STREQ(target(1), "5551234567");
  EXPECT_STREQ(target(2), "    ");
  EXPECT_EQ(screen(1, 2, 4), "abcd");
  EXPECT_EQ(screen(3, 2, 14), "(555) 123-4567");
  EXPECT_EQ(screen(5, 2, 4), "    ");
  for (int r : {1, 3, 5})
    for (int c = 0; c < 4; ++c) EXPECT_EQ(headless_attr(TOP + r, LEFT + 2 + c), FIELD_ATTR);
}

TEST_F(FormEditTest, EscapeIgnoredWhileDisabled) {
  win_escape_enabled = false;
  define({{1, 2, "XXXX", "abcd"}});
  FormSnapshot s;
  headless_key(KEY_ESC);
  headless_call([&] { s = snapshot(); });
  headless_keys({key_of('x'), KEY_CTRL_ENTER});
  EXPECT_EQ(form_read(), 0);
  EXPECT_TRUE(s.taken);  // the form was still running after Esc
  EXPECT_EQ(s.edits[0], "abcd");
  EXPECT_STREQ(target(0), "xbcd");
}

TEST_F(FormEditTest, OneFieldFormCompletesWithEnter) {
  define({{0, 0, "###", "12 "}});
  run(repeat(KEY_RIGHT, 2) + typed("3"), KEY_ENTER);
  EXPECT_EQ(result_, 0);
  EXPECT_STREQ(target(0), "123");
}

TEST_F(FormEditTest, FormReadWithoutWindowOrFields) {
  EXPECT_EQ(form_read(), WERR_NO_INPUT);
  EXPECT_EQ(win_error, WERR_NO_INPUT);
  define({{0, 0, "###", "123"}});
  win_close();
  EXPECT_EQ(form_read(), WERR_NO_WINDOW);
  EXPECT_EQ(win_error, WERR_NO_WINDOW);
  EXPECT_EQ(form_list, records_[0]);  // kept; nothing was read
  EXPECT_EQ(headless_keys_left(), 0u);
}

// ================================================================ last positions

TEST_F(ThreeFields, LastPositionOfTheForm) {
  struct Case {
    const char *a, *c;
    const char* pictures;
    std::vector<uint16_t> keys;
    int field, pos;
    const char* want_c;
  } cases[] = {
      // The last field accepted, then the first: back on the last position.
      {"1234", "9876", "####", {KEY_CTRL_END, key_of('5')}, C, 3, "9875"},
      // The last field refuses its text: the cursor stays on its blank.
      {"1234", "9 76", "####", {KEY_CTRL_END, key_of('5')}, C, 1, "9 75"},
      // RightArrow goes round to the first field.
      {"1234", "9876", "####", {KEY_CTRL_END, KEY_RIGHT}, A, 0, "9876"},
      {"1234", "9 76", "####", {KEY_CTRL_END, KEY_RIGHT}, C, 1, "9 76"},
  };
  for (const Case& c : cases) {
    define_three(c.a, "5555", c.c, c.pictures);
    const FormSnapshot s = run(c.keys);
    ASSERT_TRUE(s.taken);
    EXPECT_EQ(s.field, c.field) << c.a << " " << c.c;
    EXPECT_EQ(s.pos, c.pos) << c.a << " " << c.c;
    EXPECT_EQ(s.edits[C], c.want_c);
  }
}

TEST_F(ThreeFields, FirstFieldRefusingOnTheWayBackGetsTheCursor) {
  routine_calls.clear();
  routine_result = 0;
  define({{3, 2, "####", "9876"}, {1, 2, "####", "1234", 0, routine}, {1, 30, "####", "5555"}});
  headless_key(KEY_CTRL_END);
  headless_call([] { routine_result = 2; });
  FormSnapshot s = run({key_of('5')});
  EXPECT_EQ(s.field, A);
  EXPECT_EQ(s.pos, 1);
  EXPECT_EQ(s.edits[C], "9875");
  EXPECT_EQ(routine_calls.size(), 2u);
}

}  // namespace
