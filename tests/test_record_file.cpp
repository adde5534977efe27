// Records on disk: the byte layout, reads and writes at n x 228, appends,
// and the record errors that end the program.
#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <functional>

#include "store/address_file.h"
#include "platform/file_faults.h"

#include "tests/store_fixture.h"

namespace {

// Checks how rec_read, rec_write and rec_append move the global rec_buffer to and from 228-byte
// slots of the open book, record n starting at n * 228. Tests fill rec_buffer before a write and
// compare the file's raw bytes afterwards, so a stray byte anywhere shows. Bad record numbers,
// injected faults and a watch on the file calls cover the error paths. Cases that end the program
// run through expect_fatal, and the book is then read from the directory it reports.
class RecordFileTest : public StoreTest {};

TEST_F(RecordFileTest, AppendStoresEveryFieldAtItsOffsetBlankPaddedWithItsNul) {
  open_with("");
  the_book.record = full_record();
  the_book.record.active = 0;  // the append makes it active
  rec_append();
  std::string file = read_file("TEST.KLV");
  ASSERT_EQ(file.size(), 228u);

  struct Field {
    int offset, width;
    const char* value;
  };
  constexpr Field kFields[] = {
      {0, 4, "Mr"},       {6, 20, "Anne"},          {28, 20, "Smith"}, {50, 30, "Clerk"},
      {82, 30, "Acme"},   {114, 30, "1 Main St"},   {146, 20, "Springfield"},
      {168, 2, "IL"},     {172, 5, "62701"},        {179, 10, "2175550123"},
      {196, 30, "call after 5"},
  };
  for (const Field& f : kFields) {
    std::string expected = f.value;
    expected.resize(static_cast<size_t>(f.width), ' ');
    expected += '\0';
    EXPECT_EQ(file.substr(static_cast<size_t>(f.offset), static_cast<size_t>(f.width) + 1), expected)
        << "field at " << f.offset;
  }
  EXPECT_EQ(file.substr(0, 5), std::string("\x4D\x72\x20\x20\x00", 5));
  EXPECT_EQ(file.substr(192, 4), std::string("\x01\x00\x05\x00", 4));  // active 1, print run 5
}

TEST_F(RecordFileTest, PrintRunsThatLookLikeLineEndsSurviveWriteAndRead) {
  std::vector<AddressRecord> records = numbered_records(4);
  open_with(file_of(records));
  const int16_t kRuns[] = {10, 13, 26};
  for (int16_t i = 0; i < 3; ++i) {
    records[static_cast<size_t>(i)].print_run = kRuns[i];
    the_book.record = records[static_cast<size_t>(i)];
    EXPECT_EQ(rec_write(i), 0);
  }
  EXPECT_EQ(read_file("TEST.KLV"), file_of(records));
  for (int16_t i = 0; i < 4; ++i) {
    std::memset(&the_book.record, 0x55, sizeof the_book.record);
    rec_read(i);
    EXPECT_EQ(bytes_of(the_book.record), bytes_of(records[static_cast<size_t>(i)])) << "record " << i;
  }
}

TEST_F(RecordFileTest, WritesLandAtThirtyTwoBitOffsetsAndNowhereElse) {
  std::string before = file_of(numbered_records(500));
  open_with(before);
  struct Case {
    int16_t n;
    size_t offset;
  };
  for (Case c : {Case{144, 32832}, Case{288, 65664}, Case{499, 113772}}) {
    rec_read(c.n);
    EXPECT_EQ(bytes_of(the_book.record), before.substr(c.offset, 228)) << "read " << c.n;
    set_text(the_book.record.notes, NOTES_LEN, "changed");
    EXPECT_EQ(rec_write(c.n), 0);
    std::string expected = before;
    expected.replace(c.offset, 228, bytes_of(the_book.record));
    EXPECT_EQ(read_file("TEST.KLV"), expected) << "write " << c.n;
    before = expected;
  }
}

TEST_F(RecordFileTest, ReadWithoutRecordsKeepsTheBuffer) {
  open_with("");
  std::memset(&the_book.record, 'q', sizeof the_book.record);
  rec_read(0);
  rec_read(-1);
  EXPECT_EQ(bytes_of(the_book.record), std::string(228, 'q'));
}

// Every write the user is told of is on the disk first: the write, then
// its flush, before the call returns; a flush that fails is told and the
// file keeps what it held.
PlatFileCall calls_seen[8];
// note_call is handed nothing but the call, so its record lives at namespace scope and must be
// reset to 0 before each round.
int calls_count;
void note_call(PlatFileCall call) {
  // Other file calls are ignored, so the count covers writes and flushes alone. Past eight, calls
  // are dropped rather than written beyond the array.
  if ((call == PLAT_WRITE || call == PLAT_DATASYNC) && calls_count < 8) calls_seen[calls_count++] = call;
}

TEST_F(RecordFileTest, EveryWriteIsFlushedToTheDiskBeforeItReturns) {
  const std::string bytes = file_of(numbered_records(2));
  open_with(bytes);
  const struct {
    const char* what;
    std::function<bool()> write;
  } kWrites[] = {
      {"write in place", [] { return rec_write(1) == 0; }},
      {"append", [] { return rec_append() == 0; }},
  };
  for (const auto& w : kWrites) {
    SCOPED_TRACE(w.what);
    calls_count = 0;
    the_book.record = typed_record({.first_name = "X", .last_name = "Y"});
    plat_fault_watch(note_call);
    EXPECT_TRUE(w.write());
    plat_fault_watch(nullptr);
    ASSERT_EQ(calls_count, 2);
    EXPECT_EQ(calls_seen[0], PLAT_WRITE);
    EXPECT_EQ(calls_seen[1], PLAT_DATASYNC);
  }
  // The program's own writes do not count as another program's change.
  EXPECT_EQ(rec_file_check(), AF_OK);
}

TEST_F(RecordFileTest, WriteOfARecordOutsideTheFileReturnsMinusOneAndWritesNothing) {
  std::string bytes = file_of(numbered_records(2));
  open_with(bytes);
  the_book.record = typed_record({.first_name = "X", .last_name = "Y"});
  EXPECT_EQ(rec_write(-1), -1);
  EXPECT_EQ(plat_file_calls(PLAT_WRITE), 0);
  EXPECT_EQ(read_file("TEST.KLV"), bytes);
}

// A trailing partial record counts as a record; the next append goes to the
// following whole slot so that every record keeps its place at n x 228.
TEST_F(RecordFileTest, AppendAfterATrailingPartialRecordKeepsRecordsInTheirSlots) {
  std::string bytes = file_of(numbered_records(2)) + "Z";
  ASSERT_EQ(open_with(bytes), 3);
  AddressRecord added = typed_record({.first_name = "New", .last_name = "Person"});
  the_book.record = added;
  rec_append();
  std::string file = read_file("TEST.KLV");
  ASSERT_EQ(file.size(), 4u * 228);
  EXPECT_EQ(file.substr(0, 457), bytes);
  EXPECT_EQ(file.substr(684), bytes_of(added));
  // The partial record is completed as it was shown: a blank record's bytes
  // after its own, still active.
  AddressRecord blank;
  af_blank_record(blank);
  EXPECT_EQ(file.substr(457, 227), bytes_of(blank).substr(1));
}

// ---------------------------------------------------------------- fatal paths

TEST(RecordFileFatal, ReadOutsideTheFileEndsTheProgram) {
  struct Case {
    int16_t n;
    const char* message;
  };
  // Three records are numbered 0 to 2, so -1 and 3 are the nearest numbers outside on either side.
  for (Case c : {Case{-1, "Trying to read before beginning of file."},
                 Case{3, "Trying to read beyond end of file."}}) {
    std::string bytes = file_of(numbered_records(3));
    ScenarioResult r = expect_fatal(
        [&] {
          open_address_file("T.KLV");
          rec_read(c.n);
        },
        c.message, {.files = {{"T.KLV", bytes}}});
    EXPECT_EQ(read_file(r.dir + "/T.KLV"), bytes);
  }
}

// A write or its flush that fails leaves the book as it was and open, with
// the system's reason kept for the telling; nothing ends the program.
TEST_F(RecordFileTest, AFailedWriteLeavesTheBookAsItWasAndOpen) {
  struct Case {
    const char* what;
    PlatFileCall call;
    std::function<int16_t()> act;
  };
  const Case kCases[] = {
      {"write in place", PLAT_WRITE, [] { return rec_write(1); }},
      {"flush of the write in place", PLAT_DATASYNC, [] { rec_read(1); the_book.record.print_run = 7; return rec_write(1); }},
      {"append", PLAT_WRITE, [] { return rec_append(); }},
      {"flush of the append", PLAT_DATASYNC, [] { return rec_append(); }},
  };
  const std::string bytes = file_of(numbered_records(3));
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    ASSERT_EQ(open_with(bytes), 3);
    the_book.record = typed_record({.first_name = "Kept", .last_name = "Typed"});
    plat_fault_inject(c.call, 0, ENOSPC);
    EXPECT_EQ(c.act(), REC_WRITE_FAILED);
    plat_fault_clear();
    EXPECT_EQ(rec_file().err, ENOSPC);
    EXPECT_EQ(read_file("TEST.KLV"), bytes);
    EXPECT_GT(the_book.descriptor, 0);
    // The book's own undoing is no change by another program: the same
    // write done again lands.
    EXPECT_EQ(c.act(), 0);
  }
}

// A record read that fails shows the record as Open read it; only a record
// the program never had ends it.
TEST(RecordFileFatal, AReadThatFailsShowsTheRecordAsReadAtOpen) {
  const std::string bytes = file_of(numbered_records(3));
  ScenarioResult r = run_scenario(
      [] {
        scr_init();
        open_panel_window();
        open_address_file("T.KLV");
        const timespec old[2] = {{1600000000, 0}, {1600000000, 0}};
        SCENARIO_EXPECT(utimensat(AT_FDCWD, "T.KLV", old, 0) == 0);  // so the read goes to the disk
        plat_fault_clear();
        plat_fault_inject(PLAT_READ, 0, EIO);
        rec_read(1);
        SCENARIO_EXPECT(plat_file_calls(PLAT_READ) == 1);
        SCENARIO_EXPECT(std::memcmp(&the_book.record, &numbered_records(3)[1], sizeof the_book.record) == 0);
      },
      {.files = {{"T.KLV", bytes}}});
  EXPECT_EQ(r.status, 0);
}

}  // namespace
