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
#include "tests/print_fixture.h"
#include "tests/tmux_fixture.h"

namespace {

using namespace tmux_e2e;

constexpr char kCupsd[] = "/usr/sbin/cupsd";
constexpr char kLpadmin[] = "/usr/sbin/lpadmin";

int free_port() {
  int s = socket(AF_INET, SOCK_STREAM, 0);
  if (s < 0) return -1;
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof a;
  int port = -1;
  if (bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
      getsockname(s, reinterpret_cast<sockaddr*>(&a), &len) == 0)
    port = ntohs(a.sin_port);
  close(s);
  return port;
}

// A scheduler of the test's own: started in the constructor, stopped and
// its directory removed in the destructor.
class Scheduler {
 public:
  Scheduler() {
    dir_ = scratch_.path();
    port_ = free_port();
    if (port_ <= 0) return;
    // The backend runs as the scheduler's own user: it must reach out/.
    chmod(dir_.c_str(), 0755);
    for (const char* sub : {"conf", "spool", "tmp", "cache", "state", "log", "out", "bin", "bin/backend"})
      mkdir((dir_ + "/" + sub).c_str(), 0755);
    // The scheduler's programs are the system's, but for one backend of
    // our own that writes each job's bytes to the file its device names and
    // the job's title beside it.
    for (const char* sub : {"daemon", "filter"})
      symlink((std::string("/usr/lib/cups/") + sub).c_str(), (dir_ + "/bin/" + sub).c_str());
    write_file(dir_ + "/bin/backend/kolvenout",
               "#!/bin/sh\n"
               "[ $# -eq 0 ] && { echo 'direct kolvenout \"Unknown\" \"Job file\"'; exit 0; }\n"
               "out=${DEVICE_URI#kolvenout:}\n"
               "printf '%s' \"$3\" > \"$out.title\"\n"
               "cat ${6:+\"$6\"} > \"$out\"\n");
    chmod((dir_ + "/bin/backend/kolvenout").c_str(), 0755);
    chmod((dir_ + "/out").c_str(), 0777);
    chmod((dir_ + "/tmp").c_str(), 0777);
    server_ = "127.0.0.1:" + std::to_string(port_);
    std::ofstream(dir_ + "/conf/cupsd.conf")
        << "Listen " << server_ << "\nServerName 127.0.0.1\nLogLevel warn\nBrowsing No\n"
        << "WebInterface No\nDefaultAuthType None\n"
        << "<Location />\n  Order allow,deny\n  Allow all\n</Location>\n"
        << "<Policy default>\n  <Limit All>\n    Order allow,deny\n    Allow all\n  </Limit>\n</Policy>\n";
    std::ofstream(dir_ + "/conf/cups-files.conf")
        << "ServerRoot " << dir_ << "/conf\nServerBin " << dir_ << "/bin\nRequestRoot " << dir_ << "/spool\nTempDir " << dir_
        << "/tmp\nCacheDir " << dir_ << "/cache\nStateDir " << dir_ << "/state\nAccessLog " << dir_
        << "/log/access_log\nErrorLog " << dir_ << "/log/error_log\nPageLog " << dir_
        << "/log/page_log\n";
    pid_ = fork();
    if (pid_ == 0) {
      const std::string conf = dir_ + "/conf/cupsd.conf", files = dir_ + "/conf/cups-files.conf";
      const std::string log = dir_ + "/log/cupsd.out";
      if (!freopen(log.c_str(), "w", stdout) || !freopen(log.c_str(), "a", stderr)) _exit(127);
      execl(kCupsd, "cupsd", "-f", "-c", conf.c_str(), "-s", files.c_str(), nullptr);
      _exit(127);
    }
    for (int i = 0; i < 100 && pid_ > 0; ++i) {
      if (run("lpstat -h " + server_ + " -r 2>&1").find("is running") != std::string::npos) {
        running_ = true;
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
  }
  ~Scheduler() {
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      int status;
      waitpid(pid_, &status, 0);
    }
  }
  bool running() const { return running_; }
  const std::string& server() const { return server_; }
  const std::string& dir() const { return dir_; }
  std::string log() { return read_file(dir_ + "/log/error_log") + read_file(dir_ + "/log/cupsd.out"); }

 private:
  ScratchDir scratch_;  // removed with what the scheduler left in it
  std::string dir_, server_;
  int port_ = -1;
  pid_t pid_ = -1;
  bool running_ = false;
};

std::string wait_for_file(const std::string& path, size_t at_least) {
  std::string got;
  for (int i = 0; i < 200; ++i) {
    got = read_file(path);
    if (got.size() >= at_least) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return got;
}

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
