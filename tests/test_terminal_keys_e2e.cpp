// Keys and clicks as a modern terminal sends them, through the real program
// in tmux (tests/tmux_fixture.h): with extended-keys on, the program turns
// on modifyOtherKeys at start-up, so Ctrl-Enter and Ctrl-BackSpace reach it
// apart from Enter and BackSpace, and turns it off again on the way out;
// SGR mouse reports click on the item they point at.
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/commands_fixture.h"
#include "tests/tmux_fixture.h"

namespace {

using namespace tmux_e2e;
using Clock = std::chrono::steady_clock;

template <typename Pred>
bool wait_until(Pred pred, int limit_ms = 5000) {
  for (int waited = 0; waited < limit_ms; waited += 5) {
    if (pred()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return false;
}

std::vector<AddressRecord> three() {
  return {typed_record({.first_name = "Ann", .last_name = "Adams", .company = "Zeta"}), typed_record({.first_name = "Bob", .last_name = "Brown", .company = "Alpha"}),
          typed_record({.first_name = "Cy", .last_name = "Cole", .company = "Mid"})};
}

// The program started in a directory holding BOOK.KLV, the notice passed
// and the file opened.
void start_with_file(Terminal& t) {
  std::ofstream(t.dir() + "/BOOK.KLV", std::ios::binary) << file_of(three());
  t.start_program("LC_ALL=C.UTF-8");
  ASSERT_TRUE(t.wait_for("KOLVEN stores names")) << t.text();
  t.keys("Enter");
  ASSERT_TRUE(t.wait_for("File Routines")) << t.text();
  t.type("fo");
  ASSERT_TRUE(t.wait_for("BOOK.KLV        ")) << t.text();
  t.keys("Enter");
  ASSERT_TRUE(t.wait_for("Record 1 of 3")) << t.text();
}

// Milliseconds from sending the key until the text has gone from the screen.
double ms_until_gone(Terminal& t, const std::string& key, const std::string& text) {
  const auto sent = Clock::now();
  t.keys(key);
  if (!wait_until([&] { return t.text().find(text) == std::string::npos; }, 3000)) return -1;
  return std::chrono::duration<double, std::milli>(Clock::now() - sent).count();
}

TEST(TerminalKeys, CtrlEnterAndCtrlBackSpaceWithExtendedKeysInTmux) {
  if (!have_program()) GTEST_SKIP() << "tmux is not installed";
  Terminal t("extended-keys");
  t.tmux("set -s extended-keys on");
  start_with_file(t);

  // Add: the last name typed as "Zed Old", Ctrl-BackSpace takes the word
  // before the cursor back, Ctrl-Enter completes the form.
  t.type("ra");
  ASSERT_TRUE(t.wait_for("[ Record Entry Window ]")) << t.text();
  t.keys("Tab Tab");
  t.type("zed old");
  t.keys("C-BSpace");
  t.keys("C-Enter");
  ASSERT_TRUE(t.wait_for("Record 4 of 4")) << t.text();
  AddressRecord added = typed_record({.last_name = "Zed"});
  EXPECT_TRUE(wait_until([&] { return read_file(t.dir() + "/BOOK.KLV") == file_of(three()) + bytes_of(added); }))
      << "the record stored is not the one typed";

  // Esc closes a pull-down without waiting for more than the escape delay.
  // Right, which no delay holds, closes it too: the difference is what
  // the lone ESC costs.
  double esc_ms[5], right_ms[5];
  for (int i = 0; i < 5; ++i) {
    t.type("f");
    ASSERT_TRUE(t.wait_for(" Purge ")) << t.text();
    esc_ms[i] = ms_until_gone(t, "Escape", " Purge ");
    ASSERT_GE(esc_ms[i], 0) << "Esc did not close the pull-down\n" << t.text();
    t.type("f");
    ASSERT_TRUE(t.wait_for(" Purge ")) << t.text();
    right_ms[i] = ms_until_gone(t, "Right", " Purge ");
    ASSERT_GE(right_ms[i], 0) << t.text();
    t.keys("Escape");
    ASSERT_TRUE(t.wait_for(" Sort by ", false)) << t.text();
  }
  for (int i = 0; i < 5; ++i) {
    std::printf("[ measured ] Esc %.1f ms, Right %.1f ms (key sent to screen changed)\n", esc_ms[i], right_ms[i]);
    EXPECT_LT(esc_ms[i], 1000) << "Esc took far too long";
  }

  // On the way out modifyOtherKeys goes off again: in the shell, tmux sends
  // Ctrl-Enter as nothing at all, not as \E[13;5u.
  t.keys("C-c");
  ASSERT_TRUE(t.wait_for("kolven-status=0")) << t.text();
  t.type("head -c 1 | od -An -tx1");
  t.keys("Enter");
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  t.keys("C-Enter");
  t.keys("Enter");
  EXPECT_TRUE(t.wait_for(" 0a\n")) << "modifyOtherKeys is still on after the program ended\n" << t.text();
}

// SGR reports as tmux passes them on (sent with send-keys -H): a click on
// "Record" in the bar opens Record although File is highlighted, and a
// click on "Last (End)" in the pull-down, with Search highlighted, goes to
// the last record.  With Record open again, a click on "Print" opens Print
// and one on the panel closes it; in the Open picker a click on the name
// opens it.
TEST(TerminalKeys, SgrClicksChooseWhatTheyPointAt) {
  if (!have_program()) GTEST_SKIP() << "tmux is not installed";
  Terminal t("sgr-clicks");
  start_with_file(t);
  // Screen row 1, column 33 is terminal row 2, column 34 (1-based).
  t.send_bytes("\x1B[<0;34;2M\x1B[<0;34;2m");
  ASSERT_TRUE(t.wait_for(" Search ")) << t.text();
  EXPECT_TRUE(t.wait_for("d 1 of 3")) << t.text();  // the pull-down covers the rest
  t.send_bytes("\x1B[<0;36;12M\x1B[<0;36;12m");
  EXPECT_TRUE(t.wait_for("Record 3 of 3")) << t.text();
  EXPECT_TRUE(t.wait_for(" Search ", false)) << t.text();
  t.type("r");
  ASSERT_TRUE(t.wait_for(" Search ")) << t.text();
  t.send_bytes("\x1B[<0;50;2M\x1B[<0;50;2m");
  EXPECT_TRUE(t.wait_for(" Current record ")) << t.text();
  EXPECT_TRUE(t.wait_for(" Search ", false)) << t.text();
  t.send_bytes("\x1B[<0;60;21M\x1B[<0;60;21m");
  EXPECT_TRUE(t.wait_for(" Current record ", false)) << t.text();
  EXPECT_TRUE(t.wait_for("Print Labels/Lists")) << t.text();
  t.type("fo");
  ASSERT_TRUE(t.wait_for("BOOK.KLV        ")) << t.text();
  t.send_bytes("\x1B[<0;37;8M\x1B[<0;37;8m");
  EXPECT_TRUE(t.wait_for("Record 1 of 3")) << t.text();
  EXPECT_TRUE(t.wait_for("BOOK.KLV        ", false)) << t.text();  // the picker is gone
  t.keys("C-c");
  EXPECT_TRUE(t.wait_for("kolven-status=0")) << t.text();
}

}  // namespace
