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

#include <cstring>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "support/pty_session.h"
#include "tests/fuzz/harness.h"
#include "tests/harden_fixture.h"
#include "tests/scenario.h"

namespace {

using namespace script;

// Open the file, step through it, sort both ways, search, edit, delete,
// print everything, purge, quit.  A window on the way (a file of 501
// records is told, not opened) takes the next key.
std::string session_keys() {
  // A form or dialog a foreign record keeps open (a stored field its picture
  // refuses) is left with Esc; Esc on the bar does nothing.
  const std::string done = std::string(CTRL_ENTER) + ESC + ESC;
  return std::string(" FO") + ENTER + PGDN + PGDN + END + PGUP + HOME + "SNSCRSA" + ENTER + ESC + "RE" + done +
         "RDRNRD" + "PC" + CTRL_ENTER + done + "PA" + CTRL_ENTER + done + "PP" + done + "PR" + done + "FP" +
         PGDN + "QY";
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
  void SetUp() override { fuzz_init(); }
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
  std::string one = filled_record("Max", "Records", "Limit Inc");
  EXPECT_EQ(run_file("500 records", one + one + one + one, 125), 0);
  EXPECT_EQ(run_file("501 records", one + one + one, 167), 0);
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
  std::string r = filled_record("", "", "");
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
      std::string file = rec + filled_record("Plain", "Record", "Between") + rec;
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

// ================================================================ names and paths

// Two records each, the first active and the second not: opening one, making
// its first record inactive and purging it leaves it empty.
TEST(HostileNames, ControlCharactersLongNamesAndADeepPathInThePicker) {
  const std::vector<std::string> names = {
      "\x01\x02\x03.KLV", "\x1b[2J\x1b]0;PWNED\x07.KLV", std::string(240, 'L') + ".KLV",
      "new\nline.KLV",    "tab\there.klv",                "\x7f\x80\x9b\xff.klv",
  };
  const std::string book = filled_record("Ann", "Active", "Co") + filled_record("Ina", "Inactive", "Co", 0);
  // Sixteen directories of 200 characters: a working directory far longer
  // than any title or buffer of the picker.
  std::string deep;
  for (int i = 0; i < 16; ++i) deep += "/" + std::string(200, static_cast<char>('a' + i));
  std::string dir;
  ScenarioResult r = run_scenario([&] {
    std::string path = ".";
    for (int i = 0; i < 16; ++i) {
      path += "/" + std::string(200, static_cast<char>('a' + i));
      mkdir(path.c_str(), 0755);
    }
    if (chdir(path.c_str()) != 0) SCENARIO_EXPECT(false);
    for (const std::string& n : names) write_file(n, book);
    // The first name, the last, and the long one (third in byte order).
    script_keys(std::string(" FO") + ENTER + "RDFP");
    script_keys(std::string("FO") + END + ENTER + "RDFP");
    script_keys(std::string("FO") + HOME + DOWN + DOWN + ENTER + "RDFP");
    script_keys(std::string("FO") + PGDN + PGUP + UP + ESC + "QY");
    app_main();
  });
  EXPECT_EQ(r.status, 0) << r.screen();
  std::map<std::string, std::string> after = directory_files(r.dir + deep);
  std::set<std::string> want(names.begin(), names.end()), got;
  int purged = 0;
  for (const auto& [name, bytes] : after) {
    got.insert(name);
    EXPECT_TRUE(bytes == book || bytes.empty()) << "a file changed otherwise: " << name;
    purged += bytes.empty();
  }
  EXPECT_EQ(got, want) << "files were made or lost";
  EXPECT_GE(purged, 1);
  std::printf("[ hostile names ] %zu names, %d of them opened and purged, path of %zu characters\n",
              names.size(), purged, deep.size() + r.dir.size());
}

// ================================================================ the terminal's bytes

// The first control sequence in out that the program's own terminal output
// never holds, or "": string sequences (OSC, DCS, APC, PM, SOS), C1 controls
// in either form, questions to the terminal (device status, attributes),
// stray C0 bytes, and bytes that are not UTF-8.
std::string foreign_control(const std::string& out) {
  static const std::string kCsiFinals = "@ABCDEFGHJKLMPSTXdfhlmrstb";
  auto at = [&](size_t i) { return "at byte " + std::to_string(i) + ": " + out.substr(i, 16); };
  for (size_t i = 0; i < out.size();) {
    auto c = static_cast<unsigned char>(out[i]);
    if (c == 0x1B) {
      if (i + 1 >= out.size()) return "a lone Esc at the end";
      char k = out[i + 1];
      // The program's own keyboard-protocol questions and switches.
      bool own = false;
      for (const char* q : {"\x1B[?u", "\x1B[>c", "\x1B[c", "\x1B[>1u", "\x1B[<u"}) {
        if (out.compare(i, std::strlen(q), q) == 0) {
          i += std::strlen(q);
          own = true;
          break;
        }
      }
      if (own) continue;
      if (k == '[') {
        size_t j = i + 2;
        while (j < out.size() && out[j] >= 0x20 && out[j] <= 0x3F) ++j;
        if (j >= out.size() || kCsiFinals.find(out[j]) == std::string::npos) return "CSI sequence " + at(i);
        i = j + 1;
      } else if (k == '(' || k == ')') {
        i += 3;
      } else if (std::string("78=>M").find(k) != std::string::npos) {
        i += 2;
      } else {
        return "Esc sequence " + at(i);
      }
      continue;
    }
    if (c < 0x20 || c == 0x7F) {
      if (c != '\r' && c != '\n' && c != '\b' && c != '\a') return "C0 byte " + at(i);
      ++i;
      continue;
    }
    if (c < 0x80) {
      ++i;
      continue;
    }
    int n = c >= 0xF0 ? 3 : c >= 0xE0 ? 2 : c >= 0xC0 ? 1 : -1;
    if (n < 0) return "not UTF-8 " + at(i);
    uint32_t cp = c & (0x3F >> n);
    for (size_t k = 1; k <= static_cast<size_t>(n); ++k) {
      if (i + k >= out.size() || (static_cast<unsigned char>(out[i + k]) & 0xC0) != 0x80) return "not UTF-8 " + at(i);
      cp = cp << 6 | (static_cast<unsigned char>(out[i + k]) & 0x3F);
    }
    if (cp >= 0x80 && cp <= 0x9F) return "C1 control " + at(i);
    i += static_cast<size_t>(n) + 1;
  }
  return "";
}

TEST(HostileTerminal, NoControlSequenceFromFileNamesOrRecordsReachesTheTerminal) {
  // Each payload ends in a marker that must reach the screen as text.
  const std::vector<std::pair<std::string, std::string>> payloads = {
      {"\x1b]0;", "PWNA"},   {"\x1b[6n", "PWNB"}, {"\x1b[2J", "PWNC"}, {"\x9b" "6n", "PWND"},
      {"\x1bP+q", "PWNE"},   {"\xc2\x9b", "PWNF"}, {"\x07\x08\r\n", "PWNG"}, {"\x1b[31m", "PWNH"},
  };
  // The payloads spread over the fields of two records.
  std::string first = filled_record("", "", ""), second = first;
  const size_t fields[] = {offsetof(AddressRecord, first_name), offsetof(AddressRecord, last_name),
                           offsetof(AddressRecord, job_title),  offsetof(AddressRecord, company),
                           offsetof(AddressRecord, street),     offsetof(AddressRecord, city),
                           offsetof(AddressRecord, notes),      offsetof(AddressRecord, salutation)};
  for (size_t i = 0; i < payloads.size(); ++i) {
    std::string text = payloads[i].first + payloads[i].second;
    std::string& r = i < 4 ? first : second;
    size_t at = fields[i % 8];
    if (at == offsetof(AddressRecord, salutation)) text = text.substr(0, 4);
    r.replace(at, text.size(), text);
  }
  const std::string name = "\x1b]0;PWNI\x07\x1b[6n.KLV";
  const ScratchDir dir;
  write_file(dir / name, first + second);

  PtySession pty;
  ASSERT_TRUE(pty.start({KOLVEN_BINARY}, {"TERM=xterm-256color", "LANG=C.UTF-8"}, dir.path()));
  ASSERT_TRUE(wait_screen(pty, "Hit any key to continue", 5000));
  pty.send(" ");
  ASSERT_TRUE(wait_screen(pty, "Current record", 5000));
  pty.send("FO");
  pty.read_quiet(50, 1000);
  pty.send("\r");
  ASSERT_TRUE(wait_screen(pty, "Record 1 of 2", 5000)) << pty.output;
  pty.send("\x1b[6~");  // PgDn: the second record
  ASSERT_TRUE(wait_screen(pty, "Record 2 of 2", 5000));
  pty.send("RE");       // the record form shows the fields too
  pty.read_quiet(100, 1000);
  pty.send("\x1b");
  pty.read_quiet(100, 1000);
  pty.send("QY");
  pty.read_quiet(200, 3000);
  pty.stop();

  const std::string& out = pty.output;
  EXPECT_EQ(foreign_control(out), "");
  for (const auto& [sequence, marker] : payloads) {
    EXPECT_EQ(out.find(sequence + marker), std::string::npos) << "passed to the terminal: " << marker;
  }
  EXPECT_EQ(out.find("\x1b]0;PWNI"), std::string::npos);
  int shown = 0;
  for (const auto& [sequence, marker] : payloads) shown += out.find(marker) != std::string::npos;
  EXPECT_GE(shown, 6) << "the records were not shown";
}

}  // namespace
