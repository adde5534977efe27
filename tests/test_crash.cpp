// The real program killed with SIGKILL at random moments while it purges a
// file and adds records to it: whenever it dies, the address file holds a
// whole state the user could have seen, the old file, the purged file, or
// the purged file with the first k additions, and never a torn record.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <random>
#include <string>
#include <vector>

#include "bench/pty_session.h"
#include "tests/harden_fixture.h"
#include "tests/scenario.h"

namespace {

constexpr int kAdds = 3;

std::string add_keys(int i) {
  // Record/Add; title, first name and last name, then the whole form at once.
  return "RAMs\r" + std::string("Ann") + std::to_string(i) + "\rLee\n";
}

std::string name_field(const std::string& record, size_t offset, size_t width) {
  std::string f = record.substr(offset, width);
  size_t end = f.find_last_not_of(' ');
  return end == std::string::npos ? "" : f.substr(0, end + 1);
}

// What the file may hold after a kill; empty when it does.
std::string judge(const std::string& content, const std::string& old_file, const std::string& purged) {
  if (content == old_file) return "";
  if (content.size() % RECORD_SIZE != 0) return "a torn record: " + std::to_string(content.size()) + " bytes";
  if (content.compare(0, purged.size(), purged) != 0 || content.size() < purged.size())
    return "neither the old file nor the purged one (" + std::to_string(content.size()) + " bytes)";
  size_t added = (content.size() - purged.size()) / RECORD_SIZE;
  if (added > static_cast<size_t>(kAdds)) return "more records than were added";
  for (size_t i = 0; i < added; ++i) {
    std::string r = content.substr(purged.size() + i * RECORD_SIZE, RECORD_SIZE);
    if (name_field(r, offsetof(AddressRecord, first_name), FIRST_NAME_LEN) != "Ann" + std::to_string(i + 1) ||
        name_field(r, offsetof(AddressRecord, last_name), LAST_NAME_LEN) != "Lee")
      return "added record " + std::to_string(i + 1) + " is not the one typed";
  }
  return "";
}

struct Trial {
  std::string dir;
  std::string old_file, purged;
  PtySession pty;
};

// A fresh book of n records, some inactive, and the program started on it
// and waiting at the menu bar with the book open.
bool start_trial(Trial& t, std::mt19937& rng, int n) {
  t.dir = make_temp_dir();
  t.old_file.clear();
  t.purged.clear();
  for (int i = 0; i < n; ++i) {
    bool active = rng() % 4 != 0;
    std::string first = "F" + std::to_string(i);
    std::string r = make_record(first.c_str(), "Crash", "Trial Inc", active ? 1 : 0);
    t.old_file += r;
    if (active) t.purged += r;
  }
  write_file(t.dir + "/BOOK.KLV", t.old_file);
  if (!t.pty.start({KOLVEN_BINARY}, {"TERM=xterm-256color", "LANG=C.UTF-8"}, t.dir)) return false;
  if (!wait_screen(t.pty, "Hit any key to continue", 5000)) return false;
  t.pty.send(" ");
  if (!wait_screen(t.pty, "Current record", 5000)) return false;
  t.pty.send("FO\r");
  return wait_screen(t.pty, "Record 1 of", 5000);
}

std::string work_keys() {
  std::string keys = "FP";
  for (int i = 1; i <= kAdds; ++i) keys += add_keys(i);
  return keys;
}

TEST(CrashSafety, KilledWhilePurgingAndAddingTheFileIsWholeOldOrNew) {
  std::mt19937 rng(20261222);

  // Runs to the end: how long the purge and the whole work take on a
  // 400-record book, and that the work does what the trials expect of it.
  Trial calibrate;
  ASSERT_TRUE(start_trial(calibrate, rng, 400)) << calibrate.pty.output.substr(0, 2000);
  // The time to the last byte of output once the program has gone quiet.
  double t0 = now_ms();
  calibrate.pty.send("FP");
  double purge_ms = calibrate.pty.read_quiet(300, 10000).last - t0;
  const size_t kept = calibrate.purged.size() / RECORD_SIZE;
  ASSERT_TRUE(screen_shows(calibrate.pty.output, "Record 1 of " + std::to_string(kept)));
  calibrate.pty.stop();
  remove_tree(calibrate.dir);

  Trial full;
  ASSERT_TRUE(start_trial(full, rng, 400));
  t0 = now_ms();
  full.pty.send(work_keys());
  double work_ms = full.pty.read_quiet(300, 10000).last - t0;
  const size_t total = full.purged.size() / RECORD_SIZE + kAdds;
  ASSERT_TRUE(screen_shows(full.pty.output, "Record " + std::to_string(total) + " of " + std::to_string(total)));
  full.pty.stop();
  std::string done = read_file(full.dir + "/BOOK.KLV");
  ASSERT_EQ(done.size(), full.purged.size() + kAdds * RECORD_SIZE);
  ASSERT_EQ(judge(done, full.old_file, full.purged), "");
  remove_tree(full.dir);

  // The sanitizer build's program starts several times slower; there the
  // trials are about memory errors in the killed runs' start-up and work, and
  // a third of them keeps the suite's time.
#if defined(__SANITIZE_ADDRESS__)
  constexpr int kTrials = 100;
#else
  constexpr int kTrials = 300;
#endif
  int old_seen = 0, purged_seen = 0, added_seen = 0, all_added = 0, mid_purge = 0;
  for (int trial = 0; trial < kTrials; ++trial) {
    Trial t;
    int n = 50 + static_cast<int>(rng() % 451);
    ASSERT_TRUE(start_trial(t, rng, n)) << "trial " << trial;
    // Every other kill aims at the purge, the rest anywhere in the work.
    double span = (trial % 2 ? purge_ms * 1.5 : work_ms * 1.2) * n / 400 + 1;
    double kill_at = std::uniform_real_distribution<double>(0, span)(rng);
    double sent = now_ms();
    t.pty.send(work_keys());
    while (now_ms() - sent < kill_at) t.pty.read_quiet(1, static_cast<int>(kill_at - (now_ms() - sent)) + 1);
    kill(t.pty.pid, SIGKILL);
    waitpid(t.pty.pid, nullptr, 0);
    t.pty.pid = -1;
    t.pty.stop();

    std::string content = read_file(t.dir + "/BOOK.KLV");
    // Purge's copy still there: the kill came while it was being made.
    if (directory_files(t.dir).size() > 1) ++mid_purge;
    std::string verdict = judge(content, t.old_file, t.purged);
    EXPECT_EQ(verdict, "") << "trial " << trial << ", " << n << " records, killed after " << kill_at << " ms";
    if (content == t.old_file) ++old_seen;
    else if (content == t.purged) ++purged_seen;
    else ++added_seen;
    all_added += content.size() == t.purged.size() + kAdds * RECORD_SIZE;
    remove_tree(t.dir);
  }
  std::printf("[ crash trials ] %d: old file %d (%d of them in the middle of Purge), purged %d, purged and "
              "added to %d (all %d additions in %d); purge %.1f ms, all the work %.1f ms on 400 records\n",
              kTrials, old_seen, mid_purge, purged_seen, added_seen, kAdds, all_added, purge_ms, work_ms);
  // The kills must land across the work, or the trials prove little.
  EXPECT_GT(old_seen, 0);
  EXPECT_GT(purged_seen + added_seen, 0);
}

}  // namespace
