// The address file against the outside world, through the whole program on
// the real file services: other programs' changes in the middle of a
// command, a book that ends in part of a record, books of several names,
// books and folders the user may not write, access lists and other owners.
// Each case gives the bytes the book must hold afterwards and the message
// the user must have seen.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "store/address_file.h"
#include "platform/file_faults.h"
#include "tests/commands_fixture.h"

namespace {

constexpr char kChanged[] = "BOOK.KLV was changed by another program.";
constexpr char kNotSaved[] = "What you typed was not saved.";
constexpr char kReadOnly[] = "BOOK.KLV is read-only: it can be viewed and printed, not changed.";
constexpr char kNotPurged[] = "BOOK.KLV was not purged:";

// Three records, the second inactive; every field filled, so a record
// that borrowed another's bytes would show.
std::vector<AddressRecord> book_records() {
  std::vector<AddressRecord> v;
  for (int i = 0; i < 3; ++i) {
    std::string n = std::to_string(i);
    v.push_back(typed_record({.salutation = "Ms", .first_name = ("First" + n).c_str(),
                              .last_name = ("Last" + n).c_str(), .company = "Firm", .street = "1 Main St",
                              .city = "Springfield", .state = "IL", .zip = ("6270" + n).c_str(),
                              .phone = "2175550123", .notes = ("note of " + n).c_str(),
                              .print_run = static_cast<int16_t>(i + 1)}));
  }
  v[1].active = 0;
  return v;
}
std::string book() { return file_of(book_records()); }

// The book as another program changed record 0's notes in place.
std::string outside_notes() {
  std::vector<AddressRecord> v = book_records();
  set_text(v[0].notes, NOTES_LEN, "changed outside");
  return file_of(v);
}

// A check of the running program's screen at this point of the script.
void expect_shown(const std::string& text) {
  headless_call([text] {
    std::string screen = headless_dump();
    if (screen.find(text) == std::string::npos)
      scenario_fail(__FILE__, __LINE__, "the screen does not show \"" + text + "\":\n" + screen);
  });
}

// A message window: its lines, then the key that takes it away.
void expect_told(std::initializer_list<const char*> lines) {
  for (const char* line : lines) expect_shown(line);
  expect_shown("Hit a key to continue....");
  headless_key(KEY_ENTER);
}

// The book's times set back, so that any write from outside changes them
// even within the clock's tick.
void age_book() {
  const timespec old[2] = {{1600000000, 0}, {1600000000, 0}};
  SCENARIO_EXPECT(utimensat(AT_FDCWD, "BOOK.KLV", old, 0) == 0);
}

void write_outside(const std::string& bytes, bool truncate, const char* name = "BOOK.KLV") {
  int fd = open(name, O_WRONLY | (truncate ? O_TRUNC : 0));
  SCENARIO_EXPECT(fd >= 0 && write(fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size()));
  close(fd);
}

void type_into_form() {
  headless_keys({KEY_TAB, KEY_CTRL_U});
  headless_type("typed");
  headless_key(KEY_CTRL_ENTER);
}

// ================================================================ the table

struct Case {
  const char* name;
  std::string start;                // the book before the program starts
  std::function<void()> setup;      // in the child before the program starts (as root)
  uid_t run_as;                     // 0: as the test runs; else the user the child becomes
  std::function<void()> script;     // keys once the notice is passed
  std::string expected;             // the book afterwards
};

// 188 bytes of a third record after two whole ones, as a full disk left it;
// the missing bytes must come from a blank record, not from record 2.
std::string cut_book() { return file_of({book_records()[0], book_records()[2]}) + bytes_of(book_records()[1]).substr(0, 188); }
std::string cut_book_purged() {
  AddressRecord blank;
  af_blank_record(blank);
  AddressRecord third = book_records()[1];
  std::memcpy(reinterpret_cast<char*>(&third) + 188, reinterpret_cast<const char*>(&blank) + 188, RECORD_SIZE - 188);
  return file_of({book_records()[0], book_records()[2], third});
}

void run_case(const Case& c) {
  SCOPED_TRACE(c.name);
  ScenarioResult r = run_scenario(
      [&c] {
        if (c.setup) c.setup();
        if (c.run_as) {
          SCENARIO_EXPECT(setgid(c.run_as) == 0 && setuid(c.run_as) == 0);
        }
        pass_notice();
        c.script();
        quit_program();
        app_main();
      },
      {.files = {{"BOOK.KLV", c.start}}});
  EXPECT_EQ(r.status, 0) << r.screen();
  EXPECT_EQ(read_file(r.dir + "/BOOK.KLV"), c.expected);
  for (const std::string& name : dir_names(r.dir))
    EXPECT_EQ(name.find(".kolven-"), std::string::npos) << "left on disk: " << name;
}

TEST(AddressFile, APartialRecordAndABookOfTwoNamesLoseNothingAndAreTold) {
  const Case kCases[] = {
      {"a book cut inside its last record opens it completed with blanks, and Purge keeps it whole",
       cut_book(), nullptr, 0,
       [] {
         open_first_file();
         expect_told({"BOOK.KLV ends in part of a record.", "Record 3 is completed with blanks."});
         expect_shown("Record 1 of 3");
         headless_key(KEY_END);
         expect_shown("Print run: 0");
         menu_command("fp");
         expect_shown("Record 1 of 3");
       },
       cut_book_purged()},
      {"a book of two names is not purged, and says why", book(),
       [] {
         SCENARIO_EXPECT(mkdir("other", 0700) == 0 && link("BOOK.KLV", "other/BOOK.KLV") == 0);
       },
       0,
       [] {
         open_first_file();
         menu_command("fp");
         expect_told({kNotPurged, "it has 2 names (hard links), which a purge would part."});
         expect_shown("Record 1 of 3");
         headless_call([] { SCENARIO_EXPECT(unlink("other/BOOK.KLV") == 0 && rmdir("other") == 0); });
       },
       book()},
  };
  for (const Case& c : kCases) run_case(c);
}

// ================================================================ outside changes, command by command

// What another program does to the open book.  Harmless changes move the
// book's times (or its links) and leave its bytes; the others change the
// bytes or take the name away.
enum Outcome { HARMLESS, CHANGED, REMOVED, MOVED };
struct OutsideChange {
  const char* name;
  std::function<void()> apply;  // in the book's folder, its times set back first
  Outcome outcome;
  std::string after;            // the book's bytes once it is done (for HARMLESS: book())
};

std::string carl_record() { return bytes_of(typed_record({.first_name = "Carl", .last_name = "Outside"})); }

const std::vector<OutsideChange>& outside_changes() {
  static const std::vector<OutsideChange> kChanges = {
      {"touch", [] { SCENARIO_EXPECT(utimensat(AT_FDCWD, "BOOK.KLV", nullptr, 0) == 0); }, HARMLESS, book()},
      {"chmod", [] { SCENARIO_EXPECT(chmod("BOOK.KLV", 0600) == 0); }, HARMLESS, book()},
      {"chown", [] { SCENARIO_EXPECT(chown("BOOK.KLV", 65534, 65534) == 0); }, HARMLESS, book()},
      {"a new hard link", [] { SCENARIO_EXPECT(link("BOOK.KLV", "LINK.KLV") == 0); }, HARMLESS, book()},
      {"the same bytes written again", [] { write_outside(book(), false); }, HARMLESS, book()},
      {"other bytes of the same length", [] { write_outside(outside_notes(), false); }, CHANGED, outside_notes()},
      {"a record appended", [] { write_outside(book() + carl_record(), false); }, CHANGED, book() + carl_record()},
      {"cut to two records", [] { SCENARIO_EXPECT(truncate("BOOK.KLV", 2 * RECORD_SIZE) == 0); }, CHANGED,
       book().substr(0, 2 * RECORD_SIZE)},
      {"renamed away", [] { SCENARIO_EXPECT(rename("BOOK.KLV", "MOVED.KLV") == 0); }, MOVED, ""},
      {"removed", [] { SCENARIO_EXPECT(unlink("BOOK.KLV") == 0); }, REMOVED, ""},
  };
  return kChanges;
}

struct OutsideCommand {
  const char* name;
  std::function<void()> keys;                      // the command, once the change is made
  std::function<std::vector<AddressRecord>()> done;  // the book's records when it is done
};

AddressRecord typed_first() { return typed_record({.first_name = "Typed"}); }

const std::vector<OutsideCommand>& outside_commands() {
  static const std::vector<OutsideCommand> kCommands = {
      {"Add", [] { menu_command("ra"); },
       [] {
         std::vector<AddressRecord> v = book_records();
         v.push_back(typed_first());
         return v;
       }},
      {"Edit", [] { menu_command("re"); },
       [] {
         std::vector<AddressRecord> v = book_records();
         set_text(v[0].first_name, FIRST_NAME_LEN, "Typed");
         return v;
       }},
      {"Delete", [] { menu_command("rd"); },
       [] {
         std::vector<AddressRecord> v = book_records();
         v[0].active = 0;
         return v;
       }},
      {"Purge", [] { menu_command("fp"); },
       [] { return std::vector<AddressRecord>{book_records()[0], book_records()[2]}; }},
  };
  return kCommands;
}

// The message each outcome is told with (the first two lines).
std::pair<const char*, const char*> told_for(Outcome o) {
  switch (o) {
    case REMOVED: return {"BOOK.KLV was removed by another program;", "the records shown are no longer on disk."};
    case MOVED: return {"BOOK.KLV was moved or renamed by another program;", "it is no longer under this name."};
    default: return {kChanged, "Open it again to see the changes."};
  }
}

// Every outside change made before each command: a harmless one costs
// nothing and the command does its work; any other is told by the command
// (Add and Edit as the form is asked for, before a key is typed), the book
// is closed and the other program's bytes are kept.
TEST(AddressFile, EveryOutsideChangeBeforeEachCommandIsNoChangeOrToldWithItsName) {
  for (const OutsideChange& change : outside_changes()) {
    for (const OutsideCommand& command : outside_commands()) {
      SCOPED_TRACE(std::string(command.name) + " after " + change.name);
      const bool form = command.name == std::string("Add") || command.name == std::string("Edit");
      // A Purge would part a book of two names: it says so and keeps it.
      const bool parted = change.name == std::string("a new hard link") && command.name == std::string("Purge");
      ScenarioResult r = run_scenario(
          [&] {
            age_book();
            pass_notice();
            open_first_file();
            headless_call([&] { change.apply(); });
            command.keys();
            if (change.outcome == HARMLESS) {
              if (form) type_into_form();
              if (parted) expect_told({kNotPurged, "it has 2 names (hard links), which a purge would part."});
              expect_shown("File: BOOK.KLV");
            } else {
              const auto [first, second] = told_for(change.outcome);
              expect_shown(first);
              expect_shown(second);
              headless_call([] {
                SCENARIO_EXPECT(headless_dump().find("What you typed") == std::string::npos);
                SCENARIO_EXPECT(headless_dump().find("[ Record") == std::string::npos);  // no form shown
              });
              expect_told({});
              expect_shown("No file currently open.");
            }
            quit_program();
            app_main();
          },
          {.files = {{"BOOK.KLV", book()}}});
      EXPECT_EQ(r.status, 0) << r.screen();
      const std::string now = read_file(r.dir + "/BOOK.KLV");
      EXPECT_EQ(now, change.outcome != HARMLESS ? change.after : parted ? book() : file_of(command.done()));
      if (change.outcome == MOVED) {
        EXPECT_EQ(read_file(r.dir + "/MOVED.KLV"), book());
      }
      for (const std::string& name : dir_names(r.dir))
        EXPECT_EQ(name.find(".kolven-"), std::string::npos) << "left on disk: " << name;
    }
  }
}

// A change made while the form is open is found when it is completed: a
// harmless one writes what was typed, any other tells the typing lost.
TEST(AddressFile, AnOutsideChangeDuringTheFormIsFoundWhenItIsCompleted) {
  struct During {
    const char* command;
    size_t change;       // into outside_changes()
    bool written;
  };
  const During kCases[] = {{"re", 0, true}, {"ra", 4, true}, {"re", 5, false}, {"ra", 6, false}, {"ra", 9, false}};
  for (const During& c : kCases) {
    const OutsideChange& change = outside_changes()[c.change];
    SCOPED_TRACE(std::string(c.command) + " with " + change.name + " during the form");
    ScenarioResult r = run_scenario(
        [&] {
          age_book();
          pass_notice();
          open_first_file();
          menu_command(c.command);
          headless_call([&] { change.apply(); });
          type_into_form();
          if (c.written) {
            expect_shown("File: BOOK.KLV");
          } else {
            expect_told({told_for(change.outcome).first, kNotSaved});
            expect_shown("No file currently open.");
          }
          quit_program();
          app_main();
        },
        {.files = {{"BOOK.KLV", book()}}});
    EXPECT_EQ(r.status, 0) << r.screen();
    const bool add = c.command == std::string("ra");
    const std::string want = c.written ? file_of(outside_commands()[add ? 0 : 1].done()) : change.after;
    EXPECT_EQ(read_file(r.dir + "/BOOK.KLV"), want);
  }
}

// Open never makes a file: a name the picker listed that another program
// has moved away, or a book over 500 records, is told, and the book that
// was open stays open as it was.
TEST(AddressFile, OpenOfANameThatCannotBeOpenedIsToldAndKeepsTheOpenBook) {
  const Case kCases[] = {
      {"a listed name moved away before Enter, then a book of 501 records", book(), nullptr, 0,
       [] {
         open_first_file();
         expect_shown("File: BOOK.KLV  Record 1 of 3");
         headless_call([] {
           write_file("OTHER.KLV", book());
           write_file("BIG.KLV", file_of(numbered_records(501)));
         });
         menu_command("fo");
         headless_keys({KEY_DOWN, KEY_DOWN});
         expect_shown("OTHER.KLV");
         headless_call([] { SCENARIO_EXPECT(rename("OTHER.KLV", "ELSEWHERE.KLV") == 0); });
         headless_key(KEY_ENTER);
         expect_told({"OTHER.KLV is no longer there:", "another program moved or removed it."});
         expect_shown("File: BOOK.KLV  Record 1 of 3");
         headless_call([] { SCENARIO_EXPECT(access("OTHER.KLV", F_OK) != 0); });
         menu_command("fo");
         headless_key(KEY_ENTER);  // BIG.KLV, the first listed
         expect_told({"BIG.KLV is not an address file:", "it holds more than 500 records."});
         expect_shown("File: BOOK.KLV  Record 1 of 3");
         // The open book is still this program's to change.
         menu_command("rd");
         expect_shown("***INACTIVE***");
       },
       [] {
         std::vector<AddressRecord> v = book_records();
         v[0].active = 0;
         return file_of(v);
       }()},
  };
  for (const Case& c : kCases) run_case(c);
}

// The cases a second user shows: as root, the child becomes that user.
TEST(AddressFile, ReadOnlyBooksAndFoldersAreToldAndNeverChanged) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to run the program as another user";
  constexpr uid_t kNobody = 65534;
  const Case kCases[] = {
      {"a book the user may only read opens read-only; Add, Edit, Delete and Purge say so", book(),
       [] { SCENARIO_EXPECT(chmod(".", 0755) == 0 && chmod("BOOK.KLV", 0444) == 0); }, kNobody,
       [] {
         open_first_file();
         expect_told({kReadOnly});
         expect_shown("Record 1 of 3");
         for (const char* command : {"ra", "re", "rd", "fp"}) {
           menu_command(command);
           expect_told({kReadOnly});
         }
         expect_shown("Record 1 of 3");
       },
       book()},
      {"Purge in a folder the user may not write says the book was not purged, and why", book(),
       [] {
         SCENARIO_EXPECT(chown("BOOK.KLV", kNobody, kNobody) == 0 && chmod("BOOK.KLV", 0644) == 0 &&
                         chmod(".", 0555) == 0);
       },
       kNobody,
       [] {
         open_first_file();
         menu_command("fp");
         expect_told({kNotPurged, "making its copy in the folder: Permission denied."});
         expect_shown("Record 1 of 3");
       },
       book()},
      {"Create in a folder the user may not write gives the system's reason on its own line", book(),
       [] { SCENARIO_EXPECT(chmod(".", 0555) == 0); }, kNobody,
       [] {
         create_file("NEWONE");
         expect_told({"Error opening file: NEWONE.klv. Error # 13", "Permission denied.",
                      "(Check if file already exists)"});
         expect_shown("No file currently open.");
       },
       book()},
      {"a book the user may not read at all is told with the system's reason", book(),
       [] { SCENARIO_EXPECT(chmod(".", 0755) == 0 && chmod("BOOK.KLV", 0000) == 0); }, kNobody,
       [] {
         open_first_file();
         expect_told({"BOOK.KLV could not be opened:", "Permission denied."});
         expect_shown("No file currently open.");
       },
       book()},
  };
  for (const Case& c : kCases) run_case(c);
}

// ================================================================ the record's own bytes

class RecordBytes : public StoreTest {};

// The file's times may not move when another program writes within one tick
// of the clock: Edit and Delete still write only over the bytes they read.
TEST_F(RecordBytes, AnOutsideChangeTheTimesDoNotShowIsCaughtByTheRecordsBytes) {
  open_with(book());
  rec_read(0);
  write_outside(outside_notes(), false, "TEST.KLV");
  ASSERT_EQ(plat_file_id(the_book.descriptor, &rec_file().known), 0);  // as if within the tick
  the_book.record.active = 0;
  EXPECT_EQ(rec_write(0), REC_WRITE_REFUSED);
  EXPECT_EQ(read_file("TEST.KLV"), outside_notes());
  EXPECT_EQ(the_book.descriptor, 0);
  char name[FILE_NAME_SIZE];
  ASSERT_TRUE(rec_take_changed(name, sizeof name));
  EXPECT_STREQ(name, "TEST.KLV");
}

// ================================================================ access lists and owners

std::string shell_quote(const std::string& s) {
  std::string q = "'";
  for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

std::string acl_of(const std::string& path) {
  const ScratchDir out;
  const std::string text = out.path() + "/acl";
  std::string cmd = "getfacl -cp " + shell_quote(path) + " >" + shell_quote(text) + " 2>/dev/null";
  if (std::system(cmd.c_str()) != 0) return "";
  return read_file(text);
}

bool have_setfacl() { return std::system("command -v setfacl >/dev/null && command -v getfacl >/dev/null") == 0; }

TEST(AddressFile, PurgeKeepsTheAccessListAndItsNamedUserOpensTheBookAfterwards) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to run the program as the list's named user";
  if (!have_setfacl()) GTEST_SKIP() << "setfacl and getfacl (package acl) are not installed";
  constexpr uid_t kDaemon = 1;
  std::string before_acl, after_acl;
  ScenarioResult r = run_scenario(
      [&] {
        SCENARIO_EXPECT(chmod(".", 0755) == 0 && chmod("BOOK.KLV", 0600) == 0);
        SCENARIO_EXPECT(std::system("setfacl -m u:daemon:rw BOOK.KLV") == 0);
        scr_init();
        open_panel_window();
        open_address_file("BOOK.KLV");
        file_purge(the_book);
        SCENARIO_EXPECT_EQ(the_book.record_count, 2);
        app_reset();
        // The named user's Open: for reading and writing, not refused.
        pid_t pid = fork();
        if (pid == 0) {
          if (setuid(kDaemon) != 0) _exit(3);
          app_reset();
          open_address_file("BOOK.KLV");
          _exit(the_book.descriptor > 0 && !the_book.read_only && the_book.record_count == 2 ? 0 : 1);
        }
        int status = 0;
        SCENARIO_EXPECT(waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0);
      },
      {.files = {{"BOOK.KLV", book()}}});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(read_file(r.dir + "/BOOK.KLV"), file_of({book_records()[0], book_records()[2]}));
  const std::string acl = acl_of(r.dir + "/BOOK.KLV");
  EXPECT_NE(acl.find("user:daemon:rw-"), std::string::npos) << acl;
  EXPECT_NE(acl.find("group::---"), std::string::npos) << acl;  // the owning group not widened
}

// In a folder with a default access list, the purged book has exactly the
// access it had: none added where it had no list, its own list kept as it
// was, whatever the folder would give a new file.
TEST(AddressFile, PurgeInAFolderWithADefaultListKeepsTheBooksAccessExactly) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to name other users in access lists";
  if (!have_setfacl()) GTEST_SKIP() << "setfacl and getfacl (package acl) are not installed";
  struct Access {
    const char* what;
    mode_t mode;
    const char* own_list;  // setfacl -m for the book itself, or none
    mode_t shown_mode;     // the mode then (a list's mask shows as the group bits)
  };
  const Access kCases[] = {
      {"a book of mode 600 without a list", 0600, nullptr, 0600},
      {"a book of mode 640 without a list", 0640, nullptr, 0640},
      {"a book with a list of its own", 0600, "u:daemon:r", 0640},
  };
  for (const Access& c : kCases) {
    SCOPED_TRACE(c.what);
    std::string before_acl;
    ScenarioResult r = run_scenario(
        [&] {
          SCENARIO_EXPECT(chmod("BOOK.KLV", c.mode) == 0);
          if (c.own_list)
            SCENARIO_EXPECT(std::system(("setfacl -m " + std::string(c.own_list) + " BOOK.KLV").c_str()) == 0);
          SCENARIO_EXPECT(std::system("setfacl -d -m u:daemon:rw,g:adm:r .") == 0);
          write_file("acl-before", acl_of("BOOK.KLV"));
          scr_init();
          open_panel_window();
          open_address_file("BOOK.KLV");
          file_purge(the_book);
          SCENARIO_EXPECT_EQ(the_book.record_count, 2);
          write_file("acl-after", acl_of("BOOK.KLV"));
        },
        {.files = {{"BOOK.KLV", book()}}});
    EXPECT_EQ(r.status, 0) << r.screen();
    EXPECT_EQ(read_file(r.dir + "/BOOK.KLV"), file_of({book_records()[0], book_records()[2]}));
    const std::string before = read_file(r.dir + "/acl-before"), after = read_file(r.dir + "/acl-after");
    EXPECT_FALSE(before.empty());
    EXPECT_EQ(after, before);
    EXPECT_EQ(after.find("adm"), std::string::npos) << after;
    if (!c.own_list) {
      EXPECT_EQ(after.find("user:daemon"), std::string::npos) << after;
    }
    struct stat st;
    ASSERT_EQ(stat((r.dir + "/BOOK.KLV").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, c.shown_mode);
  }
}

// An attribute the user may see but not set (security.*, kept by the
// system for root) stops the purge by name; root's purge keeps it, and a
// trusted.* one too.
TEST(AddressFile, AnAttributeThePurgeCannotKeepIsToldByNameAndTheBookIsNotPurged) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to set the attributes and to run as another user";
  constexpr uid_t kNobody = 65534;
  auto set_attrs = [] {
    SCENARIO_EXPECT(setxattr("BOOK.KLV", "security.origin", "import", 6, 0) == 0);
    SCENARIO_EXPECT(setxattr("BOOK.KLV", "trusted.origin", "import", 6, 0) == 0);
  };
  const Case kCases[] = {
      {"the owner, not root: the purge stops at the attribute and says which", book(),
       [set_attrs] {
         set_attrs();
         SCENARIO_EXPECT(chown("BOOK.KLV", kNobody, kNobody) == 0 && chmod("BOOK.KLV", 0600) == 0 &&
                         chown(".", kNobody, kNobody) == 0);
       },
       kNobody,
       [] {
         open_first_file();
         menu_command("fp");
         expect_told({kNotPurged, "its attribute security.origin cannot be kept by this user."});
         expect_shown("Record 1 of 3");
       },
       book()},
      {"root: both attributes go with the purged book", book(), set_attrs, 0,
       [] {
         open_first_file();
         menu_command("fp");
         expect_shown("Record 1 of 2");
         headless_call([] {
           char value[16] = {};
           SCENARIO_EXPECT(getxattr("BOOK.KLV", "security.origin", value, sizeof value) == 6);
           SCENARIO_EXPECT(getxattr("BOOK.KLV", "trusted.origin", value, sizeof value) == 6);
           SCENARIO_EXPECT(std::string(value, 6) == "import");
         });
       },
       file_of({book_records()[0], book_records()[2]})},
  };
  for (const Case& c : kCases) run_case(c);
}

#ifdef KLVTOOL_BINARY  // klvtool is built only where its libraries are
TEST(AddressFile, KlvtoolAppendsInPlaceKeepingLinksOwnerAndAccessList) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to give the book to another user";
  if (!have_setfacl()) GTEST_SKIP() << "setfacl and getfacl (package acl) are not installed";
  constexpr uid_t kNobody = 65534;
  const ScratchDir dir;
  const std::string path = dir.path() + "/BOOK.KLV", link_path = dir.path() + "/LINK.KLV";
  write_file(path, book());
  ASSERT_EQ(chown(path.c_str(), kNobody, kNobody), 0);
  ASSERT_EQ(chmod(path.c_str(), 0600), 0);
  ASSERT_EQ(std::system(("setfacl -m u:daemon:rw " + shell_quote(path)).c_str()), 0);
  ASSERT_EQ(link(path.c_str(), link_path.c_str()), 0);
  struct stat before;
  ASSERT_EQ(stat(path.c_str(), &before), 0);
  write_file(dir.path() + "/in.csv", "first_name,last_name\r\nKim,Tool\r\n");

  const std::string cmd = "cd " + shell_quote(dir.path()) + " && " KLVTOOL_BINARY
                          " import --append in.csv BOOK.KLV 2>err.txt";
  int status = std::system(cmd.c_str());
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << read_file(dir.path() + "/err.txt");
  EXPECT_NE(read_file(dir.path() + "/err.txt").find("1 record appended (4 in the file)"), std::string::npos);

  struct stat after;
  ASSERT_EQ(stat(path.c_str(), &after), 0);
  EXPECT_EQ(after.st_ino, before.st_ino);
  EXPECT_EQ(after.st_nlink, 2u);
  EXPECT_EQ(after.st_uid, kNobody);
  EXPECT_EQ(after.st_gid, kNobody);
  EXPECT_EQ(read_file(link_path), read_file(path));
  EXPECT_EQ(read_file(path).substr(0, 3 * RECORD_SIZE), book());
  EXPECT_EQ(read_file(path).size(), 4u * RECORD_SIZE);
  EXPECT_NE(acl_of(path).find("user:daemon:rw-"), std::string::npos) << acl_of(path);
  for (const std::string& name : dir_names(dir.path()))
    EXPECT_EQ(name.find(".kolven-"), std::string::npos) << "left on disk: " << name;
}
#endif

#ifdef KLVTOOL_BINARY  // klvtool is built only where its libraries are
// ================================================================ a short last record, to both programs

class ShortRecord : public StoreTest {
 protected:
  // klvtool in the scratch folder; its standard output and error kept.
  int tool(const std::string& args) {
    const std::string cmd = "cd " + shell_quote(dir_) + " && " KLVTOOL_BINARY " " + args + " >out.txt 2>err.txt";
    int status = std::system(cmd.c_str());
    out_ = read_file("out.txt");
    err_ = read_file("err.txt");
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  // The labels count klvtool tells for a book (a partial record is told
  // as a loss: status 1).
  std::string label_count(const char* book, int status) {
    EXPECT_EQ(tool(std::string("labels ") + book + " out.pdf"), status) << err_;
    const size_t at = err_.find("out.pdf: ");
    return at == std::string::npos ? err_ : err_.substr(at, err_.find(" on ", at) - at);
  }
  std::string out_, err_;
};

// However much of the last record a book holds, kolven's store and klvtool
// read the same records: exported, laid out as labels and appended to, the
// book is what the same book completed as the store completes it would be.
TEST_F(ShortRecord, BothProgramsReadTheSameRecordsFromABookWithAShortLastRecord) {
  AddressRecord third = typed_record({.first_name = "Cut", .last_name = "Short", .company = "Ends",
                                      .print_run = 3});
  const size_t kPresent[] = {1, 100, 192, 193, 195, 227};
  for (int16_t active : {1, 0}) {
    third.active = active;
    for (size_t present : kPresent) {
      SCOPED_TRACE("the last record's first " + std::to_string(present) + " bytes, active " + std::to_string(active));
      const std::string short_book = file_of({book_records()[0], book_records()[2]}) + bytes_of(third).substr(0, present);
      // The store's reading, through the panel as the user sees it.
      ASSERT_EQ(open_with(short_book, "BOOK.KLV"), 3);
      std::vector<AddressRecord> read;
      int active_count = 0;
      for (int16_t i = 0; i < 3; ++i) {
        rec_read(i);
        read.push_back(the_book.record);
        active_count += the_book.record.active != 0;
      }
      rec_show(the_book, 2);
      EXPECT_EQ(panel_text(0, 0, 33), "  File: BOOK.KLV  Record 3 of 3  ");
      EXPECT_EQ(panel_text(9, 0, 13), "  Print run: ");
      EXPECT_EQ(panel_text(9, 13, 1), std::to_string(read[2].print_run));
      EXPECT_EQ(panel_text(12, 10, 14), read[2].active ? std::string(14, ' ') : "***INACTIVE***");
      rec_file_close();
      write_file("WHOLE.KLV", file_of(read));

      // export, every record and the active ones
      for (const char* what : {"export", "export --active"}) {
        SCOPED_TRACE(what);
        ASSERT_EQ(tool(std::string(what) + " WHOLE.KLV"), 0) << err_;
        const std::string whole = out_;
        EXPECT_EQ(tool(std::string(what) + " BOOK.KLV"), 1) << err_;  // the partial record is told as a loss
        EXPECT_EQ(out_, whole);
        EXPECT_NE(err_.find("partial record"), std::string::npos) << err_;
      }
      // labels: as many as the store has active records
      EXPECT_EQ(label_count("BOOK.KLV", 1), label_count("WHOLE.KLV", 0));
      EXPECT_EQ(label_count("WHOLE.KLV", 0), "out.pdf: " + std::to_string(active_count) + " labels");

      // append: the short record completed first, as Add does
      write_file("in.csv", "first_name,last_name\r\nKim,Tool\r\n");
      ASSERT_EQ(tool("import --append in.csv BOOK.KLV"), 0) << err_;
      EXPECT_NE(err_.find("1 record appended (4 in the file)"), std::string::npos) << err_;
      const std::string appended = read_file("BOOK.KLV");
      ASSERT_EQ(appended.size(), 4u * RECORD_SIZE);
      EXPECT_EQ(appended.substr(0, 3 * RECORD_SIZE), file_of(read));
      write_file("BOOK.KLV", short_book);
      ASSERT_EQ(open_address_file("BOOK.KLV"), 3);
      std::memcpy(&the_book.record, appended.data() + 3 * RECORD_SIZE, RECORD_SIZE);
      ASSERT_EQ(rec_append(), 0);
      EXPECT_EQ(read_file("BOOK.KLV"), appended);
      rec_file_close();
    }
  }
}
#endif

// ================================================================ one lock from start to end

// At the rename, and after it, neither the old file nor the new one can be
// locked by another program through the name.
int lock_by_name_error = 0;
void try_lock_at_rename(PlatFileCall call) {
  if (call != PLAT_RENAME) return;
  int fd = open("TEST.KLV", O_RDONLY);
  lock_by_name_error = flock(fd, LOCK_EX | LOCK_NB) == 0 ? 0 : errno;
  close(fd);
}

class PurgeLock : public StoreTest {};

TEST_F(PurgeLock, TheBookStaysLockedAcrossTheRenameAndTheNewFileIsLockedBeforeIt) {
  std::vector<AddressRecord> records = book_records();
  open_with(file_of(records));
  plat_fault_watch(try_lock_at_rename);
  file_purge(the_book);
  plat_fault_watch(nullptr);
  EXPECT_EQ(lock_by_name_error, EWOULDBLOCK);
  int fd = open("TEST.KLV", O_RDONLY);
  EXPECT_NE(flock(fd, LOCK_EX | LOCK_NB), 0);
  close(fd);
  EXPECT_EQ(read_file("TEST.KLV"), file_of({records[0], records[2]}));
  // The new file is the one held, and written to.
  the_book.record = records[1];
  ASSERT_EQ(rec_append(), 0);
  EXPECT_EQ(read_file("TEST.KLV").size(), 3u * RECORD_SIZE);
}

// ================================================================ new books of one folder

// klvtool --split publishes several new books into one folder: each is in
// place and whole as it is published, and the folder is forced onto the
// disk once, after the last, where a failure is told.
class NewBooks : public StoreTest {};

TEST_F(NewBooks, SeveralNewBooksOfOneFolderForceItOntoTheDiskOnce) {
  const std::string bytes = file_of(book_records());
  int err = 0;
  const char* step = nullptr;
  plat_fault_clear();
  for (const char* name : {"PART1.KLV", "PART2.KLV", "PART3.KLV"})
    ASSERT_EQ(af_publish_new(name, bytes.data(), bytes.size(), &err, &step, false), AF_OK) << name;
  EXPECT_EQ(plat_file_calls(PLAT_DIR_SYNC), 0);
  ASSERT_EQ(af_sync_folder("PART3.KLV", &err), AF_OK);
  EXPECT_EQ(plat_file_calls(PLAT_DIR_SYNC), 1);
  for (const char* name : {"PART1.KLV", "PART2.KLV", "PART3.KLV"}) EXPECT_EQ(read_file(name), bytes) << name;
  plat_fault_inject(PLAT_DIR_SYNC, 0, EIO);
  EXPECT_EQ(af_sync_folder("PART3.KLV", &err), AF_FAILED);
  EXPECT_EQ(err, EIO);
  plat_fault_clear();
  // One book alone forces its folder as it is published.
  ASSERT_EQ(af_publish_new("ONE.KLV", bytes.data(), bytes.size(), &err, &step), AF_OK);
  EXPECT_EQ(plat_file_calls(PLAT_DIR_SYNC), 1);
}

}  // namespace
