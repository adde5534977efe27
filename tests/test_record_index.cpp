// Opening files into the index, the two sort orders, and files from
// elsewhere whose bytes break the rules.
#include <random>

#include "platform/file_faults.h"
#include "tests/store_fixture.h"

namespace {

// Reads the index of the_book directly. A sort key is 70 characters: the company in bytes 0 to 29,
// the last name in 30 to 49 and the first name in 50 to 69. The fixed offsets in these tests
// depend on that layout.
class RecordIndexTest : public StoreTest {
 protected:
  // Last names in index order, trailing blanks cut.
  std::vector<std::string> last_names_in_order() {
    std::vector<std::string> v;
    for (int i = 0; i < the_book.record_count; ++i) {
      std::string s(the_book.index[i].sort_key + 30, 20);
      // For a name of blanks only, find_last_not_of gives npos, and npos + 1 wraps to 0, so the
      // whole string is erased.
      s.erase(s.find_last_not_of(' ') + 1);
      v.push_back(s);
    }
    return v;
  }
};

TEST_F(RecordIndexTest, OpensEdgeFiles) {
  struct Case {
    const char* what;
    std::string bytes;
    int16_t count;
  };
  // A trailing part of a record counts as a record, so two records and one byte give 3. 500 is the
  // most a book takes, which makes the last case the upper limit.
  const Case kCases[] = {
      {"empty", "", 0},
      {"two records and a byte", file_of(numbered_records(2)) + "x", 3},
      {"full", file_of(numbered_records(500)), 500},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(open_with(c.bytes), c.count);
    EXPECT_EQ(the_book.record_count, c.count);
    EXPECT_EQ(the_book.current_pos, c.count ? 0 : -1);
    EXPECT_GT(the_book.descriptor, 0);
    for (int16_t i = 0; i < c.count; ++i) EXPECT_EQ(the_book.index[i].record_number, i);
    EXPECT_EQ(read_file("TEST.KLV"), c.bytes);  // opening writes nothing
  }
}

TEST_F(RecordIndexTest, KeyIsCompanyLastAndFirstNameAsStored) {
  open_with(file_of({typed_record({.first_name = "Anne", .last_name = "Smith", .company = "Acme Corp"})}));
  // Each field is padded with blanks to its width: 9 + 21 = 30, 5 + 15 = 20 and 4 + 16 = 20, 70 in
  // all. Case is kept here; folding is left to the comparisons.
  std::string expected = std::string("Acme Corp") + std::string(21, ' ') + "Smith" +
                         std::string(15, ' ') + "Anne" + std::string(16, ' ');
  EXPECT_EQ(std::string(the_book.index[0].sort_key, 70), expected);
  EXPECT_EQ(the_book.index[0].sort_key[70], '\0');
}

TEST_F(RecordIndexTest, OpeningAnotherFileClosesTheFirstAndReadsTheNewOneInOneRead) {
  write_file("A.KLV", file_of(numbered_records(3)));
  write_file("B.KLV", file_of(numbered_records(500)));
  open_address_file("A.KLV");
  // Clear the call counts after the first open, so that the close of A.KLV and the single read of
  // B.KLV are all that is counted.
  plat_fault_clear();
  EXPECT_EQ(open_address_file("B.KLV"), 500);
  EXPECT_EQ(plat_file_calls(PLAT_CLOSE), 1);
  EXPECT_EQ(plat_file_calls(PLAT_READ), 1);
  EXPECT_EQ(the_book.index[499].record_number, 499);
  EXPECT_EQ(std::string(the_book.index[499].sort_key + 30, 7), "Last499");
}

TEST_F(RecordIndexTest, SortByNameFoldsOnlyLettersAndPadsBeforeLongerNames) {
  open_with(file_of({
      typed_record({.first_name = "Al", .last_name = "Smithers"}),
      typed_record({.first_name = "Bob", .last_name = "smith"}),
      // '_' lies between 'Z' and 'a': first, as letters fold down
      typed_record({.first_name = "Zed", .last_name = "_under"}),
      typed_record({.first_name = "Anne", .last_name = "Smith"}),
      typed_record({.first_name = "Jo", .last_name = "Doerr"}),
      typed_record({.first_name = "Jo", .last_name = "Doe"}),
  }));
  // Start away from 0, so that the check further down shows the sort itself moving to the first
  // record.
  the_book.current_pos = 3;
  show_sorted(the_book, SORT_BY_NAME);
  // Smith and smith fold to the same last name, so the first name decides, Anne before Bob. Doe
  // precedes Doerr because the padding blank is lower than any letter.
  EXPECT_EQ(last_names_in_order(),
            (std::vector<std::string>{"_under", "Doe", "Doerr", "Smith", "smith", "Smithers"}));
  EXPECT_EQ(the_book.current_pos, 0);
  EXPECT_EQ(panel_text(0, 0, 27), "  File: TEST.KLV  Record 1 ");
  EXPECT_EQ(panel_text(2, 0, 14), "  Zed _under  ");
}

TEST_F(RecordIndexTest, SortByCompanyThenLastNameThenTenCharactersOfFirstName) {
  open_with(file_of({
      typed_record({.first_name = "Bert", .last_name = "Brown", .company = "Zeta"}),
      typed_record({.first_name = "Alexandria Zoe", .last_name = "Young", .company = "Acme"}),
      typed_record({.first_name = "Bea", .last_name = "Adams", .company = "acme"}),
      typed_record({.first_name = "Alexandria Ann", .last_name = "Young", .company = "Acme"}),
      typed_record({.first_name = "Aaron", .last_name = "Young", .company = "Acme"}),
  }));
  show_sorted(the_book, SORT_BY_COMPANY);
  std::vector<int16_t> order;
  for (int i = 0; i < 5; ++i) order.push_back(the_book.index[i].record_number);
  EXPECT_EQ(order[0], 2);  // Adams
  EXPECT_EQ(order[1], 4);  // Aaron Young
  // The two Alexandrias agree in all 60 compared characters: either order.
  EXPECT_TRUE((order[2] == 1 && order[3] == 3) || (order[2] == 3 && order[3] == 1));
  EXPECT_EQ(order[4], 0);  // Zeta
  // Alexandria has exactly 10 letters, and 30 + 20 + 10 makes the 60 characters compared, so the
  // Zoe and Ann after it do not count. The name comparison reads the whole first name and still
  // tells the two apart.
  EXPECT_EQ(idx_compare_company(&the_book.index[2], &the_book.index[3]), 0);
  EXPECT_NE(idx_compare_name(&the_book.index[2], &the_book.index[3]), 0);
}

TEST(RecordIndexCompare, BytesAreUnsignedAndANulDoesNotStop) {
  IndexEntry a{}, b{};
  std::memset(a.sort_key, ' ', 70);
  std::memset(b.sort_key, ' ', 70);
  // Both keys have a NUL at the start of the last name. A comparison that stopped there, as strcmp
  // does, would call them equal and miss x against y in the next byte.
  a.sort_key[30] = b.sort_key[30] = '\0';
  a.sort_key[31] = 'x';
  b.sort_key[31] = 'y';
  EXPECT_LT(idx_compare_name(&a, &b), 0);
  EXPECT_LT(idx_compare_company(&a, &b), 0);
  a.sort_key[31] = static_cast<char>(0xE9);  // above every ASCII letter
  // The result is the difference of the first unequal bytes, taken as unsigned: 233 - 121 = 112.
  // As a signed char 0xE9 would be -23 and sort below y.
  EXPECT_EQ(idx_compare_name(&a, &b), 0xE9 - 'y');
  EXPECT_EQ(idx_compare_name(&b, &a), 'y' - 0xE9);
  b.sort_key[31] = static_cast<char>(0xE9);
  a.sort_key[69] = 'Q';  // first name beyond the company sort's 60 characters
  EXPECT_EQ(idx_compare_company(&a, &b), 0);
  // Q folds to q before the subtraction, giving 113 - 32 = 81. Byte 69 is the last of the key, so
  // the name comparison runs to its very end.
  EXPECT_EQ(idx_compare_name(&a, &b), 'q' - ' ');
}

TEST_F(RecordIndexTest, SortWithoutRecordsOpensNoWindow) {
  WindowHandle last = win_last_handle;
  show_sorted(the_book, SORT_BY_NAME);  // no file
  open_with("");
  show_sorted(the_book, SORT_BY_COMPANY);
  EXPECT_EQ(win_last_handle, last);
  EXPECT_EQ(the_book.current_pos, -1);
  // With records the "Sorting" window comes and goes, the panel on top again.
  open_with(file_of(numbered_records(2)));
  show_sorted(the_book, SORT_BY_NAME);
  // The counter does not go back when the window closes, so a step of one shows that the sort
  // opened exactly one window.
  EXPECT_EQ(win_last_handle, last + 1);
  EXPECT_EQ(win_active_handle(), app_panel_window);
}

// Open reads the book once, whole; showing and stepping through its records
// afterwards reads nothing while the book is as it was read.
TEST_F(RecordIndexTest, OpenReadsTheFileOnceAndNothingAgain) {
  write_file("TEST.KLV", file_of(numbered_records(3)));
  plat_fault_clear();
  headless_key(KEY_ENTER);  // the picker's first name
  file_choose_and_open(the_book);
  ASSERT_EQ(the_book.record_count, 3);
  EXPECT_EQ(plat_file_calls(PLAT_READ), 1);
  rec_next(the_book);
  rec_last(the_book);
  EXPECT_EQ(panel_text(2, 0, 19), "  First002 Last002 ");
  EXPECT_EQ(plat_file_calls(PLAT_READ), 1);
}

// A name Open cannot take leaves the book that was open as it was, and
// never makes a file.
TEST_F(RecordIndexTest, ANameThatCannotBeOpenedKeepsTheOpenBookAndMakesNoFile) {
  const std::string big = file_of(numbered_records(501));
  write_file("BIG.KLV", big);
  struct Case {
    const char* what;
    const char* name;
    AfStatus status;
    int err;
  };
  const Case kCases[] = {
      {"more than 500 records", "BIG.KLV", AF_TOO_MANY, 0},
      {"a name another program moved away", "GONE.KLV", AF_FAILED, ENOENT},
      {"a name in a folder that is not there", "nowhere/BOOK.KLV", AF_FAILED, ENOENT},
  };
  ASSERT_EQ(open_with(file_of(numbered_records(3))), 3);
  const int16_t fd = the_book.descriptor;
  // Neither the 0 nor the -1 that opening sets, so a failed open that reset the position would be
  // noticed.
  the_book.current_pos = 2;
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    // A refused open returns the count of the book still open, so the return value does not tell
    // of the failure. The outcome is in the_book.opened: the status, the errno value and the name
    // tried. Too many records is no system error, hence err 0 there.
    EXPECT_EQ(open_address_file(c.name), 3);
    EXPECT_EQ(the_book.opened.status, c.status);
    EXPECT_EQ(the_book.opened.err, c.err);
    EXPECT_STREQ(the_book.opened.name, c.name);
    EXPECT_EQ(the_book.descriptor, fd);
    EXPECT_STREQ(the_book.file_name, "TEST.KLV");
    EXPECT_EQ(the_book.record_count, 3);
    EXPECT_EQ(the_book.current_pos, 2);
  }
  EXPECT_EQ(dir_names(dir_), (std::vector<std::string>{"BIG.KLV", "TEST.KLV"}));
  EXPECT_EQ(read_file("BIG.KLV"), big);
  // The book can still be written: its lock was never let go.
  the_book.record = numbered_records(1)[0];
  EXPECT_EQ(rec_append(), 0);
  EXPECT_EQ(read_file("TEST.KLV").size(), 4u * RECORD_SIZE);
}

TEST(RecordIndexFatal, PreviousFileThatCannotBeClosedEndsTheProgram) {
  expect_fatal(
      [] {
        open_address_file("A.KLV");
        // Injected after the first open, so that it strikes the close made by the second. Opening
        // the same name again still closes the old descriptor, and unlike a name that cannot be
        // opened, a failed close ends the program.
        plat_fault_inject(PLAT_CLOSE, 0, EIO);
        open_address_file("A.KLV");
      },
      "Could not close file before opening new file.", {.files = {{"A.KLV", ""}}});
}

// ---------------------------------------------------------------- files from elsewhere

// Every text field full to its width, and the NUL, spare and filler bytes
// holding 'Y' instead: nothing of them may be shown or keyed.
TEST_F(RecordIndexTest, FieldsWithoutTheirNulAreReadOnlyToTheirWidth) {
  AddressRecord r = typed_record({});
  auto* bytes = reinterpret_cast<char*>(&r);
  std::memset(bytes, 'Y', sizeof r);
  const struct {
    char* field;
    int width;
    char fill;
  } kFields[] = {{r.salutation, 4, 's'}, {r.first_name, 20, 'f'}, {r.last_name, 20, 'l'},
                 {r.job_title, 30, 'j'}, {r.company, 30, 'c'},    {r.street, 30, 'r'},
                 {r.city, 20, 't'},      {r.state, 2, 'e'},       {r.zip, 5, 'z'},
                 {r.phone, 10, '9'},     {r.notes, 30, 'n'}};
  // No NUL follows the fill, and the byte after each field is still a Y, so a read past the width
  // picks up a Y. None of the fill letters is a Y, which lets the panel check search for it.
  for (const auto& f : kFields) std::memset(f.field, f.fill, static_cast<size_t>(f.width));
  r.active = 1;
  r.print_run = 7;
  ASSERT_EQ(open_with(file_of({r, r})), 2);

  EXPECT_EQ(std::string(the_book.index[1].sort_key, 70),
            std::string(30, 'c') + std::string(20, 'l') + std::string(20, 'f'));
  rec_show(the_book, 1);
  for (int row = 0; row < 14; ++row)
    EXPECT_EQ(panel_text(row).find('Y'), std::string::npos) << "row " << row << ": " << panel_text(row);
  EXPECT_EQ(panel_text(11), "  Notes: " + std::string(30, 'n'));
  EXPECT_EQ(panel_text(8, 0, 23), "  Phone: (999) 999-9999");
  for (const auto& f : kFields) {
    // The pointers in kFields point into r, so subtracting its start gives each field's offset,
    // which is then applied to the book's current record.
    std::string field(f.field - bytes + reinterpret_cast<char*>(&the_book.record), static_cast<size_t>(f.width));
    EXPECT_EQ(field, std::string(static_cast<size_t>(f.width), f.fill));
  }
  // Opening and showing did not touch the file.
  EXPECT_EQ(read_file("TEST.KLV"), file_of({r, r}));
}

TEST_F(RecordIndexTest, RandomBytesOpenAndShowWithEveryFieldEndedWithinItsWidth) {
  std::mt19937 gen(20261222);
  // 40 whole records of 228 bytes and a part of 100 bytes, which counts as the 41st. The fixed
  // seed gives the same bytes on every run.
  std::string bytes(228 * 40 + 100, '\0');
  for (char& c : bytes) c = static_cast<char>(gen());
  ASSERT_EQ(open_with(bytes), 41);
  for (int16_t pos = 0; pos < 41; ++pos) {
    rec_show(the_book, pos);
    EXPECT_EQ(panel_text(0, 0, 17), "  File: TEST.KLV ");
    // strnlen returns its limit when it meets no NUL, so a result below width plus one proves that
    // the field ends within its own bytes.
    EXPECT_LT(strnlen(the_book.record.salutation, 5), 5u);
    EXPECT_LT(strnlen(the_book.record.first_name, 21), 21u);
    EXPECT_LT(strnlen(the_book.record.last_name, 21), 21u);
    EXPECT_LT(strnlen(the_book.record.job_title, 31), 31u);
    EXPECT_LT(strnlen(the_book.record.company, 31), 31u);
    EXPECT_LT(strnlen(the_book.record.street, 31), 31u);
    EXPECT_LT(strnlen(the_book.record.city, 21), 21u);
    EXPECT_LT(strnlen(the_book.record.state, 3), 3u);
    EXPECT_LT(strnlen(the_book.record.zip, 6), 6u);
    EXPECT_LT(strnlen(the_book.record.phone, 11), 11u);
    EXPECT_LT(strnlen(the_book.record.notes, 31), 31u);
  }
  EXPECT_EQ(read_file("TEST.KLV"), bytes);
}

}  // namespace
