// libFuzzer: the sheet layout as `klvtool labels` makes it, from a settings
// file and an address file of the input's own, into a PDF on the disk.
// The input: a byte of flags (1 formal, 2 phone, 4 the print runs, 8 the
// calibration page, 16 the sheet "fuzz"), the first label's place, the
// copies, then the settings file's text up to a NUL, then the book's bytes.
// Checked: nothing the run writes on standard error holds a control byte,
// and a PDF it says it made is a whole one.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "support/scratch_dir.h"
#include "tests/fuzz/klvtool_checks.h"
#include "klvtool/klvtool.h"

namespace {

std::unique_ptr<ScratchDir> dir;

void put(const std::string& path, const char* data, size_t size) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) klv_fuzz_broken("the scratch directory", path);
  for (size_t done = 0; done < size;) {
    const ssize_t w = ::write(fd, data + done, size - done);
    if (w <= 0) klv_fuzz_broken("the scratch directory", path);
    done += static_cast<size_t>(w);
  }
  ::close(fd);
}

std::string read_all(const std::string& path) {
  std::string out;
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return out;
  char buf[65536];
  for (ssize_t n; (n = ::read(fd, buf, sizeof buf)) > 0;) out.append(buf, static_cast<size_t>(n));
  ::close(fd);
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  dir = std::make_unique<ScratchDir>("klvtool-labels-fuzz");
  ::mkdir((dir->path() + "/conf").c_str(), 0700);
  ::mkdir((dir->path() + "/conf/kolven").c_str(), 0700);
  ::setenv("XDG_CONFIG_HOME", (dir->path() + "/conf").c_str(), 1);
  std::atexit([] { dir.reset(); });
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 3) return 0;
  const std::string base = dir->path();
  KlvLabelOptions options;
  options.formal = data[0] & 1;
  options.phone = data[0] & 2;
  options.print_run = data[0] & 4;
  options.calibrate = data[0] & 8;
  if (data[0] & 16) options.sheet = "fuzz";
  options.start = 1 + data[1] % 30;
  options.copies = 1 + data[2] % 3;
  const char* rest = reinterpret_cast<const char*>(data + 3);
  const size_t left = size - 3;
  const auto* nul = static_cast<const char*>(std::memchr(rest, '\0', left));
  const size_t settings = nul ? static_cast<size_t>(nul - rest) : left;
  put(base + "/conf/kolven/kolven.conf", rest, settings);
  const size_t book_at = nul ? settings + 1 : left;
  put(base + "/B.KLV", rest + book_at, left - book_at);
  ::unlink((base + "/OUT.pdf").c_str());

  // Standard error into a file for the run, to be read back and checked.
  std::fflush(stderr);
  const std::string err = base + "/stderr";
  const int saved = ::dup(2);
  const int fd = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  ::dup2(fd, 2);
  ::close(fd);
  const int status = klv_run_labels(base + "/B.KLV", base + "/OUT.pdf", options);
  std::fflush(stderr);
  ::dup2(saved, 2);
  ::close(saved);

  klv_fuzz_no_controls("standard error", read_all(err), true);
  const std::string pdf = read_all(base + "/OUT.pdf");
  if (status != KLV_EXIT_FAILED && (pdf.compare(0, 5, "%PDF-") != 0 || pdf.find("%%EOF") == std::string::npos))
    klv_fuzz_broken("the PDF", "said made, but not a whole PDF");
  if (status == KLV_EXIT_FAILED && !pdf.empty()) klv_fuzz_broken("the PDF", "written by a run that failed");
  return 0;
}
