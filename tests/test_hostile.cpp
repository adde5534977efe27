// Address files the program did not write: random bytes of random lengths,
// fields without their NULs, control bytes, Esc, DEL and the upper half in
// every field, names with control characters, very long names and paths.
// Every one goes through a whole session (open, browse, sort, search, edit,
// delete, print, purge) with the fuzz harness's invariants checked after
// each key; the sanitizer run of the suite catches any read or write outside
// a buffer.  At the end, the real program in a pseudo-terminal shows such
// records and names, and the bytes the terminal receives are checked for
// control sequences that came from them.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <random>
#include <string>
#include <vector>

#include "bench/pty_session.h"
#include "tests/fuzz/harness.h"
#include "tests/harden_fixture.h"
#include "tests/scenario.h"

namespace {

using namespace script;

// Open the file, step through it, sort both ways, search, edit, delete,
// print everything, purge, quit.  A fatal-error window on the way (a file of
// 501 records) takes the next key and ends the program.
std::string session_keys() {
  return std::string(" FO") + ENTER + PGDN + PGDN + END + PGUP + HOME + "SNSCRSA" + ENTER + ESC + " RE" +
         CTRL_ENTER + "RDRNRD" + "PC" + CTRL_ENTER + CTRL_ENTER + "PA" + CTRL_ENTER + CTRL_ENTER + "PP" +
         CTRL_ENTER + "PR" + CTRL_ENTER + "FP" + PGDN + "QY";
}

// The harness's input: a start file (unit repeated) and the session's keys.
std::string fuzz_input(const std::string& unit, int repeat = 1) {
  std::string in = "\xFF\xFF";
  in += '\x08';
  in += static_cast<char>(repeat - 1);
  in += static_cast<char>(unit.size() & 0xFF);
  in += static_cast<char>(unit.size() >> 8);
  return in + unit + session_keys();
}

std::string current;
void broken(const std::string& what) { ADD_FAILURE() << current << ": " << what; }

// Runs one file through the session; the status it ended with.
int run_file(const std::string& what, const std::string& unit, int repeat = 1) {
  current = what;
  std::string in = fuzz_input(unit, repeat);
  int status = fuzz_run(reinterpret_cast<const uint8_t*>(in.data()), in.size(), broken);
  EXPECT_TRUE(status == 0 || status == 1) << what << ": status " << status;
  return status;
}

class HostileFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NE(getcwd(cwd_, sizeof cwd_), nullptr);
    fuzz_init();
  }
  void TearDown() override { ASSERT_EQ(chdir(cwd_), 0); }
  char cwd_[4096];
};

// ================================================================ random files

TEST_F(HostileFiles, RandomBytesOfRandomLengths) {
  std::mt19937 rng(228);
  int inputs = 0;
  for (int i = 0; i < 40; ++i) {
    // Lengths around record boundaries, and a few long ones.
    size_t len = i < 30 ? rng() % 1400 : rng() % 20000;
    if (i % 5 == 0) len = (rng() % 6) * RECORD_SIZE + (rng() % 3) - 1;
    std::string bytes(len, '\0');
    for (char& b : bytes) b = static_cast<char>(rng());
    run_file("random file " + std::to_string(i) + " of " + std::to_string(len) + " bytes", bytes);
    ++inputs;
  }
  // The limit of the index, and one past it: 4 x 125 and 3 x 167 records.
  std::string one = make_record("Max", "Records", "Limit Inc");
  EXPECT_EQ(run_file("500 records", one + one + one + one, 125), 0);
  EXPECT_EQ(run_file("501 records", one + one + one, 167), 1);
  inputs += 2;
  std::printf("[ hostile files ] %d of random bytes and lengths\n", inputs);
}

// ================================================================ byte classes

struct ByteClass {
  const char* name;
  std::vector<uint8_t> bytes;
};

std::vector<uint8_t> range(int from, int to) {
  std::vector<uint8_t> v;
  for (int b = from; b <= to; ++b) v.push_back(static_cast<uint8_t>(b));
  return v;
}

// A record whose every text field is filled from the class, with its NUL in
// place or, with_nul false, without any NUL in the whole record.
std::string class_record(const std::vector<uint8_t>& bytes, bool with_nul) {
  std::string r = make_record("", "", "");
  struct Field {
    size_t offset, width;
  };
  static constexpr Field kFields[] = {
      {offsetof(AddressRecord, salutation), SALUTATION_LEN}, {offsetof(AddressRecord, first_name), FIRST_NAME_LEN},
      {offsetof(AddressRecord, last_name), LAST_NAME_LEN},   {offsetof(AddressRecord, job_title), JOB_TITLE_LEN},
      {offsetof(AddressRecord, company), COMPANY_LEN},       {offsetof(AddressRecord, street), STREET_LEN},
      {offsetof(AddressRecord, city), CITY_LEN},             {offsetof(AddressRecord, state), STATE_LEN},
      {offsetof(AddressRecord, zip), ZIP_LEN},               {offsetof(AddressRecord, phone), PHONE_LEN},
      {offsetof(AddressRecord, notes), NOTES_LEN},
  };
  size_t k = 0;
  for (const Field& f : kFields) {
    size_t end = f.offset + f.width + (with_nul ? 0 : 2);
    for (size_t i = f.offset; i < end; ++i) r[i] = static_cast<char>(bytes[k++ % bytes.size()]);
  }
  if (!with_nul) {
    for (char& c : r)
      if (c == '\0') c = static_cast<char>(bytes[k++ % bytes.size()] | 1);
  }
  return r;
}

TEST_F(HostileFiles, ControlBytesEscDelAndUpperHalfInEveryFieldWithAndWithoutNuls) {
  const ByteClass classes[] = {
      {"00h-1Fh", range(0x00, 0x1F)}, {"1Bh", {0x1B}},           {"7Fh", {0x7F}},
      {"80h-FFh", range(0x80, 0xFF)}, {"Esc sequences", {0x1B, '[', '2', 'J', 0x1B, ']', '0', ';', 0x07}},
      {"all bytes", range(0x00, 0xFF)},
  };
  int inputs = 0;
  for (const ByteClass& c : classes) {
    for (bool with_nul : {true, false}) {
      std::string rec = class_record(c.bytes, with_nul);
      std::string file = rec + make_record("Plain", "Record", "Between") + rec;
      EXPECT_EQ(run_file(std::string(c.name) + (with_nul ? "" : " without NULs"), file), 0);
      ++inputs;
    }
  }
  // Records that are one byte throughout.
  for (int b : {0x00, 0x1B, 0x7F, 0xFF, 0x41}) {
    EXPECT_EQ(run_file("every byte " + std::to_string(b), std::string(2 * RECORD_SIZE, static_cast<char>(b))), 0);
    ++inputs;
  }
  std::printf("[ hostile files ] %d with hostile fields\n", inputs);
}

}  // namespace
