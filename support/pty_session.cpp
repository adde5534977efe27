/*
 * Runs a program on a pseudo-terminal and plays the terminal's part: it sends input, collects
 * output with arrival times, and reads the program's costs from /proc. start comes first, as it
 * sets the pid and descriptor the other methods use. read_quiet does the reading and adds to
 * output; wait_for and stop go through it too. stop reaps the child and forgets its pid, so the
 * /proc figures must be taken before it.
 */
#include "support/pty_session.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

double now_ms() {
  using namespace std::chrono;
  return duration<double, std::milli>(steady_clock::now().time_since_epoch()).count();
}

// True means the fork worked, not that the program ran: a failed chdir or exec ends the child
// later with 126 or 127.
bool PtySession::start(const std::vector<std::string>& argv, const std::vector<std::string>& env,
                       const std::string& dir) {
  winsize ws{};
  ws.ws_row = 25;
  ws.ws_col = 80;
  pid = forkpty(&fd, nullptr, nullptr, &ws);
  if (pid < 0) return false;
  if (pid == 0) {
    if (!dir.empty() && chdir(dir.c_str()) != 0) _exit(126);
    // putenv keeps the pointer it is given, so each string needs a copy that stays allocated until
    // exec.
    for (const std::string& e : env) putenv(strdup(e.c_str()));
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    execvp(args[0], args.data());
    _exit(127);
  }
  fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
  return true;
}

void PtySession::send(const std::string& bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    ssize_t w = write(fd, bytes.data() + done, bytes.size() - done);
    if (w > 0) done += static_cast<size_t>(w);
    else if (w < 0 && errno != EAGAIN && errno != EINTR) return;
  }
}

// With quiet_ms 20 and limit_ms 50, data at 15 ms moves the quiet end from 20 to 35; more at 34
// would move it to 54, but the limit ends the read at 50.
PtySession::Burst PtySession::read_quiet(int quiet_ms, int limit_ms) {
  Burst b;
  const double start = now_ms();
  double last_data = start;
  for (;;) {
    const double t = now_ms();
    if (t - start >= limit_ms) break;
    if (t - last_data >= quiet_ms) break;
    pollfd p{fd, POLLIN, 0};
    // The cast drops the fraction, so 0.4 ms left would poll with 0 and spin; the extra 1 rounds
    // up.
    int wait = static_cast<int>(std::min<double>(quiet_ms - (t - last_data), limit_ms - (t - start))) + 1;
    if (poll(&p, 1, wait) <= 0) continue;
    char buf[65536];
    ssize_t r = read(fd, buf, sizeof buf);
    if (r <= 0) {
      if (r < 0 && errno == EAGAIN) continue;
      break;  // the program has gone
    }
    const double at = now_ms();
    if (b.bytes.empty()) b.first = at;
    b.last = at;
    last_data = at;
    b.bytes.append(buf, static_cast<size_t>(r));
  }
  output += b.bytes;
  return b;
}

bool PtySession::wait_data(int limit_ms) {
  pollfd p{fd, POLLIN, 0};
  return poll(&p, 1, limit_ms) > 0;
}

// Searches all of output, so text that came before the call counts, and a match may span several
// reads.
bool PtySession::wait_for(const std::string& text, int limit_ms) {
  const double start = now_ms();
  while (now_ms() - start < limit_ms) {
    if (output.find(text) != std::string::npos) return true;
    read_quiet(20, 50);
  }
  return output.find(text) != std::string::npos;
}

void PtySession::stop() {
  if (pid > 0) {
    kill(pid, SIGTERM);
    for (int i = 0; i < 50; ++i) {
      if (waitpid(pid, nullptr, WNOHANG) == pid) {
        pid = -1;
        break;
      }
      // Reading on lets a child blocked on a full terminal write its last output and end.
      read_quiet(5, 20);
    }
    if (pid > 0) {
      kill(pid, SIGKILL);
      waitpid(pid, nullptr, 0);
      pid = -1;
    }
  }
  if (fd >= 0) close(fd);
  fd = -1;
}

namespace {

std::string proc_file(pid_t pid, const char* name) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/" + name);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// strtol skips the blanks after the key and stops at the unit. A missing key gives -1, as does a
// file that could not be read, whose text is empty.
long field(const std::string& text, const std::string& key) {
  size_t at = text.find(key);
  if (at == std::string::npos) return -1;
  return std::strtol(text.c_str() + at + key.size(), nullptr, 10);
}

}  // namespace

// The scheduler's own count of the time run, in nanoseconds: far finer than
// the clock ticks of /proc/PID/stat.
double PtySession::cpu_ms() const {
  // The first number in schedstat is the run time: 2500000 ns gives 2.5 ms.
  std::string sched = proc_file(pid, "schedstat");
  return sched.empty() ? -1 : std::strtod(sched.c_str(), nullptr) / 1e6;
}

// The nonvoluntary line contains this key too, but the kernel lists the voluntary one first, and
// find takes the first match.
long PtySession::wakeups() const { return field(proc_file(pid, "status"), "voluntary_ctxt_switches:"); }
long PtySession::write_calls() const { return field(proc_file(pid, "io"), "syscw:"); }
long PtySession::peak_rss_kb() const { return field(proc_file(pid, "status"), "VmHWM:"); }
