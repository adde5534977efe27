// Every file-service call of every file command made to fail in turn.  A
// clean run of each command counts its calls of each service; then each of
// those calls fails once (EIO), in a run of the whole program of its own.
// Whatever fails, the program ends with its fatal-error message (only a
// book unreadable at Open, and the few the store cannot go on after) or goes
// on after telling the user, the address file holds its old content or its new
// content whole, nothing else on disk has changed and no temporary file is
// left.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>

#include <cerrno>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "app/app.h"
#include "tests/fuzz/harness.h"
#include "tests/harden_fixture.h"
#include "tests/scenario.h"

namespace {

using namespace script;

// ================================================================ fixture

// Three records, the second inactive, so Purge has something to drop.
std::string book() {
  return filled_record("Ada", "Lovelace", "Engines Ltd", 1) +
         filled_record("Bob", "Smith", "Acme Inc", 0) + filled_record("Cy", "Young", "Acme Inc", 1);
}

struct Command {
  const char* name;
  std::string prelude;  // keys before the command: the notice, and opening the book
  std::string keys;     // the command itself
  const char* file;     // the address file it works on
  bool changes;         // whether a clean run changes that file
};

const std::string kOpenBook = std::string(" FO") + ENTER;

const Command kCommands[] = {
    {"Open", " ", std::string("FO") + ENTER, "BOOK.KLV", false},
    {"Open over an open book", kOpenBook, std::string("FO") + ENTER, "BOOK.KLV", false},
    {"Create", kOpenBook, std::string("FCNEWBOOK") + ENTER, "NEWBOOK.klv", true},
    {"Add", kOpenBook, std::string("RAMs") + TAB + "Ann" + TAB + "Lee" + CTRL_ENTER, "BOOK.KLV", true},
    {"Edit", kOpenBook, std::string("REDr") + CTRL_ENTER, "BOOK.KLV", true},
    {"Delete", kOpenBook, "RD", "BOOK.KLV", true},
    {"Purge", kOpenBook, "FP", "BOOK.KLV", true},
    {"Print current", kOpenBook, std::string("PC") + CTRL_ENTER + CTRL_ENTER, "BOOK.KLV", false},
    {"Print all", kOpenBook, std::string("PA") + CTRL_ENTER + CTRL_ENTER, "BOOK.KLV", false},
    {"Phone list", kOpenBook, std::string("PP") + CTRL_ENTER, "BOOK.KLV", false},
    {"Report", kOpenBook, std::string("PR") + CTRL_ENTER, "BOOK.KLV", false},
};

constexpr const char* kServiceNames[] = {
    "open", "create_excl", "close", "read", "write", "delete",
    "rename", "getcwd", "dir_search", "temp_name", "sync", "copy_mode", "truncate", "lock",
    "file_id", "realpath", "copy_owner", "dir_sync", "temp_cleanup", "datasync", "copy_xattrs"};
static_assert(sizeof kServiceNames / sizeof kServiceNames[0] == PLAT_FILE_CALLS);

// The texts by which the program tells the user of a failure it survives.
constexpr const char* kNotices[] = {"Error opening file", "No address", "ERROR",
                                    "was changed by another program", "was not purged",
                                    "could not be opened", "was purged, but", "the record was not written",
                                    "cannot be read", "is no longer there"};

struct CommandRun {
  ScenarioResult result;
  std::vector<long> calls;  // of each service, during the command
  std::string screens;      // after every key of the command and after it
  std::map<std::string, std::string> files;
};

// One whole-program run of a command; with fault.call >= 0 that call fails.
struct Fault {
  int call = -1;
  int skip = 0;
};

CommandRun run_command(const Command& c, Fault fault) {
  const ScratchDir scratch_probe;
  const std::string& probe = scratch_probe.path();
  CommandRun run;
  run.result = run_scenario(
      [&] {
        script_keys(c.prelude);
        headless_call([fault] {
          plat_fault_clear();
          if (fault.call >= 0) plat_fault_inject(static_cast<PlatFileCall>(fault.call), fault.skip, EIO);
        });
        // The screen after every key from here on: a message may come up
        // at any key of the command and take the next one.
        auto capture = [&probe] {
          write_file(probe + "/screens", read_file(probe + "/screens") + headless_dump());
        };
        for (char k : c.keys) {
          script_keys(std::string(1, k));
          headless_call(capture);
        }
        headless_call([&probe] {
          std::string counts;
          for (int i = 0; i < PLAT_FILE_CALLS; ++i)
            counts += std::to_string(plat_file_calls(static_cast<PlatFileCall>(i))) + " ";
          write_file(probe + "/calls", counts);
          plat_fault_clear();
        });
        // A message or notice still up takes the first key, a form that
        // came back after a failed write the Esc; then Quit.
        for (char k : std::string(" ") + ESC + "QY") {
          script_keys(std::string(1, k));
          headless_call(capture);
        }
        app_main();
      },
      {true, {{"BOOK.KLV", book()}}});
  std::string counts = read_file(probe + "/calls");
  for (size_t at = 0; at < counts.size();) {
    size_t end = counts.find(' ', at);
    run.calls.push_back(std::stol(counts.substr(at, end - at)));
    at = end + 1;
  }
  run.screens = read_file(probe + "/screens");
  run.files = directory_files(run.result.dir);
  return run;
}

// The fatal-error message (inside row 4 of its window), for the summary.
std::string fatal_message(const CommandRun& r) {
  size_t at = r.screens.find("Fatal error detected:");
  if (at == std::string::npos) return "";
  size_t row = r.screens.rfind('\n', at);
  for (int i = 0; i < 2 && row != std::string::npos; ++i) row = r.screens.find('\n', row + 1);
  if (row == std::string::npos) return "";
  std::string line = r.screens.substr(row + 1 + 13, 56);
  return line.substr(0, line.find_last_not_of(' ') + 1);
}

// The screen after the nth key of the command (captures are whole dumps).
std::string screen_after(const CommandRun& r, size_t n) {
  constexpr size_t kDump = 25 * 81;
  return n >= 1 && r.screens.size() >= n * kDump ? r.screens.substr((n - 1) * kDump, kDump) : "";
}

std::string last_screen(const CommandRun& r) {
  return r.screens.substr(r.screens.size() > 2000 ? r.screens.size() - 2000 : 0);
}

// ================================================================ the table

TEST(FileFaults, EveryCallOfEveryCommandFailsInTurnWithoutHarm) {
  int cases = 0;
  for (const Command& c : kCommands) {
    SCOPED_TRACE(c.name);
    const std::map<std::string, std::string> before = {{"BOOK.KLV", book()}};
    CommandRun clean = run_command(c, {});
    ASSERT_EQ(clean.result.status, 0) << clean.result.screen();
    ASSERT_EQ(clean.calls.size(), static_cast<size_t>(PLAT_FILE_CALLS));
    const std::map<std::string, std::string>& after = clean.files;
    ASSERT_TRUE(after.count(c.file)) << c.file;
    const std::string old_content = before.count(c.file) ? before.at(c.file) : "";
    const std::string new_content = after.at(c.file);
    ASSERT_EQ(!before.count(c.file) || new_content != old_content, c.changes)
        << "the clean run did not do what the command does";

    long command_calls = 0;
    for (int call = 0; call < PLAT_FILE_CALLS; ++call) {
      command_calls += clean.calls[static_cast<size_t>(call)];
      for (int skip = 0; skip < clean.calls[static_cast<size_t>(call)]; ++skip) {
        ++cases;
        SCOPED_TRACE(std::string(kServiceNames[call]) + " call " + std::to_string(skip + 1) + " fails");
        CommandRun r = run_command(c, {call, skip});
        ASSERT_TRUE(r.result.status == 0 || r.result.status == 1)
            << "status " << r.result.status << " signal " << r.result.signal;

        // The address file: old or new, whole; nothing else changed.
        bool has = r.files.count(c.file);
        const std::string content = has ? r.files.at(c.file) : "";
        bool was_there = before.count(c.file);
        bool is_old = was_there ? (has && content == old_content) : !has;
        bool is_new = has && content == new_content;
        // Whole means as in the clean run: the file, the printout and the
        // screen the command ends on.
        bool whole = is_new && r.result.printed == clean.result.printed &&
                     screen_after(r, c.keys.size()) == screen_after(clean, c.keys.size());
        EXPECT_TRUE(is_old || is_new) << c.file << " holds " << content.size() << " bytes, neither old ("
                                      << old_content.size() << ") nor new (" << new_content.size() << ")";
        for (const auto& [name, bytes] : r.files) {
          if (name == c.file) continue;
          EXPECT_TRUE(before.count(name) && before.at(name) == bytes) << "changed or left on disk: " << name;
        }
        for (const auto& [name, bytes] : before) {
          if (name == c.file) continue;
          EXPECT_TRUE(r.files.count(name)) << "gone from disk: " << name;
        }

        // The user is told.
        if (r.result.status == 1) {
          std::string message = fatal_message(r);
          EXPECT_NE(message, "") << last_screen(r);
          std::printf("  %s, %s call %d fails: exit 1, \"%s\"\n", c.name, kServiceNames[call], skip + 1,
                      message.c_str());
        } else if (!whole) {
          bool told = false;
          for (const char* n : kNotices) told = told || r.screens.find(n) != std::string::npos;
          EXPECT_TRUE(told) << "the command failed without a word:\n" << last_screen(r);
          std::printf("  %s, %s call %d fails: survived with its notice\n", c.name, kServiceNames[call], skip + 1);
        } else {
          std::printf("  %s, %s call %d fails: no harm, the command's work is whole\n", c.name,
                      kServiceNames[call], skip + 1);
        }
      }
    }
    EXPECT_GT(command_calls, 0) << "the command made no file calls";
  }
  RecordProperty("fault_cases", cases);
  std::printf("[ fault cases ] %d\n", cases);
}

}  // namespace

namespace {

// A disk that fills up in the middle of a record: the file size limit lets
// an appended record's first bytes through and refuses the rest, as a full
// disk does.  The book must not keep the torn piece; the user is told why,
// and the form comes back with what was typed.
TEST(FileFaults, AnAddThatRunsOutOfSpaceMidRecordLeavesTheFileWhole) {
  const std::string old_content = book();  // 684 bytes: the limit of 768 falls inside a fourth record
  ScenarioResult r = run_scenario(
      [] {
        signal(SIGXFSZ, SIG_IGN);
        rlimit limit{768, 768};
        setrlimit(RLIMIT_FSIZE, &limit);
        script_keys(kOpenBook + "RAMs" + TAB + "Ann" + TAB + "Lee" + CTRL_ENTER);
        headless_call([] {
          const std::string screen = headless_dump();
          SCENARIO_EXPECT(screen.find("BOOK.KLV: the record was not written:") != std::string::npos);
          SCENARIO_EXPECT(screen.find("File too large.") != std::string::npos);
        });
        script_keys(" ");
        headless_call([] {
          SCENARIO_EXPECT(headless_dump().find("[ Record Entry Window ]") != std::string::npos);
          SCENARIO_EXPECT(headless_dump().find("Ann") != std::string::npos);
        });
        script_keys(std::string(ESC) + "QY");
        app_main();
      },
      {true, {{"BOOK.KLV", old_content}}});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(read_file(r.dir + "/BOOK.KLV"), old_content);
}

}  // namespace
