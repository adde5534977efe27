// Printing through the real program in a real terminal, to the file that
// KOLVEN_PRINTER names: a printer that is not ready at first (its directory
// is missing), then labels of all records and the phone list, byte for byte.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <ctime>
#include <string>

#include "tests/print_fixture.h"
#include "tests/tmux_fixture.h"

namespace {

using namespace tmux_e2e;

std::string today() {
  char s[32];
  std::time_t now = std::time(nullptr);
  std::tm tm{};
  localtime_r(&now, &tm);
  std::strftime(s, sizeof s, "%B %d, %Y", &tm);
  std::string text = s;
  // date_text writes the day without a leading zero.
  const size_t day = text.find(' ') + 1;
  if (text[day] == '0') text.erase(day, 1);
  return text;
}

TEST(PrintingEndToEnd, NotReadyThenLabelsAndThePhoneListToAFile) {
  if (!have_program()) GTEST_SKIP() << "no terminal build of the program";
  Terminal t("printing");
  TestAddress lee = full_address(), roe = full_address(), poe = full_address();
  lee.first_name = "Ann", lee.last_name = "Lee", lee.city = "Springfield", lee.state = "IL";
  lee.zip = "62701", lee.phone = "2175550123", lee.job_title = "", lee.company = "", lee.street = "";
  roe.last_name = "Roe", roe.active = 0;
  poe.first_name = "Cy", poe.last_name = "Poe", poe.phone = "3035550199";
  write_file(t.dir() + "/T.KLV", klv_file({lee, roe, poe}));
  const std::string out_dir = t.dir() + "/out";
  const std::string printed = out_dir + "/labels.txt";

  const std::string date_before = today();
  t.type("KOLVEN_PRINTER=" + quote(printed) + " " + KOLVEN_BINARY + "; echo kolven-status=$?");
  t.keys("Enter");
  ASSERT_TRUE(t.wait_for("Hit any key to continue..."));
  t.keys("Enter");
  ASSERT_TRUE(t.wait_for("No file currently open"));
  t.type("fo");
  ASSERT_TRUE(t.wait_for("T.KLV"));
  t.keys("Enter");
  ASSERT_TRUE(t.wait_for("File: T.KLV  Record 1 of 3"));

  // All records, two of each, three-line labels with the phone and no margin.
  t.type("pa");
  ASSERT_TRUE(t.wait_for("Print how many of each label?"));
  t.type("02");
  t.keys("Enter");
  ASSERT_TRUE(t.wait_for("Enter the print settings:"));
  t.type("0300yn");
  t.keys("Enter");
  // The printer's directory does not exist yet: told, and survived.
  ASSERT_TRUE(t.wait_for("Your printer is not ready."));
  ASSERT_TRUE(t.wait_for("Please set printer on-line, then hit a key...."));
  ASSERT_EQ(mkdir(out_dir.c_str(), 0700), 0);
  t.keys("Enter");
  ASSERT_TRUE(t.wait_for("Your printer is not ready.", false));
  ASSERT_TRUE(t.wait_for("File: T.KLV  Record 3 of 3"));

  t.type("pp");
  ASSERT_TRUE(t.wait_for("How many lines per page:"));
  t.keys("Enter");
  ASSERT_TRUE(t.wait_for("How many lines per page:", false));

  t.type("q");
  ASSERT_TRUE(t.wait_for("Sure?"));
  t.type("y");
  ASSERT_TRUE(t.wait_for("kolven-status=0"));
  const std::string date_after = today();

  const std::string labels =
      repeat("Ann Lee \r\nSpringfield IL 62701\r\nPhone: (217) 555-0123\r\n", 2) +
      repeat("Cy Poe \r\nManager\r\nABC Inc\r\n1 Main Street\r\nMiddletown AB 01234\r\n"
             "Phone: (303) 555-0199\r\n",
             2);
  auto phone_list = [](const std::string& date) {
    return " KOLVEN V2.1 (USA Version)    TELEPHONE LISTING\r\n\r\nFile: T.KLV  Date: " + date +
           "\r\n\r\nLee Ann" + std::string(28, '.') + " (217) 555-0123\r\nPoe Cy" +
           std::string(29, '.') + " (303) 555-0199\r\n\x0C";
  };
  const std::string got = read_file(printed);
  // The date is read when the list is printed: the day the test began or ended.
  if (got != labels + phone_list(date_after)) {
    EXPECT_EQ(got, labels + phone_list(date_before));
  }
}

}  // namespace
