// The input file, mapped into memory and read once, and its pages let go
// as the readers are done with them.
#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "klvtool/klvtool.h"

// ================================================================ reading files

namespace {

// The mapped input, for klv_input_done: where it starts, its length, and
// where the pages not yet let go start.
struct Mapped {
  const char* base = nullptr;
  size_t size = 0;
  size_t released = 0;
};
Mapped mapped;

// Pages are let go in steps of this many bytes: few calls, little held.
constexpr size_t RELEASE_STEP = 256 * 1024;

// A mapped file that another program cuts short while it is read faults on
// its missing pages.  The fault is told in words, made before the reading
// starts (a signal handler may only write), and the import stops with the
// failure status; books already written are whole, as each is written at
// once when it is full.
char cut_message[512];
size_t cut_length = 0;

void input_cut(int sig, siginfo_t* info, void*) {
  const char* at = static_cast<const char*>(info->si_addr);
  if (mapped.base && at >= mapped.base && at < mapped.base + mapped.size) {
    ssize_t ignored = ::write(2, cut_message, cut_length);
    (void)ignored;
    ::_exit(KLV_EXIT_FAILED);
  }
  // Not the input's fault: the default action, as if nothing were caught.
  ::signal(sig, SIG_DFL);
  ::raise(sig);
}

void catch_input_cut(const std::string& shown) {
  const std::string text = "klvtool: " + shown +
                           ": cut short by another program while it was read; stopped\n";
  cut_length = std::min(text.size(), sizeof cut_message);
  std::memcpy(cut_message, text.data(), cut_length);
  struct sigaction action = {};
  action.sa_sigaction = input_cut;
  action.sa_flags = SA_SIGINFO;
  sigemptyset(&action.sa_mask);
  ::sigaction(SIGBUS, &action, nullptr);
}

}  // namespace

bool KlvInput::map(const std::string& path, const std::string& shown, size_t limit, std::string& error) {
  // Opened without waiting: a FIFO or a device would otherwise hold the
  // open until something writes to it.  Only an ordinary file is read.
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) {
    error = path + ": " + std::strerror(errno);
    return false;
  }
  struct stat st;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    error = path + ": not an ordinary file; nothing read";
    ::close(fd);
    return false;
  }
  if (static_cast<uint64_t>(st.st_size) > limit) {
    error = path + ": larger than " + std::to_string(limit / (1024 * 1024)) + " MiB";
    ::close(fd);
    return false;
  }
  if (st.st_size > 0) {
    void* at = ::mmap(nullptr, static_cast<size_t>(st.st_size), PROT_READ, MAP_PRIVATE, fd, 0);
    if (at == MAP_FAILED) {
      error = path + ": " + std::strerror(errno);
      ::close(fd);
      return false;
    }
    // Read from its start to its end, once.
    ::madvise(at, static_cast<size_t>(st.st_size), MADV_SEQUENTIAL);
    data_ = static_cast<const char*>(at);
    size_ = static_cast<size_t>(st.st_size);
    mapped_ = true;
    mapped = {data_, size_, 0};
    catch_input_cut(shown);
  }
  ::close(fd);
  return true;
}

KlvInput::~KlvInput() {
  if (!mapped_) return;
  ::munmap(const_cast<char*>(data_), size_);
  if (mapped.base == data_) mapped = {};
}

void klv_input_done(const char* upto) {
  if (!mapped.base || upto < mapped.base || upto > mapped.base + mapped.size) return;
  const size_t done = static_cast<size_t>(upto - mapped.base);
  // Told for every card or line: most calls end here.
  if (done >= mapped.released && done < mapped.released + RELEASE_STEP) return;
  static const size_t page = static_cast<size_t>(::sysconf(_SC_PAGESIZE));
  // A look through the whole input (for its line ends, its letters) comes
  // before the reading: the reading starts again where it is.
  if (done < mapped.released) {
    mapped.released = done / page * page;
    return;
  }
  const size_t until = done / page * page;
  // Only pages wholly read go; the mapping stays, so reading one again (it
  // comes back from the file) does no harm.
  ::madvise(const_cast<char*>(mapped.base) + mapped.released, until - mapped.released, MADV_DONTNEED);
  mapped.released = until;
}
