// Sheet labels from the real program in a real terminal: the settings file
// names the sheet, Print/All records asks where to start, and the PDF goes
// to the printer file, or through a private scheduler with the sheet's
// medium.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <string>

#include "tests/cups_fixture.h"
#include "tests/pdf_fixture.h"
#include "tests/print_fixture.h"
#include "tests/tmux_fixture.h"

namespace {

using namespace tmux_e2e;
using namespace pdf_test;

// PDF measures in points, 72 to the inch, so a length in millimetres times MM is in points.
constexpr double MM = 72.0 / 25.4;
// Label k counts from 1, left to right and then down, three to a row. For k = 5 the column is 4 %
// 3 = 1 and the row 4 / 3 = 1, so the box starts 73.2 mm across and 53.25 mm down. The 66.0 mm
// pitch leaves 2.5 mm between columns; rows touch.
Box a4_3x7(int k) {
  return {(7.2 + ((k - 1) % 3) * 66.0) * MM, (15.15 + ((k - 1) / 3) * 38.1) * MM, 63.5 * MM, 38.1 * MM};
}

// The settings file in the terminal's directory, and the environment that
// points the program at it.
std::string settings(Terminal& t, const std::string& text) {
  // mkdir makes one level at a time, so the parent has to come first.
  mkdir((t.dir() + "/conf").c_str(), 0700);
  mkdir((t.dir() + "/conf/kolven").c_str(), 0700);
  // The temporary stream closes at the end of the statement, so the whole file is on disk before
  // the program starts.
  std::ofstream(t.dir() + "/conf/kolven/kolven.conf") << text;
  // The result is a shell assignment, to be put in front of the command that starts the program.
  return "XDG_CONFIG_HOME=" + quote(t.dir() + "/conf");
}

// Print/All records, one of each, the settings as they are, from label
// start ("" for envelopes, which have no start prompt).
void print_all_from(Terminal& t, const std::string& start) {
  t.type("pa");
  ASSERT_TRUE(t.wait_for("Print how many of each label?"));
  t.type("01");
  t.keys("Enter");
  ASSERT_TRUE(t.wait_for("Enter the print settings:"));
  t.keys("Enter Enter Enter Enter");
  if (start.empty()) {
    ASSERT_TRUE(t.wait_for("Enter the print settings:", false)) << t.text();
    return;
  }
  ASSERT_TRUE(t.wait_for("Start at label:")) << t.text();
  ASSERT_TRUE(t.wait_for("(1 to 21)")) << t.text();
  t.type(start);
  t.keys("Enter");
  ASSERT_TRUE(t.wait_for("Start at label:", false)) << t.text();
}

// The strings hold code page 437 bytes, as a record does, while the tests expect the PDF's text in
// UTF-8.
TestAddress accented() {
  TestAddress a = full_address();
  a.first_name = "Jos\x82";          // e acute
  // The literal is split because a hex escape takes every hex digit after it: unsplit, the e of
  // "ez" would join \xA4.
  a.last_name = "N\xA3\xA4" "ez";    // u acute, n tilde
  return a;
}

TEST(SheetLabelsEndToEnd, ThePrintMenuWritesTheSheetToThePrinterFile) {
  if (!have_program()) GTEST_SKIP() << "no terminal build of the program";
  Terminal t("sheet");
  write_file(t.dir() + "/S.KLV", klv_file({accented(), full_address()}));
  const std::string env = settings(t, "[labels]\nsheet = a4-3x7\n");
  t.start_program(env + " KOLVEN_PRINTER=" + quote(t.dir() + "/labels.pdf"));
  ASSERT_TRUE(t.open_file("S.KLV", "Record 1 of 2")) << t.text();
  // The start as a user types it: one digit, then Enter.
  print_all_from(t, "3");
  ASSERT_TRUE(t.wait_for("Record 2 of 2")) << t.text();
  EXPECT_FALSE(t.wait_for("Printing failed", true)) << t.text();
  ASSERT_TRUE(t.quit_program()) << t.text();

  const Pdf pdf = read_pdf(read_file(t.dir() + "/labels.pdf"));
  ASSERT_TRUE(pdf.ok);
  ASSERT_EQ(pdf.pages.size(), 1u);
  EXPECT_NEAR(pdf.pages[0].w, 210 * MM, 0.05);
  EXPECT_EQ(pdf.title, "KOLVEN labels S.KLV");
  // The records in the display order, from label 3.
  EXPECT_EQ(text_in(pdf, 0, a4_3x7(3)), "José Núñez Manager ABC Inc 1 Main Street Middletown AB 01234");
  EXPECT_EQ(text_in(pdf, 0, a4_3x7(4)), "John Doe Manager ABC Inc 1 Main Street Middletown AB 01234");
  for (int k : {1, 2, 5}) EXPECT_EQ(text_in(pdf, 0, a4_3x7(k)), "");
}

// The PDF driver's queue description: a queue that lists the sizes it takes.
constexpr char kGenericPdf[] = "/usr/share/ppd/cupsfilters/Generic-PDF_Printer-PDF.ppd";

// What the spooler tests need, or why they are skipped.
const char* spooler_missing() {
  using namespace cups_test;
  if (!have_program()) return "no terminal build of the program";
  if (access(kCupsd, X_OK) != 0 || access(kLpadmin, X_OK) != 0 || run("command -v lp").empty())
    return "the spooler (packages cups, cups-client, cups-bsd) is not installed: run tools/deps.sh as root";
  return nullptr;
}

// A queue "kolven" whose device writes each job to printed.
void raw_queue(cups_test::Scheduler& cups, const std::string& printed) {
  const std::string admin = run(std::string(cups_test::kLpadmin) + " -h " + cups.server() +
                                " -p kolven -E -m raw -v kolvenout:" + printed + " 2>&1");
  ASSERT_NE(run("lpstat -h " + cups.server() + " -p kolven 2>&1").find("enabled"), std::string::npos)
      << admin << cups.log();
}

TEST(SheetLabelsEndToEnd, TheSpoolerGetsAPdfWithTheSheetsMedium) {
  using namespace cups_test;
  if (const char* why = spooler_missing()) GTEST_SKIP() << why;
  Scheduler cups;
  ASSERT_TRUE(cups.running()) << cups.log();
  const std::string printed = cups.dir() + "/out/printed";
  raw_queue(cups, printed);

  Terminal t("sheetcups");
  write_file(t.dir() + "/S.KLV", klv_file({accented()}));
  const std::string env = settings(t, "[labels]\nsheet = a4-3x7\n");
  t.start_program(env + " CUPS_SERVER=" + cups.server() + " LPDEST=kolven");
  ASSERT_TRUE(t.open_file("S.KLV", "Record 1 of 1")) << t.text();
  print_all_from(t, "21");
  EXPECT_FALSE(t.wait_for("Printing failed", true)) << t.text();
  ASSERT_TRUE(t.quit_program()) << t.text();

  const std::string bytes = wait_for_file(printed, 1000);
  const std::string options = read_file(printed + ".options");
  EXPECT_EQ(bytes.compare(0, 5, "%PDF-"), 0) << cups.log();
  EXPECT_NE((" " + options + " ").find(" media=A4 "), std::string::npos) << options;
  EXPECT_NE(options.find("print-scaling=none"), std::string::npos) << options;
  EXPECT_EQ(read_file(printed + ".title"), "KOLVEN labels S.KLV");
  const Pdf pdf = read_pdf(bytes);
  ASSERT_TRUE(pdf.ok);
  EXPECT_EQ(text_in(pdf, 0, a4_3x7(21)), "José Núñez Manager ABC Inc 1 Main Street Middletown AB 01234");
}

// Envelopes through the scheduler: no start prompt, one page an address,
// the envelope's PWG medium, no scaling, and landscape whatever the queue
// keeps for itself (portrait, two-up), as the scheduler hands the job to
// its device; a queue that lists its sizes (a PDF driver's) takes the
// envelope's medium.
TEST(SheetLabelsEndToEnd, EnvelopesReachTheSpoolerWithTheirMediumLandscapeAndUnscaled) {
  using namespace cups_test;
  if (const char* why = spooler_missing()) GTEST_SKIP() << why;
  Scheduler cups;
  ASSERT_TRUE(cups.running()) << cups.log();
  const std::string printed = cups.dir() + "/out/printed";
  raw_queue(cups, printed);
  const bool pdf_driver = access(kGenericPdf, R_OK) == 0;
  if (pdf_driver)
    run(std::string(kLpadmin) + " -h " + cups.server() + " -p PDFQ -E -P " + kGenericPdf + " -v kolvenout:" +
        cups.dir() + "/out/pdfq 2>&1");

  for (const std::string queue : {"kolven", "PDFQ"}) {
    SCOPED_TRACE(queue);
    if (queue == "PDFQ" && !pdf_driver) continue;
    const std::string out = queue == "kolven" ? printed : cups.dir() + "/out/pdfq";
    Terminal t("envcups");
    write_file(t.dir() + "/S.KLV", klv_file({accented(), full_address()}));
    mkdir((t.dir() + "/home").c_str(), 0700);
    mkdir((t.dir() + "/home/.cups").c_str(), 0700);
    write_file(t.dir() + "/home/.cups/lpoptions", "Dest " + queue + " orientation-requested=3 number-up=2\n");
    const std::string env = settings(t, "[labels]\nsheet = env-10\n[envelope]\nreturn-1 = Kim Sender\n");
    t.start_program(env + " HOME=" + quote(t.dir() + "/home") + " CUPS_SERVER=" + cups.server() + " LPDEST=" + queue);
    ASSERT_TRUE(t.open_file("S.KLV", "Record 1 of 2")) << t.text();
    print_all_from(t, "");
    ASSERT_TRUE(t.wait_for("Record 2 of 2")) << t.text();
    EXPECT_EQ(t.text().find("Start at label:"), std::string::npos) << t.text();
    EXPECT_FALSE(t.wait_for("Printing failed", true)) << t.text();
    ASSERT_TRUE(t.quit_program()) << t.text();

    const std::string bytes = wait_for_file(out, 1000);
    const std::string options = " " + read_file(out + ".options") + " ";
    // The PDF driver's output is the PDF in its printer-language wrapper.
    EXPECT_NE(bytes.find("%PDF-"), std::string::npos) << cups.log();
    EXPECT_NE(options.find(" media=na_number-10_4.125x9.5in "), std::string::npos) << options;
    EXPECT_NE(options.find(" print-scaling=none "), std::string::npos) << options;
    EXPECT_NE(options.find(" orientation-requested=4 "), std::string::npos) << options;
    EXPECT_NE(options.find(" number-up=1 "), std::string::npos) << options;
    EXPECT_EQ(options.find("orientation-requested=3"), std::string::npos) << options;
    EXPECT_EQ(read_file(out + ".title"), "KOLVEN envelopes S.KLV");
    if (queue != "kolven") continue;  // the driver's filters have redrawn the pages
    const Pdf pdf = read_pdf(bytes);
    ASSERT_TRUE(pdf.ok);
    ASSERT_EQ(pdf.pages.size(), 2u);
    const Box block{4.0 * 72, 2.0625 * 72, 5.0 * 72, 1.4375 * 72};
    EXPECT_EQ(text_in(pdf, 0, block), "José Núñez Manager ABC Inc 1 Main Street Middletown AB 01234");
    EXPECT_EQ(text_in(pdf, 1, block), "John Doe Manager ABC Inc 1 Main Street Middletown AB 01234");
    EXPECT_EQ(text_in(pdf, 1, {0, 0, 4.75 * 72, 2.0625 * 72}), "Kim Sender");
  }
}

}  // namespace

// A sheet job goes as laid out whatever the queue keeps for itself, or is
// told before anything is sent: the options a user saved for the queue
// (two-up, a border, landscape, fit to page) never reach the backend; a
// queue that cannot take the sheet's size is named with what it takes, and
// no job is made; a scheduler that does not answer is told as that, and
// lp, whose words would mislead, is never run.
TEST(SheetLabelsEndToEnd, ASheetPrintsAsLaidOutOrIsToldWhyNot) {
  using namespace cups_test;
  if (!have_program()) GTEST_SKIP() << "no terminal build of the program";
  if (access(kCupsd, X_OK) != 0 || access(kLpadmin, X_OK) != 0 || access(kGenericPdf, R_OK) != 0)
    GTEST_SKIP() << "the spooler and its PDF driver (packages cups, cups-client, printer-driver-cups-pdf's "
                    "cups-filters) are not installed: run tools/deps.sh as root";
  Scheduler cups;
  ASSERT_TRUE(cups.running()) << cups.log();
  const std::string admin = std::string(kLpadmin) + " -h " + cups.server() + " ";
  const std::string saved = cups.dir() + "/out/saved";
  run(admin + "-p saved -E -m raw -v kolvenout:" + saved + " 2>&1");
  run(admin + "-p PDFQ -E -P " + kGenericPdf + " -v kolvenout:" + cups.dir() + "/out/pdfq 2>&1");
  ASSERT_NE(run("lpstat -h " + cups.server() + " -p PDFQ 2>&1").find("enabled"), std::string::npos) << cups.log();

  const std::string four_by_six =
      "[labels]\nsheet = ship\n[sheet ship]\npage-width = 4in\npage-height = 6in\nlabel-width = 3.5in\n"
      "label-height = 1.5in\ncolumns = 1\nrows = 3\nleft = 0.25in\ntop = 0.5in\npitch-y = 1.75in\n";
  struct Row {
    const char* what;
    const char* queue;          // LPDEST
    bool scheduler_answers;
    std::string settings;
    std::vector<std::string> shown;  // the window's text, in order; none: nothing told
  } rows[] = {
      {"options saved for the queue are overridden", "saved", true, "[labels]\nsheet = a4-3x7\n", {}},
      {"a size the queue cannot take", "PDFQ", true, four_by_six,
       {"Printing failed: PDFQ cannot print on 101.6 x", "152.4 mm sheets; it takes Letter,"}},
      {"a scheduler that does not answer", "saved", false, "[labels]\nsheet = a4-3x7\n",
       {"Printing failed: the print scheduler at", "does not answer: is CUPS", "running?"}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    Terminal t("sheetrows");
    write_file(t.dir() + "/S.KLV", klv_file({accented()}));
    // The options a user keeps for the queue, where libcups reads them.
    mkdir((t.dir() + "/home").c_str(), 0700);
    mkdir((t.dir() + "/home/.cups").c_str(), 0700);
    write_file(t.dir() + "/home/.cups/lpoptions",
               "Dest saved number-up=2 page-border=single orientation-requested=4 fit-to-page=true mirror=true "
               "number-up-layout=btlr page-set=odd\n");
    // An lp that would leave a mark if it were ever run.
    mkdir((t.dir() + "/bin").c_str(), 0755);
    write_file(t.dir() + "/bin/lp", "#!/bin/sh\ncat > " + quote(t.dir() + "/lp-ran") + "\n");
    chmod((t.dir() + "/bin/lp").c_str(), 0755);
    const std::string server = row.scheduler_answers ? cups.server() : "127.0.0.1:" + std::to_string(free_port());
    const std::string env = settings(t, row.settings) + " HOME=" + quote(t.dir() + "/home") +
                            " PATH=" + quote(t.dir() + "/bin") + ":/usr/bin:/bin CUPS_SERVER=" + server +
                            " LPDEST=" + row.queue;
    const size_t jobs_before = run("lpstat -h " + cups.server() + " -W all -o 2>/dev/null").size();
    t.start_program(env);
    ASSERT_TRUE(t.open_file("S.KLV", "Record 1 of 1")) << t.text();
    t.type("pa");
    ASSERT_TRUE(t.wait_for("Print how many of each label?"));
    t.type("01");
    t.keys("Enter");
    ASSERT_TRUE(t.wait_for("Enter the print settings:"));
    t.keys("Enter Enter Enter Enter");
    ASSERT_TRUE(t.wait_for("Start at label:")) << t.text();
    t.keys("Enter");
    for (const std::string& line : row.shown) EXPECT_TRUE(t.wait_for(line)) << "not shown: " << line << "\n" << t.text();
    if (!row.shown.empty()) {
      ASSERT_TRUE(t.wait_for("Hit a key to continue....")) << t.text();
      t.keys("Enter");
    } else {
      EXPECT_FALSE(t.wait_for("Printing failed", true)) << t.text();
    }
    ASSERT_TRUE(t.quit_program()) << t.text();
    EXPECT_NE(access((t.dir() + "/lp-ran").c_str(), F_OK), 0) << "lp was run";
    if (row.shown.empty()) {
      const std::string bytes = wait_for_file(saved, 1000);
      const std::string options = " " + read_file(saved + ".options") + " ";
      // The scheduler writes a false option as "no" and its name.
      for (const char* want : {" number-up=1 ", " page-border=none ", " orientation-requested=3 ",
                               " nofit-to-page ", " nomirror ", " number-up-layout=lrtb ", " page-set=all ",
                               " print-scaling=none ", " media=A4 "})
        EXPECT_NE(options.find(want), std::string::npos) << want << " not in" << options;
      for (const char* saved_option : {"number-up=2", "page-border=single", "orientation-requested=4",
                                       " fit-to-page ", " mirror ", "btlr", "page-set=odd"})
        EXPECT_EQ(options.find(saved_option), std::string::npos) << saved_option << " in" << options;
      const Pdf pdf = read_pdf(bytes);
      ASSERT_TRUE(pdf.ok);
      EXPECT_EQ(text_in(pdf, 0, a4_3x7(1)), "José Núñez Manager ABC Inc 1 Main Street Middletown AB 01234");
    } else if (row.scheduler_answers) {
      EXPECT_EQ(run("lpstat -h " + cups.server() + " -W all -o 2>/dev/null").size(), jobs_before) << "a job was made";
    }
  }
}
