// Two real copies of the program on one address file, each in a terminal of
// its own, with klvtool in between; and keys typed while the terminal is too
// small, which must not act on a screen nobody can see.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "tests/store_fixture.h"
#include "tests/tmux_fixture.h"

namespace {

using namespace tmux_e2e;

std::string two_records() { return file_of(numbered_records(2)); }

// The program started in dir with the book open (by the command before it,
// when given: another user, a printer).
void open_book(Terminal& t, const std::string& dir, const std::string& before = "") {
  t.type("cd " + quote(dir) + " && " + before + KOLVEN_BINARY + "; echo kolven-status=$?");
  t.keys("Enter");
  ASSERT_TRUE(t.wait_for("Hit any key to continue")) << t.text();
  t.keys("Enter");
  t.type("fo");
  ASSERT_TRUE(t.wait_for("BOOK.KLV")) << t.text();
  t.keys("Enter");
}

void quit(Terminal& t) { ASSERT_TRUE(t.quit_program()) << t.text(); }

// The second copy opens the held book to view and print it: it sees the
// first one's Edit when it reads the record again, prints it, and every
// change of its own is refused.  klvtool's append is refused as before.
TEST(TwoWritersEndToEnd, TheSecondCopyViewsAndPrintsTheHeldBookAndSeesTheFirstsEdit) {
  if (!have_program()) GTEST_SKIP() << "tmux is not installed";
  Terminal first("first"), second("second");
  const std::string dir = first.dir();
  write_file(dir + "/BOOK.KLV", two_records());
  open_book(first, dir);
  ASSERT_TRUE(first.wait_for("Record 1 of 2")) << first.text();

#ifdef KLVTOOL_BINARY  // klvtool is built only where its libraries are
  // klvtool's append waits for nobody: it refuses, and says why.
  write_file(dir + "/in.csv", "first_name,last_name\r\nKim,Tool\r\n");
  second.type("cd " + quote(dir) + " && " + KLVTOOL_BINARY +
              " import --append in.csv BOOK.KLV; echo klvtool-status=$?");
  second.keys("Enter");
  ASSERT_TRUE(second.wait_for("klvtool-status=2")) << second.text();
  // The message is one line; the pane may have wrapped it at its edge.
  std::string shown = second.text();
  std::erase(shown, '\n');
  EXPECT_NE(shown.find("BOOK.KLV: is open in another program"), std::string::npos) << second.text();
#endif

  open_book(second, dir, "KOLVEN_PRINTER=labels.txt ");
  ASSERT_TRUE(second.wait_for("BOOK.KLV is open in another program:")) << second.text();
  ASSERT_TRUE(second.wait_for("it can be viewed and printed, not changed.")) << second.text();
  second.keys("Enter");
  ASSERT_TRUE(second.wait_for("Record 1 of 2")) << second.text();

  // The first one edits the second record.
  first.keys("PageDown");
  ASSERT_TRUE(first.wait_for("Record 2 of 2")) << first.text();
  first.type("re");
  ASSERT_TRUE(first.wait_for("[ Record Update Window ]")) << first.text();
  first.keys("Tab");
  first.keys("C-u");
  first.type("edited");
  first.keys("C-j");
  ASSERT_TRUE(first.wait_for("Edited Last001")) << first.text();

  // The second sees it at its next read, and prints it.
  second.keys("PageDown");
  ASSERT_TRUE(second.wait_for("Edited Last001")) << second.text();
  second.type("rd");
  ASSERT_TRUE(second.wait_for("BOOK.KLV is open in another program:")) << second.text();
  second.keys("Enter");
  ASSERT_TRUE(second.wait_for("Record 2 of 2")) << second.text();
  second.type("pc");
  ASSERT_TRUE(second.wait_for("Labels")) << second.text();
  second.keys("C-j");
  second.settled();
  second.keys("C-j");
  second.settled();
  quit(second);
  quit(first);

  std::vector<AddressRecord> want = numbered_records(2);
  set_text(want[1].first_name, FIRST_NAME_LEN, "Edited");
  EXPECT_EQ(read_file(dir + "/BOOK.KLV"), file_of(want));
  EXPECT_NE(read_file(dir + "/labels.txt").find("Edited"), std::string::npos) << read_file(dir + "/labels.txt");
}

// A book the user may read but not write: shown and printed, never changed,
// and every command that would change it says so.
TEST(TwoWritersEndToEnd, AReadOnlyBookIsShownAndPrintedAndEveryChangeIsRefused) {
  if (!have_program()) GTEST_SKIP() << "tmux is not installed";
  if (geteuid() != 0 || std::system("command -v setpriv >/dev/null") != 0)
    GTEST_SKIP() << "needs root and setpriv to run the program as another user";
  Terminal t("readonly");
  const std::string dir = t.dir();
  write_file(dir + "/BOOK.KLV", two_records());
  ASSERT_EQ(chmod(dir.c_str(), 0755), 0);
  ASSERT_EQ(chmod((dir + "/BOOK.KLV").c_str(), 0444), 0);
  ASSERT_EQ(mkdir((dir + "/out").c_str(), 0777), 0);
  ASSERT_EQ(chmod((dir + "/out").c_str(), 0777), 0);
  // The other user cannot look into root's home: its settings folder is
  // one of its own, or the start-up would say that kolven.conf cannot be read.
  open_book(t, dir,
            "XDG_CONFIG_HOME=" + quote(dir + "/out") +
                " KOLVEN_PRINTER=out/labels.txt setpriv --reuid=65534 --regid=65534 --clear-groups ");
  const std::string notice = "BOOK.KLV is read-only: it can be viewed and printed, not changed.";
  ASSERT_TRUE(t.wait_for(notice)) << t.text();
  t.keys("Enter");
  ASSERT_TRUE(t.wait_for("Record 1 of 2")) << t.text();
  for (const char* command : {"ra", "re", "rd", "fp"}) {
    t.type(command);
    ASSERT_TRUE(t.wait_for(notice)) << command << "\n" << t.text();
    t.keys("Enter");
    ASSERT_TRUE(t.wait_for("Record 1 of 2")) << t.text();
  }
  // The label of the current record, through both forms as they stand.
  t.type("pc");
  ASSERT_TRUE(t.wait_for("Labels")) << t.text();
  t.keys("C-j");
  t.settled();
  t.keys("C-j");
  t.settled();
  quit(t);
  EXPECT_EQ(read_file(dir + "/BOOK.KLV"), two_records());
  EXPECT_NE(read_file(dir + "/out/labels.txt").find("First000"), std::string::npos)
      << read_file(dir + "/out/labels.txt");
}

TEST(TwoWritersEndToEnd, KeysTypedWhileTheTerminalIsTooSmallDoNothingButCtrlC) {
  if (!have_program()) GTEST_SKIP() << "tmux is not installed";
  Terminal t("small");
  write_file(t.dir() + "/BOOK.KLV", two_records());
  open_book(t, t.dir());
  ASSERT_TRUE(t.wait_for("Record 1 of 2")) << t.text();

  t.tmux("resize-window -x 60 -y 20");
  ASSERT_TRUE(t.wait_for("needs 80x25")) << t.text();
  // Delete and Purge, typed blind: they must not happen.
  t.type("rdfp");
  t.keys("Enter");
  t.settled();
  t.tmux("resize-window -x 80 -y 25");
  ASSERT_TRUE(t.wait_for("Record 1 of 2")) << t.text();
  EXPECT_EQ(t.text().find("INACTIVE"), std::string::npos) << t.text();
  EXPECT_EQ(read_file(t.dir() + "/BOOK.KLV"), two_records());

  // Ctrl-C still ends the program.
  t.tmux("resize-window -x 60 -y 20");
  ASSERT_TRUE(t.wait_for("needs 80x25")) << t.text();
  t.keys("C-c");
  ASSERT_TRUE(t.wait_for("kolven-status=0")) << t.text();
  EXPECT_EQ(read_file(t.dir() + "/BOOK.KLV"), two_records());
}

}  // namespace
