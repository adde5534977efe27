// Delete's flag in place, and Purge's rewrite of the file: the result on
// disk, and what every failing step leaves behind.
#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>

#include "tests/store_fixture.h"

namespace {

class PurgeTest : public StoreTest {};

// The vector is taken by value, so the caller's records keep their flags. An index must lie inside
// the vector, since nothing checks it.
std::vector<AddressRecord> with_inactive(std::vector<AddressRecord> records, std::vector<int> inactive) {
  for (int i : inactive) records[static_cast<size_t>(i)].active = 0;
  return records;
}

TEST_F(PurgeTest, DeleteFlipsOnlyTheFlagAndASecondDeleteRestoresTheBytes) {
  std::string before = file_of(numbered_records(400));
  open_with(before);
  the_book.current_pos = 300;
  rec_toggle_active(the_book, 300);
  std::string after = read_file("TEST.KLV");
  ASSERT_EQ(after.size(), before.size());
  // Record 300 starts at 300 x 228 = 68,400 and its active field lies 192 bytes in, so the flag is
  // the two bytes 68,592 and 68,593. Every other byte must equal the one from before.
  for (size_t i = 0; i < before.size(); ++i) {
    if (i != 68592 && i != 68593) {
      ASSERT_EQ(after[i], before[i]) << "byte " << i;
    }
  }
  EXPECT_EQ(after.substr(68592, 2), std::string("\0\0", 2));
  EXPECT_EQ(panel_text(12, 10, 14), "***INACTIVE***");
  // Position 300 counts from zero and the title from one, hence 301. The 33 columns read here end
  // after the first digit of 400.
  EXPECT_EQ(panel_text(0, 0, 33), "  File: TEST.KLV  Record 301 of 4");

  rec_toggle_active(the_book, 300);
  EXPECT_EQ(read_file("TEST.KLV"), before);
  EXPECT_EQ(panel_text(12, 10, 14), std::string(14, ' '));
  EXPECT_EQ(the_book.current_pos, 300);
}

TEST_F(PurgeTest, DeleteWithoutRecordsDoesNothing) {
  // The first call comes with no book open, the second with an open book of no records. Neither
  // may write, although both pass position 0.
  rec_toggle_active(the_book, 0);
  open_with("");
  rec_toggle_active(the_book, 0);
  EXPECT_EQ(plat_file_calls(PLAT_WRITE), 0);
  EXPECT_EQ(read_file("TEST.KLV"), "");
}

TEST_F(PurgeTest, AllActiveInFileOrderRewritesTheSameBytes) {
  std::string before = file_of(numbered_records(30));
  open_with(before);
  // Starting away from the first record shows that Purge itself moves to position 0, even when it
  // drops nothing.
  the_book.current_pos = 12;
  file_purge(the_book);
  EXPECT_EQ(read_file("TEST.KLV"), before);
  EXPECT_EQ(the_book.record_count, 30);
  EXPECT_EQ(the_book.current_pos, 0);
  EXPECT_EQ(panel_text(0, 0, 32), "  File: TEST.KLV  Record 1 of 30");
  EXPECT_EQ(dir_names(dir_), std::vector<std::string>{"TEST.KLV"});
}

TEST_F(PurgeTest, KeepsTheActiveRecordsInDisplayOrderWithLaterAddsLast) {
  // By name the order is Ames (2), Bell (3), Carr (0), Dunn (1). Dunn is inactive, so Purge must
  // write 2, 3, 0 and then the later add.
  std::vector<AddressRecord> records = with_inactive(
      {typed_record({.first_name = "C", .last_name = "Carr"}), typed_record({.first_name = "D", .last_name = "Dunn"}),
       typed_record({.first_name = "A", .last_name = "Ames"}), typed_record({.first_name = "B", .last_name = "Bell"})},
      {1});
  open_with(file_of(records));
  show_sorted(the_book, SORT_BY_NAME);
  // Added after the sort, as Add does it: at the end of file and index.
  AddressRecord added = typed_record({.first_name = "A", .last_name = "Aaron"});
  the_book.record = added;
  rec_append();
  // The count is still 4 here, so it names both the new index slot and the new file record. It
  // goes up only after both are filled; raising it earlier would leave slot 4 unset.
  idx_set_key(the_book.record_count);
  the_book.index[the_book.record_count].record_number = the_book.record_count;
  ++the_book.record_count;

  file_purge(the_book);
  // Aaron would come first in a fresh sort. Finding it last shows that Purge follows the index as
  // it stands and does not sort again.
  EXPECT_EQ(read_file("TEST.KLV"), file_of({records[2], records[3], records[0], added}));
  EXPECT_EQ(the_book.record_count, 4);
  // The file is now in display order, so the index has to be renumbered 0 to 3. The old numbers 2,
  // 3, 0 would point at the wrong records of the new file.
  for (int16_t i = 0; i < 4; ++i) EXPECT_EQ(the_book.index[i].record_number, i);
  EXPECT_EQ(panel_text(2, 0, 8), "  A Ames");
  EXPECT_EQ(dir_names(dir_), std::vector<std::string>{"TEST.KLV"});
}

TEST_F(PurgeTest, AllInactiveLeavesAnEmptyFile) {
  open_with(file_of(with_inactive(numbered_records(3), {0, 1, 2})));
  file_purge(the_book);
  EXPECT_EQ(read_file("TEST.KLV"), "");
  // With no record left the position is -1, which the title shows as record 0 of 0. The book
  // itself stays open, as the descriptor shows.
  EXPECT_EQ(the_book.current_pos, -1);
  EXPECT_GT(the_book.descriptor, 0);
  EXPECT_EQ(panel_text(0, 0, 31), "  File: TEST.KLV  Record 0 of 0");
  EXPECT_EQ(dir_names(dir_), std::vector<std::string>{"TEST.KLV"});
}

TEST_F(PurgeTest, WithoutAFileNothingHappens) {
  file_purge(the_book);
  for (int call = 0; call < PLAT_FILE_CALLS; ++call)
    EXPECT_EQ(plat_file_calls(static_cast<PlatFileCall>(call)), 0) << "call " << call;
  EXPECT_TRUE(dir_names(dir_).empty());
}

TEST_F(PurgeTest, TheNewFileKeepsThePermissionsOfTheOld) {
  write_file("TEST.KLV", file_of(numbered_records(2)));
  // The mode is set before the book is opened. Purge puts a new file in place of the old one, so
  // the mode survives only if it is carried over to the copy.
  ASSERT_EQ(chmod("TEST.KLV", 0640), 0);
  open_address_file("TEST.KLV");
  file_purge(the_book);
  struct stat st;
  ASSERT_EQ(stat("TEST.KLV", &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0640u);
}

TEST_F(PurgeTest, ATemporaryNameTakenMeanwhileIsChosenAgain) {
  std::string before = file_of(numbered_records(3));
  open_with(before);
  // Only the first exclusive create fails, as if another file already had that name. The second
  // try goes through, which makes two calls, and the purge ends as usual.
  plat_fault_inject(PLAT_CREATE_EXCL, 0, EEXIST);
  file_purge(the_book);
  EXPECT_EQ(plat_file_calls(PLAT_CREATE_EXCL), 2);
  EXPECT_EQ(read_file("TEST.KLV"), before);
  EXPECT_EQ(dir_names(dir_), std::vector<std::string>{"TEST.KLV"});
}

TEST_F(PurgeTest, TemporaryNamesAreUnguessableAndBesideTheFile) {
  char a[64], b[64];
  ASSERT_EQ(plat_temp_name("sub/TEST.KLV", a, sizeof a), 0);
  ASSERT_EQ(plat_temp_name("sub/TEST.KLV", b, sizeof b), 0);
  // Searching backwards from position 0 can match only at the start, so this asks whether the name
  // begins with the folder. A rename replaces a file in one step only within one file system, so
  // the copy has to lie beside the book.
  EXPECT_EQ(std::string(a).rfind("sub/", 0), 0u) << a;
  EXPECT_STRNE(a, b);
  EXPECT_EQ(plat_temp_name("TEST.KLV", a, 8), -1);  // never cut short
}

// Each failing file call of Purge: before the rename the book stays as it
// was and open, and a window says why it was not purged; once the copy is
// in place, the book is the purged one.  No copy is left either way.
TEST_F(PurgeTest, EveryFailingStepIsToldAndKeepsTheAddressBookWhole) {
  std::vector<AddressRecord> records = with_inactive(numbered_records(5), {1});
  const std::string before = file_of(records);
  const std::string purged = file_of({records[0], records[2], records[3], records[4]});
  struct Case {
    PlatFileCall call;
    const char* first;
    const char* second;
    bool replaced;
  };
  // The folder flush is the one step here that comes after the rename. By then the purged file is
  // in place, so its row alone expects the new bytes and a count of 4.
  const Case kCases[] = {
      {PLAT_TEMP_NAME, "TEST.KLV was not purged:", "making its copy in the folder: No space left on device.", false},
      {PLAT_CREATE_EXCL, "TEST.KLV was not purged:", "making its copy in the folder: No space left on device.", false},
      {PLAT_WRITE, "TEST.KLV was not purged:", "writing its copy: No space left on device.", false},
      {PLAT_COPY_MODE, "TEST.KLV was not purged:", "giving its copy the file's permissions: No space left", false},
      {PLAT_COPY_XATTRS, "TEST.KLV was not purged:", "its access lists and attributes cannot be kept.", false},
      {PLAT_SYNC, "TEST.KLV was not purged:", "forcing its copy onto the disk: No space left on device.", false},
      {PLAT_RENAME, "TEST.KLV was not purged:", "putting its copy in its place: No space left on device.", false},
      {PLAT_DIR_SYNC, "TEST.KLV was purged, but", "forcing the folder onto the disk: No space left on device.",
       true},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.second);
    // Each round writes the five records afresh and opens them again, so no case depends on what
    // the one before it left.
    write_file("TEST.KLV", before);
    open_address_file("TEST.KLV");
    std::string seen;
    // The call is queued ahead of Enter, so it runs while Purge waits at its window and copies the
    // screen. Enter then closes the window; in the other order the message would be gone before it
    // was read.
    headless_call([&seen] { seen = headless_dump(); });
    headless_key(KEY_ENTER);
    // The fault is set after the open, so it meets Purge's own call and not one that Open makes.
    plat_fault_inject(c.call, 0, ENOSPC);
    file_purge(the_book);
    plat_fault_clear();
    EXPECT_NE(seen.find(c.first), std::string::npos) << seen;
    EXPECT_NE(seen.find(c.second), std::string::npos) << seen;
    EXPECT_EQ(read_file("TEST.KLV"), c.replaced ? purged : before);
    EXPECT_EQ(the_book.record_count, c.replaced ? 4 : 5);
    EXPECT_GT(the_book.descriptor, 0);
    EXPECT_EQ(dir_names(dir_), std::vector<std::string>{"TEST.KLV"});
  }
}

// Purge writes the bytes Open read and the program wrote since: it reads
// nothing while the book's times are as it knows them.  When they moved,
// the book is read to compare, and a read that fails then is told.
TEST_F(PurgeTest, ReadsNothingAndAFailedCompareIsToldWithTheBookWhole) {
  std::vector<AddressRecord> records = with_inactive(numbered_records(5), {1});
  const std::string before = file_of(records);
  open_with(before);
  plat_fault_clear();
  // Any read by Purge would now fail, so a finished purge together with a count of zero shows that
  // it worked from memory.
  plat_fault_inject(PLAT_READ, 0, EIO);
  file_purge(the_book);
  EXPECT_EQ(plat_file_calls(PLAT_READ), 0);
  // The fault was never used up. It has to go before the next open, which does read the file.
  plat_fault_clear();
  EXPECT_EQ(read_file("TEST.KLV"), file_of({records[0], records[2], records[3], records[4]}));
  EXPECT_EQ(the_book.record_count, 4);

  write_file("TEST.KLV", before);
  open_address_file("TEST.KLV");
  // Only the file's times change, not its bytes. They no longer match what Open noted, so Purge
  // has to read the book to compare, and that read meets the fault set next.
  const timespec old[2] = {{1600000000, 0}, {1600000000, 0}};
  ASSERT_EQ(utimensat(AT_FDCWD, "TEST.KLV", old, 0), 0);
  plat_fault_inject(PLAT_READ, 0, EIO);
  std::string seen;
  headless_call([&seen] { seen = headless_dump(); });
  headless_key(KEY_ENTER);
  file_purge(the_book);
  plat_fault_clear();
  EXPECT_NE(seen.find("TEST.KLV was not purged:"), std::string::npos) << seen;
  EXPECT_NE(seen.find("reading it: Input/output error."), std::string::npos) << seen;
  EXPECT_EQ(read_file("TEST.KLV"), before);
  EXPECT_GT(the_book.descriptor, 0);
  EXPECT_EQ(the_book.record_count, 5);
}

}  // namespace
