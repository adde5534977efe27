// The printer on Linux: to the file KOLVEN_PRINTER names, or one spool job
// per print command through lp found on the PATH, as UTF-8 text, when no
// scheduler answers (CUPS_SERVER names a port nobody listens on); and with
// neither, a printer that is absent.
#include <arpa/inet.h>
#include <fcntl.h>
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
#include "platform/platform.h"
#include "platform/printer_cups.h"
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
    cups_take_library_as_unavailable(false);
    for (auto& [name, value] : saved_) {
      if (value) setenv(name.c_str(), value->c_str(), 1);
      else unsetenv(name.c_str());
    }
    if (closed_ >= 0) close(closed_);
  }
  void print(const std::string& bytes) {
    for (char c : bytes) posix_printer_out(static_cast<uint8_t>(c));
  }
  // Pumps the whole job out, for about ten seconds at the most; the state
  // it ends in.
  static int finish_job() {
    int state = POSIX_PRINT_GOING;
    for (int i = 0; i < 100 && state == POSIX_PRINT_GOING; ++i) state = posix_printer_pump(100, true, nullptr, 0);
    return state;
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

// On a machine without libcups, a stand-in lp keeps each job it is given
// in a file of its own.
TEST_F(PrinterEnv, SpoolerGetsOneJobPerPrintCommand) {
  unsetenv("KOLVEN_PRINTER");
  cups_take_library_as_unavailable(true);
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
// says so, and a job printed anyway fails with its reason.  With libcups
// the silent scheduler is what is named; without it, the missing lp.
TEST_F(PrinterEnv, NoLpAndNoSchedulerIsAnAbsentPrinter) {
  unsetenv("KOLVEN_PRINTER");
  setenv("PATH", dir_.c_str(), 1);
  const std::string server = std::getenv("CUPS_SERVER");
  for (bool libcups : {true, false}) {
    SCOPED_TRACE(libcups ? "libcups" : "no libcups");
    cups_take_library_as_unavailable(!libcups);
    EXPECT_EQ(posix_printer_status(), 0x08);
    EXPECT_EQ(std::string(posix_printer_absent()),
              libcups ? "The print scheduler at " + server + " does not answer: is CUPS running?"
                      : "Printing needs CUPS: lp was not found.");
    posix_printer_begin_job("KOLVEN labels T.KLV");
    print("Doe John\r\n");
    const int state = finish_job();
    EXPECT_EQ(state, POSIX_PRINT_FAILED);
    EXPECT_EQ(std::string(posix_printer_error()),
              libcups ? "the print scheduler at " + server + " does not answer: is CUPS running?"
                      : "lp was not found and no scheduler answered");
    posix_printer_release();
  }
  cups_take_library_as_unavailable(false);

  // A file that cannot be opened is not ready, yet not absent: it may be
  // put right.
  setenv("KOLVEN_PRINTER", (dir_ + "/none/out.prn").c_str(), 1);
  EXPECT_EQ(posix_printer_status(), 0x08);
  EXPECT_STREQ(posix_printer_absent(), "");
}

// A scheduler that does not answer is told as that, and lp, whose words
// would mislead, is never run: the stand-in here would leave a mark.
TEST_F(PrinterEnv, ASilentSchedulerIsToldAndLpIsNotRun) {
  unsetenv("KOLVEN_PRINTER");
  const std::string bin = dir_ + "/bin", mark = dir_ + "/lp-ran";
  ASSERT_EQ(mkdir(bin.c_str(), 0755), 0);
  write_file(bin + "/lp", "#!/bin/sh\ncat > '" + mark + "'\n");
  ASSERT_EQ(chmod((bin + "/lp").c_str(), 0755), 0);
  setenv("PATH", (bin + ":/usr/bin:/bin").c_str(), 1);
  EXPECT_EQ(posix_printer_status(), 0x90);  // lp is there: the job is tried
  posix_printer_begin_job("KOLVEN labels T.KLV");
  print("Doe John\r\n");
  const int state = finish_job();
  EXPECT_EQ(state, POSIX_PRINT_FAILED);
  EXPECT_EQ(std::string(posix_printer_error()),
            "the print scheduler at " + std::string(std::getenv("CUPS_SERVER")) + " does not answer: is CUPS running?");
  posix_printer_release();
  EXPECT_NE(access(mark.c_str(), F_OK), 0) << "lp was run";
}

// What KOLVEN_PRINTER may name: the open book never (however it is named),
// nor any .KLV; a PDF replaces only a new or empty file or an earlier PDF;
// a link another user planted in a sticky folder is not followed; devices
// and FIFOs print as ever.
TEST_F(PrinterEnv, ThePrinterFileIsNeverABookNorAPlantedLink) {
  const std::string book = dir_ + "/B.KLV", book_bytes(228 * 3, 'r');
  write_file(book, book_bytes);
  PlatFileId book_id{};
  ASSERT_EQ(plat_file_id_of(book.c_str(), &book_id), 0);
  ASSERT_EQ(link(book.c_str(), (dir_ + "/labels.txt").c_str()), 0);
  ASSERT_EQ(symlink("B.KLV", (dir_ + "/book.prn").c_str()), 0);
  write_file(dir_ + "/notes.txt", "hello\n");
  write_file(dir_ + "/old.pdf", "%PDF-1.5 earlier");
  write_file(dir_ + "/empty.pdf", "");
  // A sticky folder anyone may write to, and a link in it that belongs to
  // another user (only root can make one here).
  const std::string shared = dir_ + "/shared", precious = dir_ + "/precious";
  write_file(precious, "precious");
  ASSERT_EQ(mkdir(shared.c_str(), 0755), 0);
  ASSERT_EQ(chmod(shared.c_str(), 01777), 0);
  ASSERT_EQ(symlink(precious.c_str(), (shared + "/labels.pdf").c_str()), 0);
  const bool planted = geteuid() == 0 && lchown((shared + "/labels.pdf").c_str(), 12345, 12345) == 0;
  ASSERT_EQ(symlink(precious.c_str(), (shared + "/mine.pdf").c_str()), 0);  // the user's own link
  const std::string fifo = dir_ + "/fifo";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  const int reader = open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(reader, 0);

  const std::string pdf = "%PDF-1.5 new\n", text = "Doe John\r\n";
  struct Row {
    const char* what;
    std::string name;
    bool as_pdf;
    const char* refused;  // the end of the reason, or "" when it prints
    bool told_at_ready;   // refused by the ready check already
  } rows[] = {
      {"the open book by another name", dir_ + "/labels.txt", false, "is the open address book; nothing was printed into it", false},
      {"the open book through a link, as a PDF", dir_ + "/book.prn", true, "is the open address book; nothing was printed into it", false},
      {"another book's name, in another case", dir_ + "/other.klv", false, "has the name of an address book (.KLV); nothing is printed into one", true},
      {"a text file under a PDF", dir_ + "/notes.txt", true, "holds something other than a PDF; a PDF replaces only a new or empty file or an earlier PDF", false},
      {"a link planted in a sticky folder", shared + "/labels.pdf", true, "is a link another user left in a shared folder; it is not followed", true},
      {"the user's own link in a sticky folder", shared + "/mine.pdf", false, "", false},
      {"a device", "/dev/null", true, "", false},
      {"a FIFO", fifo, false, "", false},
      {"a new file", dir_ + "/new.pdf", true, "", false},
      {"an empty file", dir_ + "/empty.pdf", true, "", false},
      {"an earlier PDF", dir_ + "/old.pdf", true, "", false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    if (!planted && row.name == shared + "/labels.pdf") continue;
    setenv("KOLVEN_PRINTER", row.name.c_str(), 1);
    const std::string refusal = std::string("the printer file ") + row.name + " " + row.refused;
    if (row.told_at_ready) {
      EXPECT_EQ(posix_printer_status(), 0x08);
      EXPECT_EQ(std::string(posix_printer_absent()), "T" + refusal.substr(1) + ".");
    } else {
      EXPECT_EQ(posix_printer_status(), 0x90);
    }
    const PlatJobRequest request = {"KOLVEN labels B.KLV", row.as_pdf ? PLAT_DOC_PDF : PLAT_DOC_TEXT, 0, "A4", 10,
                                    PLAT_PORTRAIT, &book_id};
    posix_printer_begin_request(&request);
    print(row.as_pdf ? pdf : text);
    const int state = finish_job();
    if (*row.refused) {
      EXPECT_EQ(state, POSIX_PRINT_FAILED);
      EXPECT_EQ(std::string(posix_printer_error()), refusal);
    } else {
      EXPECT_EQ(state, POSIX_PRINT_DONE) << posix_printer_error();
    }
    posix_printer_release();
  }
  // Nothing refused was touched; what printed holds the job.
  EXPECT_EQ(read_file(book), book_bytes);
  EXPECT_NE(access((dir_ + "/other.klv").c_str(), F_OK), 0);
  EXPECT_EQ(read_file(dir_ + "/notes.txt"), "hello\n");
  EXPECT_EQ(read_file(precious), "precious" + text);  // through the user's own link only
  EXPECT_EQ(read_file(dir_ + "/new.pdf"), pdf);
  EXPECT_EQ(read_file(dir_ + "/empty.pdf"), pdf);
  EXPECT_EQ(read_file(dir_ + "/old.pdf"), pdf);
  char got[64] = {};
  EXPECT_EQ(read(reader, got, sizeof got - 1), static_cast<ssize_t>(text.size()));
  EXPECT_EQ(std::string(got), text);
  close(reader);
  if (!planted) GTEST_SKIP() << "the planted link needs root to give it another owner";
}

// Without libcups, lp is given what the job needs: a sheet of labels goes
// one-up, as laid out, on its medium; the summary report at its pitch.
TEST_F(PrinterEnv, LpIsToldToPrintAsLaidOut) {
  unsetenv("KOLVEN_PRINTER");
  cups_take_library_as_unavailable(true);
  const std::string bin = dir_ + "/bin", args = dir_ + "/args";
  ASSERT_EQ(mkdir(bin.c_str(), 0755), 0);
  write_file(bin + "/lp", "#!/bin/sh\necho \"$*\" >> '" + args + "'\ncat > /dev/null\n");
  ASSERT_EQ(chmod((bin + "/lp").c_str(), 0755), 0);
  setenv("PATH", (bin + ":/usr/bin:/bin").c_str(), 1);
  const PlatJobRequest pdf = {"KOLVEN labels T.KLV", PLAT_DOC_PDF, 0, "A4"};
  PlatJobRequest envelopes = {"KOLVEN envelopes T.KLV", PLAT_DOC_PDF, 0, "iso_dl_110x220mm"};
  envelopes.orientation = PLAT_LANDSCAPE;
  PlatJobRequest report = {"KOLVEN summary report T.KLV", PLAT_DOC_TEXT, 64, ""};
  report.cpi = 12;
  for (const PlatJobRequest* request : {&pdf, static_cast<const PlatJobRequest*>(&envelopes),
                                        static_cast<const PlatJobRequest*>(&report)}) {
    ASSERT_EQ(posix_printer_status(), 0x90);
    posix_printer_begin_request(request);
    print(request->kind == PLAT_DOC_PDF ? "%PDF-1.5\n" : "Doe John\r\n\f");
    const int state = finish_job();
    EXPECT_EQ(state, POSIX_PRINT_DONE) << posix_printer_error();
    posix_printer_release();
  }
  EXPECT_EQ(read_file(args),
            "-t KOLVEN labels T.KLV -o number-up=1 -o document-format=application/pdf -o print-scaling=none "
            "-o fit-to-page=false -o page-border=none -o number-up-layout=lrtb -o mirror=false -o page-set=all "
            "-o orientation-requested=3 -o media=A4\n"
            "-t KOLVEN envelopes T.KLV -o number-up=1 -o document-format=application/pdf -o print-scaling=none "
            "-o fit-to-page=false -o page-border=none -o number-up-layout=lrtb -o mirror=false -o page-set=all "
            "-o orientation-requested=4 -o media=iso_dl_110x220mm\n"
            "-t KOLVEN summary report T.KLV -o number-up=1 -o cpi=12\n");
}
