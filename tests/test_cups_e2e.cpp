// Printing through a real scheduler: the test starts one of its own on a
// private port with a private spool directory, with queues whose device (a
// backend of the test's own) writes each job to a file, or a printer that
// cannot be reached; prints from the real program in a real terminal; and
// reads back the job (its title, its text as UTF-8, its options as the
// scheduler holds them) and what the screen said of it: nothing for a job
// that printed, the reason for one that is not going to print.
#include <arpa/inet.h>
#include <cups/cups.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "support/scratch_dir.h"
#include "tests/cups_fixture.h"
#include "tests/print_fixture.h"
#include "tests/tmux_fixture.h"

namespace {

using namespace tmux_e2e;
using namespace cups_test;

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

// The job's attributes as the scheduler holds them, each as IPP writes it.
std::map<std::string, std::string> job_attributes(const std::string& server, int id) {
  std::map<std::string, std::string> got;
  const size_t colon = server.rfind(':');
  http_t* http = httpConnect2(server.substr(0, colon).c_str(), std::stoi(server.substr(colon + 1)), nullptr,
                              AF_UNSPEC, HTTP_ENCRYPTION_NEVER, 1, 5000, nullptr);
  if (!http) return got;
  ipp_t* request = ippNewRequest(IPP_OP_GET_JOB_ATTRIBUTES);
  const std::string uri = "ipp://" + server + "/jobs/" + std::to_string(id);
  ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "job-uri", nullptr, uri.c_str());
  // The job's owner sees its private values too (its name among them).
  ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_NAME, "requesting-user-name", nullptr, cupsUser());
  ipp_t* response = cupsDoRequest(http, request, "/");
  for (ipp_attribute_t* a = ippFirstAttribute(response); a; a = ippNextAttribute(response)) {
    char value[1024];
    ippAttributeString(a, value, sizeof value);
    if (ippGetName(a)) got[ippGetName(a)] = value;
  }
  ippDelete(response);
  httpClose(http);
  return got;
}

// The jobs of a queue, from lpstat's "QUEUE-N" (job numbers count over
// all queues).
std::vector<int> queue_jobs(const std::string& server, const std::string& queue) {
  const std::string list = run("lpstat -h " + server + " -W all -o " + queue + " 2>/dev/null");
  std::vector<int> ids;
  for (size_t at = 0; (at = list.find(queue + "-", at)) != std::string::npos; at += queue.size() + 1)
    ids.push_back(std::atoi(list.c_str() + at + queue.size() + 1));
  std::sort(ids.begin(), ids.end());
  return ids;
}

bool wait_until(const std::function<bool()>& done, int ms = 10000) {
  for (int waited = 0; waited < ms; waited += 50) {
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return done();
}

TEST(CupsEndToEnd, EachWayAJobEndsIsToldAndItsOptionsReachTheScheduler) {
  if (!have_program()) GTEST_SKIP() << "no terminal build of the program";
  if (access(kCupsd, X_OK) != 0 || access(kLpadmin, X_OK) != 0 || access("/usr/lib/cups/backend/ipp", X_OK) != 0)
    GTEST_SKIP() << "the spooler (packages cups, cups-client, cups-bsd) is not installed: "
                    "run tools/deps.sh as root";
  Scheduler cups;
  ASSERT_TRUE(cups.running()) << cups.log();
  const std::string admin = std::string(kLpadmin) + " -h " + cups.server() + " ";
  const std::string lpstat = "lpstat -h " + cups.server() + " ";
  auto out = [&](const char* queue) { return "kolvenout:" + cups.dir() + "/out/" + queue; };
  // Queues of every kind the rows need; a queue without a driver hands the
  // job's bytes to its device unchanged.
  for (const std::string& setup : {
           "-p done -E -m raw -v " + out("done"),
           "-p a4 -E -m raw -v " + out("a4") + " -o media-default=iso_a4_210x297mm",
           "-p stopped -E -m raw -v " + out("stopped"),
           "-p rejecting -E -m raw -v " + out("rejecting"),
           "-p held -E -m raw -v " + out("held") + " -o job-hold-until-default=indefinite",
           std::string("-p gone -E -m raw -v ipp://127.0.0.1:9/ipp/print"),
       })
    run(admin + setup + " 2>&1");
  run("cupsdisable -h " + cups.server() + " stopped");
  run("cupsreject -h " + cups.server() + " rejecting");
  ASSERT_NE(run(lpstat + "-p gone 2>&1").find("enabled"), std::string::npos) << cups.log();

  // Text at 10 characters and 6 lines an inch, with margins for the page:
  // 9-line labels, seven to a page of 63 lines, on Letter; the phone list's
  // 64 lines on Letter and on A4.
  const std::map<std::string, std::string> letter_labels = {
      {"cpi", "10"}, {"lpi", "6"}, {"page-left", "18"}, {"page-right", "18"},
      {"page-top", "18"}, {"page-bottom", "18"}, {"media", "na_letter_8.5x11in"}, {"number-up", "1"}};
  const std::map<std::string, std::string> letter_list = {
      {"cpi", "10"}, {"lpi", "6"}, {"page-left", "18"}, {"page-right", "18"},
      {"page-top", "12"}, {"page-bottom", "12"}, {"media", "na_letter_8.5x11in"}, {"number-up", "1"}};
  const std::map<std::string, std::string> a4_list = {
      {"cpi", "10"}, {"lpi", "6"}, {"page-left", "9"}, {"page-right", "10"},
      {"page-top", "36"}, {"page-bottom", "37"}, {"media", "iso_a4_210x297mm"}, {"number-up", "1"}};

  struct Row {
    const char* what;
    const char* queue;
    bool labels;                      // All records' labels, else the phone list
    std::vector<std::string> shown;   // the message's lines; none: nothing is told
    const char* job_state;            // "" when no job may exist
    const std::map<std::string, std::string>* options;
    bool esc_while_watched = false;
  };
  const Row rows[] = {
      {"completed", "done", true, {}, "completed", &letter_labels},
      {"completed on A4", "a4", false, {}, "completed", &a4_list},
      {"stopped queue", "stopped", true, {"stopped is stopped: the job waits in its queue."}, "pending",
       &letter_labels},
      {"rejecting queue", "rejecting", true, {"Printing failed: rejecting is not accepting jobs"}, "", nullptr},
      {"held job", "held", false, {"is held in its queue until it is", "-H resume)."}, "pending-held", &letter_list},
      {"unreachable device", "gone", true,
       {"is not printing: The printer may not", "exist or is unavailable at this time."}, "processing",
       &letter_labels},
      {"unreachable device, Esc while watched", "gone", true, {}, "pending", &letter_labels, true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    const std::vector<int> before = queue_jobs(cups.server(), row.queue);
    Terminal t("cups-rows");
    write_file(t.dir() + "/T.KLV", klv_file({full_address()}));
    t.start_program("CUPS_SERVER=" + cups.server() + " LPDEST=" + row.queue);
    ASSERT_TRUE(t.open_file("T.KLV", "Record 1 of 1")) << t.text();
    if (row.labels) {
      t.type("pa");
      ASSERT_TRUE(t.wait_for("Print how many of each label?"));
      t.type("01");
      t.keys("Enter");
      ASSERT_TRUE(t.wait_for("Enter the print settings:"));
      t.keys("Enter Enter Enter Enter");
    } else {
      t.type("pp");
      ASSERT_TRUE(t.wait_for("How many lines per page:"));
      t.keys("Enter");
    }
    if (row.esc_while_watched) {
      ASSERT_TRUE(t.wait_for("Job sent; checking it prints - Esc skips")) << t.text();
      t.keys("Escape");
      ASSERT_TRUE(t.wait_for("Job sent; checking it prints", false)) << t.text();
    }
    for (const std::string& line : row.shown) EXPECT_TRUE(t.wait_for(line)) << "not shown: " << line << "\n" << t.text();
    if (!row.shown.empty()) {
      ASSERT_TRUE(t.wait_for("Hit a key to continue....")) << t.text();
      t.keys("Enter");
      ASSERT_TRUE(t.wait_for("Hit a key to continue....", false)) << t.text();
    } else {
      // Back to the panel with nothing told, the watch over.
      ASSERT_TRUE(t.wait_for("Job sent; checking it prints", false)) << t.text();
      EXPECT_TRUE(t.wait_for("Record 1 of 1")) << t.text();
      EXPECT_EQ(t.text().find("Hit a key"), std::string::npos) << t.text();
    }
    ASSERT_TRUE(t.quit_program()) << t.text();

    const std::vector<int> after = queue_jobs(cups.server(), row.queue);
    if (!*row.job_state) {
      EXPECT_EQ(after, before) << "a job was made";
      continue;
    }
    ASSERT_EQ(after.size(), before.size() + 1) << run(lpstat + "-W all -o 2>&1") << cups.log();
    const int id = after.back();
    std::map<std::string, std::string> job;
    // A job that prints may still be finishing when the program is done.
    wait_until([&] { return (job = job_attributes(cups.server(), id))["job-state"] == row.job_state; });
    EXPECT_EQ(job["job-state"], row.job_state);
    EXPECT_EQ(job["job-name"], "KOLVEN " + std::string(row.labels ? "labels" : "phone list") + " T.KLV");
    for (const auto& [name, value] : *row.options) EXPECT_EQ(job[name], value) << name;
  }
  // The job that printed arrived whole: the label with its margin of one,
  // filled to 9 lines.
  const std::string label = crlf_lines({" John Doe ", " Manager", " ABC Inc", " 1 Main Street",
                                        " Middletown AB 01234"}) + repeat("\r\n", 4);
  EXPECT_EQ(wait_for_file(cups.dir() + "/out/done", label.size()), label);
}

}  // namespace

namespace {

// A long reason from the scheduler is shown whole, over more lines than the
// usual window holds, with its punctuation in the screen's own glyphs.
TEST(CupsEndToEnd, ALongReasonIsShownWholeOverPages) {
  if (!have_program()) GTEST_SKIP() << "no terminal build of the program";
  if (access(kCupsd, X_OK) != 0 || access(kLpadmin, X_OK) != 0)
    GTEST_SKIP() << "the spooler (packages cups, cups-client, cups-bsd) is not installed: "
                    "run tools/deps.sh as root";
  Scheduler cups;
  ASSERT_TRUE(cups.running()) << cups.log();
  run(std::string(kLpadmin) + " -h " + cups.server() + " -p long -E -m raw -v kolvenout:" + cups.dir() +
      "/out/long 2>&1");
  // 1200 characters asked for: an em dash and curly quotes, then numbered
  // words.
  std::string reason = "Tray two \xE2\x80\x94 \xE2\x80\x9C" "empty\xE2\x80\x9D:";
  std::vector<std::string> words;
  for (int i = 1; reason.size() < 1200; ++i) {
    char word[16];
    std::snprintf(word, sizeof word, " part%03d", i);
    words.push_back(word + 1);
    reason += word;
  }
  run("cupsdisable -h " + cups.server() + " -r " + quote(reason) + " long");
  // The scheduler keeps 1023 bytes of a printer's message: the words within
  // them are what the program is given.
  const std::string kept = reason.substr(0, 1023);
  while (!words.empty() && kept.find(words.back() + " ") == std::string::npos) words.pop_back();
  ASSERT_GT(words.size(), 100u);

  Terminal t("cups-long");
  write_file(t.dir() + "/T.KLV", klv_file({full_address()}));
  t.start_program("CUPS_SERVER=" + cups.server() + " LPDEST=long");
  ASSERT_TRUE(t.open_file("T.KLV", "Record 1 of 1")) << t.text();
  t.type("pp");
  ASSERT_TRUE(t.wait_for("How many lines per page:"));
  t.keys("Enter");
  ASSERT_TRUE(t.wait_for("long is stopped (Tray two - \"empty\": part001")) << t.text();
  // Page by page to the end: every word once, in order, and the sentence's end.
  std::string seen;
  int pages = 0;
  for (int page = 0; page < 10; ++page) {
    ++pages;
    ASSERT_TRUE(t.wait_for("Hit a key to continue....") || t.wait_for("More follows: hit a key")) << t.text();
    const std::string shown = t.text();
    seen += shown;
    if (shown.find("More follows: hit a key (Esc ends)....") == std::string::npos) break;
    // The page's last word goes when the next page comes.
    const std::string last = shown.substr(shown.rfind("part"), 7);
    t.keys("Enter");
    ASSERT_TRUE(t.wait_for(last, false)) << t.text();
  }
  size_t at = 0;
  for (const std::string& w : words) {
    const size_t found = seen.find(w, at);
    ASSERT_NE(found, std::string::npos) << "not shown: " << w << "\n" << seen;
    at = found;
  }
  EXPECT_GE(pages, 2);
  EXPECT_NE(seen.find(kept.substr(kept.rfind(' ') + 1) + "): the job waits in", at), std::string::npos) << seen;
  EXPECT_NE(seen.find("Hit a key to continue....", at), std::string::npos) << seen;
  t.keys("Enter");
  ASSERT_TRUE(t.wait_for("Hit a key to continue....", false)) << t.text();
  ASSERT_TRUE(t.quit_program()) << t.text();
}

}  // namespace
