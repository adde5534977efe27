// klvtool as its users meet it: the built binary run on files in a scratch
// directory, its exit status, its output and the bytes of the files it makes.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/scenario.h"
#include "klvtool/klvtool.h"

namespace {

// What one run of the tool leaves behind. KlvtoolTest::run fills all three parts after the child
// has ended: status is the exit code, or -1 when the child was ended by a signal, and out and err
// are the complete streams. The tests check status 0 for a run that lost nothing, 1 for one that
// did its work but changed, cut or dropped something, and 2 for one that was refused.
struct ToolRun {
  int status = -1;
  std::string out;
  std::string err;
};

// ================================================================ fixtures

// A record as the program writes it: every text field blank-padded to its
// width and followed by a NUL; spare bytes and filler zero.
AddressRecord record_of(const std::vector<std::string>& texts, int16_t active = 1,
                        int16_t print_run = 1) {
  // The record is zeroed first and then just width bytes per field are copied in, so the NUL after
  // each text and the spare bytes stay zero without being written. The tests compare whole files
  // byte by byte, which makes these bytes matter.
  AddressRecord r;
  std::memset(&r, 0, sizeof r);
  char* base = reinterpret_cast<char*>(&r);
  // Texts are matched to fields by position, in the order of klv_fields: salutation, first and
  // last name, job title, company, street, city, state, zip, phone, notes. A list that stops early
  // leaves the rest blank, so {"", "Ann", "Lee"} sets the two names and pads everything else.
  for (int f = 0; f < KLV_TEXT_FIELDS; ++f) {
    std::string t = f < static_cast<int>(texts.size()) ? texts[f] : "";
    // Resizing works both ways: "IL" in a field of 2 is unchanged, "Mr" in one of 4 becomes "Mr"
    // and two blanks, and a text longer than the field loses its end here without a word.
    t.resize(static_cast<size_t>(klv_fields[f].width), ' ');
    std::memcpy(base + klv_fields[f].offset, t.data(), t.size());
  }
  r.active = active;
  r.print_run = print_run;
  return r;
}

// An address file is nothing but records laid end to end, with no header or trailer, so two
// records of 228 bytes make a file of 456. The byte offsets used in the tests rest on this.
std::string bytes_of(const std::vector<AddressRecord>& records) {
  std::string s;
  for (const auto& r : records) s.append(reinterpret_cast<const char*>(&r), sizeof r);
  return s;
}

// The inverse of bytes_of. The division drops an incomplete record at the end, so 784 bytes give
// three records and the last 100 bytes are not seen; a test that cares about a partial tail has to
// check the size itself. Empty input gives an empty vector, and the copy is then skipped.
std::vector<AddressRecord> records_in(const std::string& bytes) {
  std::vector<AddressRecord> v(bytes.size() / sizeof(AddressRecord));
  if (!v.empty()) std::memcpy(v.data(), bytes.data(), v.size() * sizeof(AddressRecord));
  return v;
}

// A stored field with its padding, as a string of its full width.
std::string field(const AddressRecord& r, KlvFieldId f) {
  // Takes the full width by count and does not look for the NUL, so blanks at the end are part of
  // the result. Expected values have to be put through padded before they are compared, unless
  // they fill the field.
  return std::string(reinterpret_cast<const char*>(&r) + klv_fields[f].offset,
                     static_cast<size_t>(klv_fields[f].width));
}

std::string padded(std::string s, KlvFieldId f) {
  // Pads the expected text to what field returns. A text longer than the field is cut here too, so
  // an expected value should be written no longer than its field or the comparison covers its
  // beginning alone.
  s.resize(static_cast<size_t>(klv_fields[f].width), ' ');
  return s;
}

// Gives each test a scratch directory of its own and the means to run the built tool in it. A test
// writes its input with write_file(path(name), ...), passes the bare name to run, and reads the
// result back through path. As the tool works inside that directory, its messages carry the bare
// names too, which the checks on standard error rely on.
class KlvtoolTest : public ::testing::Test {
 protected:
  // Must stay declared before dir: members are initialised in the order of declaration, and dir
  // takes its value from scratch.
  ScratchDir scratch;
  const std::string dir = scratch.path();

  std::string path(const std::string& name) const { return dir + "/" + name; }

  // Runs klvtool in the scratch directory; its output goes through files so
  // that neither stream can block the other.
  ToolRun run(const std::vector<std::string>& args) const {
    // The status is the tool's own exit code, so the codes 120 to 122 mean that the child failed
    // before the tool began: no change of directory, no output files, or no exec. They lie outside
    // the 0, 1 and 2 the tests expect, so such a failure shows as a wrong status.
    ToolRun result;
    // Both paths are built before the fork but opened by the child after it has changed directory,
    // so dir has to be absolute for the parent to find the same files afterwards.
    std::string out = path(".stdout"), err = path(".stderr");
    // Empties the parent's stdio buffers before the process is copied, so the child does not start
    // with a copy of text still waiting to be written.
    std::fflush(nullptr);
    pid_t pid = fork();
    if (pid == 0) {
      // The directory is changed first so that the file names in args are looked up there.
      // KLVTOOL_BINARY is used after this point as well and therefore cannot be a path relative to
      // where the tests were started.
      if (chdir(dir.c_str()) != 0) _exit(120);
      int o = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      int e = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      if (o < 0 || e < 0) _exit(121);
      // From here standard output and standard error go to the two files. The descriptors survive
      // execv, so the tool inherits them as its own 1 and 2.
      dup2(o, 1);
      dup2(e, 2);
      // argv needs the program's name first and a null pointer last. The strings are not copied:
      // the pointers refer to args, which outlives the call because execv replaces the process.
      // The const_cast is there for execv's signature, which takes char* without changing the
      // text.
      std::vector<char*> argv{const_cast<char*>(KLVTOOL_BINARY)};
      for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
      argv.push_back(nullptr);
      execv(KLVTOOL_BINARY, argv.data());
      // Reached when execv returns, which it does only on failure. _exit ends the child at once,
      // without running the exit handlers and destructors that belong to the test program.
      _exit(122);
    }
    int st = 0;
    // The output files are complete once the child has ended, so the wait has to come before they
    // are read.
    waitpid(pid, &st, 0);
    result.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
    result.out = read_file(out);
    result.err = read_file(err);
    // The output files are removed after each run so that the directory holds what the test and
    // the tool made and nothing else; InputThatCannotBeReadWritesNothing counts the files in it.
    std::filesystem::remove(out);
    std::filesystem::remove(err);
    return result;
  }
};

// ================================================================ round trips

// Records the program could have written, with what is awkward in CSV and
// vCard: separators and quotes, leading blanks, fields filled to the last
// column, every byte from 80h up, inactive records, print runs that look
// like line ends, a blank phone and a phone typed only in part.
std::vector<AddressRecord> awkward_records() {
  // Nine records: four written out by hand and five that carry the 128 bytes from 80h to FFh. They
  // go through both text formats in CsvAndVcardRoundTripsAreByteIdentical, so a record added here
  // has to hold what CSV and vCard can both give back unchanged.
  std::vector<AddressRecord> v;
  v.push_back(record_of({"Mr", "John", "Smith", "Sales Manager", "Acme, Inc.", "1 Main St",
                         "Springfield", "IL", "62701", "5551234567", "call \"after\" 5; ok\\"}));
  // The leading blank of the first name has to survive, while the blanks that pad the field are
  // not part of the text. The print run is 10, whose low byte is a line feed, and the record is
  // inactive.
  v.push_back(record_of({"Ms", " Ann", "O'Neil-Brown", "", "Semi;colon, Comma", "", "", "", "",
                         "", ""},
                        0, 10));
  // Every text here but the short title and phone fills its field to the last column, which leaves
  // no padding to strip. The print run 26 is 1Ah, the end-of-file mark of DOS text files.
  v.push_back(record_of({"Dr", "Abcdefghijklmnopqrst", "Abcdefghijklmnopqrst",
                         "Abcdefghijklmnopqrstuvwxyz1234", "Abcdefghijklmnopqrstuvwxyz1234",
                         "Abcdefghijklmnopqrstuvwxyz1234", "Abcdefghijklmnopqrst", "NY", "10001",
                         "555", "Abcdefghijklmnopqrstuvwxyz1234"},
                        1, 26));
  v.push_back(record_of({}, 1, 0));  // all blank, as Add leaves it when nothing is typed
  std::string high;
  for (int b = 0x80; b <= 0xFF; ++b) high += static_cast<char>(b);
  // The notes field takes 30 bytes, so 128 bytes need five records: four of 30 and one of 8. The
  // first name holds the first 20 bytes of the same part, which puts high bytes in a name as well.
  // substr shortens the last part by itself.
  for (size_t i = 0; i < high.size(); i += 30) {
    std::string part = high.substr(i, 30);
    v.push_back(record_of({"", part.substr(0, 20), "High", "", "", "", "", "", "", "", part}, 1, 999));
  }
  return v;
}

// Export, import and compare, once per format. The comparison covers the whole file, so padding,
// NULs, spare bytes, the active flag and the print run all have to come back, not the visible text
// alone.
TEST_F(KlvtoolTest, CsvAndVcardRoundTripsAreByteIdentical) {
  std::string original = bytes_of(awkward_records());
  write_file(path("BOOK.KLV"), original);
  for (bool vcard : {false, true}) {
    SCOPED_TRACE(vcard ? "vcard" : "csv");
    std::string text = vcard ? "book.vcf" : "book.csv";
    std::vector<std::string> args{"export", "BOOK.KLV"};
    // The option goes after "export" and before the file name, giving export --vcard BOOK.KLV.
    if (vcard) args.insert(args.begin() + 1, "--vcard");
    ToolRun exported = run(args);
    ASSERT_EQ(exported.status, 0) << exported.err;
    write_file(path(text), exported.out);
    // Each format imports into a file of its own, because an import into a file that exists is
    // refused unless --append is given.
    std::string back = vcard ? "BACK2.KLV" : "BACK1.KLV";
    ToolRun imported = run({"import", text, back});
    EXPECT_EQ(imported.status, 0) << imported.err;
    EXPECT_EQ(read_file(path(back)), original);
  }
}

// Pins the exact bytes of a CSV export: a header row, every cell quoted, quotes inside a cell
// doubled, padding stripped and CRLF after each row. Bytes 82h and 81h of code page 437 come out
// as the UTF-8 letters C3 A9 and C3 BC. The notes column stands last, after the two flags.
TEST_F(KlvtoolTest, CsvExportHasHeaderQuotingAndUtf8) {
  std::vector<AddressRecord> recs{
      record_of({"Mr", "Jos\x82", "M\x81ller", "", "Acme, \"Best\" Inc", "", "", "", "", "", ""}),
      record_of({"", "Old", "Entry"}, 0, 3)};
  write_file(path("A.KLV"), bytes_of(recs));
  ToolRun all = run({"export", "A.KLV"});
  ASSERT_EQ(all.status, 0) << all.err;
  EXPECT_EQ(all.out,
            "\"salutation\",\"first_name\",\"last_name\",\"job_title\",\"company\",\"street\","
            "\"city\",\"state\",\"zip\",\"phone\",\"active\",\"print_run\",\"notes\"\r\n"
            "\"Mr\",\"Jos\xC3\xA9\",\"M\xC3\xBCller\",\"\",\"Acme, \"\"Best\"\" Inc\",\"\",\"\","
            "\"\",\"\",\"\",\"1\",\"1\",\"\"\r\n"
            "\"\",\"Old\",\"Entry\",\"\",\"\",\"\",\"\",\"\",\"\",\"\",\"0\",\"3\",\"\"\r\n");
  // With --active the record whose flag is 0 is left out, so its last name must be missing while
  // the active record's is there.
  ToolRun active = run({"export", "--active", "A.KLV"});
  ASSERT_EQ(active.status, 0);
  EXPECT_EQ(active.out.find("Entry"), std::string::npos);
  EXPECT_NE(active.out.find("M\xC3\xBCller"), std::string::npos);
}

// The name goes out twice: in N by parts, last name first and salutation fourth, and in FN as one
// text. The ten stored digits become a tel: URI with +1 and hyphens, and the semicolon in the
// company and the comma in the notes are escaped. The two X-KOLVEN lines carry the flags, which is
// what lets an import restore them.
TEST_F(KlvtoolTest, VcardExportCarriesTheFieldsAndFlags) {
  write_file(path("A.KLV"),
             bytes_of({record_of({"Mr", "John", "Smith", "Buyer", "Acme; West", "1 Main St",
                                  "Springfield", "IL", "62701", "5551234567", "Line, one"},
                                 0, 7)}));
  ToolRun r = run({"export", "--vcard", "A.KLV"});
  ASSERT_EQ(r.status, 0) << r.err;
  // Nearly every text begins and ends with CRLF, so it matches a whole line and not the tail of a
  // longer one. The search does not fix the order of the lines.
  for (const char* line :
       {"BEGIN:VCARD\r\nVERSION:4.0\r\n", "\r\nN:Smith;John;;Mr;\r\n", "\r\nFN:Mr John Smith\r\n",
        "\r\nTITLE:Buyer\r\n", "\r\nORG:Acme\\; West\r\n",
        "\r\nADR:;;1 Main St;Springfield;IL;62701;\r\n",
        "\r\nTEL;VALUE=uri:tel:+1-555-123-4567\r\n", "\r\nNOTE:Line\\, one\r\n",
        "\r\nX-KOLVEN-ACTIVE:0\r\n", "\r\nX-KOLVEN-PRINT-RUN:7\r\n", "\r\nEND:VCARD\r\n"})
    EXPECT_NE(r.out.find(line), std::string::npos) << line;
}

// ================================================================ import cases

struct ImportCase {
  // Shown by SCOPED_TRACE when a check fails, since the cases share one loop and the same
  // assertions.
  const char* name;
  // The complete input file. It is a std::string because the UTF-16 case contains NUL bytes: that
  // one is built with its length of 28, as a plain literal would end at the first NUL.
  std::string csv;
  // In this table 0 means that no content was lost, even if a notice was printed, as for a phone
  // of seven digits or an e-mail column. 1 means that a value was altered, cut or left out, as
  // when the zip 2134 becomes 02134.
  int status;
  KlvFieldId field;          // the field checked in the first record
  // Written in code page 437 and not in UTF-8: a u with two dots is the single byte 81h here,
  // while csv and message hold it as C3 BC.
  std::string stored;        // its stored text, before padding
  // With nullptr the test demands that standard error has no ": line " in it, so a notice that
  // names no line would still pass.
  const char* message;       // a part of standard error, or nullptr for none
};

// Each input makes exactly one record. In "long field" the 30 columns of the company end after
// "Inc", so "orporated" is reported as dropped. A literal is split in two where the letter after a
// \x escape is itself a hex digit, as in "\x99" "Brien", because the compiler would otherwise read
// the B as part of the escape. A new case needs the same care.
const ImportCase import_cases[] = {
    {"quoted comma", "last_name,company\n\"Smith, Jr\",\"A, B\"\n", 0, KLV_LAST_NAME, "Smith, Jr",
     nullptr},
    {"quoted newline", "last_name,notes\nSmith,\"one\r\ntwo\"\n", 1, KLV_NOTES, "one two",
     "line 2: record 1: notes: 1 tab or line break written as blank"},
    {"missing columns", "first_name\nAnn\n", 0, KLV_CITY, "", nullptr},
    {"header aliases", "First Name,Zip Code,Telephone\nAnn,10001,555.123.4567\n", 0, KLV_PHONE,
     "5551234567", nullptr},
    {"harmless column with values", "last_name,email\nLee,lee@example.com\n", 0, KLV_LAST_NAME,
     "Lee", "line 1: columns without a field in the record, not kept: \"email\""},
    {"unknown column with values", "last_name,shoe size\nLee,42\n", 1, KLV_LAST_NAME, "Lee",
     "line 1: columns that are not address fields, their values not kept: \"shoe size\" (1 row)"},
    {"extra value beyond the header", "last_name\nLee,surplus\n", 1, KLV_LAST_NAME, "Lee",
     "line 2: 1 value beyond the 1 columns of the header not kept"},
    {"short row", "first_name,last_name,city\nAnn,Lee\n", 0, KLV_LAST_NAME, "Lee",
     "line 2: 2 of the header's 3 columns"},
    {"long field", "company\nThe Very Long Company Name Incorporated\n", 1, KLV_COMPANY,
     "The Very Long Company Name Inc",
     "line 2: record 1: company: cut to 30 characters (\"orporated\" dropped)"},
    {"code page 437 letters", "first_name,last_name\nJos\xC3\xA9,M\xC3\xBCller\n", 0,
     KLV_LAST_NAME, "M\x81ller", nullptr},
    {"letter the code page lacks", "last_name\n\xC5\x81ukasz\n", 1, KLV_LAST_NAME, "Lukasz",
     "line 2: record 1: last_name: \"\xC5\x81ukasz\" written in Latin letters as \"Lukasz\""},
    {"Cyrillic", "first_name\n\xD0\x98\xD0\xB2\xD0\xB0\xD0\xBD\n", 1, KLV_FIRST_NAME, "Ivan",
     "written in Latin letters as \"Ivan\""},
    {"Greek, whole words", "last_name\n\xCE\xA3\xCF\x89\xCE\xBA\xCF\x81\xCE\xAC\xCF\x84\xCE\xB7\xCF\x82\n",
     1, KLV_LAST_NAME, "Sokr\xA0tes", "written in Latin letters"},
    {"emoji left out", "last_name\nLee \xF0\x9F\x8E\x89\n", 1, KLV_LAST_NAME, "Lee",
     "1 character without a form in code page 437 or Latin letters (first \"\xF0\x9F\x8E\x89\") "
     "left out"},
    {"Windows-1252", "last_name\nM\xFCller \x96 Sohn\n", 0, KLV_LAST_NAME, "M\x81ller - Sohn",
     "not UTF-8; read as Windows-1252"},
    {"UTF-8 with a stray byte", "last_name,city\nM\xC3\xBCller,K\xF6ln\n", 1, KLV_LAST_NAME, "M\x81ller",
     "line 2: record 1: city: 1 byte that is not UTF-8 written as ?"},
    {"UTF-16 with its mark", std::string("\xFF\xFEl\0a\0s\0t\0_\0n\0a\0m\0e\0\n\0L\0\xFC\0\n\0", 28), 0,
     KLV_LAST_NAME, "L\x81", "UTF-16LE text, read as such"},
    {"curly apostrophe", "last_name\nO\xE2\x80\x99" "Brien\n", 0, KLV_LAST_NAME, "O'Brien",
     "curly quotes or dashes written as plain ones"},
    {"phone with punctuation", "phone\n(555) 123-4567\n", 0, KLV_PHONE, "5551234567", nullptr},
    {"phone with country code", "phone\n+1 555.123.4567\n", 0, KLV_PHONE, "5551234567", nullptr},
    {"short phone kept", "phone\n555-1234\n", 0, KLV_PHONE, "5551234",
     "line 2: record 1: phone: \"555-1234\" has 7 digits, not ten"},
    {"foreign phone", "phone\n+44 20 7946 0958\n", 1, KLV_PHONE, "",
     "phone: \"+44 20 7946 0958\" has a country code other than +1; left blank"},
    {"country code without the +", "phone\n49 89 1234 5678\n", 1, KLV_PHONE, "",
     "has 12 digits, more than the ten the field holds; left blank"},
    {"phone extension", "phone\n555-123-4567 ext. 204\n", 1, KLV_PHONE, "5551234567",
     "phone: extension \"ext. 204\" of \"555-123-4567 ext. 204\" cut"},
    {"phone extension x", "phone\n(555) 123-4567x12\n", 1, KLV_PHONE, "5551234567",
     "extension \"x12\""},
    {"state upper-cased", "state\nny\n", 0, KLV_STATE, "NY", nullptr},
    {"zip lost its zero", "zip\n2134\n", 1, KLV_ZIP, "02134", "taken as \"02134\""},
    {"zip plus four", "zip\n12345-6789\n", 1, KLV_ZIP, "12345", "ZIP+4"},
    {"zip not digits", "zip\nSW1A 1AA\n", 1, KLV_ZIP, "", "is not five digits; left blank"},
    {"semicolon separated", "first_name;last_name\nAnn;Lee, Jr\n", 0, KLV_LAST_NAME, "Lee, Jr",
     nullptr},
    {"byte order mark", "\xEF\xBB\xBFlast_name\nLee\n", 0, KLV_LAST_NAME, "Lee", nullptr},
    {"bad print run", "last_name,print_run\nLee,many\n", 1, KLV_LAST_NAME, "Lee",
     "print_run: \"many\" is not a number; 1 used"},
};

TEST_F(KlvtoolTest, ImportCases) {
  int n = 0;
  for (const ImportCase& c : import_cases) {
    SCOPED_TRACE(c.name);
    // The number is raised in the second name only, after the first has used it, so a case reads
    // in0.csv and writes OUT0.KLV. A new output name per case is needed because import refuses a
    // file that exists.
    std::string in = "in" + std::to_string(n) + ".csv", out = "OUT" + std::to_string(n++) + ".KLV";
    write_file(path(in), c.csv);
    ToolRun r = run({"import", in, out});
    EXPECT_EQ(r.status, c.status) << r.err;
    auto recs = records_in(read_file(path(out)));
    // An ASSERT, since the next check reads recs[0] and there would be nothing to read if the
    // import had failed.
    ASSERT_EQ(recs.size(), 1u) << r.err;
    EXPECT_EQ(field(recs[0], c.field), padded(c.stored, c.field));
    if (c.message)
      EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    else
      EXPECT_EQ(r.err.find(": line "), std::string::npos) << r.err;
  }
}

// Checks raw offsets instead of going through AddressRecord, so a change to the struct that moved
// a field would be noticed here even if the tests and the tool still agreed with each other.
TEST_F(KlvtoolTest, ImportedRecordHasTheProgramsLayout) {
  // Three rows for two records. The second row has five empty cells and is passed over, while the
  // third has an empty salutation but names, and leaves both flags to their defaults.
  write_file(path("in.csv"), "salutation,first_name,last_name,active,print_run\nMr,Ann,Lee,no,5\n"
                             ",,,,\n\"\",Bob,Ray,,\n");
  ToolRun r = run({"import", "in.csv", "OUT.KLV"});
  ASSERT_EQ(r.status, 0) << r.err;
  std::string bytes = read_file(path("OUT.KLV"));
  ASSERT_EQ(bytes.size(), 2u * RECORD_SIZE);  // the row of empty cells makes no record
  // Four columns of salutation, padded with blanks, then the NUL and one spare byte.
  EXPECT_EQ(bytes.substr(0, 6), std::string("Mr  \0\0", 6));
  // Two 16-bit numbers with the low byte first: active at 192, print run at 194. "no" in the
  // active column became 0 and the print run 5 is stored as 05 00.
  EXPECT_EQ(bytes.substr(192, 4), std::string("\0\0\5\0", 4));  // inactive, print run 5
  // Not given: active, and one label per run.
  EXPECT_EQ(bytes.substr(RECORD_SIZE + 192, 4), std::string("\1\0\1\0", 4));
  // The byte just before the active flag in the second record, which has to be zero like the other
  // filler.
  EXPECT_EQ(bytes.substr(RECORD_SIZE + 191, 1), std::string("\0", 1));
}

// Line numbers follow the input lines, also past a field that spans lines.
TEST_F(KlvtoolTest, WarningsNameTheLineARowStartsOn) {
  write_file(path("in.csv"),
             "last_name,notes,zip\r\nA,\"one\r\ntwo\",12345\r\n\r\nB,,9\r\n");
  ToolRun r = run({"import", "in.csv", "OUT.KLV"});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("in.csv: line 2: record 1: notes"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("in.csv: line 5: record 2: zip: \"9\" is not five digits"),
            std::string::npos)
      << r.err;
}

// ================================================================ refusals

std::string rows_csv(int n) {
  // A header and n rows whose last names differ, so the file has n + 1 lines and makes n records.
  std::string s = "first_name,last_name\n";
  for (int i = 0; i < n; ++i) s += "Person,Number" + std::to_string(i) + "\n";
  return s;
}

// The limit is tested on both sides: 500 records are written in full, 501 are refused with status
// 2 and no file, not cut down to the first 500.
TEST_F(KlvtoolTest, FiveHundredRecordsAtMost) {
  write_file(path("500.csv"), rows_csv(500));
  write_file(path("501.csv"), rows_csv(501));
  ToolRun ok = run({"import", "500.csv", "FULL.KLV"});
  EXPECT_EQ(ok.status, 0) << ok.err;
  EXPECT_EQ(read_file(path("FULL.KLV")).size(), 500u * RECORD_SIZE);
  ToolRun refused = run({"import", "501.csv", "OVER.KLV"});
  EXPECT_EQ(refused.status, 2);
  EXPECT_NE(refused.err.find("501 records are more than the 500"), std::string::npos)
      << refused.err;
  EXPECT_FALSE(std::filesystem::exists(path("OVER.KLV")));

  // Appending counts the records already there.
  write_file(path("1.csv"), rows_csv(1));
  // FULL.KLV already holds the 500 records allowed, so a single one more has to be refused and the
  // file must keep the bytes saved here.
  std::string before = read_file(path("FULL.KLV"));
  ToolRun appended = run({"import", "--append", "1.csv", "FULL.KLV"});
  EXPECT_EQ(appended.status, 2);
  EXPECT_EQ(read_file(path("FULL.KLV")), before);
  // --split does not append, so the message points to a new file instead.
  EXPECT_NE(appended.err.find("1 records and the 500 of "), std::string::npos) << appended.err;
  EXPECT_NE(appended.err.find("(0 more fit); nothing appended (import them into new files "
                              "instead: klvtool import --split 1.csv NEW.KLV)"),
            std::string::npos) << appended.err;
  // This wording belongs to the refusal of a new file, where --split is the way out;
  // SplitWritesFilesOfFiveHundred expects it there.
  EXPECT_EQ(appended.err.find("--split writes them"), std::string::npos) << appended.err;
}

TEST_F(KlvtoolTest, ExistingFileRefusedUnlessAppend) {
  std::string old = bytes_of({record_of({"", "Old", "One"})});
  write_file(path("A.KLV"), old);
  write_file(path("in.csv"), "last_name\nNew\n");
  ToolRun refused = run({"import", "in.csv", "A.KLV"});
  EXPECT_EQ(refused.status, 2);
  EXPECT_NE(refused.err.find("exists already"), std::string::npos);
  EXPECT_EQ(read_file(path("A.KLV")), old);

  chmod(path("A.KLV").c_str(), 0640);
  ToolRun appended = run({"import", "--append", "in.csv", "A.KLV"});
  EXPECT_EQ(appended.status, 0) << appended.err;
  std::string now = read_file(path("A.KLV"));
  ASSERT_EQ(now.size(), 2u * RECORD_SIZE);
  EXPECT_EQ(now.substr(0, RECORD_SIZE), old);
  EXPECT_EQ(field(records_in(now)[1], KLV_LAST_NAME), padded("New", KLV_LAST_NAME));
  EXPECT_EQ(std::filesystem::status(path("A.KLV")).permissions() & std::filesystem::perms::all,
            std::filesystem::perms(0640));
}

// An input cut short by another program while it is read: klvtool is
// stopped once it has the file mapped, the file is cut, and it goes on;
// the reading ends with words and the failure status, not a bus error.
TEST_F(KlvtoolTest, InputCutShortWhileReadIsTold) {
  const std::string name = path("cut.vcf");
  {
    std::string card =
        "BEGIN:VCARD\r\nVERSION:3.0\r\nN:Lee;Ann;;;\r\nADR:;;1 Main St;Springfield;IL;62701;\r\nEND:VCARD\r\n";
    std::string text;
    while (text.size() < (24u << 20)) text += card;
    FILE* f = std::fopen(name.c_str(), "w");
    ASSERT_NE(f, nullptr);
    std::fwrite(text.data(), 1, text.size(), f);
    std::fclose(f);
  }
  const std::string err = path("cut.err");
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    const int fd = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ::dup2(fd, 2);
    ::dup2(fd, 1);
    if (::chdir(dir.c_str()) != 0) ::_exit(126);
    ::execl(KLVTOOL_BINARY, "klvtool", "import", "--split", "cut.vcf", "CUT.KLV", static_cast<char*>(nullptr));
    ::_exit(127);
  }
  // Its map of the file shows in /proc once the reading has begun.
  const std::string maps = "/proc/" + std::to_string(child) + "/maps";
  bool stopped = false;
  for (int i = 0; i < 20000 && !stopped; ++i) {
    if (read_file(maps).find("/cut.vcf") != std::string::npos) {
      ::kill(child, SIGSTOP);
      stopped = true;
    } else {
      ::usleep(100);
    }
  }
  ASSERT_EQ(::truncate(name.c_str(), 0), 0);
  ::kill(child, SIGCONT);
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  if (!stopped) GTEST_SKIP() << "klvtool ended before its map of the input was seen";
  ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
  EXPECT_EQ(WEXITSTATUS(status), KLV_EXIT_FAILED);
  EXPECT_NE(read_file(err).find("cut.vcf: cut short by another program while it was read; stopped"),
            std::string::npos)
      << read_file(err);
}

TEST_F(KlvtoolTest, InputThatCannotBeReadWritesNothing) {
  // An input that must be refused as a whole. Message is the part of standard error that tells
  // why; the status is 2 in every case and no output file may appear.
  struct Bad {
    const char* name;
    std::string csv;
    const char* message;
  };
  const Bad cases[] = {
      {"unterminated quote", "last_name\nLee\n\"Open,\nstill\n", "line 3: a quoted field"},
      {"quote inside a field", "last_name\nLe\"e\n", "line 2: not valid CSV"},
      {"no known column", "colour,mail\nLee,x\n", "line 1: no header row names the columns"},
      {"empty", "", "bad.csv: empty; nothing written"},
      {"a header and no rows", "last_name,city\n", "no record could be read; nothing written"},
  };
  // Empty inputs of either kind end the same way.
  const Bad vcards[] = {
      {"empty vCard file", "", "bad.vcf: empty; nothing written"},
      {"only e-mail cards", "BEGIN:VCARD\nVERSION:4.0\nFN:a@b.example\nEMAIL:a@b.example\nEND:VCARD\n",
       "bad.vcf: no record could be read; nothing written"},
  };
  for (const Bad& c : vcards) {
    SCOPED_TRACE(c.name);
    write_file(path("bad.vcf"), c.csv);
    ToolRun r = run({"import", "bad.vcf", "BAD.KLV"});
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    EXPECT_FALSE(std::filesystem::exists(path("BAD.KLV")));
  }
  // Removed so that bad.csv is the one input left when the files are counted at the end.
  std::filesystem::remove(path("bad.vcf"));
  for (const Bad& c : cases) {
    SCOPED_TRACE(c.name);
    write_file(path("bad.csv"), c.csv);
    ToolRun r = run({"import", "bad.csv", "BAD.KLV"});
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    EXPECT_FALSE(std::filesystem::exists(path("BAD.KLV")));
  }
  ToolRun missing = run({"import", "absent.csv", "BAD.KLV"});
  EXPECT_EQ(missing.status, 2);
  ToolRun no_dir = run({"import", "bad.csv", "nodir/BAD.KLV"});
  EXPECT_EQ(no_dir.status, 2);
  // Nothing but the inputs is left behind, no temporary file either.
  int files = 0;
  // is_regular_file adds 1 for each file. run has deleted its own two output files, so the total
  // is 1 for bad.csv, and a stray BAD.KLV or temporary file would make it 2.
  for (const auto& e : std::filesystem::directory_iterator(dir)) files += e.is_regular_file();
  EXPECT_EQ(files, 1);
}

// A control byte that would reach the terminal: C0, DEL, or C1 as UTF-8.
bool has_control_byte(const std::string& text) {
  for (size_t i = 0; i < text.size(); ++i) {
    const auto b = static_cast<unsigned char>(text[i]);
    if ((b < 0x20 && b != '\n') || b == 0x7F) return true;
    if (b == 0xC2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) >= 0x80 &&
        static_cast<unsigned char>(text[i + 1]) <= 0x9F)
      return true;
  }
  return false;
}

// Names and files from outside: a name that would retitle the terminal is
// shown with '?' wherever it is named; what is no ordinary file is refused
// at once (a FIFO would hold the open for ever); --append writes into an
// address file only, never through a link another user planted; a header
// of very many columns is read in one pass and said in a line.
TEST_F(KlvtoolTest, OutsideNamesAndFilesAreShownSafeOrRefused) {
  namespace fs = std::filesystem;
  const std::string title = "\x1b]0;owned\x07";         // ESC ] 0 ; ... BEL
  const std::string c1 = "\xC2\x9B" "31m";               // CSI as a C1 character
  write_file(path(title + ".csv"), "last_name,shoe size\nLee,42\n");
  write_file(path("in.csv"), "last_name\nLee\n");
  ASSERT_EQ(mkfifo(path("fifo.csv").c_str(), 0600), 0);
  ASSERT_EQ(mkfifo(path("FIFO.KLV").c_str(), 0600), 0);
  fs::create_directories(path("victim"));
  write_file(path("victim/empty.conf"), "");
  write_file(path("victim/REAL.KLV"), bytes_of({record_of({"", "Old", "One"})}));
  fs::create_symlink(path("victim/empty.conf"), path("OUT.KLV"));
  fs::create_symlink(path("victim/REAL.KLV"), path("LINKED.KLV"));
  fs::create_directories(path("DIR.KLV"));
  // A folder like /tmp: everybody writes, the sticky bit set.  A link in it
  // that neither we nor the folder's owner made is another user's plant.
  fs::create_directories(path("shared"));
  chmod(path("shared").c_str(), 01777);
  fs::create_symlink(path("victim/REAL.KLV"), path("shared/PLANT.KLV"));
  const bool planted = lchown(path("shared/PLANT.KLV").c_str(), 4242, 4242) == 0;
  fs::create_symlink(path("victim/REAL.KLV"), path("shared/MINE.KLV"));
  // 100,000 columns of no field, then one name column and 99,999 more of
  // its name, every cell filled.
  std::string wide, row;
  for (int i = 0; i < 100000; ++i) wide += "x" + std::to_string(i) + ",", row += "v,";
  for (int i = 0; i < 100000; ++i) wide += "last_name,", row += "Lee,";
  wide.back() = '\n';
  row.back() = '\n';
  write_file(path("wide.csv"), wide + row);

  struct Case {
    const char* name;
    std::vector<std::string> args;
    int status;
    std::string message;  // a part of standard error
  };
  const Case cases[] = {
      {"input name", {"import", title + ".csv", "A.KLV"}, 1, "?]0;owned?.csv: line 1: columns that"},
      {"output name", {"import", "in.csv", title + c1 + ".KLV"}, 0,
       "?]0;owned??31m.KLV: 1 record written"},
      {"book name in export", {"export", title + ".KLV"}, 2, "?]0;owned?.KLV: "},
      {"FIFO as import input", {"import", "fifo.csv", "B.KLV"}, 2, "fifo.csv: not an ordinary file"},
      {"FIFO as export book", {"export", "FIFO.KLV"}, 2, "FIFO.KLV: not an ordinary file"},
      {"--append through a link to another kind of file", {"import", "--append", "in.csv", "OUT.KLV"},
       2, "--append adds only to an address file whose name ends in .KLV; nothing appended"},
      {"--append to a folder", {"import", "--append", "in.csv", "DIR.KLV"}, 2, "not an ordinary file"},
      {"--append through a link to an address file", {"import", "--append", "in.csv", "LINKED.KLV"},
       0, "1 record appended (2 in the file)"},
      {"--append through one's own link in a shared folder",
       {"import", "--append", "in.csv", "shared/MINE.KLV"}, 0, "1 record appended (3 in the file)"},
      {"--append through a planted link", {"import", "--append", "in.csv", "shared/PLANT.KLV"}, 2,
       "a link in a shared folder that belongs to another user; not followed, nothing appended"},
      {"a header of 200,000 columns", {"import", "wide.csv", "W.KLV"}, 1,
       "\"x39\" (1 row) and 99960 more"},
      {"a header of 200,000 columns, the names twice", {"import", "wide.csv", "W2.KLV"}, 1,
       "\"last_name\" (1 row) and 99959 more"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (std::string(c.name) == "--append through a planted link" && !planted) continue;  // not root
    ToolRun r = run(c.args);
    EXPECT_EQ(r.status, c.status) << r.err;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    EXPECT_FALSE(has_control_byte(r.err)) << r.err;
    EXPECT_LT(r.err.size(), 4000u);
  }
  EXPECT_EQ(read_file(path("victim/empty.conf")), "");
  EXPECT_EQ(read_file(path("victim/REAL.KLV")).size(), 3u * RECORD_SIZE);  // the two own links
  EXPECT_EQ(records_in(read_file(path("W.KLV"))).size(), 1u);
}

// Options that exclude each other, an unknown layout, an option of the other command and a wrong
// number of names all have to end with status 2, the same as any refusal. --help is not an error:
// its text goes to standard output with status 0.
TEST_F(KlvtoolTest, CommandLine) {
  ToolRun help = run({"--help"});
  EXPECT_EQ(help.status, 0);
  EXPECT_NE(help.out.find("klvtool import [--append | --split] [--verbose] IN.csv|IN.vcf OUT.KLV"),
            std::string::npos);
  EXPECT_EQ(run({"import", "--append", "--split", "a.csv", "A.KLV"}).status, 2);
  EXPECT_EQ(run({"export", "--layout", "yahoo", "A.KLV"}).status, 2);
  EXPECT_EQ(run({"export", "--vcard", "--layout", "google", "A.KLV"}).status, 2);
  EXPECT_EQ(run({"export", "--append", "A.KLV"}).status, 2);
  EXPECT_EQ(run({"import", "only-one"}).status, 2);
  EXPECT_EQ(run({}).status, 2);
  // "-" as the export's output is standard output.
  write_file(path("A.KLV"), bytes_of({record_of({"", "Ann", "Lee"})}));
  ToolRun dash = run({"export", "A.KLV", "-"});
  EXPECT_EQ(dash.status, 0) << dash.err;
  // Runs the export a second time without the "-" and compares the two outputs byte for byte.
  EXPECT_EQ(dash.out, run({"export", "A.KLV"}).out);
  // "-" is the one output name accepted here: a file name in its place is a usage error, so an
  // export to a file has to be redirected by the shell.
  EXPECT_EQ(run({"export", "A.KLV", "out.csv"}).status, 2);
}

// ================================================================ reading address files

TEST_F(KlvtoolTest, ExportReadsDamagedFilesDefensively) {
  // Builds a file of 784 bytes: three whole records of 228, two of them damaged, and the first 100
  // bytes of a fourth. The export has to give what can still be read, say what was wrong and end
  // with 1, while a file that is missing altogether ends with 2.
  AddressRecord full = record_of({"", "Ann", "Lee"});
  AddressRecord no_nul = record_of({"", "Bob"});
  std::memset(no_nul.last_name, 'X', sizeof no_nul.last_name);  // no NUL, spare byte filled
  AddressRecord control = record_of({"", "Cy", "Dee\x07"});
  std::string bytes = bytes_of({full, no_nul, control});
  bytes += bytes_of({record_of({"", "Partial", "Tail"})}).substr(0, 100);
  write_file(path("D.KLV"), bytes);
  ToolRun r = run({"export", "D.KLV"});
  EXPECT_EQ(r.status, 1);
  // The field is read by its width, so exactly 20 X come out. A reader that looked for the NUL
  // would run on into the job title.
  EXPECT_NE(r.out.find("\"Bob\",\"XXXXXXXXXXXXXXXXXXXX\","), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("\"Cy\",\"Dee\xE2\x80\xA2\""), std::string::npos);  // 07h's glyph
  // The first 100 bytes of a record include both names, so they are exported although the record
  // breaks off.
  EXPECT_NE(r.out.find("\"Partial\",\"Tail\""), std::string::npos);
  EXPECT_NE(r.err.find("D.KLV: record 4: only 100 of its 228 bytes"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("D.KLV: record 3: last_name: 1 control character"), std::string::npos);
  EXPECT_EQ(run({"export", "MISSING.KLV"}).status, 2);
}

// ================================================================ contact files

// The sample files in tests/data/contacts are written from the published
// descriptions of each address book's export.  Each row: the records kept,
// fields checked in them, the messages that must come and those that must
// not.
struct FieldCheck {
  // Counted from 0, as an index into the records. The tool's messages count from 1, so the blank
  // phone of record 1 in the outlook.csv row belongs to the message about "record 2".
  size_t record;
  KlvFieldId field;
  // Code page 437 without padding, as in ImportCase; an empty text demands that the field is
  // blank.
  std::string stored;
};
// One sample file and what its import must show. The fields are spot checks with a reason to them;
// SamplesImportAsExpected compares the complete output of the same files, so a row here need not
// list everything.
struct SampleCase {
  const char* file;
  // 0 is possible even when cards were skipped: proton.vcf loses two that hold only an e-mail
  // address and still ends with 0.
  int status;
  // The number of records in the output, which can be lower than the number of rows or cards,
  // since groups and cards without a contact make none.
  size_t records;
  std::vector<FieldCheck> fields;
  std::vector<std::string> messages;
  // Texts that must not turn up, mostly messages that would show that a known column or property
  // was taken for an unknown one, or that a name was taken from the wrong place.
  std::vector<std::string> absent;
};

// Messages about vCards count cards and the lines they start on, and records separately: in
// carddav-40.vcf cards 2 and 3 are groups, so card 4 becomes record 2. The notes of the first card
// in apple-30.vcf end in "call af" because the field is full at 30 characters. Where several
// phones or addresses compete, the field check says which one wins and the message names those
// left out.
const SampleCase sample_cases[] = {
    {"google-old.csv", 1, 2,
     {{0, KLV_FIRST_NAME, "Ann"}, {0, KLV_LAST_NAME, "Lee"}, {0, KLV_JOB_TITLE, "Buyer"},
      {0, KLV_COMPANY, "Acme Corp"}, {0, KLV_STREET, "1 Main St"}, {0, KLV_CITY, "Springfield"},
      {0, KLV_STATE, "IL"}, {0, KLV_ZIP, "62701"}, {0, KLV_PHONE, "5551234567"},
      {0, KLV_NOTES, "Met at the fair"}, {1, KLV_COMPANY, "Acme Supply"},
      {1, KLV_LAST_NAME, ""}, {1, KLV_PHONE, "5552223333"}},
     {"line 2: only the first of several values kept; not kept: Phone 1 - Value \"+1 555-765-4321\"",
      "columns without a field in the record, not kept: \"Group Membership\""},
     {"is not an address field"}},
    {"google-new.csv", 1, 2,
     {{0, KLV_SALUTATION, "Mr"}, {0, KLV_COMPANY, "Ray & Sons"}, {0, KLV_JOB_TITLE, "Owner"},
      {0, KLV_STREET, "9 Elm St, Suite 4"}, {0, KLV_PHONE, "5551234567"},
      {1, KLV_COMPANY, "Delta Labs"}, {1, KLV_FIRST_NAME, ""}},
     {"line 2: record 1: phone: extension \"ext. 204\" of \"555-123-4567 ext. 204\" cut"},
     {"is not an address field"}},
    {"outlook.csv", 1, 2,
     {{0, KLV_SALUTATION, "Herr"}, {0, KLV_FIRST_NAME, "J\x81rgen"}, {0, KLV_LAST_NAME, "M\x81ller"},
      {0, KLV_JOB_TITLE, "Gesch\x84" "ftsf\x81hrer"}, {0, KLV_COMPANY, "M\x81ller GmbH"},
      {0, KLV_STREET, "500 Market St, Floor 3"}, {0, KLV_CITY, "Columbus"},
      {0, KLV_ZIP, "43215"}, {0, KLV_PHONE, "6145550199"},
      {1, KLV_STREET, "3 Pine Rd"}, {1, KLV_CITY, "Akron"}, {1, KLV_PHONE, ""}},
     {"not UTF-8; read as Windows-1252",
      "line 2: a further address not kept (the record holds one): Home Street, Home City",
      "line 2: further phone numbers not kept (the record holds one): Home Phone \"(937) 555-0100\", "
      "Mobile Phone \"(614) 555-0111\"",
      "line 3: record 2: phone: \"+44 20 7946 0958\" has a country code other than +1"},
     {"is not an address field", "?"}},
    {"thunderbird.csv", 1, 2,
     {{0, KLV_COMPANY, "Initech"}, {0, KLV_JOB_TITLE, "Engineer"}, {0, KLV_STREET, "4 Birch Ln"},
      {0, KLV_STATE, "OR"}, {0, KLV_ZIP, "97301"}, {0, KLV_PHONE, "5553004000"},
      {1, KLV_FIRST_NAME, "Eve"}, {1, KLV_LAST_NAME, "Dee"}},
     {"line 2: department \"R&D\" not kept",
      "line 3: no first or last name; \"Dee, Eve\" taken from the full name"},
     {"is not an address field", "values beyond the"}},
    {"linkedin.csv", 0, 2,
     {{0, KLV_LAST_NAME, "Gold"}, {0, KLV_COMPANY, "Globex"}, {0, KLV_JOB_TITLE, "Analyst"},
      {1, KLV_JOB_TITLE, "Director, Sales"}},
     {"lines 1 to 3 come before the header row (line 4) and are skipped"},
     {}},
    {"numbers-semicolon.csv", 0, 1,
     {{0, KLV_COMPANY, "Jones; Co"}, {0, KLV_ZIP, "53703"}, {0, KLV_PHONE, "6085550123"}},
     {},
     {"not UTF-8"}},
    {"excel-unicode.txt", 1, 2,
     {{0, KLV_FIRST_NAME, "Ivan"}, {0, KLV_LAST_NAME, "Petrov"}, {0, KLV_COMPANY, "Athena Ltd"},
      {0, KLV_PHONE, "6175550142"}, {1, KLV_FIRST_NAME, "Li"}},
     {"UTF-16LE text, read as such",
      "line 2: record 1: first_name: \"\xD0\x98\xD0\xB2\xD0\xB0\xD0\xBD\" written in Latin letters as \"Ivan\"",
      "line 3: record 2: last_name: \"\xE7\x8E\x8B\" has no phonetic form; read as \"W"},
     {}},
    {"readme-layout.csv", 0, 1,
     {{0, KLV_SALUTATION, "Ms"}, {0, KLV_NOTES, "VIP"}, {0, KLV_PHONE, "5185550199"}},
     {},
     {"line"}},
    {"android-21.vcf", 1, 2,
     {{0, KLV_FIRST_NAME, "Ivan"}, {0, KLV_LAST_NAME, "Petrov"}, {0, KLV_PHONE, "5550102030"},
      {1, KLV_STREET, "12 Caf\x82 Stra\xE1" "e"}, {1, KLV_CITY, "Boise"}, {1, KLV_ZIP, "83702"},
      {1, KLV_PHONE, "5550106070"}, {1, KLV_NOTES, "Line one Line two"}},
     {"card 1 (line 1): the record holds one of each; not kept: TEL \"555-010-4050\"",
      "card 2 (line 8): properties without a field in the record, not kept: PHOTO"},
     {"skipped"}},
    {"apple-30.vcf", 1, 3,
     {{0, KLV_SALUTATION, "Dr."}, {0, KLV_FIRST_NAME, "Ann"}, {0, KLV_LAST_NAME, "Lee"},
      {0, KLV_JOB_TITLE, "Buyer"}, {0, KLV_COMPANY, "Acme Corp, Sales"},
      {0, KLV_STREET, "1 Main St"}, {0, KLV_ZIP, "62701"}, {0, KLV_PHONE, "5551234567"},
      {0, KLV_NOTES, "Likes tea, not coffee; call af"},
      {1, KLV_COMPANY, "Globex Inc"}, {1, KLV_LAST_NAME, ""},
      {1, KLV_STREET, "100 Industrial Way"}, {1, KLV_PHONE, "5558889999"},
      {2, KLV_FIRST_NAME, "Soren"}, {2, KLV_COMPANY, "Sokr\xA0tes Ltd"}},
     {"card 1 (line 1): the record holds one of each; not kept: 1 further ADR, TEL \"(555) 765-4321\"",
      "card 1 (line 1): properties without a field in the record, not kept: EMAIL, TEL (fax or "
      "pager), URL, BDAY, PHOTO",
      "card 3 (line 38): record 3: notes: 1 character without a form"},
     {"X-ABADR", "CLASS", "LABEL", "MAILER", "SORT-STRING", "X-ABUID", "PRODID", "skipped"}},
    {"carddav-40.vcf", 1, 2,
     {{0, KLV_LAST_NAME, "Quinn"}, {0, KLV_STREET, "200 Congress Ave"}, {0, KLV_ZIP, "78701"},
      {0, KLV_PHONE, "5125550199"}, {1, KLV_LAST_NAME, "Stone"}, {1, KLV_CITY, "M\x81nchen"},
      {1, KLV_PHONE, ""}},
     {"card 1 (line 1): record 1: phone: extension \"ext 204\" of \"+1-512-555-0199 ext 204\" cut",
      "card 2 (line 13): a group of contacts, not a contact; skipped",
      "card 3 (line 19): a group of contacts, not a contact; skipped",
      "card 4 (line 26): ADR: country \"Germany\" not kept",
      "card 4 (line 26): record 2: phone: \"+49 89 123456\" has a country code other than +1"},
     {"Book club\" taken"}},
    // Bare phone columns and "... ZIP": the work phone before the mobile,
    // a fax never.
    {"yahoo.csv", 1, 2,
     {{0, KLV_FIRST_NAME, "Nora J."}, {0, KLV_JOB_TITLE, "Librarian"}, {0, KLV_STREET, "40 Elm St"},
      {0, KLV_ZIP, "04101"}, {0, KLV_PHONE, "2075550102"}, {0, KLV_NOTES, "Book fair"},
      {1, KLV_STREET, "88 Cactus Ln"}, {1, KLV_STATE, "AZ"}, {1, KLV_ZIP, "85004"},
      {1, KLV_PHONE, "6025550177"}},
     {"line 2: further phone numbers not kept (the record holds one): Home \"(207) 555-0101\", "
      "Mobile \"(207) 555-0103\"",
      "columns without a field in the record, not kept: \"Email\", \"Category\", \"Messenger ID\", "
      "\"Fax\""},
     {"is not an address field", "not address fields"}},
    // The address only in "Formatted", phone labels with a fax and a pager,
    // a PO box already written as one.
    {"google-formatted.csv", 1, 4,
     {{0, KLV_STREET, "12 River Rd"}, {0, KLV_CITY, "Springfield"}, {0, KLV_STATE, "IL"},
      {0, KLV_ZIP, "62701"}, {0, KLV_PHONE, "2175550123"},
      {1, KLV_STREET, "12 River Rd, PO Box 77"}, {1, KLV_STATE, "ME"}, {1, KLV_PHONE, "2075550145"},
      {2, KLV_LAST_NAME, "Lund"}, {2, KLV_STREET, ""}, {2, KLV_PHONE, ""},
      {3, KLV_STREET, "5 Lake Blvd, Apt 2"}, {3, KLV_CITY, "Reno"}, {3, KLV_STATE, "NV"},
      {3, KLV_ZIP, "89501"}},
     {"line 2: fax and pager numbers not kept: Phone 1 - Value \"(217) 555-0100\"",
      "line 8: Address 1 - Formatted \"Marienplatz 1 / 80331 M\xC3\xBCnchen / Germany\" is not a US "
      "address written as street, city, state and zip; not kept"},
     {"PO Box PO Box", "Formatted\"", "further phone numbers not kept (the record holds one): Phone 2"}},
    {"sheet-names-states.csv", 1, 9,
     {{0, KLV_SALUTATION, "Dr."}, {0, KLV_FIRST_NAME, "Paul"}, {0, KLV_LAST_NAME, "Kim Jr."},
      {0, KLV_STATE, "ME"}, {1, KLV_SALUTATION, "Mrs"}, {1, KLV_FIRST_NAME, "Jane Q."},
      {1, KLV_LAST_NAME, "Roe"}, {1, KLV_STATE, "AZ"}, {2, KLV_LAST_NAME, "Lee PhD"},
      {2, KLV_STATE, "NV"}, {3, KLV_LAST_NAME, "Chen III"}, {3, KLV_STATE, "NY"},
      {4, KLV_LAST_NAME, "van Beethoven"}, {4, KLV_STATE, "CA"}, {5, KLV_SALUTATION, "Prof"},
      {5, KLV_STATE, "MA"}, {6, KLV_STATE, "DC"}, {7, KLV_STATE, ""}, {8, KLV_STATE, "DE"}},
     {"line 9: record 8: state: \"Bavaria\" is not a US state, district or territory (nor a "
      "Canadian province); left blank",
      "line 10: name \"Smith, Anne, Jr., Esq., x\" has more commas than a name written \"Last, "
      "First\"; kept whole as the last name",
      "line 2: record 1: state: \"Maine\" written as its code \"ME\""},
     {"cut to 2 characters", "taken from the full name"}},
    // Phonetic names before a guess; an encoded line break is a line end.
    {"android-phonetic.vcf", 1, 3,
     {{0, KLV_FIRST_NAME, "Taro"}, {0, KLV_LAST_NAME, "Yamada"}, {0, KLV_STREET, "10 Main St, Apt 3"},
      {0, KLV_STATE, "HI"}, {1, KLV_FIRST_NAME, "Hanako"}, {1, KLV_LAST_NAME, "Suzuki"},
      {1, KLV_STREET, "PO Box 44"}, {1, KLV_PHONE, "8085550171"},
      {2, KLV_STREET, "22 Palm Ave, Suite 5"}},
     {"card 1 (line 1): first name \"\xE5\xA4\xAA\xE9\x83\x8E\" taken from its phonetic form \"Taro\"",
      "card 3 (line 19): record 3: last_name: \"\xE7\x8E\x8B\" has no phonetic form; read as \"W",
      "a guess that may be wrong"},
     {"X-PHONETIC", "line break", "card 1 (line 1): record 1: first_name", "Apt 3\" "}},
    {"proton.vcf", 0, 2,
     {{0, KLV_FIRST_NAME, "Ruth"}, {0, KLV_LAST_NAME, "Ames"}, {0, KLV_STATE, "NH"},
      {1, KLV_LAST_NAME, ""}, {1, KLV_PHONE, "6035550140"}},
     {"card 1 (line 1): only an e-mail address, no name, company, address or phone; skipped",
      "card 2 (line 8): only an e-mail address",
      "card 4 (line 23): FN \"info@club.exam\" is an e-mail address, not a name"},
     {"newsletter@shop.exam\" taken", "CATEGORIES"}},
};

TEST_F(KlvtoolTest, ContactFilesAsAddressBooksWriteThem) {
  int n = 0;
  for (const SampleCase& c : sample_cases) {
    SCOPED_TRACE(c.file);
    std::string out = "S" + std::to_string(n++) + ".KLV";
    // The sample is read where it lies in the source tree, by its full path. The expected messages
    // are therefore parts that begin after the file name.
    ToolRun r = run({"import", std::string(KOLVEN_SOURCE_DIR) + "/tests/data/contacts/" + c.file, out});
    EXPECT_EQ(r.status, c.status) << r.err;
    auto recs = records_in(read_file(path(out)));
    // Has to hold before the loop below, which uses the record numbers of the table as indices
    // without checking them.
    ASSERT_EQ(recs.size(), c.records) << r.err;
    for (const FieldCheck& f : c.fields)
      EXPECT_EQ(field(recs[f.record], f.field), padded(f.stored, f.field))
          << "record " << f.record << " " << klv_fields[f.field].name << "\n" << r.err;
    for (const std::string& m : c.messages) EXPECT_NE(r.err.find(m), std::string::npos) << m << "\n" << r.err;
    for (const std::string& m : c.absent) EXPECT_EQ(r.err.find(m), std::string::npos) << m << "\n" << r.err;
  }
}

// Where two address files first differ: the record and the field (or the
// flags after the fields); empty when they are the same.
std::string first_difference(const std::string& got, const std::string& want) {
  // Used in place of comparing the strings in an EXPECT_EQ, which on failure would print binary
  // records. The result is empty for equal files, so the caller compares it with "" and a failure
  // reads like "record 2, city".
  if (got == want) return "";
  // Files of different length are described by their record counts alone; the bytes are not looked
  // at.
  if (got.size() != want.size())
    return std::to_string(got.size() / sizeof(AddressRecord)) + " records, not " +
           std::to_string(want.size() / sizeof(AddressRecord));
  // Here the two strings have the same size and are known to differ, so the scan below meets a
  // difference before the end and needs no bound.
  size_t at = 0;
  while (got[at] == want[at]) ++at;
  // For example, a first difference at byte 420 is offset 192 of the second record: 420 / 228 is
  // 1, plus 1 for counting from one, and the remainder 192 is where the active flag lies.
  size_t offset = at % sizeof(AddressRecord);
  const char* name = "the flags after the fields";
  // The upper end is included so that the NUL after a text counts as part of its field. An offset
  // that no field covers keeps the name set above.
  for (const KlvField& f : klv_fields)
    if (offset >= f.offset && offset <= f.offset + static_cast<size_t>(f.width)) name = f.name;
  return "record " + std::to_string(at / sizeof(AddressRecord) + 1) + ", " + name;
}

// Every sample file's address book and messages as they are meant to be,
// kept in tests/data/contacts/expected: any change to what an import writes
// or says shows here.  After a change meant to alter them, run this test
// with KLVTOOL_UPDATE_EXPECTED=1 to write them anew, and read the diff.
TEST_F(KlvtoolTest, SamplesImportAsExpected) {
  namespace fs = std::filesystem;
  const fs::path samples = fs::path(KOLVEN_SOURCE_DIR) / "tests/data/contacts";
  // The variable being set is enough; its value is not read, so an empty one or 0 turns the update
  // on as well.
  const bool update = std::getenv("KLVTOOL_UPDATE_EXPECTED") != nullptr;
  std::vector<std::string> files;
  // Does not go into subdirectories, and the test for a regular file leaves out the directory
  // "expected" itself. A new sample is thus picked up without being listed anywhere, but it fails
  // until its expected files exist.
  for (const fs::directory_entry& e : fs::directory_iterator(samples))
    if (e.is_regular_file()) files.push_back(e.path().filename());
  // The order in which a directory is read is not defined; sorting keeps the order of the failures
  // the same from run to run.
  std::sort(files.begin(), files.end());
  // Stops a wrong or empty directory from passing because the loop had nothing to do.
  ASSERT_GE(files.size(), std::size(sample_cases));
  for (const std::string& file : files) {
    SCOPED_TRACE(file);
    // Read from the scratch directory, so the messages name the file alone.
    write_file(path(file), read_file(samples / file));
    ToolRun r = run({"import", file, "OUT.KLV"});
    // The status is put in front of the messages so that one text file records both.
    std::string said = "exit status " + std::to_string(r.status) + "\n" + r.err;
    std::string book = read_file(path("OUT.KLV"));
    // The sample's full name is kept and extended, so yahoo.csv has yahoo.csv.KLV and
    // yahoo.csv.txt, and samples that differ only in their extension do not collide.
    const std::string expected = samples / "expected" / file;
    // Written before the comparison, so with the variable set the checks below read back what was
    // just stored and pass. Such a run proves nothing about the import; the diff of the files
    // does.
    if (update) {
      write_file(expected + ".KLV", book);
      write_file(expected + ".txt", said);
    }
    ASSERT_TRUE(fs::exists(expected + ".txt")) << "no expected output for " << file;
    EXPECT_EQ(said, read_file(expected + ".txt"));
    EXPECT_EQ(first_difference(book, read_file(expected + ".KLV")), "");
    // Both are removed before the next sample, as OUT.KLV is used again and an import into an
    // existing file would be refused.
    fs::remove(path(file));
    fs::remove(path("OUT.KLV"));
  }
}

// ================================================================ nothing lost unsaid

// A contact file's values, read here apart from klvtool, each with the
// column or property it stands in and the place klvtool's messages name
// ("line 7", "card 3 (line 14)").
struct InputValue {
  std::string text, name, place;
};

bool valid_utf8(const std::string& s) {
  for (size_t i = 0; i < s.size();) {
    const auto b = static_cast<unsigned char>(s[i]);
    size_t n = b < 0x80 ? 1 : (b >> 5) == 6 ? 2 : (b >> 4) == 14 ? 3 : (b >> 3) == 30 ? 4 : 0;
    if (n == 0 || i + n > s.size()) return false;
    for (size_t k = 1; k < n; ++k)
      if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) return false;
    i += n;
  }
  return true;
}

void put_utf8(std::string& out, uint32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

// The file's text as UTF-8: its mark dropped, UTF-16LE converted, and
// text that is not UTF-8 read as Latin-1 (the letters the samples in
// Windows-1252 use).
std::string text_of(const std::string& bytes) {
  if (bytes.compare(0, 2, "\xFF\xFE") == 0) {
    std::string out;
    for (size_t i = 2; i + 1 < bytes.size(); i += 2) {
      uint32_t c = static_cast<unsigned char>(bytes[i]) | (static_cast<unsigned char>(bytes[i + 1]) << 8);
      if (c >= 0xD800 && c < 0xDC00 && i + 3 < bytes.size()) {
        uint32_t low = static_cast<unsigned char>(bytes[i + 2]) | (static_cast<unsigned char>(bytes[i + 3]) << 8);
        c = 0x10000 + ((c - 0xD800) << 10) + (low - 0xDC00);
        i += 2;
      }
      put_utf8(out, c);
    }
    return out;
  }
  std::string text = bytes.compare(0, 3, "\xEF\xBB\xBF") == 0 ? bytes.substr(3) : bytes;
  if (valid_utf8(text)) return text;
  std::string out;
  for (char c : text) put_utf8(out, static_cast<unsigned char>(c));
  return out;
}

// RFC 4180 with the separator the header row uses most; the first row of
// two cells or more is the header, rows before it are notes.
std::vector<InputValue> csv_values(const std::string& text, std::string& header_place) {
  char sep = ',';
  size_t best = 0;
  for (char c : {',', ';', '\t'}) {
    size_t n = static_cast<size_t>(std::count(text.begin(), text.begin() + static_cast<long>(std::min<size_t>(text.size(), 4000)), c));
    if (n > best) best = n, sep = c;
  }
  std::vector<std::pair<int, std::vector<std::string>>> rows;
  std::vector<std::string> row(1);
  int line = 1, row_line = 1;
  bool quoted = false;
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (quoted && c == '"' && i + 1 < text.size() && text[i + 1] == '"') row.back() += c, ++i;
    else if (c == '"') quoted = !quoted;
    else if (!quoted && c == sep) row.emplace_back();
    else if (!quoted && (c == '\n' || c == '\r')) {
      if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
      rows.push_back({row_line, row});
      row.assign(1, "");
      row_line = ++line;
    } else {
      if (c == '\n') ++line;
      row.back() += c;
    }
  }
  if (row.size() > 1 || !row[0].empty()) rows.push_back({row_line, row});
  std::vector<InputValue> values;
  size_t head = 0;
  while (head < rows.size() && rows[head].second.size() < 2) ++head;
  for (size_t r = 0; r < rows.size(); ++r) {
    if (r == head) continue;
    for (size_t c = 0; c < rows[r].second.size(); ++c) {
      const std::string& v = rows[r].second[c];
      if (v.find_first_not_of(" \t\r\n") == std::string::npos) continue;
      std::string name = r < head || head >= rows.size() || c >= rows[head].second.size() ? "" : rows[head].second[c];
      values.push_back({v, name, r < head ? "before the header row" : "line " + std::to_string(rows[r].first)});
    }
  }
  if (head < rows.size()) header_place = "line " + std::to_string(rows[head].first) + ":";
  return values;
}

int hex_value(char c) {
  return c >= '0' && c <= '9' ? c - '0' : c >= 'A' && c <= 'F' ? c - 'A' + 10 : c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
}

std::string from_base64(const std::string& v) {
  static const std::string alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  uint32_t bits = 0;
  int have = 0;
  for (char c : v) {
    size_t k = alphabet.find(c);
    if (k == std::string::npos) continue;
    bits = (bits << 6) | static_cast<uint32_t>(k);
    if ((have += 6) >= 8) out += static_cast<char>((bits >> (have -= 8)) & 0xFF);
  }
  return out;
}

// A card's content lines: unfolded, quoted-printable and base64 text
// decoded, escapes undone.  An AGENT's card is the AGENT's values.
std::vector<InputValue> vcard_values(std::string text) {
  for (size_t i = 0; i < text.size(); ++i)
    if (text[i] == '\r') text[i] = i + 1 < text.size() && text[i + 1] == '\n' ? ' ' : '\n';
  std::vector<std::pair<int, std::string>> lines;
  int number = 0;
  for (size_t pos = 0; pos < text.size();) {
    size_t end = text.find('\n', pos);
    if (end == std::string::npos) end = text.size();
    std::string l = text.substr(pos, end - pos);
    while (!l.empty() && l.back() == ' ' && end < text.size() && text[end - 1] == ' ') l.pop_back();
    ++number;
    pos = end + 1;
    bool qp = l.find("QUOTED-PRINTABLE") != std::string::npos;
    if (!lines.empty() && !l.empty() && (l[0] == ' ' || l[0] == '\t'))
      lines.back().second += l.substr(1);
    else if (!lines.empty() && lines.back().second.size() > 0 && lines.back().second.back() == '=' &&
             lines.back().second.find("QUOTED-PRINTABLE") != std::string::npos)
      lines.back().second.pop_back(), lines.back().second += l;
    else
      lines.push_back({number, l});
    (void)qp;
  }
  std::vector<InputValue> values;
  int card = 0, card_line = 0, agent_depth = 0;
  bool agent_next = false;
  for (const auto& [at, l] : lines) {
    size_t colon = l.find(':');
    if (colon == std::string::npos) continue;
    std::string head = l.substr(0, colon), value = l.substr(colon + 1);
    std::string name = head.substr(0, head.find(';'));
    name = name.substr(name.rfind('.') == std::string::npos ? 0 : name.rfind('.') + 1);
    for (char& c : name) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    if (name == "BEGIN") {
      if (agent_next || agent_depth > 0) ++agent_depth;
      else ++card, card_line = at;
      agent_next = false;
      continue;
    }
    if (name == "END") {
      if (agent_depth > 0) --agent_depth;
      continue;
    }
    agent_next = name == "AGENT" && value.empty();
    std::string params = head.substr(name.size());
    std::string upper = params;
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    if (upper.find("QUOTED-PRINTABLE") != std::string::npos) {
      std::string out;
      for (size_t i = 0; i < value.size(); ++i)
        if (value[i] == '=' && i + 2 < value.size() + 1 && hex_value(value[i + 1]) >= 0 && hex_value(value[i + 2]) >= 0)
          out += static_cast<char>(hex_value(value[i + 1]) * 16 + hex_value(value[i + 2])), i += 2;
        else
          out += value[i];
      value = out;
    } else if (upper.find("BASE64") != std::string::npos || upper.find("ENCODING=B") != std::string::npos) {
      value = name == "PHOTO" || name == "SOUND" || name == "LOGO" || name == "KEY" ? "" : from_base64(value);
    }
    if (value.compare(0, 4, "tel:") == 0) value.erase(0, 4);
    std::string plain;
    for (size_t i = 0; i < value.size(); ++i)
      if (value[i] == '\\' && i + 1 < value.size()) plain += value[i + 1] == 'n' || value[i + 1] == 'N' ? '\n' : value[i + 1], ++i;
      else plain += value[i];
    if (plain.find_first_not_of(" \t\r\n;,") == std::string::npos) continue;
    values.push_back({plain, agent_depth > 0 ? "AGENT" : name,
                      "card " + std::to_string(card) + " (line " + std::to_string(card_line) + ")"});
  }
  return values;
}

// The words of a text, ASCII in lower case, invisible characters and the
// US's own country names taken out; two letters at least.
std::vector<std::string> words_of(const std::string& text) {
  std::vector<std::string> words;
  std::string w;
  auto done = [&] {
    static const char* us[] = {"usa", "us", "united", "states", "america", "of", "the"};
    bool country = std::find_if(std::begin(us), std::end(us), [&](const char* u) { return w == u; }) != std::end(us);
    if (w.size() >= 2 && !country) words.push_back(w);
    w.clear();
  };
  for (size_t i = 0; i < text.size(); ++i) {
    const auto b = static_cast<unsigned char>(text[i]);
    // U+0300-036F (lone marks), U+200B-200F, U+202A-202E, U+2060-2064, U+FEFF
    if (b == 0xCC || (b == 0xCD && static_cast<unsigned char>(text[i + 1]) < 0xB0)) { ++i; continue; }
    if (b == 0xE2 && i + 2 < text.size() && ((text[i + 1] == '\x80' && ((static_cast<unsigned char>(text[i + 2]) >= 0x8B && static_cast<unsigned char>(text[i + 2]) <= 0x8F) || (static_cast<unsigned char>(text[i + 2]) >= 0xAA && static_cast<unsigned char>(text[i + 2]) <= 0xAE))) || (text[i + 1] == '\x81' && static_cast<unsigned char>(text[i + 2]) <= 0xA4))) { i += 2; continue; }
    if (b >= 0x80 || std::isalnum(b)) w += static_cast<char>(std::tolower(b));
    else done();
  }
  done();
  return words;
}

std::string lower_ascii(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// What a run says that loses nothing: the kinds of note (exit 0 allows
// these and no other).
bool note_line(const std::string& line) {
  for (const char* k : {"without a field in the record", "fax and pager numbers not kept",
                        "left out of the name", "skipped", "taken from", "read up to there",
                        "before the header row", "written as its code", "read as Windows-1252",
                        "read as such", "curly quotes"})
    if (line.find(k) != std::string::npos) return true;
  return false;
}

// For every sample: each value in the input is in the book (as its export
// shows it, after the documented changes: codes for states, digits of
// phones, US country names dropped) or named in a message about its row or
// card or about the header; and when the exit status is 0, every value not
// in the book is named by a note only.
TEST_F(KlvtoolTest, EveryInputValueIsKeptOrNamed) {
  namespace fs = std::filesystem;
  const fs::path samples = fs::path(KOLVEN_SOURCE_DIR) / "tests/data/contacts";
  int checked = 0;
  for (const fs::directory_entry& e : fs::directory_iterator(samples)) {
    if (!e.is_regular_file()) continue;
    const std::string file = e.path().filename();
    SCOPED_TRACE(file);
    write_file(path(file), read_file(e.path()));
    ToolRun r = run({"import", "--verbose", file, "P.KLV"});  // every message, none summed up
    ToolRun book = run({"export", "P.KLV"});
    const std::string kept = lower_ascii(book.out);
    std::string kept_digits;
    for (char c : book.out) if (c >= '0' && c <= '9') kept_digits += c;
    std::vector<std::string> said;
    for (size_t pos = 0; pos < r.err.size();) {
      size_t end = r.err.find('\n', pos);
      said.push_back(r.err.substr(pos, end - pos));
      pos = end == std::string::npos ? r.err.size() : end + 1;
    }
    const std::string said_lower = lower_ascii(r.err);
    const std::string text = text_of(read_file(e.path()));
    const bool vcard = file.find(".vcf") != std::string::npos;
    std::string header_place = "\x01";  // no line names it (vCards have none)
    for (const InputValue& v : vcard ? vcard_values(text) : csv_values(text, header_place)) {
      // A card's bookkeeping, and the kind a label cell gives the phone
      // beside it, are no value of the contact.
      static const std::string bookkeeping[] = {"VERSION", "PRODID", "UID", "REV", "KIND", "CLASS",
                                                "SORT-STRING", "X-ABUID", "X-ABLABEL", "X-ABADR",
                                                "X-ABSHOWAS", "MAILER", "LABEL", "CLIENTPIDMAP",
                                                "X-ADDRESSBOOKSERVER-KIND", "MEMBER", "NAME", "SOURCE"};
      if (std::find(std::begin(bookkeeping), std::end(bookkeeping), v.name) != std::end(bookkeeping) ||
          (v.name.find("Phone ") == 0 && (v.name.find("- Type") != std::string::npos ||
                                          v.name.find("- Label") != std::string::npos)))
        continue;
      ++checked;
      bool in_book = true;
      for (const std::string& w : words_of(v.text)) {
        bool digits = w.find_first_not_of("0123456789") == std::string::npos;
        // A title in its short form ("Professor" as "Prof"): its start.
        in_book = in_book && (kept.find(w) != std::string::npos || (digits && kept_digits.find(w) != std::string::npos) ||
                              said_lower.find(w) != std::string::npos ||
                              (w.size() > 4 && kept.find("\"" + w.substr(0, 3)) != std::string::npos));
      }
      if (in_book) continue;
      // Named: a line about the value's row or card (or the header) names
      // its column or property, cuts the field, or skips the row or card.
      const std::string* by = nullptr;
      for (const std::string& line : said) {
        bool here = line.find(v.place + ":") != std::string::npos || line.find(header_place) != std::string::npos ||
                    (v.place == "before the header row" && line.find(v.place) != std::string::npos);
        if (here && ((!v.name.empty() && line.find(v.name) != std::string::npos) || line.find("cut to") != std::string::npos ||
                     line.find("skipped") != std::string::npos || v.place == "before the header row"))
          by = &line;
      }
      if (!by) {
        ADD_FAILURE() << v.place << ": " << v.name << " \"" << v.text << "\" is neither in the book nor named\n" << r.err;
      } else if (r.status == 0 && !note_line(*by)) {
        ADD_FAILURE() << v.place << ": " << v.name << " \"" << v.text << "\" is lost (" << *by << ") but the exit status is 0";
      }
    }
    fs::remove(path(file));
    fs::remove(path("P.KLV"));
  }
  EXPECT_GT(checked, 500);  // the samples' values, all of them read
}

// ================================================================ field values

// Every state, the district and the territories by name, in the forms
// people write them, each to its own postal code; what is none is left
// blank, never cut into another state's code.
TEST_F(KlvtoolTest, RegionsBecomeTheirPostalCodes) {
  // What is typed and the code it must become. The whole name has to match and not just its
  // beginning: "Ontario" gives ON, but "Ontario Province" gives a blank. Case, periods,
  // surrounding blanks and the hyphen of "Nev-ada" make no difference. An empty code stands for a
  // region that is none of those known.
  const std::pair<const char*, const char*> names[] = {
      {"Alabama", "AL"}, {"Alaska", "AK"}, {"Arizona", "AZ"}, {"Arkansas", "AR"},
      {"California", "CA"}, {"Colorado", "CO"}, {"Connecticut", "CT"}, {"Delaware", "DE"},
      {"Florida", "FL"}, {"Georgia", "GA"}, {"Hawaii", "HI"}, {"Idaho", "ID"},
      {"Illinois", "IL"}, {"Indiana", "IN"}, {"Iowa", "IA"}, {"Kansas", "KS"},
      {"Kentucky", "KY"}, {"Louisiana", "LA"}, {"Maine", "ME"}, {"Maryland", "MD"},
      {"Massachusetts", "MA"}, {"Michigan", "MI"}, {"Minnesota", "MN"}, {"Mississippi", "MS"},
      {"Missouri", "MO"}, {"Montana", "MT"}, {"Nebraska", "NE"}, {"Nevada", "NV"},
      {"New Hampshire", "NH"}, {"New Jersey", "NJ"}, {"New Mexico", "NM"}, {"New York", "NY"},
      {"North Carolina", "NC"}, {"North Dakota", "ND"}, {"Ohio", "OH"}, {"Oklahoma", "OK"},
      {"Oregon", "OR"}, {"Pennsylvania", "PA"}, {"Rhode Island", "RI"},
      {"South Carolina", "SC"}, {"South Dakota", "SD"}, {"Tennessee", "TN"}, {"Texas", "TX"},
      {"Utah", "UT"}, {"Vermont", "VT"}, {"Virginia", "VA"}, {"Washington", "WA"},
      {"West Virginia", "WV"}, {"Wisconsin", "WI"}, {"Wyoming", "WY"},
      {"District of Columbia", "DC"}, {"Puerto Rico", "PR"}, {"Guam", "GU"},
      {"U.S. Virgin Islands", "VI"}, {"American Samoa", "AS"},
      {"Northern Mariana Islands", "MP"},
      // case, periods and the common abbreviations
      {"new york", "NY"}, {"NEW MEXICO", "NM"}, {"N.Y.", "NY"}, {"D.C.", "DC"},
      {"Washington, D.C.", "DC"}, {"Calif.", "CA"}, {"Mass.", "MA"}, {"Penna.", "PA"},
      {"W. Va.", "WV"}, {"ny", "NY"}, {" il ", "IL"},
      // Canada's provinces keep their own codes
      {"Ontario", "ON"}, {"Qu\xC3\xA9" "bec", "QC"}, {"B.C.", "BC"},
      // none of these is a state: blank, not "NE", "BA" or "ON"
      {"New South Wales", ""}, {"Bavaria", ""}, {"Ontario Province", ""}, {"Nev-ada", "NV"}};
  // Each region is quoted because "Washington, D.C." has a comma that would otherwise start a
  // third cell. The x in the first column gives every row a name beside the region.
  std::string csv = "first_name,state\n";
  for (const auto& [name, code] : names)
    csv += std::string("x,\"") + name + "\"\n";
  write_file(path("states.csv"), csv);
  // Without --verbose, messages of the same kind are summed up after the first; the check below
  // looks for the one about a particular row.
  ToolRun r = run({"import", "--verbose", "states.csv", "S.KLV"});
  EXPECT_EQ(r.status, 1) << r.err;  // the regions that are none are reported
  auto recs = records_in(read_file(path("S.KLV")));
  // Rows and records are paired by index from here on, so one row without a record would shift all
  // that follow.
  ASSERT_EQ(recs.size(), std::size(names)) << r.err;
  for (size_t i = 0; i < recs.size(); ++i)
    EXPECT_EQ(field(recs[i], KLV_STATE), padded(names[i].second, KLV_STATE)) << names[i].first;
  EXPECT_NE(r.err.find("state: \"New South Wales\" is not a US state, district or territory"),
            std::string::npos) << r.err;
  // The state field holds 2 characters. This message would mean that a name had been shortened to
  // fit, which could turn it into the code of a different state.
  EXPECT_EQ(r.err.find("cut to 2"), std::string::npos) << r.err;
}

// A whole name in one column: titles to the salutation, suffixes with the
// last name, middle names and initials with the first.
TEST_F(KlvtoolTest, WholeNamesAreSplitIntoTheirFields) {
  // The four texts are UTF-8 and plain ASCII here, so they can be compared with the stored bytes
  // directly.
  struct Case {
    const char* full;
    const char* salutation;
    const char* first;
    const char* last;
  };
  // A comma is read by what follows it: "Lee, Ann" puts the last name first, while "Ann Lee, PhD"
  // has a suffix after it. "Professor" is shortened to fit the 4 columns of the salutation. Small
  // words such as "de la" stay with the last name, and a single word is a last name. In the last
  // case "Featherstonehaugh" has 17 letters, and with " III" it would need 21 of the 20 columns,
  // so the suffix is dropped.
  const Case cases[] = {
      {"Dr. Paul Kim Jr.", "Dr.", "Paul", "Kim Jr."},
      {"Mrs Jane Q. Roe", "Mrs", "Jane Q.", "Roe"},
      {"Carlos Diaz Jr.", "", "Carlos", "Diaz Jr."},
      {"Lee Chen III", "", "Lee", "Chen III"},
      {"Ann Lee, PhD", "", "Ann", "Lee PhD"},
      {"Lee, Ann", "", "Ann", "Lee"},
      {"Roe, Mary Ann", "", "Mary Ann", "Roe"},
      {"Professor Ada King", "Prof", "Ada", "King"},
      {"Ana de la Cruz", "", "Ana", "de la Cruz"},
      {"Cher", "", "", "Cher"},
      {"Mr", "", "", "Mr"},  // a title alone is a name, not taken apart
      {"Mr. Bartholomew Featherstonehaugh III", "Mr.", "Bartholomew", "Featherstonehaugh"},
  };
  std::string csv = "Name,City\n";
  for (const Case& c : cases) csv += std::string("\"") + c.full + "\",Town\n";
  write_file(path("names.csv"), csv);
  ToolRun r = run({"import", "--verbose", "names.csv", "N.KLV"});
  auto recs = records_in(read_file(path("N.KLV")));
  ASSERT_EQ(recs.size(), std::size(cases)) << r.err;
  for (size_t i = 0; i < recs.size(); ++i) {
    SCOPED_TRACE(cases[i].full);
    EXPECT_EQ(field(recs[i], KLV_SALUTATION), padded(cases[i].salutation, KLV_SALUTATION));
    EXPECT_EQ(field(recs[i], KLV_FIRST_NAME), padded(cases[i].first, KLV_FIRST_NAME));
    EXPECT_EQ(field(recs[i], KLV_LAST_NAME), padded(cases[i].last, KLV_LAST_NAME));
  }
  // The suffix that does not fit beside the last name is said, not cut.
  EXPECT_NE(r.err.find("line 13: name suffix \"III\" not kept (no room beside the last name)"),
            std::string::npos) << r.err;
  EXPECT_EQ(r.status, 1);
}

// The structured forms: a middle name and a suffix join the names where
// they fit; a transliterated name gets its capitals.
TEST_F(KlvtoolTest, StructuredNamesKeepMiddleAndSuffix) {
  write_file(path("in.vcf"),
             "BEGIN:VCARD\nVERSION:3.0\nN:Diaz;Carlos;Jose;;Jr.\nEND:VCARD\n"
             "BEGIN:VCARD\nVERSION:3.0\nN:Abcdefghijklmnopqrs;Ann;Bartholomew-Maximilian;;PhD\nEND:VCARD\n"
             "BEGIN:VCARD\nVERSION:3.0\nN:\xE5\xB1\xB1\xE7\x94\xB0;;;;\nX-PHONETIC-LAST-NAME:"
             "\xE3\x82\x84\xE3\x81\xBE\xE3\x81\xA0\nEND:VCARD\n");
  ToolRun r = run({"import", "in.vcf", "V.KLV"});
  auto recs = records_in(read_file(path("V.KLV")));
  ASSERT_EQ(recs.size(), 3u) << r.err;
  EXPECT_EQ(field(recs[0], KLV_FIRST_NAME), padded("Carlos Jose", KLV_FIRST_NAME));
  EXPECT_EQ(field(recs[0], KLV_LAST_NAME), padded("Diaz Jr.", KLV_LAST_NAME));
  EXPECT_EQ(field(recs[1], KLV_FIRST_NAME), padded("Ann", KLV_FIRST_NAME));
  EXPECT_EQ(field(recs[1], KLV_LAST_NAME), padded("Abcdefghijklmnopqrs", KLV_LAST_NAME));
  EXPECT_EQ(field(recs[2], KLV_LAST_NAME), padded("Yamada", KLV_LAST_NAME));  // from kana
  for (const char* m : {"card 2 (line 5): middle name \"Bartholomew-Maximilian\" not kept",
                        "card 2 (line 5): name suffix \"PhD\" not kept"})
    EXPECT_NE(r.err.find(m), std::string::npos) << m << "\n" << r.err;
  // The third card brings its own phonetic name, so the reading is taken from that and no message
  // may call it a guess.
  EXPECT_EQ(r.err.find("guess"), std::string::npos) << r.err;
}

// One order for the phone in every format: preferred, work, mobile, home,
// other; fax and pager never.
TEST_F(KlvtoolTest, PhoneTypesDecideTheNumberKept) {
  // In the first card the mobile number wins over the home number although it comes later, and the
  // work number does not count because its type also says FAX. In the second card work wins over
  // home, and the pager is passed over.
  write_file(path("in.vcf"),
             "BEGIN:VCARD\nVERSION:3.0\nN:A;B;;;\nTEL;TYPE=HOME:555-000-0003\n"
             "TEL;TYPE=CELL:555-000-0002\nTEL;TYPE=WORK,FAX:555-000-0009\nEND:VCARD\n"
             "BEGIN:VCARD\nVERSION:3.0\nN:C;D;;;\nTEL;TYPE=HOME:555-000-0003\n"
             "TEL;TYPE=WORK:555-000-0001\nTEL;TYPE=PAGER:555-000-0008\nEND:VCARD\n");
  // The same order read from label columns. In row B the asterisk marks the home number as
  // primary, which puts it before the work number. Row C has a fax and a pager and nothing else,
  // so the phone stays blank instead of taking one of them.
  write_file(path("in.csv"),
             "First Name,Phone 1 - Label,Phone 1 - Value,Phone 2 - Label,Phone 2 - Value,"
             "Phone 3 - Label,Phone 3 - Value\n"
             "A,Home,555-000-0003,Mobile,555-000-0002,Work Fax,555-000-0009\n"
             "B,Mobile,555-000-0002,* Home,555-000-0003,Work,555-000-0001\n"
             "C,Home Fax,555-000-0009,Pager,555-000-0008,,\n");
  ToolRun v = run({"import", "in.vcf", "V.KLV"});
  ToolRun c = run({"import", "in.csv", "C.KLV"});
  auto vr = records_in(read_file(path("V.KLV")));
  auto cr = records_in(read_file(path("C.KLV")));
  ASSERT_EQ(vr.size(), 2u) << v.err;
  ASSERT_EQ(cr.size(), 3u) << c.err;
  // Ten digits fill the phone field, so there is no padding to add to the expected text.
  EXPECT_EQ(field(vr[0], KLV_PHONE), "5550000002");
  EXPECT_EQ(field(vr[1], KLV_PHONE), "5550000001");
  EXPECT_EQ(field(cr[0], KLV_PHONE), "5550000002");
  EXPECT_EQ(field(cr[1], KLV_PHONE), "5550000003");  // the one marked primary
  EXPECT_EQ(field(cr[2], KLV_PHONE), padded("", KLV_PHONE));
  EXPECT_NE(c.err.find("line 4: fax and pager numbers not kept: Phone 1 - Value \"555-000-0009\", "
                       "Phone 2 - Value \"555-000-0008\""),
            std::string::npos) << c.err;
}

// What is beside the contact is never the contact's loss: a card with
// unknown properties, unescaped commas and bare types is kept whole.
TEST_F(KlvtoolTest, VcardReaderIsLenient) {
  write_file(path("in.vcf"),
             "\xEF\xBB\xBF" "BEGIN:VCARD\nVERSION:3.0\nFN:Lee, Ann\nX-CUSTOM;FOO=bar:1\n"
             "NOTE:a, b; c\nTEL;WORK;VOICE:555-111-2222\nTEL;PREF:555-333-4444\n"
             "ADR;HOME:;;1 A St;B;CA;90001;\nADR;WORK:;;2 C St;D;CA;90002;\nEND:VCARD\n"
             "BEGIN:VCARD\nVERSION:4.0\nEMAIL:only@example.com\nEND:VCARD\n"
             "BEGIN:VCARD\nVERSION:2.1\nN;CHARSET=ISO-8859-1:M\xFCller;J\xF6rg\nEND:VCARD\n"
             "BEGIN:VCARD\nVERSION:4.0\nN:Open;Card\n");
  ToolRun r = run({"import", "in.vcf", "OUT.KLV"});
  EXPECT_EQ(r.status, 1);
  auto recs = records_in(read_file(path("OUT.KLV")));
  ASSERT_EQ(recs.size(), 3u) << r.err;  // the last card, though its END is missing
  EXPECT_EQ(field(recs[2], KLV_LAST_NAME), padded("Open", KLV_LAST_NAME));
  EXPECT_EQ(field(recs[0], KLV_LAST_NAME), padded("Lee", KLV_LAST_NAME));
  EXPECT_EQ(field(recs[0], KLV_FIRST_NAME), padded("Ann", KLV_FIRST_NAME));
  EXPECT_EQ(field(recs[0], KLV_NOTES), padded("a, b; c", KLV_NOTES));
  EXPECT_EQ(field(recs[0], KLV_PHONE), "5553334444");  // preferred first
  EXPECT_EQ(field(recs[0], KLV_STREET), padded("2 C St", KLV_STREET));  // work before home
  EXPECT_EQ(field(recs[1], KLV_LAST_NAME), padded("M\x81ller", KLV_LAST_NAME));
  EXPECT_EQ(field(recs[1], KLV_FIRST_NAME), padded("J\x94rg", KLV_FIRST_NAME));
  for (const char* m : {"card 1 (line 1): properties without a field in the record, not kept: X-CUSTOM",
                        "card 2 (line 11): only an e-mail address, no name, company, address or "
                        "phone; skipped",
                        "card 4 (line 19): no END:VCARD at the end of the file; read up to there"})
    EXPECT_NE(r.err.find(m), std::string::npos) << m << "\n" << r.err;
}

// The values the reader takes as they stand in the file, and those it
// must put together or undo: a folded name with accents, a quoted type
// list, a lower-case parameter name, escapes inside ADR's street.
TEST_F(KlvtoolTest, VcardValuesFoldedQuotedAndEscapedAreReadWhole) {
  write_file(path("in.vcf"),
             "BEGIN:VCARD\r\nVERSION:3.0\r\nN:Gar\r\n c\xC3\xAD" "a;Jos\xC3\xA9;;;\r\n"
             "TEL;type=CELL:555-999-0000\r\nTEL;TYPE=\"work,voice\":555-111-2222\r\n"
             "item1.ADR;type=home:;;12 Elm St\\nApt 4\\, Rear;Austin;TX;78701;\r\nEND:VCARD\r\n");
  ToolRun r = run({"import", "in.vcf", "OUT.KLV"});
  EXPECT_EQ(r.status, 1) << r.err;
  auto recs = records_in(read_file(path("OUT.KLV")));
  ASSERT_EQ(recs.size(), 1u) << r.err;
  EXPECT_EQ(field(recs[0], KLV_LAST_NAME), padded("Garc\xA1" "a", KLV_LAST_NAME));
  EXPECT_EQ(field(recs[0], KLV_FIRST_NAME), padded("Jos\x82", KLV_FIRST_NAME));
  EXPECT_EQ(field(recs[0], KLV_PHONE), "5551112222");  // the work number, its type quoted
  EXPECT_EQ(field(recs[0], KLV_STREET), padded("12 Elm St, Apt 4, Rear", KLV_STREET));
  EXPECT_EQ(field(recs[0], KLV_CITY), padded("Austin", KLV_CITY));
  EXPECT_NE(r.err.find("card 1 (line 1): the record holds one of each; not kept: TEL \"555-999-0000\""),
            std::string::npos)
      << r.err;
}

// ================================================================ scale

TEST_F(KlvtoolTest, SplitWritesFilesOfFiveHundred) {
  std::string cards;
  for (int i = 0; i < 1001; ++i)
    cards += "BEGIN:VCARD\r\nVERSION:3.0\r\nN:Number" + std::to_string(i) +
             ";Person;;;\r\nEMAIL:p@example.com\r\nTEL:+44 20 7946 0958\r\nX-ABUID:x\r\nEND:VCARD\r\n";
  write_file(path("many.vcf"), cards);
  ToolRun refused = run({"import", "many.vcf", "MANY.KLV"});
  EXPECT_EQ(refused.status, 2);
  EXPECT_NE(refused.err.find("1001 records are more than the 500 an address file holds; nothing "
                             "written (--split writes them into MANY1.KLV, MANY2.KLV, ...)"),
            std::string::npos)
      << refused.err;
  EXPECT_EQ(std::count(refused.err.begin(), refused.err.end(), '\n'), 1) << refused.err;
  EXPECT_FALSE(std::filesystem::exists(path("MANY1.KLV")));

  ToolRun split = run({"import", "--split", "many.vcf", "MANY.KLV"});
  EXPECT_EQ(split.status, 1) << split.err;
  EXPECT_EQ(read_file(path("MANY1.KLV")).size(), 500u * RECORD_SIZE);
  EXPECT_EQ(read_file(path("MANY2.KLV")).size(), 500u * RECORD_SIZE);
  auto third = records_in(read_file(path("MANY3.KLV")));
  ASSERT_EQ(third.size(), 1u);
  EXPECT_EQ(field(third[0], KLV_LAST_NAME), padded("Number1000", KLV_LAST_NAME));
  // A thousand alike messages are summed up: one in full, then the count.
  EXPECT_NE(split.err.find("phone with another country code, left blank: 1001 times (card 1 "
                           "(line 1), card 2 (line 8), card 3 (line 15), card 4 (line 22), card 5 "
                           "(line 29), ...); --verbose lists every one"),
            std::string::npos)
      << split.err;
  EXPECT_LT(std::count(split.err.begin(), split.err.end(), '\n'), 12) << split.err;

  // A part that exists already stops the whole import: nothing is left of
  // it, not even the parts before that were full and written already.
  write_file(path("again.vcf"), cards);
  ToolRun taken = run({"import", "--split", "again.vcf", "MANY.KLV"});
  EXPECT_EQ(taken.status, 2);
  EXPECT_NE(taken.err.find("MANY1.KLV: exists already"), std::string::npos) << taken.err;
  write_file(path("LATER2.KLV"), "");
  ToolRun later = run({"import", "--split", "again.vcf", "LATER.KLV"});
  EXPECT_EQ(later.status, 2);
  EXPECT_NE(later.err.find("LATER2.KLV: exists already; nothing written"), std::string::npos) << later.err;
  // What the reading found is told, but nothing about records not written.
  EXPECT_NE(later.err.find("properties without a field not kept: 1001 times"), std::string::npos) << later.err;
  EXPECT_EQ(later.err.find("country code"), std::string::npos) << later.err;
  EXPECT_FALSE(std::filesystem::exists(path("LATER1.KLV")));
  EXPECT_FALSE(std::filesystem::exists(path("LATER3.KLV")));

  ToolRun verbose = run({"import", "--split", "--verbose", "many.vcf", "ALL.KLV"});
  EXPECT_GE(std::count(verbose.err.begin(), verbose.err.end(), '\n'), 2002) << verbose.err.size();
}

// ================================================================ exports for address books

TEST_F(KlvtoolTest, LayoutsForAddressBooksReadBack) {
  // The first record fills every field, and the second has letters outside ASCII and is blank
  // otherwise. Both are active with a print run of 1, the values an import gives when its columns
  // are missing, but the flags are not compared here.
  std::vector<AddressRecord> recs{
      record_of({"Mr", "John", "Smith", "Buyer", "Acme, Inc.", "1 Main St", "Springfield", "IL",
                 "62701", "5551234567", "call after 5"}),
      record_of({"", "J\x81rgen", "M\x81ller", "", "", "", "", "", "", "", ""})};
  write_file(path("A.KLV"), bytes_of(recs));
  for (const char* layout : {"google", "outlook"}) {
    SCOPED_TRACE(layout);
    ToolRun r = run({"export", "--layout", layout, "A.KLV"});
    ASSERT_EQ(r.status, 0) << r.err;
    // The UTF-8 byte order mark in front, which tells a spreadsheet program how to read the
    // letters. The import has to pass over it again.
    EXPECT_EQ(r.out.substr(0, 3), "\xEF\xBB\xBF");
    EXPECT_NE(r.out.find(std::string(layout) == "google"
                             ? "\"Name Prefix\",\"First Name\",\"Last Name\",\"Organization Name\","
                               "\"Organization Title\""
                             : "\"Title\",\"First Name\",\"Last Name\",\"Company\",\"Job Title\","
                               "\"Business Street\""),
              std::string::npos)
        << r.out;
    // The phone goes out with punctuation, and the import has to reduce it to the ten digits it
    // came from; the loop below compares them.
    EXPECT_NE(r.out.find("\"(555) 123-4567\""), std::string::npos) << r.out;
    // The record holds no country, so none is made up.
    EXPECT_EQ(r.out.find("United States"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("Country"), std::string::npos) << r.out;
    write_file(path(std::string(layout) + ".csv"), r.out);
    std::string back = std::string(layout) == "google" ? "G.KLV" : "O.KLV";
    ToolRun in = run({"import", std::string(layout) + ".csv", back});
    // Status 0 means that the import knew the headings of the layout and lost nothing.
    EXPECT_EQ(in.status, 0) << in.err;
    auto again = records_in(read_file(path(back)));
    ASSERT_EQ(again.size(), 2u);
    // Goes through the text fields by number, so a field added to klv_fields is checked without a
    // change here.
    for (int f = 0; f < KLV_TEXT_FIELDS; ++f)
      EXPECT_EQ(field(again[0], static_cast<KlvFieldId>(f)), field(recs[0], static_cast<KlvFieldId>(f)))
          << klv_fields[f].name;
    EXPECT_EQ(field(again[1], KLV_LAST_NAME), field(recs[1], KLV_LAST_NAME));
  }
}

// The vCard export is vCard 4.0 that a reader takes back field for field:
// every line folded to 75 octets, CRLF, the required properties.
TEST_F(KlvtoolTest, VcardExportIsWellFormed) {
  // The last name consists of 20 bytes from code page 437 that each become two bytes of UTF-8, so
  // it takes 40 octets in the export. The company holds the three characters that vCard escapes:
  // semicolon, comma and backslash.
  write_file(path("A.KLV"),
             bytes_of({record_of({"Dr", "Abcdefghijklmnopqrst", "\x81\x82\x83\x84\x85\x86\x87"
                                  "\x88\x89\x8A\x8B\x8C\x8D\x8E\x8F\x90\x91\x92\x93\x94",
                                  "Abcdefghijklmnopqrstuvwxyz1234", "A;B,C\\D",
                                  "Abcdefghijklmnopqrstuvwxyz1234"})}));
  ToolRun r = run({"export", "--vcard", "A.KLV"});
  ASSERT_EQ(r.status, 0) << r.err;
  size_t pos = 0;
  int lines = 0;
  while (pos < r.out.size()) {
    // A missing CRLF, also after the last line, ends the test here; otherwise pos would be
    // computed from npos.
    size_t end = r.out.find("\r\n", pos);
    ASSERT_NE(end, std::string::npos);
    // The limit is in octets and not in letters, and the CRLF itself is not counted. The check
    // after it makes sure that no bare line feed is hidden inside a line.
    EXPECT_LE(end - pos, 75u) << r.out.substr(pos, end - pos);
    EXPECT_EQ(r.out.substr(pos, end - pos).find('\n'), std::string::npos);
    pos = end + 2;
    ++lines;
  }
  // 11 characters and a CRLF, twice: the version has to come directly after BEGIN. In the same way
  // the last 11 characters checked below are END:VCARD and its CRLF.
  EXPECT_EQ(r.out.substr(0, 26), "BEGIN:VCARD\r\nVERSION:4.0\r\n");
  EXPECT_NE(r.out.find("\r\nFN:"), std::string::npos);
  EXPECT_NE(r.out.find("\r\nORG:A\\;B\\,C\\\\D\r\n"), std::string::npos) << r.out;
  EXPECT_EQ(r.out.substr(r.out.size() - 11), "END:VCARD\r\n");
  write_file(path("a.vcf"), r.out);
  ToolRun back = run({"import", "a.vcf", "B.KLV"});
  EXPECT_EQ(back.status, 0) << back.err;
  EXPECT_EQ(read_file(path("B.KLV")), read_file(path("A.KLV")));
}

}  // namespace

// Letters outside the code page: a Latin letter with marks loses them, the
// letters that are no letter with marks have plain forms of their own,
// Cyrillic follows our own rules (digraphs, signs dropped, capitals within
// capitals), and other scripts go through ICU's Any-Latin.  A letter the
// code page has keeps its accent, even beside one that is converted.
TEST_F(KlvtoolTest, LettersOutsideTheCodePage) {
  struct Case {
    const char* in;
    const char* stored;  // as bytes of code page 437
  };
  const Case kCases[] = {
      {"Dvo\xC5\x99\xC3\xA1k", "Dvor\xA0k"},                          // Dvořák: ř loses its caron, á stays
      {"\xC5\x81ukasz \xC3\x98resund", "Lukasz Oresund"},              // Łukasz Øresund
      {"\xC4\x90or\xC4\x91" "e \xC5\x92uvre", "Dorde OEuvre"},          // Đorđe Œuvre
      {"\xC3\x9E\xC3\xB3r \xC4\xB1\xC5\x9F\xC4\xB1k", "TH\xA2r isik"},  // Þór ışık
      {"\xC7\xA2sir", "\x92sir"},                                       // Ǣsir: its base letter Æ is in the code page
      {"Stra\xC3\x9F" "e \xC3\x86r\xC3\xB8", "Stra\xE1" "e \x92ro"},     // Straße Ærø
      {"\xD0\x98\xD0\xB2\xD0\xB0\xD0\xBD \xD0\x9F\xD0\xB5\xD1\x82\xD1\x80\xD0\xBE\xD0\xB2", "Ivan Petrov"},
      {"\xD0\x9C\xD0\xB0\xD1\x80\xD0\xB8\xD1\x8F", "Mariya"},          // Мария
      {"\xD0\x96\xD0\xB5\xD0\xBD\xD1\x8F \xD0\xA5\xD1\x80\xD1\x83\xD1\x89\xD1\x91\xD0\xB2", "Zhenya Khrushchyov"},
      {"\xD0\x96\xD0\xA3\xD0\x9A", "ZHUK"},                            // ЖУК
      {"\xD0\xA3\xD0\x96 \xD0\xA9" "A \xD0\xA9" "a", "UZH SHCHA Shcha"},  // УЖ ЩA Щa: a capital before or after
      {"\xD0\x98\xD0\xB3\xD0\xBE\xD1\x80\xD1\x8C", "Igor"},            // Игорь: the soft sign goes
      {"\xD0\x8E\xD1\x9E", "Uu"},                                        // Ўў
      {"\xCE\x91\xCE\xB8\xCE\xAE\xCE\xBD\xCE\xB1", "Athena"},          // Αθήνα, through Any-Latin
      {"\xD0\x9E\xD0\xBB\xD0\xB5\xD0\xB3 \xCE\x91\xCE\xB8\xCE\xAE\xCE\xBD\xCE\xB1", "Oleg Athena"},  // both
  };
  std::string csv = "company\n";
  for (const Case& c : kCases) csv += std::string(c.in) + "\n";
  write_file(path("letters.csv"), csv);
  ToolRun r = run({"import", "letters.csv", "LETTERS.KLV"});
  EXPECT_EQ(r.status, 1) << r.err;
  auto recs = records_in(read_file(path("LETTERS.KLV")));
  ASSERT_EQ(recs.size(), std::size(kCases)) << r.err;
  for (size_t i = 0; i < recs.size(); ++i)
    EXPECT_EQ(field(recs[i], KLV_COMPANY), padded(kCases[i].stored, KLV_COMPANY)) << kCases[i].in;
  EXPECT_EQ(r.err.find("without a form in code page 437"), std::string::npos) << r.err;
}
