// Labels through a real spooler: the test starts a scheduler of its own on
// a private port with a private spool directory and one queue whose device
// (a backend of the test's own) writes each job to a file, prints from the real program in a real terminal, and reads the
// job back: its title, and its text as UTF-8.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <string>
#include <thread>

#include "support/scratch_dir.h"
#include "tests/cups_fixture.h"
#include "tests/print_fixture.h"
#include "tests/tmux_fixture.h"

namespace {

using namespace tmux_e2e;
using namespace cups_test;

TEST(CupsEndToEnd, LabelsArriveTitledAndAsUtf8) {
  if (!have_program()) GTEST_SKIP() << "no terminal build of the program";
  if (access(kCupsd, X_OK) != 0 || access(kLpadmin, X_OK) != 0 || run("command -v lp").empty())
    GTEST_SKIP() << "the spooler (packages cups, cups-client, cups-bsd) is not installed: "
                    "run tools/deps.sh as root";
  Scheduler cups;
  ASSERT_TRUE(cups.running()) << cups.log();
  const std::string printed = cups.dir() + "/out/printed";
  // A queue without a driver hands the job's bytes to its device unchanged.
  // (CUPS warns that such queues are deprecated; they still work.)
  const std::string admin = run(std::string(kLpadmin) + " -h " + cups.server() +
                                " -p kolven -E -m raw -v kolvenout:" + printed + " 2>&1");
  ASSERT_NE(run("lpstat -h " + cups.server() + " -p kolven 2>&1").find("enabled"), std::string::npos)
      << admin << cups.log();

  Terminal t("cups");
  TestAddress a = full_address();
  a.first_name = "Jos\x82";   // code page 437: e acute
  a.last_name = "N\xA3\xA4" "ez";  // u acute, n tilde
  write_file(t.dir() + "/ACCENT.KLV", klv_file({a}));
  t.start_program("CUPS_SERVER=" + cups.server() + " LPDEST=kolven");
  ASSERT_TRUE(t.open_file("ACCENT.KLV", "Record 1 of 1")) << t.text();
  t.type("pa");
  ASSERT_TRUE(t.wait_for("Print how many of each label?"));
  t.type("01");
  t.keys("Enter");
  ASSERT_TRUE(t.wait_for("Enter the print settings:"));
  t.type("0600nn");
  t.keys("Enter");
  ASSERT_TRUE(t.wait_for("Enter the print settings:", false));
  EXPECT_FALSE(t.wait_for("Printing failed", true)) << t.text();
  ASSERT_TRUE(t.quit_program()) << t.text();

  const std::string want = "Jos\xC3\xA9 N\xC3\xBA\xC3\xB1" "ez \r\nManager\r\nABC Inc\r\n1 Main Street\r\n"
                           "Middletown AB 01234\r\n\r\n";
  EXPECT_EQ(wait_for_file(printed, want.size()), want) << cups.log();
  EXPECT_EQ(read_file(printed + ".title"), "KOLVEN labels ACCENT.KLV");
  EXPECT_NE(run("lpstat -h " + cups.server() + " -W completed -o kolven 2>&1").find("kolven-1"),
            std::string::npos);
}

}  // namespace
