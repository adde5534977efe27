// klvtool labels: the real tool on an address file, its PDF read back (which
// label where, copies and print runs, inactive records left out), its
// messages, and what it refuses.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "support/scratch_dir.h"
#include "tests/pdf_fixture.h"
#include "tests/print_fixture.h"

namespace {

using namespace pdf_test;

// What one run of the tool left behind. The status stays -1 when the process did not exit by
// itself, for instance when a signal ended it, so a crash cannot pass for one of the tool's own
// statuses 0, 1 and 2.
struct ToolResult {
  int status = -1;
  std::string err, out;
};

// Reads in binary, so PDF and record bytes arrive unchanged. A file that cannot be opened gives an
// empty string, not an error; a PDF that was never written therefore only shows up in the checks
// made on the result.
std::string read_all(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(f), {});
}

// GoogleTest builds a new fixture object for each test, so no test sees another's files. Within
// one test the scratch directory persists from run to run: what book(), settings() and templates()
// wrote stays until it is written again.
class KlvtoolLabels : public ::testing::Test {
 protected:
  ScratchDir scratch;
  // Both settings() and run() build their paths from this, so a test that wants another name must
  // set it before it calls either.
  std::string config = ".config";  // the settings' folder, in the scratch directory
  std::string path(const std::string& name) const { return scratch.path() + "/" + name; }

  // A second call in the same test replaces the settings: the mkdir calls then fail on the folders
  // already there, which does no harm, and the stream truncates the file. The stream is a
  // temporary, closed at the end of its statement, so the text is written out before a run starts.
  void settings(const std::string& text) {
    mkdir(path(config).c_str(), 0700);
    mkdir(path(config + "/kolven").c_str(), 0700);
    std::ofstream(path(config + "/kolven/kolven.conf")) << text;
  }

  // klvtool in the scratch directory, with the settings file of the test's
  // own (none unless settings() wrote one) and the template folder of its
  // own (none unless templates() wrote one).
  ToolResult run(const std::vector<std::string>& args, const char* command = "labels") const {
    ToolResult r;
    const std::string err = path(".stderr"), out = path(".stdout");
    // Empties the stdio buffers before the fork, so the child does not start with a copy of output
    // still pending in the test program.
    std::fflush(nullptr);
    const pid_t pid = fork();
    // The child must not return into GoogleTest, or two processes would go on running the tests.
    // Each way out is therefore execv or _exit, and 120, 121 and 122 tell in the status whether
    // the directory, the output files or the start of the tool failed.
    if (pid == 0) {
      if (chdir(scratch.path().c_str()) != 0) _exit(120);
      // Set after the fork, so the test program's own environment stays as it is and the user's
      // real settings are not looked up through this variable.
      setenv("XDG_CONFIG_HOME", path(config).c_str(), 1);
      setenv("KOLVEN_TEMPLATE_PATH", path("templates").c_str(), 1);
      const int e = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      const int o = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      if (e < 0 || o < 0) _exit(121);
      dup2(e, 2);
      dup2(o, 1);
      // execv wants an array of char* that ends in a null pointer, hence the casts and the last
      // push_back. The pointers lead into args, which outlives the call. The subcommand, labels or
      // sheets, comes right after the program name.
      std::vector<char*> argv{const_cast<char*>(KLVTOOL_BINARY), const_cast<char*>(command)};
      for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
      argv.push_back(nullptr);
      execv(KLVTOOL_BINARY, argv.data());
      _exit(122);
    }
    // Waiting comes before reading: once the child has ended, both files hold all it wrote.
    int st = 0;
    waitpid(pid, &st, 0);
    r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
    r.err = read_all(err);
    r.out = read_all(out);
    // Removed after reading, so the scratch directory keeps just the files of the test and of the
    // tool.
    unlink(err.c_str());
    unlink(out.c_str());
    return r;
  }

  // Files add up in the folder: calls with different names put several template files side by
  // side, and the same name overwrites.
  void templates(const std::string& file, const std::string& xml) {
    mkdir(path("templates").c_str(), 0700);
    std::ofstream(path("templates/" + file)) << xml;
  }

  // Always the same name, so a later call in a test swaps the whole book for a new one.
  void book(const std::vector<TestAddress>& records) {
    std::ofstream(path("B.KLV"), std::ios::binary) << klv_file(records);
  }
};

// With the plain options such a record's label reads "Al Alpha Town ST 12345" for the last name
// Alpha. An active value of 0 keeps the record off the labels; run counts only under --print-run.
TestAddress person(const char* last, int16_t active, int16_t run) {
  TestAddress a;
  a.first_name = "Al";
  a.last_name = last;
  a.city = "Town";
  a.state = "ST";
  a.zip = "12345";
  a.phone = "5551234567";
  a.active = active;
  a.print_run = run;
  return a;
}

// Points in a millimetre: 25.4 mm are 72 points, so a label 63.5 mm wide is 180 points.
constexpr double MM = 72.0 / 25.4;
// The place of label k, counted from 1 along the rows, three to a row, in points from the top
// left. For k = 5, k - 1 = 4 gives column 1 and row 1, so x = 13.5 + 198 = 211.5 and y = 36 + 72 =
// 108.
Box letter(int k) { return {13.5 + ((k - 1) % 3) * 198.0, 36 + ((k - 1) / 3) * 72.0, 189, 72}; }
// The same count in millimetres, turned into points at the end. Label 24 is in column 2 and row 7:
// 7.2 + 132 = 139.2 mm across and 13.1 + 237.3 = 250.4 mm down.
Box a4_3x8(int k) {
  return {(7.2 + ((k - 1) % 3) * 66.0) * MM, (13.1 + ((k - 1) / 3) * 33.9) * MM, 63.5 * MM, 33.9 * MM};
}

// Where each last name's labels are: (page, label) in order.
std::vector<std::pair<int, int>> places(const Pdf& pdf, const std::string& last, Box (*label)(int), int count) {
  std::vector<std::pair<int, int>> at;
  // Pages count from 0 and labels from 1. A word that lies in none of the label boxes adds no
  // pair, so a misplaced label shows up as a missing entry in the comparison.
  for (const Word& w : pdf.words)
    if (w.text == last)
      for (int k = 1; k <= count; ++k)
        if (label(k).holds(w.box)) at.push_back({w.page, k});
  // Sorted so that the expected lists can be written in sheet order, whatever order the words have
  // in the PDF.
  std::sort(at.begin(), at.end());
  return at;
}

using Places = std::vector<std::pair<int, int>>;

TEST_F(KlvtoolLabels, CopiesPrintRunsStartAndSheet) {
  // Each record stands for one rule: Alpha has a print run of 2, Bravo is inactive despite its run
  // of 5, Charlie's run is 0, and Delta's is 1.
  book({person("Alpha", 1, 2), person("Bravo", 0, 5), person("Charlie", 1, 0), person("Delta", 1, 1)});
  // In the second case --print-run starts at label 29: Alpha's two copies take 29 and 30, Charlie
  // has none, and Delta goes on to label 1 of the next page, (1, 1). That makes 3 labels on 2
  // sheets. Without --print-run, as in the first case, Charlie does get a label.
  struct Case {
    std::vector<std::string> args;
    Box (*label)(int);
    int count;
    double page_h;
    Places alpha, charlie, delta;
    const char* told;
  } cases[] = {
      {{"B.KLV", "OUT.pdf"}, letter, 30, 792, {{0, 1}}, {{0, 2}}, {{0, 3}},
       "klvtool: OUT.pdf: 3 labels on 1 sheet of letter-3x10, from label 1\n"},
      {{"--print-run", "--start", "29", "B.KLV", "OUT.pdf"}, letter, 30, 792, {{0, 29}, {0, 30}}, {}, {{1, 1}},
       "klvtool: OUT.pdf: 3 labels on 2 sheets of letter-3x10, from label 29\n"},
      {{"--sheet", "a4-3x8", "--copies", "3", "--start", "22", "B.KLV", "OUT.pdf"}, a4_3x8, 24, 297 * MM,
       {{0, 22}, {0, 23}, {0, 24}}, {{1, 1}, {1, 2}, {1, 3}}, {{1, 4}, {1, 5}, {1, 6}},
       "klvtool: OUT.pdf: 9 labels on 2 sheets of a4-3x8, from label 22\n"},
  };
  // From the second case on OUT.pdf already exists; the tool replaces it because it is a PDF.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args[0] + " " + c.args[1]);
    const ToolResult r = run(c.args);
    EXPECT_EQ(r.status, 0) << r.err;
    // The whole of standard error is compared, so an unexpected warning fails the case too.
    EXPECT_EQ(r.err, c.told);
    const Pdf pdf = read_pdf(read_all(path("OUT.pdf")));
    ASSERT_TRUE(pdf.ok);
    EXPECT_EQ(pdf.title, "KOLVEN labels B.KLV");
    EXPECT_NEAR(pdf.pages.at(0).h, c.page_h, 0.05);
    EXPECT_EQ(places(pdf, "Alpha", c.label, c.count), c.alpha);
    EXPECT_EQ(places(pdf, "Charlie", c.label, c.count), c.charlie);
    EXPECT_EQ(places(pdf, "Delta", c.label, c.count), c.delta);
    EXPECT_TRUE(pdf.find("Bravo").empty());
  }
  // Formal, with the phone line: the salutation, and the phone as text.
  TestAddress mr = person("Evans", 1, 1);
  // The formal label puts the salutation in place of the first name, and the ten stored digits
  // 5551234567 come out as (555) 123-4567.
  mr.salutation = "Dr";
  book({mr});
  ASSERT_EQ(run({"--formal", "--phone", "B.KLV", "OUT.pdf"}).status, 0);
  const Pdf pdf = read_pdf(read_all(path("OUT.pdf")));
  EXPECT_EQ(text_in(pdf, 0, letter(1)), "Dr Evans Town ST 12345 Phone: (555) 123-4567");
}

TEST_F(KlvtoolLabels, TheSettingsFilesSheetCorrectionAndProblems) {
  TestAddress longname = person("Featherstonehaugh-Smyt", 1, 1);
  // This first name has 21 characters and the last name 22. The message below quotes 20 of each,
  // and the label itself has room for 19 in all.
  longname.first_name = "Bartholomew-Maximilia";
  book({person("Alpha", 1, 1), longname});
  // The 30 mm label less its insets holds 19 characters at 6 pt.
  settings(
      "[labels]\nsheet = tiny\noffset-x = 10\nscale-x = 5\n"
      "[sheet tiny]\npage-width = 100\npage-height = 50\nlabel-width = 30mm\nlabel-height = 20\n"
      "columns = 3\nrows = 2\nleft = 3\ntop = 5\npitch-x = 32\npitch-y = 22\n");
  // Settings problems come first, then those of the records, then the summary. The ignored scale-x
  // is not what makes the status 1: a run whose only complaint is about a setting ends with 0, as
  // the test with the unknown key shows.
  const ToolResult r = run({"B.KLV", "OUT.pdf"});
  EXPECT_EQ(r.status, 1);  // a line was cut
  const std::string conf = path(".config/kolven/kolven.conf");
  EXPECT_EQ(r.err, "klvtool: " + conf + ":4: scale-x: \"5\" is not a percentage from 90 to 110; ignored\n"
                   "klvtool: B.KLV: record 2: line 1 \"Bartholomew-Maximili Featherstonehaugh-Sm\" is too "
                   "wide for the label even at 6 pt; printed as \"Bartholomew-Maximil\"\n"
                   "klvtool: OUT.pdf: 2 labels on 1 sheet of tiny, from label 1\n");
  const Pdf pdf = read_pdf(read_all(path("OUT.pdf")));
  ASSERT_TRUE(pdf.ok);
  // A size without a unit counts as millimetres, so page-width = 100 is about 283.5 points.
  EXPECT_NEAR(pdf.pages.at(0).w, 100 * MM, 0.05);
  // Label 1 of the sheet, moved 10 mm right by the correction.
  const Box first{13 * MM, 5 * MM, 30 * MM, 20 * MM};
  EXPECT_EQ(text_in(pdf, 0, first), "Al Alpha Town ST 12345");
  // text_in has already shown that the word is there, so this loop cannot pass for want of one; it
  // adds that the word's whole box lies inside the moved label.
  for (const Word& w : pdf.find("Alpha")) EXPECT_TRUE(first.holds(w.box));
}

// On a small label the phone, the job title and the company give way to the
// address, each named with its record; a label without room for its
// address is told as not mailable.  The sheets said are the pages written.
TEST_F(KlvtoolLabels, SmallLabelsKeepTheAddressAndSayWhatGaveWay) {
  TestAddress full = full_address();
  full.city = "Miami";
  full.state = "FL";
  full.zip = "33135";
  book({full});
  // Four columns of twenty rows make 80 labels a sheet. The label height is left out here, since
  // each run below adds its own as the last line of the section.
  const std::string sheet = "[sheet small]\npage-width = 8.5in\npage-height = 11in\nlabel-width = 1.75in\n"
                            "columns = 4\nrows = 20\nleft = 0.3in\ntop = 0.5in\npitch-x = 2in\npitch-y = 0.5in\n";
  settings("[labels]\nsheet = small\n" + sheet + "label-height = 0.5in\n");  // four lines
  // 81 copies are one more than a sheet holds, so a second page must follow. The record's two
  // messages still come once, not once a copy.
  ToolResult r = run({"--phone", "--copies", "81", "B.KLV", "OUT.pdf"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err,
            "klvtool: B.KLV: record 1: line 2, the job title \"Manager\", left off: the label has room for the "
            "address alone\n"
            "klvtool: B.KLV: record 1: line 6, the phone \"Phone: (555) 123-4567\", left off: the label has room for "
            "the address alone\n"
            "klvtool: OUT.pdf: 81 labels on 2 sheets of small, from label 1\n");
  Pdf pdf = read_pdf(read_all(path("OUT.pdf")));
  ASSERT_TRUE(pdf.ok);
  EXPECT_EQ(pdf.pages.size(), 2u);
  EXPECT_EQ(pdf.find("Miami").size(), 81u);
  EXPECT_TRUE(pdf.find("Manager").empty());

  // Two lines' room: the name and the street stay, the city line cannot.
  settings("[labels]\nsheet = small\n" + sheet + "label-height = 0.3in\n");
  // Run without --phone, so the phone plays no part in what finds no room.
  r = run({"B.KLV", "OUT.pdf"});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("record 1: not mailable: line 5, the city line \"Miami FL 33135\", finds no room on the "
                       "label\n"),
            std::string::npos)
      << r.err;
  pdf = read_pdf(read_all(path("OUT.pdf")));
  // The label's box, from inches to points at 72 to the inch. The first two lines that matter are
  // printed even though the label is reported as not mailable.
  EXPECT_EQ(text_in(pdf, 0, {0.3 * 72, 0.5 * 72, 1.75 * 72, 0.3 * 72}), "John Doe 1 Main Street");

  // A line cut to fit is told beside one left off, each once, in the
  // label's order.
  full.first_name = "Bartholomew";
  full.last_name = "Featherstonehaugh-Sm";
  book({full});
  settings("[labels]\nsheet = small\n" + sheet + "label-height = 0.5in\n");
  // Two copies, so a message repeated for each copy would be caught by the last check, which
  // searches on from just after the first match.
  r = run({"--copies", "2", "B.KLV", "OUT.pdf"});
  EXPECT_EQ(r.status, 1);
  const size_t cut = r.err.find("record 1: line 1 \"Bartholomew Featherstonehaugh-Sm\" is too wide for the label");
  const size_t left_off = r.err.find("record 1: line 2, the job title \"Manager\", left off");
  EXPECT_NE(cut, std::string::npos) << r.err;
  EXPECT_NE(left_off, std::string::npos) << r.err;
  EXPECT_LT(cut, left_off) << r.err;
  EXPECT_EQ(r.err.find("record 1: line 1", cut + 1), std::string::npos) << r.err;
}

// An earlier PDF keeps its mode and owner when replaced; a new one is the
// user's alone when the book is.
TEST_F(KlvtoolLabels, TheOutputKeepsItsModeOrTheBooksPrivacy) {
  book({person("Alpha", 1, 1)});
  // The struct starts zeroed, so a file that is missing reads as mode 0 and fails the comparison.
  // The mask keeps the permission bits with the set-id and sticky bits, and drops the file type.
  auto mode_of = [&](const char* name) {
    struct stat st {};
    stat(path(name).c_str(), &st);
    return st.st_mode & 07777;
  };
  // This first run creates the file. The two that follow replace it, once with a narrower mode and
  // once with a group-writable one; as both are kept, the mode cannot come from a fixed default.
  ASSERT_EQ(run({"B.KLV", "OUT.pdf"}).status, 0);
  ASSERT_EQ(chmod(path("OUT.pdf").c_str(), 0600), 0);
  ASSERT_EQ(run({"B.KLV", "OUT.pdf"}).status, 0);
  EXPECT_EQ(mode_of("OUT.pdf"), 0600u);
  ASSERT_EQ(chmod(path("OUT.pdf").c_str(), 0664), 0);
  ASSERT_EQ(run({"B.KLV", "OUT.pdf"}).status, 0);
  EXPECT_EQ(mode_of("OUT.pdf"), 0664u);
  // Others cannot read this book, though its group can, and the new PDF is 0600. The output needs
  // a name not used before, since an existing file would keep its own mode.
  ASSERT_EQ(chmod(path("B.KLV").c_str(), 0640), 0);
  ASSERT_EQ(run({"B.KLV", "NEW.pdf"}).status, 0);
  EXPECT_EQ(mode_of("NEW.pdf"), 0600u);
  ASSERT_EQ(chmod(path("B.KLV").c_str(), 0644), 0);
  ASSERT_EQ(run({"B.KLV", "OPEN.pdf"}).status, 0);
  // The umask can only be read by setting it, so it is put back at once. The tool inherits it
  // through the fork, so a new PDF from a book at 0644 gets 0644 less the masked bits, whatever
  // umask the tests run under.
  const mode_t mask = umask(0);
  umask(mask);
  EXPECT_EQ(mode_of("OPEN.pdf"), 0644u & ~mask);
}

TEST_F(KlvtoolLabels, TheCalibrationPage) {
  // A calibration run takes no book, so the one file argument is the output.
  const ToolResult r = run({"--calibrate", "--sheet", "a4-3x7", "CAL.pdf"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "klvtool: CAL.pdf: the calibration page of a4-3x7\n");
  const Pdf pdf = read_pdf(read_all(path("CAL.pdf")));
  ASSERT_EQ(pdf.pages.size(), 1u);
  EXPECT_EQ(pdf.title, "KOLVEN calibration a4-3x7");
  // The first label, one in the middle and the last of the 3 x 7 sheet. Label 11 is in column 1
  // and row 3: 7.2 + 66 = 73.2 mm across and 15.15 + 114.3 = 129.45 mm down. Each carries its own
  // number as its text.
  for (int k : {1, 11, 21}) {
    const Box b{(7.2 + ((k - 1) % 3) * 66.0) * MM, (15.15 + ((k - 1) / 3) * 38.1) * MM, 63.5 * MM, 38.1 * MM};
    EXPECT_EQ(text_in(pdf, 0, b), std::to_string(k));
  }
}

TEST_F(KlvtoolLabels, WhatIsRefusedLeavesEveryFileAsItWas) {
  book({person("Alpha", 1, 1)});
  const std::string before = read_all(path("B.KLV"));
  // The first case has its arguments swapped: OUT.pdf is taken for the book and is not there, so
  // B.KLV is never written to. The second names the book as its own output, which is turned down
  // because the existing file is not a PDF.
  struct Case {
    std::vector<std::string> args;
    const char* told;  // the last line of standard error
  } cases[] = {
      {{"OUT.pdf", "B.KLV"}, "klvtool: OUT.pdf: No such file or directory\n"},
      {{"B.KLV", "B.KLV"}, "klvtool: B.KLV: exists and is not a PDF; not overwritten\n"},
      {{"--start", "31", "B.KLV", "OUT.pdf"}, "klvtool: --start 31: the sheet letter-3x10 has labels 1 to 30\n"},
      {{"--copies", "0", "B.KLV", "OUT.pdf"}, "klvtool: --copies 0: a whole number from 1 to 999\n"},
      {{"--copies", "2", "--print-run", "B.KLV", "OUT.pdf"}, "klvtool: --copies and --print-run: one or the other\n"},
      {{"--sheet", "a5", "B.KLV", "OUT.pdf"},
       "klvtool: no sheet a5 (klvtool sheets lists the sheets there are)\n"},
      {{"--calibrate", "--copies", "2", "OUT.pdf"},
       "klvtool: --calibrate prints outlines only, no labels of a book\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.told);
    const ToolResult r = run(c.args);
    EXPECT_EQ(r.status, 2);
    // Finds the last line. The search starts at size() - 2 to step over the final newline: in
    // "a\nb\n" it starts at 2, finds the newline at 1 and leaves "b\n". With one line there is no
    // earlier newline and the whole text is compared.
    const size_t last = r.err.rfind('\n', r.err.size() - 2);
    EXPECT_EQ(r.err.substr(last == std::string::npos ? 0 : last + 1), c.told);
    EXPECT_EQ(read_all(path("B.KLV")), before);
    // access() gives 0 for a file that exists, so this asks that no output was made. It holds from
    // case to case because none of them may write one.
    EXPECT_NE(access(path("OUT.pdf").c_str(), F_OK), 0);
  }
  // Only inactive records: nothing to print, nothing written.
  book({person("Bravo", 0, 3)});
  // A book with nothing to print counts as a refusal, status 2, rather than as an empty PDF.
  const ToolResult none = run({"B.KLV", "OUT.pdf"});
  EXPECT_EQ(none.status, 2);
  EXPECT_EQ(none.err, "klvtool: B.KLV: no labels to print (no active record); nothing written\n");
  EXPECT_NE(access(path("OUT.pdf").c_str(), F_OK), 0);
  // No temporary file is left beside the output.
  EXPECT_EQ(std::count_if(std::filesystem::directory_iterator(scratch.path()), {},
                          [](const auto& e) { return e.path().filename().string().rfind(".klvtool", 0) == 0; }),
            0);
}

// ================================================================ envelopes and the template database

constexpr double IN = 72.0;

// Four kinds of entry: one with its geometry in inches, one that borrows another's through equiv,
// one in millimetres, and a round label, which is listed but cannot be printed on. Each size
// attribute names a paper by its id in PAPERS.
constexpr char TEMPLATES[] = R"(<?xml version="1.0"?>
<Glabels-templates>
  <Template brand="Testa" part="5160" size="US-Letter" _description="Address Labels">
    <Meta category="mail"/>
    <Label-rectangle id="0" width="2.625in" height="1in">
      <Layout nx="3" ny="10" x0="0.15625in" y0="0.5in" dx="2.78125in" dy="1in"/>
    </Label-rectangle>
  </Template>
  <Template brand="Testa" part="5260" equiv="5160"/>
  <Template brand="Testa" part="A4-99" size="A4" _description="Shipping labels">
    <Label-rectangle id="0" width="99.1mm" height="38.1mm">
      <Layout nx="2" ny="7" x0="4.65mm" y0="15.15mm" dx="101.6mm" dy="38.1mm"/>
    </Label-rectangle>
  </Template>
  <Template brand="Rundo" part="R40" size="A4" _description="Round address stickers">
    <Label-round id="0" radius="20mm">
      <Layout nx="4" ny="6" x0="10mm" y0="10mm" dx="48mm" dy="46mm"/>
    </Label-round>
  </Template>
</Glabels-templates>
)";
// Gives the widths and heights for the paper ids the templates use; the tests write both files
// before they run the tool.
constexpr char PAPERS[] = R"(<Glabels-paper-sizes>
  <Paper-size id="A4" _name="A4" pwg_size="iso_a4" width="210mm" height="297mm"/>
  <Paper-size id="US-Letter" _name="US Letter" pwg_size="na_letter" width="8.5in" height="11in"/>
</Glabels-paper-sizes>)";

// The names of the listing's rows, in order (the heading left out).
std::vector<std::string> listed(const std::string& out) {
  std::vector<std::string> names;
  // Starts at the newline that ends the heading, and at always stands on the newline before the
  // next row. A last row without a newline makes end npos, which ends the loop.
  size_t at = out.find('\n');
  while (at != std::string::npos && at + 1 < out.size()) {
    const size_t end = out.find('\n', at + 1);
    const std::string line = out.substr(at + 1, end - at - 1);
    // Rows indented by four spaces are the details of --verbose, not names. A name ends at the
    // first double space, so the single space in "Testa A4-99" stays part of it.
    if (line.compare(0, 4, "    ") != 0) names.push_back(line.substr(0, line.find("  ")));
    at = end;
  }
  return names;
}

TEST_F(KlvtoolLabels, SheetsListsEverySheetFilteredByTheWords) {
  templates("paper-sizes.xml", PAPERS);
  templates("testa-templates.xml", TEMPLATES);
  settings("[sheet mine-2x5]\npage-width = 4in\npage-height = 6in\nlabel-width = 1.75in\nlabel-height = 1in\n"
           "columns = 2\nrows = 5\nleft = 0.2in\ntop = 0.4in\npitch-x = 1.85in\npitch-y = 1.05in\n");
  // Words are matched whatever their case and must all match: testa with 5260 leaves one sheet.
  // They can match more than the name, as 5160 also finds letter-3x10. With no words the order is
  // the built-in sheets, then the one from the settings, then the templates as they stand in their
  // file.
  struct Case {
    std::vector<std::string> words;
    std::vector<std::string> names;
  } cases[] = {
      {{"5160"}, {"letter-3x10", "Testa 5160", "Testa 5260"}},
      {{"testa", "5260"}, {"Testa 5260"}},
      {{"a4", "shipping"}, {"Testa A4-99"}},
      {{"A4", "ADDRESS"}, {"Rundo R40"}},
      {{"envelope"}, {"env-10", "env-monarch", "env-dl", "env-c5"}},
      {{"mine"}, {"mine-2x5"}},
      {{"l7159"}, {"a4-3x8"}},
      {{}, {"letter-3x10", "a4-3x7", "a4-3x8", "env-10", "env-monarch", "env-dl", "env-c5", "mine-2x5", "Testa 5160",
            "Testa 5260", "Testa A4-99", "Rundo R40"}},
  };
  for (const Case& c : cases) {
    // The last case has no words, and words[0] on an empty vector would be undefined.
    SCOPED_TRACE(c.words.empty() ? "(none)" : c.words[0]);
    const ToolResult r = run(c.words, "sheets");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(listed(r.out), c.names) << r.out;
  }
  // What a row says, and --verbose's geometry.
  const ToolResult r = run({"--verbose", "testa", "a4"}, "sheets");
  EXPECT_EQ(r.out,
            "NAME         PAPER  LABEL           COUNT  ABOUT\n"
            "Testa A4-99  A4     99.1 x 38.1 mm     14  Shipping labels\n"
            "    page 210.0 x 297.0 mm, labels 99.1 x 38.1 mm; 2 x 7 from 4.7, 15.2 mm, pitch 101.6 x 38.1 mm; "
            "medium A4; from " + path("templates/testa-templates.xml") + "\n");
  EXPECT_EQ(run({"rundo"}, "sheets").out,
            "NAME       PAPER  LABEL  COUNT  ABOUT\n"
            "Rundo R40  A4     not usable here: round labels  Round address stickers\n");
  // Finding nothing is status 1 with a message, unlike the 2 of a refused command.
  const ToolResult none = run({"7777"}, "sheets");
  EXPECT_EQ(none.status, 1);
  EXPECT_EQ(none.err, "klvtool: no sheet holds 7777\n");
  // With --names the output is one full name a line, without heading or columns.
  const ToolResult names = run({"--names", "testa"}, "sheets");
  EXPECT_EQ(names.out, "Testa 5160\nTesta 5260\nTesta A4-99\n");
}

TEST_F(KlvtoolLabels, EnvelopesWithAndWithoutTheReturnAddressATemplateByNameAndWhatIsRefused) {
  templates("paper-sizes.xml", PAPERS);
  templates("testa-templates.xml", TEMPLATES);
  // A root element that is never closed. The env-10 run below must not mention this file at all,
  // as its standard error is compared whole; the run that names a template must report it.
  templates("broken-templates.xml", "<Glabels-templates>");
  settings("[envelope]\nreturn-1 = Kim Sender\nreturn-2 = 9 Side Street\n");
  book({person("Alpha", 1, 1), person("Bravo", 0, 1), person("Charlie", 1, 3)});
  // Four pages: one for Alpha, none for the inactive Bravo, three for Charlie's print run.
  ToolResult r = run({"--sheet", "env-10", "--print-run", "B.KLV", "OUT.pdf"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "klvtool: OUT.pdf: 4 envelopes of env-10\n");
  Pdf pdf = read_pdf(read_all(path("OUT.pdf")));
  ASSERT_EQ(pdf.pages.size(), 4u);
  EXPECT_EQ(pdf.title, "KOLVEN envelopes B.KLV");
  // The address block starts 4 in across and 2.0625 in down, just where the return address corner
  // ends, so the two boxes share no area and each text can be checked by itself.
  const Box block{4.0 * IN, 2.0625 * IN, 5.0 * IN, 1.4375 * IN}, corner{0, 0, 4.75 * IN, 2.0625 * IN};
  for (int p = 0; p < 4; ++p) {
    EXPECT_NEAR(pdf.pages[p].w, 9.5 * IN, 0.05);
    EXPECT_NEAR(pdf.pages[p].h, 4.125 * IN, 0.05);
    EXPECT_EQ(text_in(pdf, p, block), std::string("Al ") + (p == 0 ? "Alpha" : "Charlie") + " Town ST 12345");
    EXPECT_EQ(text_in(pdf, p, corner), "Kim Sender 9 Side Street");
  }
  // The sheet name is given in mixed case and still found. Without --print-run each active record
  // has one envelope, so there are two pages, and the whole page's text is checked to show that
  // the return address is gone.
  r = run({"--sheet", "Env-DL", "--no-return", "B.KLV", "OUT.pdf"});
  EXPECT_EQ(r.status, 0) << r.err;
  pdf = read_pdf(read_all(path("OUT.pdf")));
  ASSERT_EQ(pdf.pages.size(), 2u);
  EXPECT_EQ(pdf.text(0), "Al Alpha Town ST 12345");

  // A template by brand and part: the broken file is told, the sheet used.
  r = run({"--sheet", "testa a4 99", "B.KLV", "OUT.pdf"});
  EXPECT_EQ(r.status, 0) << r.err;
  // A position of 0 asks that the complaint about the broken file be the first thing said.
  EXPECT_EQ(r.err.find("klvtool: template file " + path("templates/broken-templates.xml") + ": not read (line 1"), 0u)
      << r.err;
  EXPECT_NE(r.err.find("klvtool: OUT.pdf: 2 labels on 1 sheet of Testa A4-99, from label 1\n"), std::string::npos);
  pdf = read_pdf(read_all(path("OUT.pdf")));
  constexpr double MM = 72.0 / 25.4;
  // The second label of the first row: one pitch of 101.6 mm plus the left margin of 4.65 mm.
  // Alpha has the label before it.
  EXPECT_EQ(text_in(pdf, 0, {101.6 * MM + 4.65 * MM, 15.15 * MM, 99.1 * MM, 38.1 * MM}), "Al Charlie Town ST 12345");

  // The envelope's calibration page: its edge, the block and the corner.
  r = run({"--calibrate", "--sheet", "env-monarch", "CAL.pdf"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "klvtool: CAL.pdf: the calibration page of env-monarch\n");
  const std::string calibration = read_all(path("CAL.pdf"));  // the document reads these bytes as it renders
  pdf = read_pdf(calibration);
  ASSERT_EQ(pdf.pages.size(), 1u);
  // Outlines are drawn lines, not words, so the page is rendered and looked at for dark points at
  // the middle of the block's top and left edges.
  const Picture pic = render(pdf, 0);
  const Box monarch{3.0 * IN, 1.9375 * IN, 4.0 * IN, 1.3125 * IN};
  EXPECT_LT(pic.darkest_near(monarch.x + monarch.w / 2, monarch.y), 128);
  EXPECT_LT(pic.darkest_near(monarch.x, monarch.y + monarch.h / 2), 128);
  EXPECT_LT(pic.darkest_near(3.75 * IN, 0.5), 128);  // the envelope's top edge
  EXPECT_EQ(text_in(pdf, 0, monarch), "Address");
  EXPECT_EQ(text_in(pdf, 0, {0.375 * IN, 0.375 * IN, 3.375 * IN, 1.25 * IN}), "Return address");
  EXPECT_NE(pdf.text(0).find("address-x"), std::string::npos);

  // These use a new output name because OUT.pdf exists from the runs above, and the check that
  // nothing was written would fail on it.
  struct Refused {
    std::vector<std::string> args;
    const char* told;
  } refused[] = {
      {{"--sheet", "rundo r40", "B.KLV", "OUT2.pdf"}, "klvtool: Rundo R40 cannot be printed on here: round labels\n"},
      {{"--sheet", "env-10", "--start", "2", "B.KLV", "OUT2.pdf"},
       "klvtool: --start 2: env-10 is an envelope, one address a page\n"},
      {{"--calibrate", "--no-return", "--sheet", "env-10", "OUT2.pdf"},
       "klvtool: --calibrate prints outlines only, no labels of a book\n"},
  };
  for (const Refused& c : refused) {
    SCOPED_TRACE(c.told);
    const ToolResult f = run(c.args);
    EXPECT_EQ(f.status, 2);
    // Only the last line is compared, since a complaint about the broken template file may come
    // before the refusal.
    const size_t last = f.err.rfind('\n', f.err.size() - 2);
    EXPECT_EQ(f.err.substr(last == std::string::npos ? 0 : last + 1), c.told);
    EXPECT_NE(access(path("OUT2.pdf").c_str(), F_OK), 0);
  }
}

// A record another program wrote with every field full to its width and no
// NUL anywhere: its label and its envelope show each field at its width,
// nothing of the bytes beyond it, as the program's own Print does.
TEST_F(KlvtoolLabels, ARecordFullToEveryWidthPrintsEachFieldAtItsWidth) {
  std::ofstream(path("B.KLV"), std::ios::binary) << bytes_of(brimful_record());
  // The same words are expected on a label and on an envelope, so the field widths must not depend
  // on the kind of sheet.
  const struct {
    const char* sheet;
    Box block;
    const char* told;
  } cases[] = {
      {"a4-3x7", {7.2 * MM, 15.15 * MM, 63.5 * MM, 38.1 * MM}, "klvtool: OUT.pdf: 1 label on 1 sheet of a4-3x7, from label 1\n"},
      {"env-10", {4.0 * IN, 2.0625 * IN, 5.0 * IN, 1.4375 * IN}, "klvtool: OUT.pdf: 1 envelope of env-10\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.sheet);
    const ToolResult r = run({"--sheet", c.sheet, "--phone", "B.KLV", "OUT.pdf"});
    EXPECT_EQ(r.status, 0);
    // The summary is all that may be said: even with full fields and the phone line nothing is cut
    // or left off.
    EXPECT_EQ(r.err, c.told);
    const Pdf pdf = read_pdf(read_all(path("OUT.pdf")));
    ASSERT_TRUE(pdf.ok);
    ASSERT_EQ(pdf.pages.size(), 1u);
    EXPECT_EQ(text_in(pdf, 0, c.block), brimful_label_words());
    // The check before this looks inside one box; this one takes in the whole page, so stray text
    // outside the block is caught too.
    EXPECT_EQ(pdf.text(0).find('#'), std::string::npos) << pdf.text(0);
  }
}

// Names from outside reach neither the terminal nor the PDF raw: the
// book's name in the messages and the PDF's title, the settings file's path
// (from XDG_CONFIG_HOME) in its messages; a FIFO for the book is refused at
// once, not waited on.
TEST_F(KlvtoolLabels, OutsideNamesAreShownSafeAndAFifoIsRefused) {
  // A terminal escape sequence that would set the window's title: ESC at the start, BEL at the
  // end. Each control byte is expected back as one question mark, so it is shown as "?]0;owned?".
  const std::string title = "\x1b]0;owned\x07";
  // Changed before settings() is called, so that the file is written where run() will point the
  // tool.
  config = "conf" + title;
  settings("[labels]\nnonsense = 1\n");
  std::ofstream(path(title + ".KLV"), std::ios::binary) << klv_file({person("Alpha", 1, 1)});
  // Nobody writes to this FIFO, so a plain blocking open for reading would wait for ever, and
  // run() with it.
  ASSERT_EQ(mkfifo(path("FIFO.KLV").c_str(), 0600), 0);
  const ToolResult made = run({title + ".KLV", "OUT.pdf"});
  EXPECT_EQ(made.status, 0) << made.err;
  EXPECT_NE(made.err.find("conf?]0;owned?/kolven/kolven.conf:2: "), std::string::npos) << made.err;
  const ToolResult refused = run({"FIFO.KLV", "NOT.pdf"});
  EXPECT_EQ(refused.status, 2);
  EXPECT_NE(refused.err.find("FIFO.KLV: not an ordinary file"), std::string::npos) << refused.err;
  // Newlines are left out of the count because they end the messages themselves.
  for (const std::string& said : {made.err, refused.err})
    EXPECT_EQ(std::count_if(said.begin(), said.end(), [](char c) { return (c > 0 && c < 0x20 && c != '\n') || c == 0x7F; }), 0)
        << said;
  const Pdf pdf = read_pdf(read_all(path("OUT.pdf")));
  ASSERT_TRUE(pdf.ok);
  EXPECT_EQ(pdf.title, "KOLVEN labels ?]0;owned?.KLV");
}

}  // namespace
