// A scheduler of the spooler tests' own: a private port, a private spool
// directory, and a backend that writes each job's bytes to the file its
// device names, with the job's title and options beside it.
#pragma once
#include <arpa/inet.h>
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
#include "tests/scenario.h"
#include "tests/tmux_fixture.h"

namespace cups_test {

using tmux_e2e::run;

inline constexpr char kCupsd[] = "/usr/sbin/cupsd";
inline constexpr char kLpadmin[] = "/usr/sbin/lpadmin";

inline int free_port() {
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
    // the job's title and options beside it; the ipp backend serves a queue
    // whose printer cannot be reached.
    for (const char* sub : {"daemon", "filter", "backend/ipp"})
      symlink((std::string("/usr/lib/cups/") + sub).c_str(), (dir_ + "/bin/" + sub).c_str());
    write_file(dir_ + "/bin/backend/kolvenout",
               "#!/bin/sh\n"
               "[ $# -eq 0 ] && { echo 'direct kolvenout \"Unknown\" \"Job file\"'; exit 0; }\n"
               "out=${DEVICE_URI#kolvenout:}\n"
               "printf '%s' \"$3\" > \"$out.title\"\n"
               "printf '%s' \"$5\" > \"$out.options\"\n"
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

inline std::string wait_for_file(const std::string& path, size_t at_least) {
  std::string got;
  for (int i = 0; i < 200; ++i) {
    got = read_file(path);
    if (got.size() >= at_least) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return got;
}

}  // namespace cups_test
