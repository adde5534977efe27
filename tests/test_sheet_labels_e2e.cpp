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

constexpr double MM = 72.0 / 25.4;
Box a4_3x7(int k) {
  return {(7.2 + ((k - 1) % 3) * 66.0) * MM, (15.15 + ((k - 1) / 3) * 38.1) * MM, 63.5 * MM, 38.1 * MM};
}

// The settings file in the terminal's directory, and the environment that
// points the program at it.
std::string settings(Terminal& t, const std::string& text) {
  mkdir((t.dir() + "/conf").c_str(), 0700);
  mkdir((t.dir() + "/conf/kolven").c_str(), 0700);
  std::ofstream(t.dir() + "/conf/kolven/kolven.conf") << text;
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

TestAddress accented() {
  TestAddress a = full_address();
  a.first_name = "Jos\x82";          // e acute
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
  print_all_from(t, "05");
  ASSERT_TRUE(t.wait_for("Record 2 of 2")) << t.text();
  EXPECT_FALSE(t.wait_for("Printing failed", true)) << t.text();
  ASSERT_TRUE(t.quit_program()) << t.text();

  const Pdf pdf = read_pdf(read_file(t.dir() + "/labels.pdf"));
  ASSERT_TRUE(pdf.ok);
  ASSERT_EQ(pdf.pages.size(), 1u);
  EXPECT_NEAR(pdf.pages[0].w, 210 * MM, 0.05);
  EXPECT_EQ(pdf.title, "KOLVEN labels S.KLV");
  // The records in the display order, from label 5.
  EXPECT_EQ(text_in(pdf, 0, a4_3x7(5)), "José Núñez Manager ABC Inc 1 Main Street Middletown AB 01234");
  EXPECT_EQ(text_in(pdf, 0, a4_3x7(6)), "John Doe Manager ABC Inc 1 Main Street Middletown AB 01234");
  for (int k : {1, 4, 7}) EXPECT_EQ(text_in(pdf, 0, a4_3x7(k)), "");
}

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
// the envelope's PWG medium, no scaling, and landscape, as the scheduler
// hands the job to its device.
TEST(SheetLabelsEndToEnd, EnvelopesReachTheSpoolerWithTheirMediumLandscapeAndUnscaled) {
  using namespace cups_test;
  if (const char* why = spooler_missing()) GTEST_SKIP() << why;
  Scheduler cups;
  ASSERT_TRUE(cups.running()) << cups.log();
  const std::string printed = cups.dir() + "/out/printed";
  raw_queue(cups, printed);

  Terminal t("envcups");
  write_file(t.dir() + "/S.KLV", klv_file({accented(), full_address()}));
  const std::string env = settings(t, "[labels]\nsheet = env-10\n[envelope]\nreturn-1 = Kim Sender\n");
  t.start_program(env + " CUPS_SERVER=" + cups.server() + " LPDEST=kolven");
  ASSERT_TRUE(t.open_file("S.KLV", "Record 1 of 2")) << t.text();
  print_all_from(t, "");
  ASSERT_TRUE(t.wait_for("Record 2 of 2")) << t.text();
  EXPECT_EQ(t.text().find("Start at label:"), std::string::npos) << t.text();
  EXPECT_FALSE(t.wait_for("Printing failed", true)) << t.text();
  ASSERT_TRUE(t.quit_program()) << t.text();

  const std::string bytes = wait_for_file(printed, 1000);
  const std::string options = " " + read_file(printed + ".options") + " ";
  EXPECT_EQ(bytes.compare(0, 5, "%PDF-"), 0) << cups.log();
  EXPECT_NE(options.find(" media=na_number-10_4.125x9.5in "), std::string::npos) << options;
  EXPECT_NE(options.find(" print-scaling=none "), std::string::npos) << options;
  EXPECT_NE(options.find(" orientation-requested=4 "), std::string::npos) << options;
  EXPECT_EQ(read_file(printed + ".title"), "KOLVEN envelopes S.KLV");
  const Pdf pdf = read_pdf(bytes);
  ASSERT_TRUE(pdf.ok);
  ASSERT_EQ(pdf.pages.size(), 2u);
  const Box block{4.0 * 72, 2.0625 * 72, 5.0 * 72, 1.4375 * 72};
  EXPECT_EQ(text_in(pdf, 0, block), "José Núñez Manager ABC Inc 1 Main Street Middletown AB 01234");
  EXPECT_EQ(text_in(pdf, 1, block), "John Doe Manager ABC Inc 1 Main Street Middletown AB 01234");
  EXPECT_EQ(text_in(pdf, 1, {0, 0, 4.75 * 72, 2.0625 * 72}), "Kim Sender");
}

}  // namespace
