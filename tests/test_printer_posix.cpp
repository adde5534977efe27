// The printer on Linux: to the file KOLVEN_PRINTER names, or one spool job
// per print command through lp found on the PATH, as UTF-8 text, when no
// scheduler answers (CUPS_SERVER names a port nobody listens on); and with
// neither, a printer that is absent.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "platform/cp437.h"
#include "platform/printer_posix.h"
#include "tests/scenario.h"

namespace {

// Sets the environment for one test and puts it back afterwards.
class PrinterEnv : public testing::Test {
 protected:
  void SetUp() override {
    for (const char* name : {"KOLVEN_PRINTER", "PATH", "CUPS_SERVER"}) {
      const char* v = std::getenv(name);
      saved_.push_back({name, v ? std::optional<std::string>(v) : std::nullopt});
    }
    // A port bound and never listened on refuses every connection: no
    // scheduler answers there, whatever runs on this machine.
    closed_ = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    ASSERT_EQ(bind(closed_, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    ASSERT_EQ(getsockname(closed_, reinterpret_cast<sockaddr*>(&a), &len), 0);
    setenv("CUPS_SERVER", ("127.0.0.1:" + std::to_string(ntohs(a.sin_port))).c_str(), 1);
  }
  void TearDown() override {
    posix_printer_end_job();
    for (auto& [name, value] : saved_) {
      if (value) setenv(name.c_str(), value->c_str(), 1);
      else unsetenv(name.c_str());
    }
    if (closed_ >= 0) close(closed_);
  }
  void print(const std::string& bytes) {
    for (char c : bytes) posix_printer_out(static_cast<uint8_t>(c));
  }
  ScratchDir scratch_;
  const std::string dir_ = scratch_.path();
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
  int closed_ = -1;
};

// Every byte value, CR LF and form feeds included, and enough of them to
// pass through the buffer more than once.
std::string all_bytes(int rounds) {
  std::string s;
  for (int r = 0; r < rounds; ++r)
    for (int b = 0; b < 256; ++b) s += static_cast<char>(b);
  return s + "Doe John\r\n\f";
}

std::string as_spooled(const std::string& bytes) {
  std::string s;
  for (char c : bytes) {
    if (c == '\r' || c == '\n' || c == '\f') s += c;
    else s += cp437_utf8(static_cast<uint8_t>(c));
  }
  return s;
}

}  // namespace

TEST_F(PrinterEnv, FileGetsEveryByteAppended) {
  const std::string file = dir_ + "/labels.prn";
  setenv("KOLVEN_PRINTER", file.c_str(), 1);
  EXPECT_EQ(posix_printer_status(), 0x90);
  const std::string job1 = all_bytes(40), job2 = "second\r\n\f";
  print(job1);
  posix_printer_end_job();
  EXPECT_EQ(read_file(file), job1);
  print(job2);
  posix_printer_end_job();
  EXPECT_EQ(read_file(file), job1 + job2);
}

TEST_F(PrinterEnv, FileInAMissingDirectoryIsNotReady) {
  const std::string sub = dir_ + "/spool";
  setenv("KOLVEN_PRINTER", (sub + "/out.prn").c_str(), 1);
  EXPECT_EQ(posix_printer_status(), 0x08);
  print("lost\r\n");  // printing anyway loses the bytes but does no harm
  posix_printer_end_job();
  ASSERT_EQ(mkdir(sub.c_str(), 0755), 0);
  EXPECT_EQ(posix_printer_status(), 0x90);
  print("kept\r\n");
  posix_printer_end_job();
  EXPECT_EQ(read_file(sub + "/out.prn"), "kept\r\n");
}

// A stand-in lp keeps each job it is given in a file of its own.
TEST_F(PrinterEnv, SpoolerGetsOneJobPerPrintCommand) {
  unsetenv("KOLVEN_PRINTER");
  const std::string bin = dir_ + "/bin", jobs = dir_ + "/jobs";
  ASSERT_EQ(mkdir(bin.c_str(), 0755), 0);
  ASSERT_EQ(mkdir(jobs.c_str(), 0755), 0);
  write_file(bin + "/lp", "#!/bin/sh\necho 'request id is x-1' \ncat > \"$(mktemp '" + jobs + "/job.XXXXXX')\"\n");
  ASSERT_EQ(chmod((bin + "/lp").c_str(), 0755), 0);

  setenv("PATH", ("relative:" + bin + ":/usr/bin:/bin").c_str(), 1);
  EXPECT_EQ(posix_printer_status(), 0x90);
  const std::string job1 = all_bytes(20), job2 = "Phone list\r\n\f";
  print(job1);
  posix_printer_end_job();
  print(job2);
  posix_printer_end_job();
  posix_printer_end_job();  // no job open: nothing to submit

  std::string listing = "ls '" + jobs + "' > '" + dir_ + "/list'";
  ASSERT_EQ(std::system(listing.c_str()), 0);
  std::vector<std::string> got;
  std::string names = read_file(dir_ + "/list");
  for (size_t at = 0, end; (end = names.find('\n', at)) != std::string::npos; at = end + 1)
    got.push_back(read_file(jobs + "/" + names.substr(at, end - at)));
  std::sort(got.begin(), got.end());
  // The spooler is given text: code page 437 as UTF-8, line ends and form
  // feeds as they are.
  std::vector<std::string> want{as_spooled(job1), as_spooled(job2)};
  std::sort(want.begin(), want.end());
  EXPECT_EQ(got, want);

  // An lp that only empty or relative PATH entries reach (the current
  // directory) is not run: the printer is not ready.
  char* cwd = getcwd(nullptr, 0);
  ASSERT_EQ(chdir(bin.c_str()), 0);
  setenv("PATH", "/nonexistent::.", 1);
  EXPECT_EQ(posix_printer_status(), 0x08);
  EXPECT_EQ(chdir(cwd), 0);
  std::free(cwd);
}

// Neither lp nor a scheduler: the printer is absent, with the text that
// says so, and a job printed anyway fails with its reason.
TEST_F(PrinterEnv, NoLpAndNoSchedulerIsAnAbsentPrinter) {
  unsetenv("KOLVEN_PRINTER");
  setenv("PATH", dir_.c_str(), 1);
  EXPECT_EQ(posix_printer_status(), 0x08);
  EXPECT_STREQ(posix_printer_absent(), "Printing needs CUPS: lp was not found.");
  posix_printer_begin_job("KOLVEN labels T.KLV");
  print("Doe John\r\n");
  int state = POSIX_PRINT_GOING;
  for (int i = 0; i < 100 && state == POSIX_PRINT_GOING; ++i) state = posix_printer_pump(100, true, nullptr, 0);
  EXPECT_EQ(state, POSIX_PRINT_FAILED);
  EXPECT_STREQ(posix_printer_error(), "lp was not found and no scheduler answered");
  posix_printer_release();

  // A file that cannot be opened is not ready, yet not absent: it may be
  // put right.
  setenv("KOLVEN_PRINTER", (dir_ + "/none/out.prn").c_str(), 1);
  EXPECT_EQ(posix_printer_status(), 0x08);
  EXPECT_STREQ(posix_printer_absent(), "");
}
