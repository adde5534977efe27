// Printer output to a file or device, or through the spooler, without ever
// blocking the program.
#include "platform/printer_posix.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <string>
#include <string_view>

#include "platform/cp437.h"
#include "platform/path_guard.h"
#include "platform/platform.h"
#include "platform/printer_cups.h"

namespace {

constexpr int STATUS_READY = 0x90, STATUS_NOT_READY = 0x08;
// How long lp may take to end once told to stop, before it is killed.
constexpr int STOP_GRACE_MS = 500;
// How long the blocking end of an unheld job may take in all.
constexpr int END_JOB_BOUND_MS = 30000;
// lp's messages kept: its first line is the reason shown.
constexpr size_t MESSAGE_KEEP = 8192;
// How long the ready check waits for a scheduler when there is no lp.
constexpr int PROBE_MS = 2000;
constexpr char NO_SPOOLER[] = "Printing needs CUPS: lp was not found.";
constexpr char NO_SPOOLER_JOB[] = "lp was not found and no scheduler answered";

struct Job {
  bool held = false;          // a print command runs it (begin_job to release)
  bool open = false;          // the file is open, lp started or the scheduler's job begun
  bool input_closed = false;
  bool spooled = false;       // to the spooler: text converted, job titled
  bool cups = false;          // through libcups (printer_cups.h) rather than lp
  int fd = -1;                // the file, or lp's input; -1 when closed
  int err_fd = -1;            // lp's standard error, -1 when none
  pid_t lp = -1;              // the spooler's process (group), -1 when none
  std::string title;
  std::string pending;        // bytes not yet taken by the printer
  std::string message;        // what lp said on standard error
  std::string error;          // why the job failed
  bool pdf = false;           // a PDF, spooled byte for byte
  int lines_per_page = 0;     // text: the product's page length, 0 when not set
  std::string media;          // PDF: the sheet's medium, empty when not set
  int cpi = 10;               // text: characters an inch
  int orientation = PLAT_PORTRAIT;  // PDF: IPP orientation-requested of its pages
  bool has_book = false;      // the open address book, never to be printed over
  uint64_t book_device = 0, book_inode = 0;
  std::string outcome;        // what became of a submitted job, "" when all is well
};
Job job;
// The lp process for the signal handler (a plain integer it can read).
volatile sig_atomic_t lp_group = 0;

// The descriptor of the last ready check on a FIFO or device, kept for the
// job that follows it.
int ready_fd = -1;
std::string ready_name;
// The last ready check found neither lp nor a scheduler.
bool no_spooler = false;
// What the last ready check found that retrying cannot mend, "" when none.
std::string absent_text;

const char* printer_file() {
  const char* name = std::getenv("KOLVEN_PRINTER");
  return (name && *name) ? name : nullptr;
}

long long now_ms() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return ts.tv_sec * 1000LL + ts.tv_nsec / 1000000;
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

std::string system_text(int err) { return std::strerror(err); }

// Why the printer file may not be opened at all ("" when it may): a name
// that is an address book's, or a link another user planted.
std::string name_refusal(const char* name) {
  const std::string shown = std::string("the printer file ") + name;
  if (path_names_address_book(name))
    return shown + " has the name of an address book (.KLV); nothing is printed into one";
  if (path_is_planted_link(name))
    return shown + " is a link another user left in a shared folder; it is not followed";
  return {};
}

// Opened without blocking, so a FIFO nobody reads counts as not ready
// instead of hanging the program; the descriptor stays non-blocking.  A
// planted link is never followed.
int open_file(const char* name) {
  return path_open_guarded(name, O_WRONLY | O_APPEND | O_CREAT | O_NONBLOCK | O_CLOEXEC | O_NOCTTY, 0666);
}

// The refusal of a printer file once open: the open address book, however
// it is named; or, for a PDF, which replaces what the file held, anything
// but a new or empty file or an earlier PDF.
std::string opened_refusal(int fd, const char* name) {
  struct stat st;
  if (fstat(fd, &st) != 0) return system_text(errno);
  const std::string shown = std::string("the printer file ") + name;
  if (job.has_book && st.st_dev == job.book_device && st.st_ino == job.book_inode)
    return shown + " is the open address book; nothing was printed into it";
  if (!job.pdf || !S_ISREG(st.st_mode) || st.st_size == 0) return {};
  // The same file opened again for reading: its name may have changed.
  char again[64];
  std::snprintf(again, sizeof again, "/proc/self/fd/%d", fd);
  const int rd = open(again, O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  char head[4] = {};
  const ssize_t got = rd >= 0 ? pread(rd, head, sizeof head, 0) : -1;
  if (rd >= 0) close(rd);
  if (got == 4 && std::memcmp(head, "%PDF", 4) == 0) return {};
  return shown + " holds something other than a PDF; a PDF replaces only a new or empty file or an earlier PDF";
}

void close_ready() {
  if (ready_fd >= 0) close(ready_fd);
  ready_fd = -1;
  ready_name.clear();
}

// A kept descriptor whose reader has gone is of no use any more.
bool ready_still_good(const char* name) {
  if (ready_fd < 0 || ready_name != name) return false;
  pollfd p{ready_fd, POLLOUT, 0};
  if (poll(&p, 1, 0) < 0 || (p.revents & (POLLERR | POLLHUP | POLLNVAL))) return false;
  return true;
}

// lp with its input and its messages on pipes of their own, its request id
// dropped, in a process group of its own so that ending it also ends
// whatever it started.
bool start_lp(const std::string& lp) {
  // The title and the medium are arguments of their own, never seen by a
  // shell; all are made before the fork, so the child only execs.
  const std::string media = "media=" + job.media;
  const std::string orientation = "orientation-requested=" + std::to_string(job.orientation);
  const std::string cpi = "cpi=" + std::to_string(job.cpi);
  std::string laid_out[std::size(CUPS_PDF_AS_LAID_OUT)];
  for (size_t i = 0; i < std::size(laid_out); ++i)
    laid_out[i] = std::string(CUPS_PDF_AS_LAID_OUT[i].name) + "=" + CUPS_PDF_AS_LAID_OUT[i].value;
  const char* argv[32] = {"lp", "-t", job.title.c_str(), "-o", "number-up=1"};
  int argc = 5;
  auto option = [&](const char* a) {
    argv[argc++] = "-o";
    argv[argc++] = a;
  };
  if (job.pdf) {
    // The sheet as laid out, whatever the queue keeps for itself.
    option("document-format=application/pdf");
    for (const std::string& a : laid_out) option(a.c_str());
    option(orientation.c_str());
    if (!job.media.empty()) option(media.c_str());
  } else if (job.cpi != 10) {
    option(cpi.c_str());
  }
  argv[argc] = nullptr;
  int in[2], err[2];
  if (pipe2(in, O_CLOEXEC) != 0) return false;
  if (pipe2(err, O_CLOEXEC) != 0) {
    close(in[0]);
    close(in[1]);
    return false;
  }
  pid_t child = fork();
  if (child < 0) {
    for (int fd : {in[0], in[1], err[0], err[1]}) close(fd);
    return false;
  }
  if (child == 0) {
    setpgid(0, 0);
    // What the program ignores or blocks for itself is lp's own affair.
    for (int sig : {SIGPIPE, SIGXFSZ, SIGINT, SIGQUIT, SIGTERM, SIGHUP}) signal(sig, SIG_DFL);
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    int null = open("/dev/null", O_RDWR);
    if (dup2(in[0], 0) < 0 || null < 0 || dup2(null, 1) < 0 || dup2(err[1], 2) < 0) _exit(127);
    execv(lp.c_str(), const_cast<char* const*>(argv));
    _exit(127);
  }
  setpgid(child, child);  // also here, so it holds before either side runs on
  close(in[0]);
  close(err[1]);
  fcntl(in[1], F_SETFL, fcntl(in[1], F_GETFL) | O_NONBLOCK);
  fcntl(err[0], F_SETFL, fcntl(err[0], F_GETFL) | O_NONBLOCK);
  job.fd = in[1];
  job.err_fd = err[0];
  job.lp = child;
  lp_group = child;
  return true;
}

void fail(const std::string& why) {
  if (job.error.empty()) job.error = why.empty() ? "the printer failed" : why;
}

// lp's first line of messages, or what its end says.
std::string lp_reason(int status) {
  std::string first = job.message.substr(0, job.message.find('\n'));
  while (!first.empty() && (first.back() == '\r' || first.back() == ' ')) first.pop_back();
  if (!first.empty()) return first;
  char text[64];
  if (WIFEXITED(status) && WEXITSTATUS(status) == 127) return "lp could not be started";
  if (WIFEXITED(status)) std::snprintf(text, sizeof text, "lp ended with status %d", WEXITSTATUS(status));
  else if (WIFSIGNALED(status)) std::snprintf(text, sizeof text, "lp was ended by signal %d", WTERMSIG(status));
  else std::snprintf(text, sizeof text, "lp ended abnormally");
  return text;
}

void read_messages() {
  if (job.err_fd < 0) return;
  char buf[256];
  for (;;) {
    ssize_t r = read(job.err_fd, buf, sizeof buf);
    if (r > 0) {
      if (job.message.size() < MESSAGE_KEEP)
        job.message.append(buf, std::min(static_cast<size_t>(r), MESSAGE_KEEP - job.message.size()));
    } else if (r < 0 && errno == EINTR) {
      continue;
    } else {
      if (r == 0) {
        close(job.err_fd);
        job.err_fd = -1;
      }
      return;
    }
  }
}

// Waits for lp to end, at most ms; true when it has (status filled in).
bool reap_lp(int ms, int* status) {
  const long long until = now_ms() + ms;
  for (;;) {
    pid_t r = waitpid(job.lp, status, WNOHANG);
    if (r == job.lp || (r < 0 && errno == ECHILD)) {
      job.lp = -1;
      lp_group = 0;
      return true;
    }
    if (now_ms() >= until) return false;
    struct timespec pause{0, 10 * 1000000L};
    nanosleep(&pause, nullptr);
  }
}

void close_input() {
  if (job.fd >= 0 && close(job.fd) != 0 && !job.spooled && errno != EINTR) fail(system_text(errno));
  job.fd = -1;
  job.input_closed = true;
}

void reset_job() {
  if (job.err_fd >= 0) close(job.err_fd);
  // A submitted job goes on at the scheduler; one not yet submitted never prints.
  if (job.cups) cups_job_release();
  const bool held = job.held;
  job = Job{};
  job.held = held;
}

bool open_job() {
  job.open = true;
  if (const char* name = printer_file()) {
    // Looked at before anything is opened, so such a name is never created.
    if (const std::string refused = name_refusal(name); !refused.empty()) {
      close_ready();
      fail(refused);
      return false;
    }
    if (ready_still_good(name)) {
      job.fd = ready_fd;
      ready_fd = -1;
      ready_name.clear();
    } else {
      close_ready();
      job.fd = open_file(name);
    }
    if (job.fd < 0) {
      fail(system_text(errno));
      return false;
    }
    if (const std::string refused = opened_refusal(job.fd, name); !refused.empty()) {
      fail(refused);
      close(job.fd);
      job.fd = -1;
      return false;
    }
    // A PDF is a whole document: one appended to an earlier one would make
    // neither readable, so it takes an ordinary file's place.
    struct stat st;
    if (job.pdf && fstat(job.fd, &st) == 0 && S_ISREG(st.st_mode) && ftruncate(job.fd, 0) != 0) {
      fail(system_text(errno));
      return false;
    }
    return true;
  }
  // The scheduler first, through libcups; lp when none answers.
  job.spooled = true;
  job.cups = true;
  cups_job_start({job.title, job.pdf, job.lines_per_page, job.media, job.cpi, job.orientation});
  return true;
}

// No scheduler answered the job: lp takes it (what it was given is still
// pending), or the job fails when there is none either.
bool fall_back_to_lp() {
  cups_job_release();
  job.cups = false;
  std::string lp = find_lp();
  if (lp.empty()) {
    fail(NO_SPOOLER_JOB);
    return false;
  }
  if (!start_lp(lp)) {
    fail(system_text(errno));
    return false;
  }
  return true;
}

// Writes what the printer takes now; false when it failed.
bool write_pending() {
  while (!job.pending.empty() && job.fd >= 0) {
    ssize_t w = write(job.fd, job.pending.data(), job.pending.size());
    if (w > 0) {
      job.pending.erase(0, static_cast<size_t>(w));
    } else if (w < 0 && errno == EINTR) {
      continue;
    } else if (w < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      return true;
    } else {
      fail(w == 0 ? std::string("the printer took no more output") : system_text(errno));
      return false;
    }
  }
  return true;
}

// Ends lp: asked first, then forced after a grace time.  Its wait status.
int stop_lp() {
  int status = 0;
  kill(-job.lp, SIGTERM);
  if (!reap_lp(STOP_GRACE_MS, &status)) {
    kill(-job.lp, SIGKILL);
    reap_lp(STOP_GRACE_MS, &status);
  }
  return status;
}

// The failed job's reason: lp's own words when it has ended with some.
int failed_now() {
  if (job.lp > 0) {
    read_messages();
    // A broken pipe usually means lp gave up: what it said is the reason.
    const int status = stop_lp();
    read_messages();
    std::string said = job.message.substr(0, job.message.find('\n'));
    if (!said.empty()) job.error = lp_reason(status);
  }
  if (job.cups) cups_job_release();
  job.cups = false;
  if (job.fd >= 0) close(job.fd);
  job.fd = -1;
  job.pending.clear();
  return POSIX_PRINT_FAILED;
}

// Waits up to ms for one of the descriptors (-1s are left out).
void wait_for(int ms, int first, const int* watch, int watch_count) {
  pollfd fds[8];
  int n = 0;
  if (first >= 0) fds[n++] = {first, POLLIN, 0};
  for (int i = 0; i < watch_count && n < 8; ++i)
    if (watch[i] >= 0) fds[n++] = {watch[i], POLLIN, 0};
  if (ms > 0 || n > 0) poll(fds, static_cast<nfds_t>(n), ms < 0 ? 0 : ms);
}

// A state of pump_cups: the job went over to lp, which the caller pumps.
constexpr int PUMP_LP = 2;

// The job through libcups: bytes are handed to its worker once the
// destination is known; with finish, DONE once the scheduler has the whole
// job.
int pump_cups(int timeout_ms, bool finish, const int* watch, int watch_count) {
  for (int round = 0;; ++round) {
    const int phase = cups_job_phase();
    if (phase == CUPS_NO_SCHEDULER) return fall_back_to_lp() ? PUMP_LP : failed_now();
    if (phase == CUPS_FAILED) {
      fail(cups_job_error());
      return failed_now();
    }
    if (phase == CUPS_SENDING) {
      cups_job_offer(job.pending);
      if (finish && job.pending.empty() && !job.input_closed) {
        cups_job_finish();
        job.input_closed = true;
      }
    }
    if (phase >= CUPS_WATCHING) return POSIX_PRINT_DONE;
    if (!finish && job.pending.empty()) return POSIX_PRINT_DONE;
    if (round == 1) return POSIX_PRINT_GOING;
    wait_for(timeout_ms, cups_job_wake_fd(), watch, watch_count);
  }
}

}  // namespace

int posix_printer_status(const int* watch, int watch_count) {
  no_spooler = false;
  absent_text.clear();
  if (const char* name = printer_file()) {
    if (job.open && job.fd >= 0 && job.error.empty()) return STATUS_READY;
    if (ready_still_good(name)) return STATUS_READY;
    close_ready();
    // A file that must never be printed into is no printer: retrying is of
    // no use.
    if (absent_text = name_refusal(name); !absent_text.empty()) {
      absent_text[0] = 'T';
      absent_text += '.';
      return STATUS_NOT_READY;
    }
    int fd = open_file(name);
    if (fd < 0) return STATUS_NOT_READY;
    struct stat st;
    if (fstat(fd, &st) == 0 && !S_ISREG(st.st_mode)) {
      ready_fd = fd;
      ready_name = name;
    } else {
      close(fd);
    }
    return STATUS_READY;
  }
  if (!find_lp().empty()) return STATUS_READY;
  // With no lp, only a scheduler that answers can take the job.
  no_spooler = !cups_scheduler_answers(PROBE_MS, watch, watch_count);
  if (no_spooler) {
    // Where libcups is there, the scheduler it names is what is missing.
    absent_text = cups_silent_scheduler_text();
    if (!absent_text.empty()) absent_text[0] = 'T';
    else absent_text = NO_SPOOLER;
  }
  return no_spooler ? STATUS_NOT_READY : STATUS_READY;
}

const char* posix_printer_absent() { return absent_text.c_str(); }

void posix_printer_begin_job(const char* title) {
  if (job.open) posix_printer_cancel();
  reset_job();
  job.held = true;
  // CUPS takes a job name of at most 255 bytes of UTF-8: the title is
  // turned from code page 437 and cut at a character's edge.
  for (const char* t = title ? title : ""; *t; ++t) {
    const auto ch = static_cast<uint8_t>(*t);
    std::string_view glyph = (ch < 0x20 || ch == 0x7F) ? std::string_view(" ") : cp437_utf8(ch);
    if (job.title.size() + glyph.size() > 255) break;
    job.title += glyph;
  }
}

void posix_printer_begin_request(const PlatJobRequest* request) {
  posix_printer_begin_job(request ? request->title : "");
  if (!request) return;
  job.pdf = request->kind == PLAT_DOC_PDF;
  job.lines_per_page = request->lines_per_page > 0 ? request->lines_per_page : 0;
  job.cpi = request->cpi > 0 && request->cpi <= 30 ? request->cpi : 10;
  job.orientation = request->orientation == PLAT_LANDSCAPE ? PLAT_LANDSCAPE : PLAT_PORTRAIT;
  if (request->book) {
    job.has_book = true;
    job.book_device = request->book->device;
    job.book_inode = request->book->inode;
  }
  // A medium name is the spooler's keyword: letters, digits and the few
  // marks PWG names use, nothing a queue could take for another option.
  for (const char* m = request->media ? request->media : ""; *m && job.media.size() < 64; ++m) {
    const char c = *m;
    const bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                    c == '_' || c == '-' || c == '.';
    if (!ok) break;
    job.media += c;
  }
}

void posix_printer_out(uint8_t ch) {
  if (!job.open && !open_job()) return;
  if (!job.error.empty() || job.input_closed) return;
  // Line ends and form feeds go to the spooler as they are; every other
  // byte is the glyph code page 437 gives it.
  if (job.spooled && !job.pdf && ch != '\r' && ch != '\n' && ch != '\f') job.pending += cp437_utf8(ch);
  else job.pending += static_cast<char>(ch);
}

size_t posix_printer_pending() { return job.pending.size(); }

int posix_printer_pump(int timeout_ms, bool finish, const int* watch, int watch_count) {
  if (!job.error.empty()) return failed_now();
  if (!job.open) {
    if (!finish) return POSIX_PRINT_DONE;
    if (!job.pending.empty() && !open_job()) return failed_now();
    if (!job.open) return POSIX_PRINT_DONE;  // nothing printed: nothing submitted
  }
  if (job.cups) {
    const int state = pump_cups(timeout_ms, finish, watch, watch_count);
    if (state != PUMP_LP) return state;
  }
  read_messages();
  if (!write_pending()) return failed_now();
  if (job.pending.empty()) {
    if (!finish) return POSIX_PRINT_DONE;
    if (!job.input_closed) close_input();
    if (!job.error.empty()) return failed_now();
    if (job.lp <= 0) return POSIX_PRINT_DONE;
    int status = 0;
    if (reap_lp(0, &status)) {
      read_messages();
      if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return POSIX_PRINT_DONE;
      fail(lp_reason(status));
      return failed_now();
    }
  }
  pollfd fds[8];
  int n = 0;
  if (!job.pending.empty() && job.fd >= 0) fds[n++] = {job.fd, POLLOUT, 0};
  if (job.err_fd >= 0) fds[n++] = {job.err_fd, POLLIN, 0};
  for (int i = 0; i < watch_count && n < 8; ++i)
    if (watch[i] >= 0) fds[n++] = {watch[i], POLLIN, 0};
  // Waiting for lp's end has nothing to wake on: look again shortly.
  int wait = timeout_ms;
  if (job.input_closed && job.lp > 0 && wait > 20) wait = 20;
  if (wait > 0 || n > 0) poll(fds, static_cast<nfds_t>(n), wait < 0 ? 0 : wait);
  read_messages();
  if (!write_pending()) return failed_now();
  return POSIX_PRINT_GOING;
}

const char* posix_printer_error() { return job.error.c_str(); }

int posix_printer_watch(int timeout_ms, const int* watch, int watch_count) {
  if (!job.cups) return POSIX_PRINT_DONE;
  int phase = cups_job_phase();
  if (phase == CUPS_WATCHING) {
    wait_for(timeout_ms, cups_job_wake_fd(), watch, watch_count);
    phase = cups_job_phase();
  }
  if (phase == CUPS_WATCHING) return POSIX_PRINT_GOING;
  job.outcome = phase == CUPS_DONE ? cups_job_outcome() : std::string();
  return POSIX_PRINT_DONE;
}

const char* posix_printer_outcome() { return job.outcome.c_str(); }

void posix_printer_cancel() {
  if (job.lp > 0) {
    // Ended before its input closes, lp submits nothing.
    stop_lp();
  }
  if (job.fd >= 0) close(job.fd);
  job.fd = -1;
  reset_job();
}

void posix_printer_release() {
  if (job.open) posix_printer_cancel();
  reset_job();
  job.held = false;
}

void posix_printer_end_job() {
  if (job.held || !job.open) return;
  const long long until = now_ms() + END_JOB_BOUND_MS;
  int state;
  while ((state = posix_printer_pump(100, true, nullptr, 0)) == POSIX_PRINT_GOING && now_ms() < until) {
  }
  if (state == POSIX_PRINT_GOING) posix_printer_cancel();
  reset_job();
}

void posix_printer_kill_now() {
  pid_t group = lp_group;
  if (group > 0) kill(-group, SIGKILL);
}
