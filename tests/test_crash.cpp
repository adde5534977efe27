// The real program killed with SIGKILL at random moments while it purges a
// file and adds records to it.  Whenever it dies, the address file holds a
// state the user could have seen (the old file, the purged file, or the
// purged file with the first k additions), or such a state followed by the
// first bytes of the next addition: the kernel may stop a write where it
// crosses a page, so a kill can cut an appended record short.  The next Open
// counts those bytes as a trailing partial record, and the program then
// works on.  No record is ever torn anywhere else.
//
// The trials are split into cases of their own, so that ctest runs them side
// by side; each case calibrates its kill window and judges its own kills.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "support/pty_session.h"
#include "support/scratch_dir.h"
#include "tests/harden_fixture.h"
#include "tests/scenario.h"

namespace {

constexpr int kAdds = 3;
constexpr int kCases = 6;
// The sanitizer build's program starts several times slower; there the
// trials are about memory errors in the killed runs' start-up and work, and
// a third of them keeps the suite's time.
#if defined(__SANITIZE_ADDRESS__)
constexpr int kTrialsPerCase = 17;
#else
constexpr int kTrialsPerCase = 50;
#endif

std::string add_keys(int i) {
  // Record/Add; title, first name and last name, then the whole form at once.
  return "RAMs\r" + std::string("Ann") + std::to_string(i) + "\rLee\n";
}

std::string work_keys() {
  std::string keys = "FP";
  for (int i = 1; i <= kAdds; ++i) keys += add_keys(i);
  return keys;
}

std::string name_field(const std::string& record, size_t offset, size_t width) {
  std::string f = record.substr(offset, width);
  size_t end = f.find_last_not_of(' ');
  return end == std::string::npos ? "" : f.substr(0, end + 1);
}

// What a killed run left, judged against every state it may leave.
struct Verdict {
  enum Kind { OLD, PURGED, ADDED, PARTIAL } kind = OLD;
  std::string fault;      // empty when the file is one of the states allowed
  size_t whole = 0;       // whole records in the file
};

// old_file and purged as the trial made them; added, the kAdds records the
// work adds, as the calibration run stored them.
Verdict judge(const std::string& content, const std::string& old_file, const std::string& purged,
              const std::string& added) {
  Verdict v;
  v.whole = content.size() / RECORD_SIZE;
  if (content == old_file) return v;
  // Past the purged file, only the additions in their order, the last
  // perhaps cut short.
  const std::string allowed = purged + added;
  size_t same = 0;
  while (same < content.size() && same < allowed.size() && content[same] == allowed[same]) ++same;
  if (content.size() < purged.size() || same < content.size()) {
    const size_t at = same < content.size() ? same : content.size();
    v.fault = "neither the old file nor the purged one with additions: " + std::to_string(content.size()) +
              " bytes, the first wrong byte at " + std::to_string(at) + " (record " +
              std::to_string(at / RECORD_SIZE) + ", offset " + std::to_string(at % RECORD_SIZE) + ")";
    return v;
  }
  if (content.size() % RECORD_SIZE != 0) v.kind = Verdict::PARTIAL;
  else v.kind = content.size() == purged.size() ? Verdict::PURGED : Verdict::ADDED;
  return v;
}

struct Trial {
  ScratchDir dir;
  std::string old_file, purged;
  PtySession pty;
  ~Trial() { pty.stop(); }
};

// The program started on dir's BOOK.KLV, past the notice and with the book
// open: the panel shows "Record 1 of <records>".  A book that ends in part
// of a record is first said to.
bool open_book(PtySession& pty, const std::string& dir, size_t records, bool partial = false) {
  if (!pty.start({KOLVEN_BINARY}, {"TERM=xterm-256color", "LANG=C.UTF-8"}, dir)) return false;
  if (!wait_screen(pty, "Hit any key to continue", 5000)) return false;
  pty.send(" ");
  if (!wait_screen(pty, "Current record", 5000)) return false;
  pty.send("FO\r");
  if (partial) {
    if (!wait_screen(pty, "ends in part of a record.", 5000)) return false;
    pty.send(" ");
  }
  return wait_screen(pty, "Record 1 of " + std::to_string(records), 5000);
}

// A fresh book of n records, some inactive, and the program started on it.
bool start_trial(Trial& t, std::mt19937& rng, int n) {
  for (int i = 0; i < n; ++i) {
    bool active = rng() % 4 != 0;
    std::string first = "F" + std::to_string(i);
    std::string r = filled_record(first.c_str(), "Crash", "Trial Inc", active ? 1 : 0);
    t.old_file += r;
    if (active) t.purged += r;
  }
  write_file(t.dir / "BOOK.KLV", t.old_file);
  return open_book(t.pty, t.dir.path(), static_cast<size_t>(n));
}

// Waits for the clock's next tick and takes it in, so that what follows
// starts just after a change of second.  The program is let go quiet first,
// so that the output awaited is the tick and nothing left of what came before.
void after_tick(PtySession& pty) {
  pty.read_quiet(300, 3000);
  pty.wait_data(1100);
  pty.read_quiet(30, 300);
}

// The time from the keys to the book's size becoming size: what a kill
// either comes before or after.  The file is watched, not the screen, so
// neither the clock's ticks nor the drawing of the picture in this process
// count; the screen must then show done.  -1 when either does not come.
double time_to(Trial& t, const std::string& keys, size_t size, const std::string& done) {
  const std::string book = t.dir / "BOOK.KLV";
  after_tick(t.pty);
  const double t0 = now_ms();
  t.pty.send(keys);
  double at = -1;
  while (now_ms() - t0 < 10000) {
    struct stat st;
    if (stat(book.c_str(), &st) == 0 && static_cast<size_t>(st.st_size) == size) {
      at = now_ms() - t0;
      break;
    }
    t.pty.read_quiet(1, 1);  // the program must not wait on a full terminal
  }
  return at >= 0 && wait_screen(t.pty, done, 10000) ? at : -1;
}

// Runs to the end on 400-record books: how long the purge and the whole
// work take, that the work does what the trials expect of it, and the bytes
// of the records it adds.
struct Calibration {
  double purge_ms = -1, work_ms = -1;
  std::string purged;  // the book the whole work ran on, purged
  std::string added;   // the kAdds records it added
};

void calibrate(std::mt19937& rng, Calibration& c) {
  Trial purge;
  ASSERT_TRUE(start_trial(purge, rng, 400)) << purge.pty.output.substr(0, 2000);
  const size_t kept = purge.purged.size() / RECORD_SIZE;
  ASSERT_NE(purge.purged.size(), purge.old_file.size()) << "no inactive record to purge";
  c.purge_ms = time_to(purge, "FP", purge.purged.size(), "Record 1 of " + std::to_string(kept));
  ASSERT_GE(c.purge_ms, 0) << "the purge did not end";

  Trial full;
  ASSERT_TRUE(start_trial(full, rng, 400));
  const size_t total = full.purged.size() / RECORD_SIZE + kAdds;
  ASSERT_NE(total * RECORD_SIZE, full.old_file.size()) << "the book's size would not change";
  const std::string last = std::to_string(total);
  c.work_ms = time_to(full, work_keys(), full.purged.size() + kAdds * RECORD_SIZE,
                      "Record " + last + " of " + last);
  ASSERT_GE(c.work_ms, 0) << "the work did not end";
  // The work includes a purge; the disk's flush may have been slow for one
  // and quick for the other.
  c.work_ms = std::max(c.work_ms, c.purge_ms);
  full.pty.read_quiet(50, 1000);
  full.pty.stop();
  const std::string done = read_file(full.dir / "BOOK.KLV");
  ASSERT_EQ(done.size(), full.purged.size() + kAdds * RECORD_SIZE);
  ASSERT_EQ(done.compare(0, full.purged.size(), full.purged), 0);
  c.purged = full.purged;
  c.added = done.substr(full.purged.size());
  for (int i = 0; i < kAdds; ++i) {
    const std::string r = c.added.substr(static_cast<size_t>(i) * RECORD_SIZE, RECORD_SIZE);
    EXPECT_EQ(name_field(r, offsetof(AddressRecord, first_name), FIRST_NAME_LEN), "Ann" + std::to_string(i + 1));
    EXPECT_EQ(name_field(r, offsetof(AddressRecord, last_name), LAST_NAME_LEN), "Lee");
  }
}

// The state a kill leaves when it cuts the second addition short, which the
// trials meet only now and then: allowed, and the next Open counts the piece
// as one more record.
TEST(CrashSafety, AnAdditionCutShortOpensAsATrailingPartialRecord) {
  std::mt19937 rng(20261221u);
  Calibration c;
  ASSERT_NO_FATAL_FAILURE(calibrate(rng, c));
  const std::string cut = c.purged + c.added.substr(0, RECORD_SIZE + 100);
  const Verdict v = judge(cut, "", c.purged, c.added);
  EXPECT_EQ(v.fault, "");
  EXPECT_EQ(v.kind, Verdict::PARTIAL);
  const ScratchDir dir;
  write_file(dir / "BOOK.KLV", cut);
  PtySession next;
  EXPECT_TRUE(open_book(next, dir.path(), cut.size() / RECORD_SIZE + 1, true)) << next.output.substr(0, 2000);
  next.stop();
  // A byte wrong inside the purged part or an addition is a torn record.
  std::string torn = cut;
  torn[c.purged.size() + 10] ^= 1;
  EXPECT_NE(judge(torn, "", c.purged, c.added).fault, "");
}

class CrashTrials : public ::testing::TestWithParam<int> {};

TEST_P(CrashTrials, KilledWhilePurgingAndAddingTheFileIsAStateSeenOrEndsInAPartialRecord) {
  std::mt19937 rng(20261222u + static_cast<unsigned>(GetParam()));
  Calibration c;
  ASSERT_NO_FATAL_FAILURE(calibrate(rng, c));
  const double purge_ms = c.purge_ms, work_ms = c.work_ms;
  const std::string& added = c.added;

  int old_seen = 0, purged_seen = 0, added_seen = 0, partial_seen = 0, all_added = 0, mid_purge = 0;
  for (int trial = 0; trial < kTrialsPerCase; ++trial) {
    Trial t;
    const int n = 50 + static_cast<int>(rng() % 451);
    ASSERT_TRUE(start_trial(t, rng, n)) << "trial " << trial;
    // Every other kill aims at the purge, the rest anywhere in the work;
    // each lands in its own slice of the window, so the kills cover all of it.
    // The purge is a few reads and writes and a flush whose time varies with
    // the disk's load far more than with the book, so the calibrated time
    // may be many times what a trial's purge takes: its slices are squared,
    // which puts several kills into the window's first milliseconds.
    const double span = (trial % 2 ? purge_ms * 1.5 : work_ms * 1.2) * n / 400 + 1;
    const int slices = (kTrialsPerCase + 1) / 2, slice = trial / 2;
    double part = (slice + std::uniform_real_distribution<double>(0, 1)(rng)) / slices;
    if (trial % 2) part *= part;
    const double kill_at = span * part;
    const double sent = now_ms();
    t.pty.send(work_keys());
    while (now_ms() - sent < kill_at) t.pty.read_quiet(1, static_cast<int>(kill_at - (now_ms() - sent)) + 1);
    kill(t.pty.pid, SIGKILL);
    waitpid(t.pty.pid, nullptr, 0);
    t.pty.pid = -1;
    t.pty.stop();

    const std::string content = read_file(t.dir / "BOOK.KLV");
    // Purge's copy still there: the kill came while it was being made.
    if (directory_files(t.dir.path()).size() > 1) ++mid_purge;
    const Verdict v = judge(content, t.old_file, t.purged, added);
    const std::string where = "trial " + std::to_string(trial) + ", " + std::to_string(n) +
                              " records, killed after " + std::to_string(kill_at) + " ms";
    EXPECT_EQ(v.fault, "") << where;
    if (!v.fault.empty()) continue;
    switch (v.kind) {
      case Verdict::OLD: ++old_seen; break;
      case Verdict::PURGED: ++purged_seen; break;
      case Verdict::ADDED: ++added_seen; break;
      case Verdict::PARTIAL: {
        ++partial_seen;
        // The next Open counts the piece as one more record and goes on.
        PtySession next;
        EXPECT_TRUE(open_book(next, t.dir.path(), v.whole + 1, true))
            << where << ": " << content.size() << " bytes not opened as " << v.whole + 1 << " records";
        next.stop();
        break;
      }
    }
    all_added += content.size() == t.purged.size() + kAdds * RECORD_SIZE;
  }
  std::printf("[ crash trials ] %d: old file %d (%d of them in the middle of Purge), purged %d, purged and "
              "added to %d (all %d additions in %d), an addition cut short %d; purge %.1f ms, all the work "
              "%.1f ms on 400 records\n",
              kTrialsPerCase, old_seen, mid_purge, purged_seen, added_seen, kAdds, all_added, partial_seen,
              purge_ms, work_ms);
  // The kills must land across the work, or the trials prove little.
  EXPECT_GT(old_seen, 0);
  EXPECT_GT(purged_seen + added_seen + partial_seen, 0);
}

INSTANTIATE_TEST_SUITE_P(CrashSafety, CrashTrials, ::testing::Range(0, kCases));

}  // namespace
