// Two programs on one address file: the program keeps the file to itself
// for writing while it is open (a second one may view and print it, not
// change it), refuses to write a file another program has changed behind
// its back, and Purge keeps the file's identity (links, owner, group, mode)
// and never shows its copy to other users.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "platform/file_faults.h"
#include "tests/commands_fixture.h"
#include "winlib/winlib_private.h"

namespace {

constexpr char kInUse[] = "BOOK.KLV is open in another program:";
constexpr char kViewOnly[] = "it can be viewed and printed, not changed.";
constexpr char kChanged[] = "BOOK.KLV was changed by another program.";
constexpr char kReopen[] = "Open it again to see the changes.";
constexpr char kNoFile[] = "No file currently open.";

// Three records, the second inactive, so a Purge changes the file.
std::vector<AddressRecord> book_records() {
  std::vector<AddressRecord> v = numbered_records(3);
  v[1].active = 0;
  return v;
}
std::string book() { return file_of(book_records()); }
std::string purged_book() { return file_of({book_records()[0], book_records()[2]}); }
std::string first_record() { return bytes_of(book_records()[0]); }
std::string alice() { return bytes_of(typed_record({.salutation = "Ms", .first_name = "Alice", .last_name = "Lee"})); }
std::string carl() { return bytes_of(typed_record({.first_name = "Carl", .last_name = "Outside", .company = "Elsewhere"})); }

void add_alice() {
  menu_command("ra");
  headless_type("Ms");
  headless_key(KEY_TAB);
  headless_type("Alice");
  headless_key(KEY_TAB);
  headless_type("Lee");
  headless_key(KEY_CTRL_ENTER);
}

// A check of the running program's screen at this point of the script.
void expect_shown(const std::string& text) {
  headless_call([text] {
    std::string screen = headless_dump();
    if (screen.find(text) == std::string::npos)
      scenario_fail(__FILE__, __LINE__, "the screen does not show \"" + text + "\":\n" + screen);
  });
}

// The message window, then the key that takes it away and the panel's
// no-file text under it.
void expect_told(const char* first, const char* second = nullptr) {
  expect_shown(first);
  if (second) expect_shown(second);
  expect_shown("Hit a key to continue....");
  headless_key(KEY_ENTER);
  expect_shown(kNoFile);
}

// A second copy of the program: a process of its own with a fresh store and
// screen (the running program's descriptor closed in it, so that it shares
// nothing with it), which runs act on the real file services and, when ready
// is given, says so and waits until the pipe at hold closes.  Its exit
// status is 0 when its screen showed shown at its first key.
pid_t start_other(const std::function<void()>& act, const std::string& shown, int ready = -1,
                  int hold = -1, int hold_writer = -1) {
  pid_t pid = fork();
  if (pid != 0) return pid;
  if (hold_writer >= 0) close(hold_writer);
  if (the_book.descriptor > 0) close(the_book.descriptor);
  static bool seen;
  seen = shown.empty();
  try {
    headless_reset();
    headless_exit_mode(HEADLESS_EXIT_THROW);
    reset_store();
    scr_use_bios = false;
    scr_init();
    open_panel_window();
    headless_call([shown] { seen = headless_dump().find(shown) != std::string::npos; });
    headless_key(KEY_ENTER);
    act();
  } catch (...) {
    _exit(3);
  }
  if (ready >= 0) {
    char c = 'r';
    if (write(ready, &c, 1) != 1) _exit(4);
    while (read(hold, &c, 1) > 0) {
    }
  }
  _exit(seen ? 0 : 1);
}

int wait_status(pid_t pid) {
  int status = 0;
  if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

// The other program opens the book and adds a record, or purges it.  While
// this one holds the book, the other's is open to be read only, and its
// own records are shown.
void other_adds() {
  open_address_file("BOOK.KLV");
  file_tell_opened(the_book);
  if (the_book.descriptor > 0) {
    the_book.record = typed_record({.first_name = "Bob", .last_name = "Other"});
    if (rec_append() != 0 && !the_book.held_elsewhere) _exit(5);
  }
}
void other_purges() {
  open_address_file("BOOK.KLV");
  file_tell_opened(the_book);
  if (the_book.held_elsewhere) headless_key(KEY_ENTER);  // the notice Purge repeats
  file_purge(the_book);
}

void append_outside(const std::string& bytes) {
  int fd = open("BOOK.KLV", O_WRONLY | O_APPEND);
  SCENARIO_EXPECT(fd >= 0 && write(fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size()));
  close(fd);
}

struct TwoProgramCase {
  const char* name;
  bool other_holds_first;        // the other program has the file open before this one starts
  std::function<void()> script;  // this program's keys once it has opened the book (if it could)
  std::string expected;          // the address file afterwards
  const char* message;           // the message the case shows (on which program's screen: see name)
};

TEST(TwoWriters, EveryCaseOfTwoProgramsOnOneFileLosesNothingAndIsTold) {
  const TwoProgramCase kCases[] = {
      {"add/add: the other program opens the book to view, its Add is refused, this one's Add lands", false,
       [] {
         headless_call([] { SCENARIO_EXPECT_EQ(wait_status(start_other(other_adds, kInUse)), 0); });
         add_alice();
         expect_shown("Record 4 of 4");
       },
       book() + alice(), kInUse},
      {"add/purge: the other program's Purge is refused, this one's Add lands", false,
       [] {
         add_alice();
         headless_call([] { SCENARIO_EXPECT_EQ(wait_status(start_other(other_purges, kInUse)), 0); });
         expect_shown("Record 4 of 4");
       },
       book() + alice(), kInUse},
      {"purge/add: the other program purged and has the file, this one views it and its Add is refused", true,
       [] {
         expect_shown(kInUse);
         expect_shown(kViewOnly);
         headless_key(KEY_ENTER);
         expect_shown("Record 1 of 2");
         menu_command("ra");
         expect_shown(kInUse);
         headless_key(KEY_ENTER);
         expect_shown("Record 1 of 2");
       },
       purged_book(), kInUse},
      {"append from outside, then Add: told as the form is asked for, the outside record kept", false,
       [] {
         headless_call([] { append_outside(carl()); });
         menu_command("ra");
         expect_told(kChanged, kReopen);
       },
       book() + carl(), kChanged},
      {"append from outside, then Delete: refused, no flag changed", false,
       [] {
         headless_call([] { append_outside(carl()); });
         menu_command("rd");
         expect_told(kChanged, kReopen);
       },
       book() + carl(), kChanged},
      {"truncate from outside, then Next: the missing record is not shown from memory", false,
       [] {
         headless_call([] { SCENARIO_EXPECT_EQ(truncate("BOOK.KLV", RECORD_SIZE), 0); });
         headless_key(KEY_PGDN);
         expect_told(kChanged, kReopen);
       },
       first_record(), kChanged},
      {"truncate from outside, then Purge: refused, no copies of record 1", false,
       [] {
         headless_call([] { SCENARIO_EXPECT_EQ(truncate("BOOK.KLV", RECORD_SIZE), 0); });
         menu_command("fp");
         expect_told(kChanged, kReopen);
       },
       first_record(), kChanged},
#ifdef KLVTOOL_BINARY  // klvtool is built only where its libraries are
      {"klvtool import --append refused with status 2; export and labels read the held book", false,
       [] {
         headless_call([] {
           write_file("in.csv", "first_name,last_name\r\nKim,Tool\r\n");
           int status = std::system(KLVTOOL_BINARY " import --append in.csv BOOK.KLV 2>err.txt");
           SCENARIO_EXPECT(WIFEXITED(status) && WEXITSTATUS(status) == 2);
           SCENARIO_EXPECT(read_file("err.txt").find("is open in another program") != std::string::npos);
           // The readers read it as it stands, with the status of any
           // book, and say that it is open elsewhere.
           status = std::system(KLVTOOL_BINARY " export --active BOOK.KLV >out.csv 2>err.txt");
           SCENARIO_EXPECT(WIFEXITED(status) && WEXITSTATUS(status) == 0);
           SCENARIO_EXPECT(read_file("err.txt").find("BOOK.KLV: is open in another program") != std::string::npos);
           SCENARIO_EXPECT(read_file("out.csv").find("First002") != std::string::npos);
           SCENARIO_EXPECT(read_file("out.csv").find("First001") == std::string::npos);  // inactive
           status = std::system(KLVTOOL_BINARY " labels BOOK.KLV out.pdf 2>err.txt");
           SCENARIO_EXPECT(WIFEXITED(status) && WEXITSTATUS(status) == 0);
           SCENARIO_EXPECT(read_file("err.txt").find("BOOK.KLV: is open in another program") != std::string::npos);
           SCENARIO_EXPECT(read_file("err.txt").find("out.pdf: 2 labels") != std::string::npos);
           SCENARIO_EXPECT(unlink("out.pdf") == 0 && unlink("out.csv") == 0 && unlink("err.txt") == 0 &&
                           unlink("in.csv") == 0);
         });
         add_alice();
         expect_shown("Record 4 of 4");
       },
       book() + alice(), "is open in another program"},
#endif
  };
  for (const TwoProgramCase& c : kCases) {
    SCOPED_TRACE(c.name);
    ScenarioResult r = run_scenario(
        [&c] {
          int ready[2] = {-1, -1}, hold[2] = {-1, -1};
          pid_t other = -1;
          if (c.other_holds_first) {
            SCENARIO_EXPECT(pipe(ready) == 0 && pipe(hold) == 0);
            other = start_other(other_purges, "", ready[1], hold[0], hold[1]);
            close(ready[1]);
            close(hold[0]);
            char ch;
            SCENARIO_EXPECT(read(ready[0], &ch, 1) == 1);
          }
          pass_notice();
          open_first_file();
          c.script();
          headless_call([&] {
            if (other < 0) return;
            close(hold[1]);
            SCENARIO_EXPECT_EQ(wait_status(other), 0);
          });
          quit_program();
          app_main();
        },
        {.files = {{"BOOK.KLV", book()}}});
    EXPECT_EQ(r.status, 0) << r.screen();
    EXPECT_EQ(read_file(r.dir + "/BOOK.KLV"), c.expected) << c.message;
    for (const std::string& name : dir_names(r.dir))
      EXPECT_EQ(name.find(".kolven-"), std::string::npos) << "left on disk: " << name;
  }
}

// ================================================================ a held book, viewed

class HeldBook : public StoreTest {};

// Another program holds the book for writing (here a lock on a descriptor
// of its own): it opens to be viewed, shows that program's edit at the
// next read, and once that program has put a new file under the name
// (its Purge) the next read tells the change instead of showing the old
// file's records.
TEST_F(HeldBook, AViewerSeesTheWritersEditAndIsToldOfItsPurge) {
  std::vector<AddressRecord> records = numbered_records(3);
  write_file("TEST.KLV", file_of(records));
  const int writer = open("TEST.KLV", O_RDWR);
  ASSERT_GE(writer, 0);
  ASSERT_EQ(flock(writer, LOCK_EX | LOCK_NB), 0);
  ASSERT_EQ(open_address_file("TEST.KLV"), 3);
  EXPECT_TRUE(the_book.read_only);
  EXPECT_TRUE(the_book.held_elsewhere);
  the_book.record = records[0];
  EXPECT_EQ(rec_append(), REC_WRITE_READ_ONLY);

  // The writer's Edit: one whole record in one write.
  set_text(records[1].first_name, FIRST_NAME_LEN, "Edited");
  ASSERT_EQ(pwrite(writer, &records[1], RECORD_SIZE, RECORD_SIZE), RECORD_SIZE);
  rec_read(1);
  EXPECT_STREQ(the_book.record.first_name, "Edited              ");

  // The writer's Purge: a new file renamed over the name.
  write_file("NEW.KLV", file_of({records[0], records[2]}));
  ASSERT_EQ(rename("NEW.KLV", "TEST.KLV"), 0);
  rec_read(1);
  EXPECT_EQ(the_book.descriptor, 0);
  char name[FILE_NAME_SIZE];
  AfStatus how = AF_OK;
  ASSERT_TRUE(rec_take_changed(name, sizeof name, &how));
  EXPECT_EQ(how, AF_CHANGED);
  close(writer);
}

// ================================================================ Purge keeps the file's identity

class PurgeIdentity : public StoreTest {};

TEST_F(PurgeIdentity, ThroughALinkTheRealFileIsPurgedAndTheLinkStays) {
  std::filesystem::create_directory("store");
  write_file("store/REAL.KLV", book());
  std::filesystem::create_symlink("store/REAL.KLV", "LINK.KLV");
  open_address_file("LINK.KLV");
  file_purge(the_book);
  EXPECT_TRUE(std::filesystem::is_symlink("LINK.KLV"));
  EXPECT_EQ(read_file("store/REAL.KLV"), purged_book());
  EXPECT_EQ(the_book.record_count, 2);
  EXPECT_STREQ(the_book.file_name, "LINK.KLV");
  EXPECT_EQ(dir_names(dir_ + "/store"), std::vector<std::string>{"REAL.KLV"});
  // Later writes go to the real file too.
  the_book.record = typed_record({.first_name = "Dan", .last_name = "After"});
  ASSERT_EQ(rec_append(), 0);
  EXPECT_EQ(read_file("store/REAL.KLV").size(), 3u * RECORD_SIZE);
}

// The copy's mode at the moment its first record is written.
mode_t copy_mode_seen;
void look_at_copy(PlatFileCall call) {
  if (call != PLAT_WRITE || copy_mode_seen) return;
  for (const std::string& name : dir_names("."))
    if (name.rfind(".TEST.KLV.kolven-", 0) == 0) {
      struct stat st;
      if (lstat(name.c_str(), &st) == 0) copy_mode_seen = st.st_mode & 07777;
    }
}

TEST_F(PurgeIdentity, TheCopyIsPrivateFromItsFirstMomentAndGetsTheModeAtTheEnd) {
  write_file("TEST.KLV", book());
  ASSERT_EQ(chmod("TEST.KLV", 0644), 0);
  mode_t old_mask = umask(0);  // a mode from the umask would show as 0666
  open_address_file("TEST.KLV");
  copy_mode_seen = 0;
  plat_fault_watch(look_at_copy);
  file_purge(the_book);
  plat_fault_watch(nullptr);
  umask(old_mask);
  EXPECT_EQ(copy_mode_seen, 0600u);
  struct stat st;
  ASSERT_EQ(stat("TEST.KLV", &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0644u);
  EXPECT_EQ(read_file("TEST.KLV"), purged_book());
}

TEST_F(PurgeIdentity, ACopyLeftByAKilledPurgeGoesAtTheNextOpenOneInUseStays) {
  write_file("TEST.KLV", book());
  const std::string left = ".TEST.KLV.kolven-0123456789ab.tmp";
  const std::string in_use = ".TEST.KLV.kolven-ba9876543210.tmp";
  const std::string other_file = ".OTHER.KLV.kolven-0123456789ab.tmp";
  for (const std::string& n : {left, in_use, other_file}) write_file(n, "x");
  int held = open(in_use.c_str(), O_RDONLY);
  ASSERT_EQ(flock(held, LOCK_EX), 0);  // a Purge of another program still at work on it
  open_address_file("TEST.KLV");
  close(held);
  EXPECT_EQ(dir_names(dir_), (std::vector<std::string>{other_file, in_use, "TEST.KLV"}));
  EXPECT_EQ(the_book.record_count, 3);
}

// Runs as root: the file's owner is another user, whose group may write the
// file and its directory.
TEST(PurgeOwner, AMemberOfTheGroupCannotTakeTheFileAndRootKeepsTheOwner) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to make files of other users and to run as one";
  constexpr uid_t kNobody = 65534;
  // A member of the file's group purges: the copy could not be given to the
  // owner, so nothing is replaced and a window says so.
  ScenarioResult r = run_scenario(
      [] {
        SCENARIO_EXPECT(chmod(".", 0777) == 0);
        SCENARIO_EXPECT(chown("BOOK.KLV", 0, kNobody) == 0 && chmod("BOOK.KLV", 0660) == 0);
        SCENARIO_EXPECT(setgid(kNobody) == 0 && setuid(kNobody) == 0);
        scr_init();
        open_panel_window();
        open_address_file("BOOK.KLV");
        SCENARIO_EXPECT_EQ(the_book.record_count, 3);
        expect_shown("BOOK.KLV was not purged:");
        expect_shown("its owner and group cannot be kept.");
        headless_key(KEY_ENTER);
        file_purge(the_book);
        SCENARIO_EXPECT_EQ(the_book.record_count, 3);  // still open, as it was
      },
      {.files = {{"BOOK.KLV", book()}}});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(read_file(r.dir + "/BOOK.KLV"), book());
  struct stat st;
  ASSERT_EQ(stat((r.dir + "/BOOK.KLV").c_str(), &st), 0);
  EXPECT_EQ(st.st_uid, 0u);
  EXPECT_EQ(st.st_gid, kNobody);
  EXPECT_EQ(dir_names(r.dir), std::vector<std::string>{"BOOK.KLV"});

  // Root purges another user's file: it stays that user's, with its mode.
  r = run_scenario(
      [] {
        SCENARIO_EXPECT(chown("BOOK.KLV", kNobody, kNobody) == 0 && chmod("BOOK.KLV", 0640) == 0);
        scr_init();
        open_panel_window();
        open_address_file("BOOK.KLV");
        file_purge(the_book);
        SCENARIO_EXPECT_EQ(the_book.record_count, 2);
      },
      {.files = {{"BOOK.KLV", book()}}});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(read_file(r.dir + "/BOOK.KLV"), purged_book());
  ASSERT_EQ(stat((r.dir + "/BOOK.KLV").c_str(), &st), 0);
  EXPECT_EQ(st.st_uid, kNobody);
  EXPECT_EQ(st.st_gid, kNobody);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
}

}  // namespace
