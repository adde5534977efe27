// Printing through the real program in a real terminal when the printer
// misbehaves: a FIFO whose reader stops reading or goes away, a stand-in lp
// on the PATH that fails or never ends, a full device, and a huge print that
// a slow reader keeps going.  Each row says what the screen must show and how long the
// program may take to answer or end: generous bounds that only tell "it
// answered" from "it hangs", never a speed goal.
#include <arpa/inet.h>
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "tests/print_fixture.h"
#include "tests/tmux_fixture.h"

namespace {

using namespace tmux_e2e;
using Clock = std::chrono::steady_clock;

// How long any answer may take before the program counts as hung.
constexpr int kAnswerSeconds = 10;

bool wait_seconds(Terminal& t, const std::string& want, int seconds, bool shown = true) {
  const auto until = Clock::now() + std::chrono::seconds(seconds);
  do {
    if ((t.text().find(want) != std::string::npos) == shown) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  } while (Clock::now() < until);
  return false;
}

// Three small records, or 500 whose print run (32767, as a foreign file may
// hold) would make 16 million labels.
std::string small_file() {
  TestAddress a = full_address();
  return klv_file({a, a, a});
}
std::string huge_file() { return klv_file(std::vector<TestAddress>(500, [] {
                                            TestAddress a = full_address();
                                            a.print_run = 32767;
                                            return a;
                                          }())); }

class ClosedPort {
 public:
  ClosedPort() {
    fd_ = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    if (fd_ >= 0 && bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
        getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len) == 0)
      port_ = ntohs(a.sin_port);
  }
  ~ClosedPort() {
    if (fd_ >= 0) close(fd_);
  }
  std::string server() const { return "127.0.0.1:" + std::to_string(port_); }

 private:
  int fd_ = -1, port_ = 9;
};

// The bytes of a small shared library of the C library's own that has none
// of libcups' functions ("" when there is none).
std::string no_functions_library() {
  Dl_info info{};
  if (dladdr(reinterpret_cast<void*>(&std::printf), &info) == 0 || !info.dli_fname) return {};
  const std::string libc = info.dli_fname;
  return read_file(libc.substr(0, libc.rfind('/') + 1) + "libBrokenLocale.so.1");
}

struct Row {
  const char* what;
  bool huge;              // the 500-record file, each label as often as its print run
  std::string lp;         // a stand-in lp script ("" for none)
  std::string printer;    // KOLVEN_PRINTER ("" for none); "fifo" is made in the directory
  std::string reader;     // shell command started in the background first
  std::function<void(Terminal&)> then;  // what the user (or the system) does
  std::vector<std::string> shown;       // what the screen must then show
  std::string status;     // "" when the program goes on (then Quit), else its exit status
};

void run_row(const Row& row) {
  SCOPED_TRACE(row.what);
  Terminal t("pf");
  write_file(t.dir() + "/P.KLV", row.huge ? huge_file() : small_file());
  std::string env;
  if (!row.printer.empty()) {
    if (row.printer == "fifo") {
      ASSERT_EQ(mkfifo((t.dir() + "/fifo").c_str(), 0600), 0);
    }
    env += "KOLVEN_PRINTER=" + quote(row.printer == "fifo" ? t.dir() + "/fifo" : row.printer) + " ";
  }
  // The stand-in lp is what prints on a machine where libcups cannot be
  // loaded: here a library of that name without its functions comes first.
  // And a port bound and never listened on: no scheduler answers there,
  // whatever runs on this machine.
  ClosedPort closed;
  if (!row.lp.empty()) {
    ASSERT_EQ(mkdir((t.dir() + "/nocups").c_str(), 0755), 0);
    const std::string stand_in = no_functions_library();
    ASSERT_FALSE(stand_in.empty()) << "no small library beside libc to stand in for libcups";
    write_file(t.dir() + "/nocups/libcups.so.2", stand_in);
    env += "LD_LIBRARY_PATH=" + quote(t.dir() + "/nocups") + " ";
    env += "CUPS_SERVER=" + closed.server() + " ";
    ASSERT_EQ(mkdir((t.dir() + "/bin").c_str(), 0755), 0);
    write_file(t.dir() + "/bin/lp", "#!/bin/sh\n" + row.lp);
    ASSERT_EQ(chmod((t.dir() + "/bin/lp").c_str(), 0755), 0);
    env += "PATH=" + quote(t.dir() + "/bin") + ":/usr/bin:/bin ";
  }
  if (!row.reader.empty()) {
    t.type("(" + row.reader + ") & ");
    t.keys("Enter");
  }
  t.start_program(env);
  ASSERT_TRUE(t.open_file("P.KLV")) << t.text();
  // All records, each as often as its print run says, default settings.
  t.type("pa");
  ASSERT_TRUE(t.wait_for("Print how many of each label?"));
  t.type(row.huge ? "00" : "01");
  t.keys("Enter");
  ASSERT_TRUE(t.wait_for("Enter the print settings:"));
  t.keys("Enter Enter Enter Enter");
  row.then(t);
  for (const std::string& text : row.shown)
    EXPECT_TRUE(wait_seconds(t, text, kAnswerSeconds)) << "not shown: " << text << "\n" << t.text();
  if (!row.status.empty()) {
    EXPECT_TRUE(wait_seconds(t, "kolven-status=" + row.status + "\n", kAnswerSeconds)) << t.text();
    // The terminal is the shell's again: main screen, cursor shown, no mouse.
    EXPECT_EQ(t.query("#{alternate_on} #{cursor_flag} #{mouse_any_flag}"), "0 1 0");
    return;
  }
  // The program answers: the message goes with a key, the main screen is
  // back, and Quit ends it normally.
  t.keys("Enter");
  EXPECT_TRUE(wait_seconds(t, "Hit a key to continue....", kAnswerSeconds, false)) << t.text();
  EXPECT_TRUE(wait_seconds(t, "Record ", kAnswerSeconds));
  t.type("q");
  ASSERT_TRUE(wait_seconds(t, "Sure?", kAnswerSeconds));
  t.type("y");
  EXPECT_TRUE(wait_seconds(t, "kolven-status=0", kAnswerSeconds)) << t.text();
}

// Once output is blocked (the progress window shows), a signal, or the key
// Ctrl-C (sig 0).
std::function<void(Terminal&)> when_blocked(int sig) {
  return [sig](Terminal& t) {
    ASSERT_TRUE(wait_seconds(t, "- Esc stops", kAnswerSeconds)) << t.text();
    if (sig == 0) t.keys("C-c");
    else kill(t.program_pid(), sig);
  };
}

void wait_progress_then_esc(Terminal& t) {
  ASSERT_TRUE(wait_seconds(t, "- Esc stops", kAnswerSeconds)) << t.text();
  t.keys("Escape");
}

TEST(PrintFailures, EveryFailureIsToldAndEveryPrintCanBeStopped) {
  if (!have_program()) GTEST_SKIP() << "no terminal build of the program";
  // A reader that opens the FIFO and never reads: the pipe fills, the
  // program keeps answering.
  const std::string stalled = "exec 3<fifo; sleep 30";
  const std::string slow_reader =
      "exec 3<fifo; while [ \"$(head -c 1024 <&3 | wc -c)\" -eq 1024 ]; do sleep 0.1; done";
  const Row rows[] = {
      {"reader never reads, then Esc", true, "", "fifo", stalled, wait_progress_then_esc,
       {"Printing stopped."}, ""},
      {"reader never reads, then SIGTERM", true, "", "fifo", stalled, when_blocked(SIGTERM), {}, "143"},
      {"reader never reads, then SIGHUP", true, "", "fifo", stalled, when_blocked(SIGHUP), {}, "129"},
      {"reader never reads, then SIGUSR1", true, "", "fifo", stalled, when_blocked(SIGUSR1), {}, "138"},
      {"reader never reads, then Ctrl-C", true, "", "fifo", stalled, when_blocked(0), {}, "0"},
      {"reader exits mid-job", true, "", "fifo", "head -c 5000 fifo >/dev/null", [](Terminal&) {},
       {"Printing failed: Broken pipe"}, ""},
      {"lp fails with a message", false, "echo 'lp: Error - no default destination available.' >&2\nexit 1",
       "", "", [](Terminal&) {}, {"Printing failed: lp: Error - no default", "destination available."}, ""},
      {"lp killed", false, "cat >/dev/null\nkill -9 $$", "", "", [](Terminal&) {},
       {"Printing failed: lp was ended by signal 9"}, ""},
      {"lp that never ends, then Esc", false, "exec sleep 30", "", "", wait_progress_then_esc,
       {"Printing stopped."}, ""},
      {"a full device", true, "", "/dev/full", "", [](Terminal&) {},
       {"Printing failed: No space left on device"}, ""},
      // A print that keeps going, slowly: the reader takes a kilobyte every
      // tenth of a second, so the print outlasts the half second before its
      // progress window however fast the machine, and Esc stops it while
      // it moves.  The reader ends when the program lets go of the FIFO.
      {"huge print to a slow reader, stopped by Esc", true, "", "fifo", slow_reader, wait_progress_then_esc,
       {"Printing stopped."}, ""},
  };
  for (const Row& row : rows) run_row(row);
}

// The reader of a FIFO that reads all: the ready check's open is the job's,
// so the reader sees one stream and no end of file before the job ends.
TEST(PrintFailures, AFifoReaderGetsTheWholeJob) {
  if (!have_program()) GTEST_SKIP() << "no terminal build of the program";
  Terminal t("pf-fifo");
  write_file(t.dir() + "/P.KLV", small_file());
  ASSERT_EQ(mkfifo((t.dir() + "/fifo").c_str(), 0600), 0);
  t.type("(cat fifo > got; echo reader-done) & ");
  t.keys("Enter");
  t.start_program("KOLVEN_PRINTER=fifo");
  ASSERT_TRUE(t.open_file("P.KLV", "Record 1 of 3")) << t.text();
  t.type("pa");
  ASSERT_TRUE(t.wait_for("Print how many of each label?"));
  t.type("01");
  t.keys("Enter");
  ASSERT_TRUE(t.wait_for("Enter the print settings:"));
  t.keys("Enter Enter Enter Enter");
  ASSERT_TRUE(t.wait_for("Record 3 of 3"));
  ASSERT_TRUE(t.quit_program()) << t.text();
  ASSERT_TRUE(t.wait_for("reader-done"));
  const std::string label = crlf_lines({" John Doe ", " Manager", " ABC Inc", " 1 Main Street",
                                        " Middletown AB 01234"}) +
                            repeat("\r\n", 4);
  EXPECT_EQ(read_file(t.dir() + "/got"), repeat(label, 3));
}

}  // namespace
