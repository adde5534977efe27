// Printer output to a file or device, or through the spooler.
#include "platform/printer_posix.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

constexpr int kReady = 0x90, kNotReady = 0x08;

struct Job {
  bool open;
  bool failed;  // the file or lp went away: the rest of the job is dropped
  int fd;
  pid_t lp;     // the spooler's process, -1 when printing to a file
  uint8_t buf[4096];
  size_t len;
};
Job job{false, false, -1, -1, {}, 0};

const char* printer_file() {
  const char* name = std::getenv("KOLVEN_PRINTER");
  return (name && *name) ? name : nullptr;
}

// Only absolute PATH entries are searched: an empty or relative entry would
// mean the current directory, and an `lp` lying among the user's files must
// not be run.
std::string find_lp() {
  const char* path = std::getenv("PATH");
  if (!path) return {};
  std::string dirs(path);
  size_t at = 0;
  while (at <= dirs.size()) {
    size_t end = dirs.find(':', at);
    if (end == std::string::npos) end = dirs.size();
    std::string dir = dirs.substr(at, end - at);
    at = end + 1;
    if (dir.empty() || dir[0] != '/') continue;
    std::string candidate = dir + "/lp";
    struct stat st;
    if (stat(candidate.c_str(), &st) == 0 && S_ISREG(st.st_mode) && access(candidate.c_str(), X_OK) == 0)
      return candidate;
  }
  return {};
}

// Opened without blocking, so a FIFO nobody reads counts as not ready
// instead of hanging the program; writes then block as usual.
int open_file(const char* name) {
  int fd = open(name, O_WRONLY | O_APPEND | O_CREAT | O_NONBLOCK | O_CLOEXEC, 0666);
  if (fd >= 0) fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  return fd;
}

// lp with its standard input on a pipe and its messages (the request id)
// kept off the screen.
int start_lp(const std::string& lp, pid_t* pid) {
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) return -1;
  // A spooler that dies mid-job must not take the program with it.
  struct sigaction ign{};
  ign.sa_handler = SIG_IGN;
  sigaction(SIGPIPE, &ign, nullptr);
  pid_t child = fork();
  if (child < 0) {
    close(fds[0]);
    close(fds[1]);
    return -1;
  }
  if (child == 0) {
    signal(SIGPIPE, SIG_DFL);
    int null = open("/dev/null", O_RDWR);
    if (dup2(fds[0], 0) < 0 || null < 0 || dup2(null, 1) < 0 || dup2(null, 2) < 0) _exit(127);
    char* const argv[] = {const_cast<char*>("lp"), nullptr};
    execv(lp.c_str(), argv);
    _exit(127);
  }
  close(fds[0]);
  *pid = child;
  return fds[1];
}

void write_buffer() {
  size_t done = 0;
  while (!job.failed && done < job.len) {
    ssize_t w = write(job.fd, job.buf + done, job.len - done);
    if (w > 0) {
      done += static_cast<size_t>(w);
    } else if (w == 0 || errno != EINTR) {
      job.failed = true;
    }
  }
  job.len = 0;
}

void start_job() {
  job.open = true;
  job.failed = false;
  job.len = 0;
  job.lp = -1;
  if (const char* name = printer_file()) {
    job.fd = open_file(name);
  } else {
    std::string lp = find_lp();
    job.fd = lp.empty() ? -1 : start_lp(lp, &job.lp);
  }
  job.failed = job.fd < 0;
}

}  // namespace

int posix_printer_status() {
  if (const char* name = printer_file()) {
    if (job.open && !job.failed) return kReady;
    int fd = open_file(name);
    if (fd < 0) return kNotReady;
    close(fd);
    return kReady;
  }
  return find_lp().empty() ? kNotReady : kReady;
}

void posix_printer_out(uint8_t ch) {
  if (!job.open) start_job();
  job.buf[job.len++] = ch;
  if (job.len == sizeof job.buf) write_buffer();
}

void posix_printer_end_job() {
  if (!job.open) return;
  write_buffer();
  if (job.fd >= 0) close(job.fd);
  if (job.lp > 0) {
    int status;
    while (waitpid(job.lp, &status, 0) < 0 && errno == EINTR) {
    }
  }
  job = Job{false, false, -1, -1, {}, 0};
}
