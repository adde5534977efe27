// File menu's Create and Open: the create dialog with its name building and
// error window, and the directory picker with its paging keys, each run as
// the whole program over a script of keys.
#include <sys/stat.h>

#include <cerrno>

#include "tests/commands_fixture.h"

namespace {

// ---------------------------------------------------------------- create

TEST(FileCreate, BuildsTheNameAndOpensAnEmptyOrdinaryFile) {
  // Each space in the typed name becomes one "-", runs included, and ".klv" is appended without
  // changing the case of the letters: "A B  C" gives "A-B--C.klv", with two dashes for the two
  // spaces.
  struct Case {
    const char* typed;
    const char* file;
  };
  for (const Case& c : {Case{"MY FILE", "MY-FILE.klv"}, Case{"ab", "ab.klv"}, Case{"A B  C", "A-B--C.klv"},
                        Case{"abcdefgh", "abcdefgh.klv"}}) {
    SCOPED_TRACE(c.typed);
    const std::string file = c.file;
    // Both strings are captured by value, and the inner call takes its own copy of the file name,
    // because headless_call only queues a step: its body runs later, when the program reaches that
    // point in the script.
    ScenarioResult r = run_program([file, typed = std::string(c.typed)] {
      // The mask is set inside the scenario so that the permission check below does not depend on
      // the mask the tests were started with: 0666 & ~022 is 0644.
      umask(022);
      create_file(typed.c_str());
      headless_call([file] {
        // A descriptor of 0 means that no file is open, which is what the failing and cancelled
        // cases below check for, so an open file must have one above 0.
        SCENARIO_EXPECT(the_book.descriptor > 0);
        SCENARIO_EXPECT_EQ(std::string(the_book.file_name), file);
        SCENARIO_EXPECT_EQ(the_book.record_count, 0);
        // Positions count from 0 and the panel shows them from 1, so -1 is the position in an
        // empty book and appears as "Record 0 of 0".
        SCENARIO_EXPECT_EQ(the_book.current_pos, -1);
        SCREEN_EXPECT(kPanelRow, kPanelCol, "  File: " + file + "  Record 0 of 0", 0x4F);
        SCREEN_EXPECT(5, 20, " ", 0x1B);  // the dialog is gone
      });
    });
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(dir_names(r.dir), std::vector<std::string>{file});
    struct stat st;
    // This has to be an ASSERT: if stat failed, st would be uninitialised and the checks after it
    // would read garbage. It also ends the whole test, so the remaining names are not tried.
    ASSERT_EQ(stat((r.dir + "/" + file).c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    EXPECT_EQ(st.st_mode & 0777, 0644u);  // 0666 less the umask
    EXPECT_EQ(st.st_size, 0);
  }
}

// Looks at the dialog halfway through, with two letters typed and nothing confirmed, then leaves
// with Esc. The directory must still be empty afterwards, so typing alone creates nothing.
TEST(FileCreate, TheDialogAsItWaits) {
  ScenarioResult r = run_program([] {
    menu_command("fc");
    headless_type("ab");
    headless_call([] {
      SCREEN_EXPECT(5, 20, "╔══════════", 0x4E);
      SCREEN_EXPECT(5, 31, "[ Create new file ]", 0x4E);
      SCREEN_EXPECT(7, 23, "File name? ", 0x4F);
      // The name field is eight columns wide, 35 to 42, and is padded with blanks, which is why
      // the suffix stands at column 43 whatever the length of the name.
      SCREEN_EXPECT(7, 35, "ab      ", 0x71);
      SCREEN_EXPECT(7, 43, ".KLV", 0x4F);
      SCREEN_EXPECT(9, 18, "  ", 0x0F);  // the shadow below and left of it
      SCENARIO_EXPECT_EQ(cursor_start(), 6);
      // The cursor follows the text: the field starts at column 35 and two letters are in it, so
      // it waits at 37.
      CURSOR_EXPECT(7, 37);
    });
    headless_key(KEY_ESC);
    headless_call([] {
      SCENARIO_EXPECT_EQ(cursor_start(), 32);
    });
  });
  EXPECT_EQ(r.status, 0);
  EXPECT_TRUE(dir_names(r.dir).empty());
}

// The number and the text are those of EEXIST. The existing file is opened first, so the test also
// covers a user who tries to create the very file that is open.
TEST(FileCreate, AnExistingNameShowsErrorSeventeenAndTouchesNothing) {
  const std::string existing = file_of(numbered_records(2));
  ScenarioOptions options;
  options.files = {{"ab.klv", existing}};
  ScenarioResult r = run_program(
      [] {
        open_first_file();
        create_file("ab");
        headless_call([] {
          SCREEN_EXPECT(4, 20, "╔", 0x0F);
          // The border is part of the expected text to pin the window's width. The message is 38
          // characters from column 23, two blanks follow, and the border falls at column 63.
          SCREEN_EXPECT(6, 23, "Error opening file: ab.klv. Error # 17  ║", 0x0F);
          SCREEN_EXPECT(7, 23, "File exists.", 0x0F);
          SCREEN_EXPECT(8, 23, "(Check if file already exists)", 0x0F);
          SCREEN_EXPECT(10, 23, "Hit a key to continue....", 0x0F);
        });
        headless_key(KEY_ENTER);
        headless_call([] {
          // Creating closes the open file first, and a failure does not bring it back: the program
          // is left with no file, although ab.klv was open and is still intact on disk.
          SCENARIO_EXPECT_EQ(the_book.descriptor, 0);
          SCENARIO_EXPECT_EQ(the_book.record_count, 0);
          SCENARIO_EXPECT_EQ(the_book.current_pos, -1);
          SCREEN_EXPECT(kPanelRow + 1, kPanelCol + 2, "**** No file currently open. ****", 0x4F);
        });
      },
      options);
  EXPECT_EQ(r.status, 0);
  // Comparing the bytes shows that the refused create did not truncate the file, which checking
  // only that it exists would miss.
  EXPECT_EQ(read_file(r.dir + "/ab.klv"), existing);
  EXPECT_EQ(dir_names(r.dir), std::vector<std::string>{"ab.klv"});
}

// The window widens for the longest name: no word or number is split.
TEST(FileCreate, TheErrorLineIsWholeForTheLongestName) {
  ScenarioOptions options;
  options.files = {{"abcdefgh.klv", ""}};
  ScenarioResult r = run_program(
      [] {
        create_file("abcdefgh");
        headless_call([] {
          SCREEN_EXPECT(4, 20, "╔", 0x0F);
          // Six more letters than "ab" move the border six columns to the right, from 63 to 69.
          // Eight letters is as many as the dialog's field holds.
          SCREEN_EXPECT(6, 23, "Error opening file: abcdefgh.klv. Error # 17  ║", 0x0F);
          SCREEN_EXPECT(7, 23, "File exists.", 0x0F);
          SCREEN_EXPECT(8, 23, "(Check if file already exists)", 0x0F);
          SCREEN_EXPECT(10, 23, "Hit a key to continue....", 0x0F);
        });
        headless_key(KEY_ENTER);
      },
      options);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(dir_names(r.dir), std::vector<std::string>{"abcdefgh.klv"});
}

// The open file is given up when the dialog appears, not when a name is confirmed. Esc therefore
// ends with no file open, and the half-typed "new" must leave nothing in the directory.
TEST(FileCreate, EscLeavesNoFileOpenEvenIfOneWasOpen) {
  const std::string existing = file_of(numbered_records(3));
  ScenarioOptions options;
  options.files = {{"OLD.KLV", existing}};
  ScenarioResult r = run_program(
      [] {
        open_first_file();
        menu_command("fc");
        headless_call([] {
          // The open file is closed as the dialog opens.
          SCENARIO_EXPECT_EQ(the_book.descriptor, 0);
          SCREEN_EXPECT(kPanelRow + 3, kPanelCol + 12, "Use FILE OPEN", 0x4F);
        });
        headless_type("new");
        headless_key(KEY_ESC);
        headless_call([] {
          SCENARIO_EXPECT_EQ(the_book.descriptor, 0);
          SCENARIO_EXPECT_EQ(the_book.record_count, 0);
          SCENARIO_EXPECT_EQ(the_book.file_name[0], '\0');
          SCREEN_EXPECT(kPanelRow + 1, kPanelCol + 2, "**** No file currently open. ****", 0x4F);
        });
      },
      options);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(dir_names(r.dir), std::vector<std::string>{"OLD.KLV"});
  EXPECT_EQ(read_file(r.dir + "/OLD.KLV"), existing);
}

// A blank name would be the hidden file ".klv", which Open never lists.
TEST(FileCreate, ABlankNameIsRefused) {
  ScenarioResult r = run_program([] {
    create_file("");
    headless_call([] {
      // The refusal goes through the same window as a failed create, with 22, EINVAL, as its
      // number. The hint about an existing file is shown for this error too.
      SCREEN_EXPECT(6, 23, "Error opening file: .klv. Error # 22", 0x0F);
      SCREEN_EXPECT(7, 23, "Invalid argument.", 0x0F);
      SCREEN_EXPECT(8, 23, "(Check if file already exists)", 0x0F);
    });
    headless_key(KEY_ENTER);
    headless_call([] { SCENARIO_EXPECT_EQ(the_book.descriptor, 0); });
  });
  EXPECT_EQ(r.status, 0);
  EXPECT_TRUE(dir_names(r.dir).empty());
}

// The two failures end differently. A file that cannot be closed is fatal and the program exits
// with status 1; a file that cannot be created is reported, and the program carries on to a normal
// exit with status 0.
TEST(FileCreate, FailingFileCallsEndWithTheirMessage) {
  const std::string existing = file_of(numbered_records(2));
  ScenarioOptions options;
  options.files = {{"OLD.KLV", existing}};

  // The open file cannot be closed: the fatal-error window, the file as it was.
  ScenarioResult closing = run_program(
      [] {
        open_first_file();
        // The fault is set as a step of the script, after the file has been opened, so that the
        // close it meets is the one made for the create dialog.
        headless_call([] { plat_fault_inject(PLAT_CLOSE, 0, EIO); });
        menu_command("fc");
        headless_call([] {
          SCREEN_EXPECT(8, 13, "Fatal error detected:", 0x0F);
          SCREEN_EXPECT(10, 13, "Error closing file, before creating new file.", 0x0F);
        });
        headless_key(KEY_ENTER);
      },
      options);
  EXPECT_EQ(closing.status, 1);
  EXPECT_EQ(read_file(closing.dir + "/OLD.KLV"), existing);
  EXPECT_EQ(dir_names(closing.dir), std::vector<std::string>{"OLD.KLV"});

  // The disk refuses the new file: the error window with the system's number.
  ScenarioResult creating = run_program(
      [] {
        open_first_file();
        // ENOSPC is 28 on Linux, the number expected in the window. The close before it is left to
        // succeed, so this run gets past the point where the one above stopped.
        headless_call([] { plat_fault_inject(PLAT_CREATE_EXCL, 0, ENOSPC); });
        create_file("new");
        headless_call([] {
          SCREEN_EXPECT(6, 23, "Error opening file: new.klv. Error # 28", 0x0F);
          SCREEN_EXPECT(7, 23, "No space left on device.", 0x0F);
        });
        headless_key(KEY_ENTER);
        headless_call([] {
          // The old file had already been closed when the create failed, so neither the old nor
          // the new one is open, and OLD.KLV keeps its contents.
          SCENARIO_EXPECT_EQ(the_book.descriptor, 0);
          SCREEN_EXPECT(kPanelRow + 1, kPanelCol + 2, "**** No file currently open. ****", 0x4F);
        });
      },
      options);
  EXPECT_EQ(creating.status, 0);
  EXPECT_EQ(read_file(creating.dir + "/OLD.KLV"), existing);
  EXPECT_EQ(dir_names(creating.dir), std::vector<std::string>{"OLD.KLV"});
}

// ---------------------------------------------------------------- picker

// Picker inside: rows 7-21, columns 31-49; a name at inside column 3.
constexpr int kPickRow = 7, kPickNameCol = 34, kPickHighlightCol = 32;

// The numbers are padded to two digits so that the picker's byte order is also numeric order;
// unpadded, F10 would come before F2. The files are empty, since these tests look only at names
// and paging.
ScenarioOptions numbered_files(int n) {
  ScenarioOptions options;
  for (int i = 1; i <= n; ++i) {
    char name[16];
    std::snprintf(name, sizeof name, "F%02d.KLV", i);
    options.files.push_back({name, ""});
  }
  return options;
}

// Must use the same format as numbered_files, because expect_page builds the names it looks for
// from this.
std::string numbered_name(int i) {
  char name[16];
  std::snprintf(name, sizeof name, "F%02d.KLV", i);
  return name;
}

// From inside the child: the page shows names first..last (1-based) from its
// top row, blanks below, and the highlight on row.
void expect_page(const char* file, int line, int first, int last, int row) {
  // All 15 rows are checked on each call, including those past the last name, so leftovers of a
  // fuller page are caught. For page 16 to 16, row 0 must read F16.KLV and rows 1 to 14 must be
  // blank.
  for (int r = 0; r < 15; ++r) {
    const int i = first + r;
    // One blank, the seven characters of the name and eight blanks make the 16 columns read from
    // the screen, starting one column before the name.
    const std::string want = i <= last ? " " + numbered_name(i) + "        " : std::string(16, ' ');
    const std::string got = headless_text(kPickRow + r, kPickNameCol - 1, 16);
    // Failures are reported through scenario_fail with the file and line handed in, so that they
    // point at the EXPECT_PAGE in the test and not at this helper.
    if (got != want) scenario_fail(file, line, "picker row " + std::to_string(r) + ": \"" + got + "\"");
    // The highlight is 16 columns wide, 32 to 47. Testing both its ends on each row catches a bar
    // that is too short as well as an old one that was not cleared.
    const int attr = headless_attr(kPickRow + r, kPickHighlightCol);
    const int want_attr = r == row ? 0x71 : 0x4E;
    if (attr != want_attr || headless_attr(kPickRow + r, kPickHighlightCol + 15) != want_attr)
      scenario_fail(file, line, "picker row " + std::to_string(r) + " highlight wrong");
  }
}
// Queues the check at this point among the keys. The lambda captures nothing, so the arguments
// must be constants; a loop variable would not compile.
#define EXPECT_PAGE(first, last, row) headless_call([] { expect_page(__FILE__, __LINE__, first, last, row); })

TEST(FilePick, FifteenFilesMakeOneFullPage) {
  ScenarioResult r = run_program(
      [] {
        menu_command("fo");
        EXPECT_PAGE(1, 15, 0);
        headless_call([] {
          SCREEN_EXPECT(6, 30, "╔", 0x4E);
          SCREEN_EXPECT(7, 32, "  F01.KLV       ", 0x71);
          // The highlight stops at column 47, so the last two columns inside the border keep the
          // window's own attribute even on the chosen row.
          SCREEN_EXPECT(7, 48, "  ", 0x4E);
          SCREEN_EXPECT(8, 32, "  F02.KLV", 0x4E);
          SCREEN_EXPECT(23, 28, "  ", 0x0F);  // the shadow
        });
        // Fourteen steps from row 0 reach row 14, the last name of a full page, where the next
        // Down is tried.
        for (int i = 0; i < 14; ++i) headless_key(KEY_DOWN);
        EXPECT_PAGE(1, 15, 14);
        headless_key(KEY_DOWN);  // on the last name: nothing
        EXPECT_PAGE(1, 15, 14);
        headless_key(KEY_PGDN);  // no second page
        EXPECT_PAGE(1, 15, 14);
        headless_key(KEY_HOME);
        EXPECT_PAGE(1, 15, 0);
        headless_key(KEY_UP);  // on the first name of the first page: nothing
        EXPECT_PAGE(1, 15, 0);
        headless_key(KEY_END);
        EXPECT_PAGE(1, 15, 14);
        headless_key(KEY_UP);
        EXPECT_PAGE(1, 15, 13);
        headless_key(KEY_ENTER);
        headless_call([] {
          // Row 13 of a page that starts at name 1 is name 14, so Enter opens the highlighted file
          // and not the first or the last.
          SCENARIO_EXPECT_EQ(std::string(the_book.file_name), "F14.KLV");
          SCENARIO_EXPECT(the_book.descriptor > 0);
          SCREEN_EXPECT(kPanelRow, kPanelCol, "  File: F14.KLV  Record 0 of 0", 0x4F);
          SCREEN_EXPECT(23, 28, "  ", 0x1B);  // picker and shadow are gone
          SCREEN_EXPECT(12, 32, "  ", 0x4F);
        });
      },
      numbered_files(15));
  EXPECT_EQ(r.status, 0);
}

// One name more than a page holds is the smallest list with a second page. That page has a single
// row, which shows how each key places the highlight where the old row has no name.
TEST(FilePick, SixteenFilesPageWithEveryKey) {
  ScenarioResult r = run_program(
      [] {
        menu_command("fo");
        EXPECT_PAGE(1, 15, 0);
        headless_key(KEY_PGDN);  // the 16th alone, the highlight moved onto it
        EXPECT_PAGE(16, 16, 0);
        headless_key(KEY_PGUP);  // back, the row kept
        EXPECT_PAGE(1, 15, 0);
        headless_keys({KEY_DOWN, KEY_DOWN});
        EXPECT_PAGE(1, 15, 2);
        headless_key(KEY_PGDN);  // row 2 does not exist there: the last name
        EXPECT_PAGE(16, 16, 0);
        headless_key(KEY_HOME);
        EXPECT_PAGE(1, 15, 0);
        headless_key(KEY_END);
        EXPECT_PAGE(16, 16, 0);
        headless_key(KEY_DOWN);  // nothing after the last
        EXPECT_PAGE(16, 16, 0);
        headless_key(KEY_UP);  // from a page's first row: the previous page's last
        EXPECT_PAGE(1, 15, 14);
        headless_key(KEY_DOWN);  // from row 14: the next page's first row
        EXPECT_PAGE(16, 16, 0);
        headless_key(KEY_ENTER);
        headless_call([] { SCENARIO_EXPECT_EQ(std::string(the_book.file_name), "F16.KLV"); });
      },
      numbered_files(16));
  EXPECT_EQ(r.status, 0);
}

TEST(FilePick, ListsTheFirstFiftyOnly) {
  ScenarioResult r = run_program(
      [] {
        menu_command("fo");
        headless_key(KEY_END);
        // Pages start at names 1, 16, 31 and 46. With the list cut at 50, End lands on row 4 of
        // the last page, and F51 must not appear on row 5.
        EXPECT_PAGE(46, 50, 4);
        headless_key(KEY_PGUP);
        // PgUp keeps the row, so the highlight goes from name 50 to name 35.
        EXPECT_PAGE(31, 45, 4);
        headless_key(KEY_ESC);
      },
      numbered_files(51));
  EXPECT_EQ(r.status, 0);
}

TEST(FilePick, EscKeepsTheOpenFileAndItsCurrentRecord) {
  ScenarioOptions options;
  options.files = {{"A.KLV", file_of(numbered_records(5))}, {"B.KLV", file_of(numbered_records(2))}};
  ScenarioResult r = run_program(
      [] {
        open_first_file();
        headless_keys({KEY_PGDN, KEY_PGDN});  // the bar's navigation: record 3
        menu_command("fo");
        // Moves the highlight to B.KLV first, so that Esc is tested with a name chosen that
        // differs from the open file.
        headless_key(KEY_DOWN);
        headless_key(KEY_ESC);
        headless_call([] {
          SCENARIO_EXPECT_EQ(std::string(the_book.file_name), "A.KLV");
          SCENARIO_EXPECT(the_book.descriptor > 0);
          SCENARIO_EXPECT_EQ(the_book.record_count, 5);
          // Two PgDn from the first record lead to position 2, shown as record 3. The fixture
          // numbers its names from 0, hence First002 in the panel.
          SCENARIO_EXPECT_EQ(the_book.current_pos, 2);
          SCREEN_EXPECT(kPanelRow, kPanelCol, "  File: A.KLV  Record 3 of 5", 0x4F);
          SCREEN_EXPECT(kPanelRow + 2, kPanelCol, "  First002 Last002", 0x4F);
        });
      },
      options);
  EXPECT_EQ(r.status, 0);
}

TEST(FilePick, NoAddressFilesShowsTheNotice) {
  ScenarioOptions options;
  // Each name misses for its own reason: one has another suffix, one starts with a dot, and "KLV"
  // has no dot before the letters.
  options.files = {{"notes.txt", "x"}, {".hidden.klv", ""}, {"KLV", ""}};
  ScenarioResult r = run_program(
      [] {
        open_first_file();  // the Enter dismisses the notice
        headless_call([] {
          SCENARIO_EXPECT_EQ(the_book.descriptor, 0);
          SCREEN_EXPECT(kPanelRow + 1, kPanelCol + 2, "**** No file currently open. ****", 0x4F);
        });
        menu_command("fo");
        headless_call([] {
          SCREEN_EXPECT(9, 31, "  No address", 0x4E);
          SCREEN_EXPECT(10, 31, "  files", 0x4E);
          SCREEN_EXPECT(12, 31, "  Hit a key to", 0x4E);
          SCREEN_EXPECT(13, 31, "  continue...", 0x4E);
        });
        headless_key(KEY_ESC);
        headless_call([] { SCREEN_EXPECT(9, 31, " ", 0x4F); });
      },
      options);
  EXPECT_EQ(r.status, 0);
}

// Names match the pattern whatever their case; subdirectories and hidden
// files are not listed.
TEST(FilePick, ListsRegularFilesOfAnyCaseInByteOrder) {
  ScenarioOptions options;
  options.files = {{"b.klv", ""}, {"A.Klv", ""}, {"C.KLV", ""}, {".D.KLV", ""}};
  ScenarioResult r = run_program(
      [] {
        // Made as the scenario starts, because options.files describes only regular files. Its
        // name fits the pattern, so only its being a directory keeps it off the list.
        mkdir("DIR.KLV", 0755);
        menu_command("fo");
        headless_call([] {
          // Capitals sort before small letters in byte order, so b.klv comes after C.KLV. Had
          // DIR.KLV been listed, it would stand on row 9 and push b.klv down to row 10, which must
          // be blank.
          SCREEN_EXPECT(7, 33, " A.Klv", 0x71);
          SCREEN_EXPECT(8, 33, " C.KLV", 0x4E);
          SCREEN_EXPECT(9, 33, " b.klv", 0x4E);
          SCREEN_EXPECT(10, 33, "      ", 0x4E);
        });
        headless_key(KEY_ESC);
      },
      options);
  EXPECT_EQ(r.status, 0);
}

TEST(FilePick, ALongNameIsCutOnItsRowAndOpenedWhole) {
  const std::string long_name = std::string(60, 'n') + ".klv";
  const std::string records = file_of(numbered_records(2));
  ScenarioOptions options;
  options.files = {{long_name, records}, {"z.klv", ""}};
  ScenarioResult r = run_program(
      [long_name] {
        menu_command("fo");
        headless_call([] {
          // The name starts at column 34 and the inside ends at 49, so 16 of its 64 characters
          // fit. The highlight covers them up to column 47, and the last two show in the plain
          // attribute.
          SCREEN_EXPECT(7, 33, " nnnnnnnnnnnnnn", 0x71);  // to the inside's edge
          SCREEN_EXPECT(7, 48, "nn", 0x4E);
          SCREEN_EXPECT(7, 50, "║", 0x4E);
          SCREEN_EXPECT(8, 33, " z.klv ", 0x4E);  // not wrapped onto the next row
        });
        headless_key(KEY_ENTER);
        headless_call([long_name] {
          // The file must be opened by its full name, not by the text on the row, which has lost
          // the suffix.
          SCENARIO_EXPECT_EQ(std::string(the_book.file_name), long_name);
          SCENARIO_EXPECT_EQ(the_book.record_count, 2);
        });
      },
      options);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(dir_names(r.dir), (std::vector<std::string>{long_name, "z.klv"}));
  EXPECT_EQ(read_file(r.dir + "/" + long_name), records);
}

// A name may hold bytes that window output would act on; they show as "?".
TEST(FilePick, ControlCharactersInANameAreShownNotActedOn) {
  ScenarioOptions options;
  options.files = {{"a\nb\tc.klv", ""}};
  ScenarioResult r = run_program(
      [] {
        menu_command("fo");
        headless_call([] {
          // The newline and the tab are replaced by one "?" each, so the name keeps its length and
          // stays on its row; a newline that was acted on would have spilled onto row 8.
          SCREEN_EXPECT(7, 33, " a?b?c.klv ", 0x71);
          SCREEN_EXPECT(8, 33, "      ", 0x4E);
        });
        headless_key(KEY_ENTER);
        // The replacement is for display only: opening uses the original bytes.
        headless_call([] { SCENARIO_EXPECT_EQ(std::string(the_book.file_name), "a\nb\tc.klv"); });
      },
      options);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(dir_names(r.dir), std::vector<std::string>{"a\nb\tc.klv"});
}

TEST(FilePick, TitleIsTheDirectoryWhenItFitsNoneWhenNotErrorWhenUnknown) {
  // The scratch directory's path is longer than the border: no title at all.
  ScenarioResult long_path = run_program(
      [] {
        menu_command("fo");
        // The top border has 19 columns inside its corners, 31 to 49, and here all of them must be
        // plain border.
        headless_call([] { SCREEN_EXPECT(6, 31, "═══════════════════", 0x4E); });
        headless_key(KEY_ESC);
      },
      numbered_files(1));
  EXPECT_EQ(long_path.status, 0);

  // This run is put together by hand, since the directory has to be changed before the program
  // starts. The keys are queued first and app_main then plays them, so quit_program has to come
  // before it.
  ScenarioResult root = run_scenario([] {
    if (chdir("/") != 0) return;
    pass_notice();
    menu_command("fo");
    headless_call([] {
      SCREEN_EXPECT(6, 31, "═════════", 0x4E);
      // The title is centred: one character in 19 columns leaves nine on each side, so "/" stands
      // at column 40. In the same way the five letters of ERROR below leave seven on each side and
      // start at 38.
      SCREEN_EXPECT(6, 40, "/", 0x4E);
      SCREEN_EXPECT(6, 41, "═════════", 0x4E);
    });
    headless_key(KEY_ESC);  // the list or the no-files notice, whichever shows
    quit_program();
    app_main();
  });
  EXPECT_EQ(root.status, 0);

  ScenarioResult unknown = run_program(
      [] {
        headless_call([] { plat_fault_inject(PLAT_GETCWD, 0, EACCES); });
        menu_command("fo");
        headless_call([] {
          SCREEN_EXPECT(6, 31, "═══════", 0x4E);
          SCREEN_EXPECT(6, 38, "ERROR", 0x4E);
          SCREEN_EXPECT(6, 43, "═══════", 0x4E);
          // Failing to learn the directory's name affects only the title; the files are still
          // listed and the first one is highlighted.
          SCREEN_EXPECT(7, 33, " F01.KLV", 0x71);
        });
        headless_key(KEY_ESC);
      },
      numbered_files(1));
  EXPECT_EQ(unknown.status, 0);
}

TEST(FilePick, MonochromeUsesNormalAndReverse) {
  ScenarioOptions options = numbered_files(2);
  // Without colour, the border and the ordinary rows share attribute 07h and the chosen row is its
  // reverse, 70h, so the highlight can still be told apart.
  options.colour = false;
  ScenarioResult r = run_program(
      [] {
        menu_command("fo");
        headless_call([] {
          SCREEN_EXPECT(6, 30, "╔", 0x07);
          SCREEN_EXPECT(7, 32, " ", 0x70);
          SCREEN_EXPECT(7, 33, " F01.KLV", 0x70);
          SCREEN_EXPECT(8, 33, " F02.KLV", 0x07);
        });
        headless_key(KEY_ESC);
      },
      options);
  EXPECT_EQ(r.status, 0);
}

}  // namespace
