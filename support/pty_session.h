// A program running in an 80x25 pseudo-terminal, read with timestamps, so
// the benchmarks and the tests can see exactly what a terminal would receive
// and when.
#pragma once
#include <sys/types.h>

#include <string>
#include <vector>

double now_ms();

struct PtySession {
  pid_t pid = -1;
  int fd = -1;
  std::string output;  // everything received so far

  // Starts argv[0] with the environment additions (NAME=VALUE) in dir.
  bool start(const std::vector<std::string>& argv, const std::vector<std::string>& env,
             const std::string& dir);
  void send(const std::string& bytes);
  // Reads until nothing has arrived for quiet_ms (or limit_ms in all).
  // Returns the bytes read; first/last are the arrival times of the first
  // and last byte (0 when nothing came).
  struct Burst {
    std::string bytes;
    double first = 0, last = 0;
  };
  Burst read_quiet(int quiet_ms, int limit_ms);
  // Waits up to limit_ms for output to arrive, reading none of it.
  bool wait_data(int limit_ms);
  // Waits until the output received so far contains text.
  bool wait_for(const std::string& text, int limit_ms);
  void stop();  // SIGTERM, then SIGKILL; reaps the child

  // From /proc: user + system CPU in ms, voluntary context switches, write
  // system calls, peak resident set in kB.
  double cpu_ms() const;
  long wakeups() const;
  long write_calls() const;
  long peak_rss_kb() const;
};
