/*
 * Pins down how a picture is parsed and how it governs a field, from plain measurements up to keys
 * typed into a running form. The first tests call the parsing and text helpers directly and need
 * no window. The later ones share a fixture whose window must be open before a field is defined.
 * Defining draws the field at once and links its record into a global list; running the form then
 * puts typed keys into the records' edit copies. Results are read from the screen cells, the
 * records and a snapshot of the edit copies.
 */
#include <string>

#include "tests/form_fixture.h"

namespace {

// ================================================================ picture measurement

TEST(FormPicture, MeasuresWidthAndLength) {
  struct Case {
    const char* picture;
    // Width counts every column drawn, length only the positions that take input. In the phone
    // picture the literals "(", ") " and "-" take 4 columns and the # signs 10, giving 14 and 10.
    // A whole set in brackets is one position, and blanks outside quotes and sets count for
    // neither.
    int width, length;
  } cases[] = {
      {"'('###') '###'-'####", 14, 10},
      {"<0123456789 ><0123456789 >", 2, 2},
      {"<0123456789 >#", 2, 2},
      {" # # ", 2, 2},
      {"XXXXXXXX", 8, 8},
      {"U***", 4, 4},
      {"%#", 2, 2},
      {"<YyNn>", 1, 1},
      {"\"ab\"#", 3, 1},        // double-quoted literal
      {"'\"'#\"'\"", 3, 1},     // each quote encloses the other
      {"''#", 1, 1},            // an empty literal takes no column
      {"[0123456789]", 1, 1},   // exclusion set
      {"<<>[[]", 2, 2},         // a set of "<", an exclusion set of "["
      {"<'>#", 2, 2},       // a quote inside a set is one of its characters
      {"<>", 1, 1},             // a set of nothing
      {"#9*?ALMUDPXTY%", 14, 14},
  };
  for (const Case& c : cases) {
    // Starting from 99 makes a call that leaves its outputs alone fail, since no row expects that
    // value.
    int width = 99, length = 99;
    form_measure_picture(c.picture, &width, &length);
    EXPECT_EQ(width, c.width) << c.picture;
    EXPECT_EQ(length, c.length) << c.picture;
  }
}

TEST(FormPicture, InvalidPicturesMeasureZero) {
  // Four kinds of picture end up here: those without an input position, those with an unknown
  // character, those with an unclosed quote or set or a stray closing bracket, and a null pointer.
  // An error late in the picture voids the whole of it: "# <0" measures zero although its first
  // position is valid.
  const char* pictures[] = {
      "''", "'-'", "", "   ", "a", "###u", "#x", "'(###", "\"##", "<12", "[12", "##>", "#]",
      "# <0", "'#'\"x'", nullptr,
  };
  for (const char* picture : pictures) {
    int width = 99, length = 99;
    form_measure_picture(picture, &width, &length);
    EXPECT_EQ(width, 0) << (picture ? picture : "(null)");
    EXPECT_EQ(length, 0) << (picture ? picture : "(null)");
  }
}

// ================================================================ acceptance

TEST(FormPicture, AcceptsPerPictureCharacter) {
  struct Case {
    char picture;
    const char* accepted;
    const char* refused;
    // The samples cannot show that nothing else gets through, so the total closes the gap. For U
    // it is 52 letters and the blank, 53; for D it is ten digits, "-" and "/", 12.
    int count;  // how many of the 256 byte values it accepts
  } cases[] = {
      {'#', "0123456789", " a+-.\x80", 10},
      {'%', "09 ", "a-\t", 11},
      {'9', "09+-.", " a/,", 13},
      {'*', " ~aZ0!", "\x1F\x7F\x80\xFF\x01", 95},
      {'A', "azAZ ", "09-\x80\x82\xA4", 53},
      {'L', "azAZ ", "09-\x8E", 53},
      {'M', "azAZ ", "09-'", 53},
      {'U', "azAZ ", "09_\xE1", 53},
      {'D', "09-/", " a.", 12},
      {'P', "aZ09 ", "-.\x80", 63},
      {'X', "aZ09 ", "-._\x99", 63},
      {'T', "09()- ", "a+.", 14},
      {'Y', "YNyn", " AaZz1", 4},
  };
  for (const Case& c : cases) {
    // The cast keeps bytes from 80h up positive where char is signed. The loop ends at the
    // terminator, so byte 0 is never a sample; only the count below covers it.
    for (const char* p = c.accepted; *p; ++p)
      EXPECT_EQ(form_picture_accepts(static_cast<uint8_t>(*p), c.picture), 1)
          << c.picture << " should take " << int(static_cast<uint8_t>(*p));
    for (const char* p = c.refused; *p; ++p)
      EXPECT_EQ(form_picture_accepts(static_cast<uint8_t>(*p), c.picture), 0)
          << c.picture << " should refuse " << int(static_cast<uint8_t>(*p));
    int count = 0;
    // Summing works because a known picture character yields just 0 or 1; a -1 for an unknown one
    // would pull the total down.
    for (int ch = 0; ch < 256; ++ch) count += form_picture_accepts(ch, c.picture);
    EXPECT_EQ(count, c.count) << c.picture;
  }
  for (int ch = 0; ch < 256; ++ch) EXPECT_EQ(form_picture_accepts(ch, '?'), 1) << ch;
}

TEST(FormPicture, OtherCharactersAreNoPictureCharacters) {
  // The explicit length of 12 keeps the final zero byte in the string; without it the text would
  // end at \xA3. The answer -1 stands apart from 0, which means a valid picture character that
  // refuses the byte.
  const std::string others("auxy <['\"B\xA3\0", 12);
  for (char p : others)
    for (char ch : std::string("\0a1 ", 4))
      EXPECT_EQ(form_picture_accepts(static_cast<uint8_t>(ch), static_cast<uint8_t>(p)), -1) << p;
}

// ================================================================ text helpers

TEST(FormText, IsBlank) {
  struct Case {
    const char* s;
    // An empty string counts as blank, and a single other character anywhere, such as the point
    // after five blanks, makes the text non-blank.
    bool blank;
  } cases[] = {{"", true},     {"   ", true}, {" \t\n\v\f\r", true}, {" a ", false},
               {"\x80", false}, {"x", false}, {"     .", false}};
  for (const Case& c : cases) EXPECT_EQ(txt_is_blank(c.s), c.blank) << '"' << c.s << '"';
}

// A letter goes to upper case at the start of the text or after a blank, comma, hyphen, point,
// slash or underscore, and to lower case anywhere else. An apostrophe or digit does not start a
// word: "B" typed at position 2 of "a'xx" becomes "b". Characters that are not ASCII letters come
// back unchanged.
TEST(FormText, MixedCaseLooksAtTheCharacterBefore) {
  struct Case {
    const char* text;  // the field's text
    int pos;           // where the character is typed
    char ch, want;
  } cases[] = {
      {"xxxx", 0, 'a', 'A'}, {"xxxx", 1, 'A', 'a'}, {"a xx", 2, 'b', 'B'}, {"a,xx", 2, 'b', 'B'},
      {"a-xx", 2, 'b', 'B'}, {"a.xx", 2, 'b', 'B'}, {"a/xx", 2, 'b', 'B'}, {"a_xx", 2, 'b', 'B'},
      {"a'xx", 2, 'B', 'b'}, {"a1xx", 2, 'B', 'b'}, {"xxxx", 0, '1', '1'}, {"a xx", 2, '-', '-'},
      {"xxxx", 0, '\x82', '\x82'},
  };
  for (const Case& c : cases)
    EXPECT_EQ(txt_mixed_case(c.text, c.text + c.pos, static_cast<uint8_t>(c.ch)),
              static_cast<uint8_t>(c.want))
        << c.text << " at " << c.pos;
}

// ================================================================ defining and drawing fields

class FormFieldTest : public FormTest {};

TEST_F(FormFieldTest, PhoneFieldIsDrawnWithItsLiterals) {
  define({{1, 2, "'('###') '###'-'####", "5551234567"}, {3, 2, "'('###') '###'-'####"}});
  EXPECT_EQ(screen(1, 2, 14), "(555) 123-4567");
  EXPECT_EQ(screen(3, 2, 14), "(   )    -    ");
  for (int c = 0; c < 14; ++c) {
    EXPECT_EQ(headless_attr(TOP + 1, LEFT + 2 + c), FIELD_ATTR) << c;
    EXPECT_EQ(headless_attr(TOP + 3, LEFT + 2 + c), FIELD_ATTR) << c;
  }
  // Nothing beyond the field's width is touched.
  EXPECT_EQ(headless_cell(TOP + 1, LEFT + 16), cell(' ', 0x4F));
  // Together with the cell after the field, this catches drawing that is off by one column at
  // either end.
  EXPECT_EQ(headless_cell(TOP + 1, LEFT + 1), cell(' ', 0x4F));
  EXPECT_EQ(win_list->text_attr, TEXT_ATTR);  // drawing restores the window's attribute
  // The caller's text is kept, the record says how the field is made.
  InputRecord* f = records_[0];
  EXPECT_STREQ(target(0), "5551234567");
  EXPECT_STREQ(f->edit, "5551234567");
  // This compares addresses, not text: the record must hold a copy of its own. Typing changes that
  // copy, so a form left with Esc can leave the caller's text as it was.
  EXPECT_NE(f->edit, target(0));
  EXPECT_EQ(f->length, 10);
  EXPECT_EQ(f->width, 14);
  // The picture's length counts its quotes as well, so it is 20 here where the drawn width is 14.
  EXPECT_EQ(f->picture_len, 20);
  EXPECT_EQ(f->row, 1);
  EXPECT_EQ(f->col, 2);
  EXPECT_EQ(f->attr, FIELD_ATTR);
  // Fields are listed newest first.
  EXPECT_EQ(form_list, records_[1]);
  // The older links lead towards the field defined first and the newer links back to the list's
  // head, with null at both ends.
  EXPECT_EQ(records_[1]->older, records_[0]);
  EXPECT_EQ(records_[0]->newer, records_[1]);
  EXPECT_EQ(records_[0]->older, nullptr);
  EXPECT_EQ(records_[1]->newer, nullptr);
  // The cursor is left after the field's last column.
  int r, c;
  headless_cursor(&r, &c);
  EXPECT_EQ(r, TOP + 3);
  EXPECT_EQ(c, LEFT + 16);
}

TEST_F(FormFieldTest, LiteralAfterTheLastPositionIsDrawn) {
  define({{0, 0, "'['##'] '", "12"}});
  EXPECT_EQ(screen(0, 0, 5), "[12] ");
  // The last column shows a blank, which an untouched cell shows too, so only the attribute proves
  // that the literal's trailing blank was drawn.
  EXPECT_EQ(headless_attr(TOP, LEFT + 4), FIELD_ATTR);
  int r, c;
  headless_cursor(&r, &c);
  EXPECT_EQ(c, LEFT + 5);
}

TEST_F(FormFieldTest, KeepZeroBlanksTheTarget) {
  // Ten letters in the target make any write visible. Five positions mean blanks in bytes 0 to 4
  // and the terminator in byte 5, so byte 6 must still be "g".
  std::strcpy(targets_[0], "abcdefghij");
  ASSERT_EQ(form_field(0, 0, targets_[0], "#####", 0, FIELD_ATTR, false, nullptr), 0);
  EXPECT_EQ(std::string(targets_[0], 6), std::string("     \0", 6));
  EXPECT_EQ(targets_[0][6], 'g');  // exactly length + 1 bytes written
  EXPECT_EQ(win_error, 0);
}

// A P in the picture hides its own position, while mode P hides the whole field. "XPX<ab>" holding
// "a1ba" therefore shows "a ba". Only the display changes: the edit copy keeps the real characters
// and the columns keep the field's attribute.
TEST_F(FormFieldTest, HiddenPositionsShowBlanks) {
  define({{0, 0, "PPPP", "ab12"},
          {1, 0, "XXXX", "ab12", 'P'},
          {2, 0, "XPX<ab>", "a1ba"},
          {3, 0, "XX<ab>[c]", "a1ba", 'P'}});
  EXPECT_EQ(screen(0, 0, 4), "    ");
  EXPECT_EQ(screen(1, 0, 4), "    ");
  EXPECT_EQ(screen(2, 0, 4), "a ba");
  EXPECT_EQ(screen(3, 0, 4), "    ");  // a hidden field hides its sets too
  EXPECT_STREQ(records_[0]->edit, "ab12");
  EXPECT_EQ(headless_attr(TOP, LEFT + 3), FIELD_ATTR);
}

TEST_F(FormFieldTest, LongFieldWrapsInItsWindow) {
  // Inside columns 0-63: a 10-column field at column 60 goes on at row 2.
  define({{1, 60, "XXXX'-'XXXXX", "abcdefghi"}});
  EXPECT_EQ(screen(1, 60, 4), "abcd");
  // Columns 60 to 63 take "abcd", so the literal hyphen is the first character on the next row.
  // Wrapping goes by drawn columns, not by input positions.
  EXPECT_EQ(screen(2, 0, 6), "-efghi");
  EXPECT_EQ(headless_attr(TOP + 2, LEFT + 5), FIELD_ATTR);
}

// Coordinates are checked first, then the picture, then the length of kept text, and a row with
// two faults shows which one wins. Kept text must match the number of positions exactly: the phone
// picture needs 10 characters and refuses both 9 and 11.
TEST_F(FormFieldTest, FailuresInTheirOrderAddNothing) {
  struct Case {
    int row, col;
    const char* picture;
    const char* text;  // kept when not null
    int want;
  } cases[] = {
      {17, 0, "##", nullptr, WERR_COORDS},       // past the inside's last row
      {0, 64, "##", nullptr, WERR_COORDS},       // past its last column
      {-10, 0, "##", nullptr, WERR_COORDS},     // above the screen
      {17, 0, "a", nullptr, WERR_COORDS},        // coordinates before the picture
      {0, 0, "a", nullptr, WERR_FORMAT},
      {0, 0, "''", nullptr, WERR_FORMAT},
      {0, 0, "'-'", nullptr, WERR_FORMAT},
      {0, 0, "", nullptr, WERR_FORMAT},
      {0, 0, "'(###", nullptr, WERR_FORMAT},
      {0, 0, "<12", nullptr, WERR_FORMAT},
      {0, 0, "[12", nullptr, WERR_FORMAT},
      {0, 0, "a", "123456789", WERR_FORMAT},     // the picture before the length
      {0, 0, "'('###') '###'-'####", "123456789", WERR_FORMAT_LENGTH},
      {0, 0, "'('###') '###'-'####", "12345678901", WERR_FORMAT_LENGTH},
      {0, 0, "##", "", WERR_FORMAT_LENGTH},
  };
  const std::string before = headless_dump(true);
  for (const Case& c : cases) {
    char buffer[16];
    // Filling the buffer exposes a call that blanks the target before it has finished checking.
    // The filled buffer has no terminator, so it is compared as raw bytes below.
    std::memset(buffer, '*', sizeof buffer);
    if (c.text) std::strcpy(buffer, c.text);
    char original[16];
    std::memcpy(original, buffer, sizeof buffer);
    EXPECT_EQ(form_field(c.row, c.col, buffer, c.picture, 0, FIELD_ATTR, c.text != nullptr, nullptr),
              c.want)
        << c.picture << " at " << c.row << "," << c.col;
    EXPECT_EQ(win_error, c.want);
    EXPECT_EQ(form_list, nullptr);
    EXPECT_EQ(std::memcmp(buffer, original, sizeof buffer), 0) << c.picture;
  }
  EXPECT_EQ(headless_dump(true), before);  // nothing drawn
}

TEST_F(FormFieldTest, NoWindowIsNoField) {
  win_close();
  // Text, picture and coordinates would all be valid with a window open, so its absence is the
  // only possible reason for the refusal.
  char buffer[8] = "abc";
  EXPECT_EQ(form_field(0, 0, buffer, "###", 0, FIELD_ATTR, true, nullptr), WERR_NO_WINDOW);
  EXPECT_EQ(win_error, WERR_NO_WINDOW);
  EXPECT_EQ(form_list, nullptr);
  EXPECT_STREQ(buffer, "abc");
}

// ================================================================ conversions while typing

TEST_F(FormFieldTest, TypedCharactersAreConvertedThenTested) {
  // Case conversion runs first and the picture tests its result. The picture's letter and the
  // field's mode both ask for a conversion, and U wins over M, which wins over L. A refused
  // character is dropped without moving on: "12a45" typed into "#####" stores "1245 ", with the
  // unused position left blank.
  struct Case {
    const char* picture;
    int mode;
    const char* keys;
    const char* stored;
  } cases[] = {
      {"********************", 'M', "o'NEIL-smith", "O'neil-Smith        "},
      {"********************", 'M', "mary jane", "Mary Jane           "},
      {"********************", 'M', "MCDONALD", "Mcdonald            "},
      {"********************", 'M', "st.louis", "St.Louis            "},
      {"********************", 'M', "12 a,b_c/d", "12 A,B_C/D          "},
      {"MMMMMMMMMMMMMMMMMMMM", 0, "van DER berg", "Van Der Berg        "},
      {"<YyNn>", 'U', "y", "Y"},
      {"<YyNn>", 'U', "x", " "},
      {"<abc>", 'U', "a", " "},        // the set sees the converted "A"
      {"[ABC]", 'U', "a", " "},        // "a" becomes "A", which the exclusion set refuses
      {"[ABC]", 'L', "A", "a"},        // "A" becomes "a", which it lets through
      {"UU", 0, "ny", "NY"},
      {"LLL", 0, "AbC", "abc"},
      {"XXX", 'L', "ABC", "abc"},
      {"UUU", 'L', "abc", "ABC"},      // U wins over L
      {"LLL", 'U', "ABC", "ABC"},
      {"UUUU", 'M', "ab c", "AB C"},   // U wins over M
      {"LLLL", 'M', "AB C", "Ab C"},   // M wins over L
      {"#####", 'U', "12a45", "1245 "},
      {"9999", 0, "-1.5", "-1.5"},
      {"%%", 0, "x7", "7 "},
      {"DDDD", 0, "1/-a", "1/- "},
      {"TTTT", 0, "(1)x", "(1) "},
      {"YY", 0, "nq", "n "},
      {"U***", 0, "mr. ", "Mr. "},
      {"AAAA", 0, "a1 b", "a b "},     // a blank always passes while typing
      {"####", 0, "1 2", "1 2 "},
  };
  for (const Case& c : cases) {
    define({{0, 0, c.picture, nullptr, c.mode}});
    // The form ends with Esc, which does not hand the edits to the targets, so the stored text has
    // to come from the snapshot.
    const FormSnapshot s = run(typed(c.keys));
    ASSERT_TRUE(s.taken) << c.picture;
    EXPECT_EQ(s.edits[0], c.stored) << c.picture << " typed " << c.keys;
    EXPECT_EQ(result_, WERR_ESCAPE);
  }
}

TEST_F(FormFieldTest, HighBytesOnlyWhereEveryCharacterGoes) {
  define({{0, 0, "?*AX"}});
  // The first 82h goes into the "?" position. The "*" position refuses the other three keys, so
  // the cursor stays at position 1 and the A and X positions are never reached.
  const FormSnapshot s = run({0x0082, 0x0082, 0x0082, 0x00E1});
  EXPECT_EQ(s.edits[0], "\x82   ");
  EXPECT_EQ(s.pos, 1);
}

TEST_F(FormFieldTest, HiddenFieldEchoesBlanks) {
  define({{0, 0, "PPPP"}, {1, 0, "XXXX", nullptr, 'P'}});
  // Four characters fill the first field, and the fifth goes on into the next one, so a single run
  // of keys fills both kinds of hidden field.
  const FormSnapshot s = run(typed("ab12cd34"));
  EXPECT_EQ(s.edits[0], "ab12");
  EXPECT_EQ(s.edits[1], "cd34");
  EXPECT_EQ(screen(0, 0, 4), "    ");
  EXPECT_EQ(screen(1, 0, 4), "    ");
}

}  // namespace
