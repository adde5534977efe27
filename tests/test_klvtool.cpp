// klvtool as its users meet it: the built binary run on files in a scratch
// directory, its exit status, its output and the bytes of the files it makes.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/scenario.h"
#include "tools/klvtool/klvtool.h"

namespace {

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
  AddressRecord r;
  std::memset(&r, 0, sizeof r);
  char* base = reinterpret_cast<char*>(&r);
  for (int f = 0; f < KLV_TEXT_FIELDS; ++f) {
    std::string t = f < static_cast<int>(texts.size()) ? texts[f] : "";
    t.resize(static_cast<size_t>(klv_fields[f].width), ' ');
    std::memcpy(base + klv_fields[f].offset, t.data(), t.size());
  }
  r.active = active;
  r.print_run = print_run;
  return r;
}

std::string bytes_of(const std::vector<AddressRecord>& records) {
  std::string s;
  for (const auto& r : records) s.append(reinterpret_cast<const char*>(&r), sizeof r);
  return s;
}

std::vector<AddressRecord> records_in(const std::string& bytes) {
  std::vector<AddressRecord> v(bytes.size() / sizeof(AddressRecord));
  if (!v.empty()) std::memcpy(v.data(), bytes.data(), v.size() * sizeof(AddressRecord));
  return v;
}

// A stored field with its padding, as a string of its full width.
std::string field(const AddressRecord& r, KlvFieldId f) {
  return std::string(reinterpret_cast<const char*>(&r) + klv_fields[f].offset,
                     static_cast<size_t>(klv_fields[f].width));
}

std::string padded(std::string s, KlvFieldId f) {
  s.resize(static_cast<size_t>(klv_fields[f].width), ' ');
  return s;
}

class KlvtoolTest : public ::testing::Test {
 protected:
  ScratchDir scratch;
  const std::string dir = scratch.path();

  std::string path(const std::string& name) const { return dir + "/" + name; }

  // Runs klvtool in the scratch directory; its output goes through files so
  // that neither stream can block the other.
  ToolRun run(const std::vector<std::string>& args) const {
    ToolRun result;
    std::string out = path(".stdout"), err = path(".stderr");
    std::fflush(nullptr);
    pid_t pid = fork();
    if (pid == 0) {
      if (chdir(dir.c_str()) != 0) _exit(120);
      int o = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      int e = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      if (o < 0 || e < 0) _exit(121);
      dup2(o, 1);
      dup2(e, 2);
      std::vector<char*> argv{const_cast<char*>(KLVTOOL_BINARY)};
      for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
      argv.push_back(nullptr);
      execv(KLVTOOL_BINARY, argv.data());
      _exit(122);
    }
    int st = 0;
    waitpid(pid, &st, 0);
    result.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
    result.out = read_file(out);
    result.err = read_file(err);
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
  std::vector<AddressRecord> v;
  v.push_back(record_of({"Mr", "John", "Smith", "Sales Manager", "Acme, Inc.", "1 Main St",
                         "Springfield", "IL", "62701", "5551234567", "call \"after\" 5; ok\\"}));
  v.push_back(record_of({"Ms", " Ann", "O'Neil-Brown", "", "Semi;colon, Comma", "", "", "", "",
                         "", ""},
                        0, 10));
  v.push_back(record_of({"Dr", "Abcdefghijklmnopqrst", "Abcdefghijklmnopqrst",
                         "Abcdefghijklmnopqrstuvwxyz1234", "Abcdefghijklmnopqrstuvwxyz1234",
                         "Abcdefghijklmnopqrstuvwxyz1234", "Abcdefghijklmnopqrst", "NY", "10001",
                         "555", "Abcdefghijklmnopqrstuvwxyz1234"},
                        1, 26));
  v.push_back(record_of({}, 1, 0));  // all blank, as Add leaves it when nothing is typed
  std::string high;
  for (int b = 0x80; b <= 0xFF; ++b) high += static_cast<char>(b);
  for (size_t i = 0; i < high.size(); i += 30) {
    std::string part = high.substr(i, 30);
    v.push_back(record_of({"", part.substr(0, 20), "High", "", "", "", "", "", "", "", part}, 1, 999));
  }
  return v;
}

TEST_F(KlvtoolTest, CsvAndVcardRoundTripsAreByteIdentical) {
  std::string original = bytes_of(awkward_records());
  write_file(path("BOOK.KLV"), original);
  for (bool vcard : {false, true}) {
    SCOPED_TRACE(vcard ? "vcard" : "csv");
    std::string text = vcard ? "book.vcf" : "book.csv";
    std::vector<std::string> args{"export", "BOOK.KLV"};
    if (vcard) args.insert(args.begin() + 1, "--vcard");
    ToolRun exported = run(args);
    ASSERT_EQ(exported.status, 0) << exported.err;
    write_file(path(text), exported.out);
    std::string back = vcard ? "BACK2.KLV" : "BACK1.KLV";
    ToolRun imported = run({"import", text, back});
    EXPECT_EQ(imported.status, 0) << imported.err;
    EXPECT_EQ(read_file(path(back)), original);
  }
}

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
  ToolRun active = run({"export", "--active", "A.KLV"});
  ASSERT_EQ(active.status, 0);
  EXPECT_EQ(active.out.find("Entry"), std::string::npos);
  EXPECT_NE(active.out.find("M\xC3\xBCller"), std::string::npos);
}

TEST_F(KlvtoolTest, VcardExportCarriesTheFieldsAndFlags) {
  write_file(path("A.KLV"),
             bytes_of({record_of({"Mr", "John", "Smith", "Buyer", "Acme; West", "1 Main St",
                                  "Springfield", "IL", "62701", "5551234567", "Line, one"},
                                 0, 7)}));
  ToolRun r = run({"export", "--vcard", "A.KLV"});
  ASSERT_EQ(r.status, 0) << r.err;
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
  const char* name;
  std::string csv;
  int status;
  KlvFieldId field;          // the field checked in the first record
  std::string stored;        // its stored text, before padding
  const char* message;       // a part of standard error, or nullptr for none
};

const ImportCase import_cases[] = {
    {"quoted comma", "last_name,company\n\"Smith, Jr\",\"A, B\"\n", 0, KLV_LAST_NAME, "Smith, Jr",
     nullptr},
    {"quoted newline", "last_name,notes\nSmith,\"one\r\ntwo\"\n", 1, KLV_NOTES, "one two",
     "line 2: record 1: notes: 1 tab or line break written as blank"},
    {"missing columns", "first_name\nAnn\n", 0, KLV_CITY, "", nullptr},
    {"header aliases", "First Name,Zip Code,Telephone\nAnn,10001,555.123.4567\n", 0, KLV_PHONE,
     "5551234567", nullptr},
    {"extra column with values", "last_name,email\nLee,lee@example.com\n", 1, KLV_LAST_NAME, "Lee",
     "line 1: column \"email\" is not an address field; its values on 1 row are not kept"},
    {"extra value beyond the header", "last_name\nLee,surplus\n", 1, KLV_LAST_NAME, "Lee",
     "line 2: 1 value beyond the 1 columns of the header not kept"},
    {"short row", "first_name,last_name,city\nAnn,Lee\n", 0, KLV_LAST_NAME, "Lee",
     "line 2: 2 of the header's 3 columns"},
    {"long field", "company\nThe Very Long Company Name Incorporated\n", 1, KLV_COMPANY,
     "The Very Long Company Name Inc",
     "line 2: record 1: company: cut to 30 characters (\"orporated\" dropped)"},
    {"code page 437 letters", "first_name,last_name\nJos\xC3\xA9,M\xC3\xBCller\n", 0,
     KLV_LAST_NAME, "M\x81ller", nullptr},
    {"no equivalent", "last_name\n\xC5\x81ukasz\n", 1, KLV_LAST_NAME, "?ukasz",
     "line 2: record 1: last_name: 1 character without a code page 437 equivalent (first "
     "\"\xC5\x81\") written as ?"},
    {"not UTF-8", "last_name\nM\xFCller\n", 1, KLV_LAST_NAME, "M?ller",
     "last_name: 1 byte that are not UTF-8 written as ?"},
    {"curly apostrophe", "last_name\nO\xE2\x80\x99" "Brien\n", 0, KLV_LAST_NAME, "O'Brien",
     "curly quotes or dashes written as plain ones"},
    {"phone with punctuation", "phone\n(555) 123-4567\n", 0, KLV_PHONE, "5551234567", nullptr},
    {"phone with country code", "phone\n+1 555.123.4567\n", 0, KLV_PHONE, "5551234567", nullptr},
    {"short phone kept", "phone\n555-1234\n", 0, KLV_PHONE, "5551234",
     "line 2: record 1: phone: \"555-1234\" has 7 digits, not ten"},
    {"foreign phone", "phone\n+44 20 7946 0958\n", 1, KLV_PHONE, "",
     "phone: \"+44 20 7946 0958\" has 12 digits, not ten; left blank"},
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
    std::string in = "in" + std::to_string(n) + ".csv", out = "OUT" + std::to_string(n++) + ".KLV";
    write_file(path(in), c.csv);
    ToolRun r = run({"import", in, out});
    EXPECT_EQ(r.status, c.status) << r.err;
    auto recs = records_in(read_file(path(out)));
    ASSERT_EQ(recs.size(), 1u) << r.err;
    EXPECT_EQ(field(recs[0], c.field), padded(c.stored, c.field));
    if (c.message)
      EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    else
      EXPECT_EQ(r.err.find(": line "), std::string::npos) << r.err;
  }
}

TEST_F(KlvtoolTest, ImportedRecordHasTheProgramsLayout) {
  write_file(path("in.csv"), "salutation,first_name,last_name,active,print_run\nMr,Ann,Lee,no,5\n"
                             ",,,,\n\"\",Bob,Ray,,\n");
  ToolRun r = run({"import", "in.csv", "OUT.KLV"});
  ASSERT_EQ(r.status, 0) << r.err;
  std::string bytes = read_file(path("OUT.KLV"));
  ASSERT_EQ(bytes.size(), 2u * RECORD_SIZE);  // the row of empty cells makes no record
  EXPECT_EQ(bytes.substr(0, 6), std::string("Mr  \0\0", 6));
  EXPECT_EQ(bytes.substr(192, 4), std::string("\0\0\5\0", 4));  // inactive, print run 5
  // Not given: active, and one label per run.
  EXPECT_EQ(bytes.substr(RECORD_SIZE + 192, 4), std::string("\1\0\1\0", 4));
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
  std::string s = "first_name,last_name\n";
  for (int i = 0; i < n; ++i) s += "Person,Number" + std::to_string(i) + "\n";
  return s;
}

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
  std::string before = read_file(path("FULL.KLV"));
  ToolRun appended = run({"import", "--append", "1.csv", "FULL.KLV"});
  EXPECT_EQ(appended.status, 2);
  EXPECT_EQ(read_file(path("FULL.KLV")), before);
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

  // A file that does not end on a record boundary is not appended to.
  std::string odd = old + "xyz";
  write_file(path("ODD.KLV"), odd);
  ToolRun partial = run({"import", "--append", "in.csv", "ODD.KLV"});
  EXPECT_EQ(partial.status, 2);
  EXPECT_EQ(read_file(path("ODD.KLV")), odd);
}

TEST_F(KlvtoolTest, InputThatCannotBeReadWritesNothing) {
  struct Bad {
    const char* name;
    std::string csv;
    const char* message;
  };
  const Bad cases[] = {
      {"unterminated quote", "last_name\nLee\n\"Open,\nstill\n", "line 3: a quoted field"},
      {"quote inside a field", "last_name\nLe\"e\n", "line 2: not valid CSV"},
      {"no known column", "name,mail\nLee,x\n", "line 1: the header row names none"},
      {"empty", "", "no header row"},
  };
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
  for (const auto& e : std::filesystem::directory_iterator(dir)) files += e.is_regular_file();
  EXPECT_EQ(files, 1);
}

TEST_F(KlvtoolTest, CommandLine) {
  ToolRun help = run({"--help"});
  EXPECT_EQ(help.status, 0);
  EXPECT_NE(help.out.find("klvtool import [--append] IN.csv|IN.vcf OUT.KLV"), std::string::npos);
  EXPECT_EQ(run({"export", "--append", "A.KLV"}).status, 2);
  EXPECT_EQ(run({"import", "only-one"}).status, 2);
  EXPECT_EQ(run({}).status, 2);
}

// ================================================================ reading address files

TEST_F(KlvtoolTest, ExportReadsDamagedFilesDefensively) {
  AddressRecord full = record_of({"", "Ann", "Lee"});
  AddressRecord no_nul = record_of({"", "Bob"});
  std::memset(no_nul.last_name, 'X', sizeof no_nul.last_name);  // no NUL, spare byte filled
  AddressRecord control = record_of({"", "Cy", "Dee\x07"});
  std::string bytes = bytes_of({full, no_nul, control});
  bytes += bytes_of({record_of({"", "Partial", "Tail"})}).substr(0, 100);
  write_file(path("D.KLV"), bytes);
  ToolRun r = run({"export", "D.KLV"});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.out.find("\"Bob\",\"XXXXXXXXXXXXXXXXXXXX\","), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("\"Cy\",\"Dee\xE2\x80\xA2\""), std::string::npos);  // 07h's glyph
  EXPECT_NE(r.out.find("\"Partial\",\"Tail\""), std::string::npos);
  EXPECT_NE(r.err.find("D.KLV: record 4: only 100 of its 228 bytes"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("D.KLV: record 3: last_name: 1 control character"), std::string::npos);
  EXPECT_EQ(run({"export", "MISSING.KLV"}).status, 2);
}

// ================================================================ vCard import

TEST_F(KlvtoolTest, VcardImportKeepsWhatFitsAndNamesTheRest) {
  write_file(path("in.vcf"),
             "BEGIN:VCARD\r\nVERSION:4.0\r\nFN:Ann Lee\r\nN:Lee;Ann;Marie;Dr;\r\n"
             "EMAIL:ann@example.com\r\nTEL;TYPE=cell:(555) 123-4567\r\nTEL:555 999 0000\r\n"
             "ADR;TYPE=work:;Suite 4;9 Elm St;Town;tx;75001;USA\r\nORG:Acme\\, Inc;Sales\r\n"
             "NOTE:first\\nsecond\r\nEND:VCARD\r\n"
             "BEGIN:VCARD\r\nVERSION:4.0\r\nN:Broken\r\nEND:VCARD\r\n"
             "BEGIN:VCARD\r\nVERSION:3.0\r\nN:Ray;Bob;;;\r\nFN:Bob Ray\r\n"
             "TEL;TYPE=WORK,VOICE:+1-555-222-3333\r\nEND:VCARD\r\n"
             "BEGIN:VCARD\r\nVERSION:4.0\r\nFN:Cy Dee Young\r\nX-KOLVEN-ACTIVE:0\r\n"
             "X-KOLVEN-PRINT-RUN:4\r\nEND:VCARD\r\n");
  ToolRun r = run({"import", "in.vcf", "OUT.KLV"});
  EXPECT_EQ(r.status, 1);
  auto recs = records_in(read_file(path("OUT.KLV")));
  ASSERT_EQ(recs.size(), 3u) << r.err;
  EXPECT_EQ(field(recs[0], KLV_SALUTATION), "Dr  ");
  EXPECT_EQ(field(recs[0], KLV_STREET), padded("9 Elm St, Suite 4", KLV_STREET));
  EXPECT_EQ(field(recs[0], KLV_STATE), "TX");
  EXPECT_EQ(field(recs[0], KLV_COMPANY), padded("Acme, Inc, Sales", KLV_COMPANY));
  EXPECT_EQ(field(recs[0], KLV_PHONE), "5551234567");
  EXPECT_EQ(field(recs[0], KLV_NOTES), padded("first second", KLV_NOTES));
  EXPECT_EQ(field(recs[1], KLV_PHONE), "5552223333");
  EXPECT_EQ(field(recs[2], KLV_FIRST_NAME), padded("Cy Dee", KLV_FIRST_NAME));
  EXPECT_EQ(field(recs[2], KLV_LAST_NAME), padded("Young", KLV_LAST_NAME));
  EXPECT_EQ(recs[2].active, 0);
  EXPECT_EQ(recs[2].print_run, 4);
  for (const char* m : {"card 1 (line 1): N: middle names or suffixes \"Marie\" not kept",
                        "card 1 (line 1): not kept: EMAIL, TEL",
                        "card 2 (line 12): not a valid vCard 4.0; skipped",
                        "card 3 (line 16): a vCard 3.0, read as 4.0",
                        "card 4 (line 22): no name in N; \"Cy Dee Young\" taken from FN"})
    EXPECT_NE(r.err.find(m), std::string::npos) << m << "\n" << r.err;
}

}  // namespace
