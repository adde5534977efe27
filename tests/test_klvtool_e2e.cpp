// From a spreadsheet to labels, as a user does it: klvtool imports a CSV in
// the shell of a real terminal, the program opens the file it made and
// prints the labels of all records to a file, and klvtool takes the file
// out again.
#include <gtest/gtest.h>

#include <string>

#include "tests/tmux_fixture.h"

namespace {

using namespace tmux_e2e;

TEST(KlvtoolEndToEnd, SpreadsheetToLabels) {
  if (!have_program()) GTEST_SKIP() << "no terminal build of the program";
  Terminal t("klvtool");
  write_file(t.dir() + "/customers.csv",
             "First Name,Last Name,Company,Street,City,State,Zip,Phone\r\n"
             "Ann,Lee,\"Acme, Inc\",1 Main St,Springfield,il,62701,(555) 123-4567\r\n"
             "J\xC3\xBCrgen,M\xC3\xBCller,,9 Elm St,Town,tx,75001,\r\n");
  t.type(std::string(KLVTOOL_BINARY) + " import customers.csv CUST.KLV; echo klvtool-status=$?");
  t.keys("Enter");
  ASSERT_TRUE(t.wait_for("klvtool-status=0")) << t.text();

  t.type("KOLVEN_PRINTER=$PWD/labels.txt " + std::string(KOLVEN_BINARY) +
         "; echo kolven-status=$?");
  t.keys("Enter");
  ASSERT_TRUE(t.wait_for("Hit any key to continue..."));
  t.keys("Enter");
  t.type("fo");
  ASSERT_TRUE(t.wait_for("CUST.KLV")) << t.text();
  t.keys("Enter");
  ASSERT_TRUE(t.wait_for("Record 1 of 2")) << t.text();
  ASSERT_TRUE(t.wait_for("Ann Lee"));

  // All records, one of each (the form's own count), the settings as they are.
  t.type("pa");
  ASSERT_TRUE(t.wait_for("Print how many of each label?"));
  t.keys("C-j");
  ASSERT_TRUE(t.wait_for("Enter the print settings:"));
  t.keys("C-j");
  ASSERT_TRUE(t.wait_for("Enter the print settings:", false));
  ASSERT_TRUE(t.wait_for("Record 2 of 2"));  // printing leaves the last record shown

  t.type("q");
  ASSERT_TRUE(t.wait_for("Sure?"));
  t.type("y");
  ASSERT_TRUE(t.wait_for("kolven-status=0"));

  // The printer gets the stored bytes: code page 437, ü as 81h.
  std::string labels = read_file(t.dir() + "/labels.txt");
  for (const char* line : {"Ann Lee", "Acme, Inc", "1 Main St", "Springfield IL 62701",
                           "J\x81rgen M\x81ller", "Town TX 75001"})
    EXPECT_NE(labels.find(line), std::string::npos) << line << "\n" << labels;

  // And back out: the same rows, in UTF-8 again.
  t.type(std::string(KLVTOOL_BINARY) + " export CUST.KLV > back.csv; echo export-status=$?");
  t.keys("Enter");
  ASSERT_TRUE(t.wait_for("export-status=0"));
  std::string back = read_file(t.dir() + "/back.csv");
  EXPECT_NE(back.find("\"\",\"J\xC3\xBCrgen\",\"M\xC3\xBCller\",\"\",\"\",\"9 Elm St\",\"Town\","
                      "\"TX\",\"75001\",\"\",\"1\",\"1\",\"\""),
            std::string::npos)
      << back;
}

}  // namespace
