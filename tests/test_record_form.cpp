// The record form with Add and Edit, run as the whole program: what the form
// shows, the exact bytes each stores, and what Esc, F1, F2, a full file and
// failing file calls leave behind.
#include <cerrno>

#include "tests/commands_fixture.h"

namespace {

// The screen place of a form row and column.
constexpr int form_row(int r) { return kFormRow + r; }
constexpr int form_col(int c) { return kFormCol + c; }

// Every field typed, moving on with Tab where a field is not filled.
void type_full_record() {
  // These seven texts do not fill their fields, so each needs a Tab. The form sets the case as
  // they are typed: "john" is stored as "John" and "1 main st" as "1 Main St", but "acme inc" only
  // as "Acme inc".
  const char* tabbed[] = {"mr", "john", "doe", "manager", "acme inc", "1 main st", "springfield"};
  for (const char* text : tabbed) {
    headless_type(text);
    headless_key(KEY_TAB);
  }
  // "ny" fills the two places of State and "12345" the five of Zip Code, so the text runs over two
  // fields without a Tab.
  headless_type("ny12345");      // full fields move on by themselves
  headless_type("5551234567");
  // One digit leaves the three-place field unfilled, so a Tab must follow. The cursor ends in
  // Notes, and the caller sends the key that completes the form.
  headless_type("5");
  headless_key(KEY_TAB);
  headless_type("Hello, World");
}

// What type_full_record leaves in the file: the case as the form changes it, and the phone as ten
// bare digits without the brackets and dash shown on the screen.
const AddressRecord kTypedRecord =
    typed_record({"Mr", "John", "Doe", "Manager", "Acme inc", "1 Main St", "Springfield", "NY", "12345",
                 "5551234567", "Hello, World", 5});

// From the first field to the print-run field.
void to_print_run_field() {
  // The print run is the eleventh field, so ten Tabs reach it, provided that the cursor is still
  // in the first one.
  for (int i = 0; i < 10; ++i) headless_key(KEY_TAB);
}

ScenarioOptions one_file(const std::string& bytes) {
  ScenarioOptions options;
  options.files = {{"BOOK.KLV", bytes}};
  return options;
}

// ---------------------------------------------------------------- Add

TEST(RecordAdd, StoresTheTypedValuesBlankPaddedWithTheirNuls) {
  ScenarioResult r = run_program([] {
    create_file("ab");
    menu_command("ra");
    type_full_record();
    headless_key(KEY_CTRL_ENTER);
    // Keys and calls are taken from one queue in order, so these checks run after Ctrl-Enter has
    // been handled and before the program ends.
    headless_call([] {
      SCENARIO_EXPECT_EQ(the_book.record_count, 1);
      SCENARIO_EXPECT_EQ(the_book.current_pos, 0);
      SCENARIO_EXPECT_EQ(the_book.index[0].record_number, 0);
      // The key is the company in 30 places, the last name in 20, the first name in 20 and a NUL,
      // 71 bytes in all. "Acme inc" has 8 letters and so gets 22 blanks.
      SCENARIO_EXPECT_EQ(std::string(the_book.index[0].sort_key, 71),
                         std::string("Acme inc") + std::string(22, ' ') + "Doe" + std::string(17, ' ') + "John" +
                             std::string(16, ' ') + '\0');
      SCREEN_EXPECT(kPanelRow, kPanelCol, "  File: ab.klv  Record 1 of 1", 0x4F);
      SCREEN_EXPECT(kPanelRow + 2, kPanelCol, "  John Doe", 0x4F);
      SCREEN_EXPECT(kPanelRow + 9, kPanelCol, "  Print run: 5", 0x4F);
    });
  });
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(read_file(r.dir + "/ab.klv"), bytes_of(kTypedRecord));
}

TEST(RecordAdd, TheEntryFormAsItWaits) {
  ScenarioResult r = run_program([] {
    create_file("ab");
    menu_command("ra");
    headless_call([] {
      SCREEN_EXPECT(5, 15, "╔═════════════", 0x4E);
      SCREEN_EXPECT(5, 29, "[ Record Entry Window ]", 0x4E);
      SCREEN_EXPECT(form_row(1), form_col(2), "Mr/Mrs/Ms?", 0x4E);
      SCREEN_EXPECT(form_row(1), form_col(15), "    ", 0x71);
      // The salutation field is four places wide, columns 15 to 18 of the form. The next column
      // must already have the window's own colour.
      SCREEN_EXPECT(form_row(1), form_col(19), " ", 0x4F);
      SCREEN_EXPECT(form_row(3), form_col(2), "Last name?", 0x4E);
      SCREEN_EXPECT(form_row(5), form_col(15), std::string(30, ' '), 0x71);
      SCREEN_EXPECT(form_row(8), form_col(2), "State?", 0x4E);
      SCREEN_EXPECT(form_row(8), form_col(15), "  ", 0x71);
      SCREEN_EXPECT(form_row(8), form_col(20), "Zip Code?", 0x4E);
      SCREEN_EXPECT(form_row(8), form_col(30), "     ", 0x71);
      // The brackets and the dash belong to the display only. The field shows 14 columns for the
      // ten digits that are stored.
      SCREEN_EXPECT(form_row(9), form_col(15), "(   )    -    ", 0x71);
      SCREEN_EXPECT(form_row(10), form_col(2), "Print run #", 0x4E);
      SCREEN_EXPECT(form_row(10), form_col(15), "   ", 0x71);
      SCREEN_EXPECT(form_row(11), form_col(2), "Notes:", 0x4E);
      SCREEN_EXPECT(form_row(13), 18, ">>> Press F1 for Help/Record Description <<<", 0x4F);
      SCREEN_EXPECT(form_row(14), 18, ">>> Press F2 for Help with Editing Keys  <<<", 0x4F);
      SCREEN_EXPECT(23, 13, "  ", 0x0F);  // the shadow
      CURSOR_EXPECT(form_row(1), form_col(15));
      SCENARIO_EXPECT_EQ(cursor_start(), 6);
    });
    headless_key(KEY_ESC);
    // Leaving the form must undo what it did to the screen: the cursor start goes from 6 to 32,
    // and the cells that held the shadow get their earlier colour back.
    headless_call([] {
      SCENARIO_EXPECT_EQ(cursor_start(), 32);
      SCREEN_EXPECT(23, 13, "  ", 0x1B);
    });
  });
  EXPECT_EQ(r.status, 0);
}

TEST(RecordAdd, PrintRunTextBecomesANumber) {
  struct Case {
    const char* typed;
    int16_t stored;
  };
  // Leading blanks are skipped and the number ends at the first blank after it, so " 7" gives 7
  // and "1 2" gives 1. No text gives 0, and "010" is read as decimal 10, not as octal 8.
  for (const Case& c : {Case{"5", 5}, Case{"1 2", 1}, Case{"", 0}, Case{" 7", 7}, Case{"999", 999},
                        Case{"010", 10}}) {
    SCOPED_TRACE(c.typed);
    const std::string typed = c.typed;
    ScenarioResult r = run_program([typed] {
      create_file("ab");
      menu_command("ra");
      headless_type("x");
      to_print_run_field();
      headless_type(typed.c_str());
      headless_key(KEY_CTRL_ENTER);
    });
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(read_file(r.dir + "/ab.klv"), bytes_of(typed_record({.salutation = "X", .print_run = c.stored})));
  }
}

// After a sort the new record goes last in the display order; the index is
// not sorted again.  The spare bytes of the record shown last do not travel
// into the new one.
TEST(RecordAdd, AfterASortTheNewRecordIsLast) {
  std::vector<AddressRecord> records = {typed_record({.last_name = "Carr"}), typed_record({.last_name = "Ames"}),
                                        typed_record({.last_name = "Bell"})};
  // These bytes lie outside the texts: last_name[21] follows the NUL at [20], and notes[31] is the
  // last byte of the record. The marks let the final comparison show whether Add starts from a
  // clean record or from the buffer of the one shown last.
  for (AddressRecord& rec : records) {
    rec.filler = 'Q';
    rec.last_name[21] = 'Q';
    rec.notes[31] = 'Q';
  }
  ScenarioResult r = run_program(
      [] {
        open_first_file();
        menu_command("sn");
        menu_command("ra");
        headless_key(KEY_TAB);
        headless_key(KEY_TAB);
        headless_type("aaron");
        headless_key(KEY_CTRL_ENTER);
        headless_call([] {
          SCENARIO_EXPECT_EQ(the_book.record_count, 4);
          SCENARIO_EXPECT_EQ(the_book.current_pos, 3);
          // Sorted by name the file records are Ames (1), Bell (2) and Carr (0). Aaron would sort
          // first, yet it keeps the last place as file record 3.
          const int16_t order[] = {1, 2, 0, 3};
          for (int i = 0; i < 4; ++i) SCENARIO_EXPECT_EQ(the_book.index[i].record_number, order[i]);
          SCREEN_EXPECT(kPanelRow, kPanelCol, "  File: BOOK.KLV  Record 4 of 4", 0x4F);
          // The first name is empty, but the blank between the names is still printed, so three
          // blanks stand before the last name.
          SCREEN_EXPECT(kPanelRow + 2, kPanelCol, "   Aaron", 0x4F);
        });
      },
      one_file(file_of(records)));
  EXPECT_EQ(r.status, 0);
  // The old records keep their file order and their marks, since the sort changed only the index.
  // The new one is expected without any Q.
  records.push_back(typed_record({.last_name = "Aaron"}));
  EXPECT_EQ(read_file(r.dir + "/BOOK.KLV"), file_of(records));
}

TEST(RecordAdd, EscWritesNothingAndKeepsTheCurrentRecord) {
  const std::string bytes = file_of(numbered_records(3));
  ScenarioResult r = run_program(
      [] {
        open_first_file();
        // Moving to the second record first makes the check on current_pos mean something: an Add
        // that was left must return to position 1, not to the start or the end.
        headless_key(KEY_PGDN);
        menu_command("ra");
        headless_type("mr");
        headless_key(KEY_TAB);
        headless_type("someone");
        headless_key(KEY_ESC);
        headless_call([] {
          SCENARIO_EXPECT_EQ(plat_file_calls(PLAT_WRITE), 0);
          SCENARIO_EXPECT_EQ(the_book.record_count, 3);
          SCENARIO_EXPECT_EQ(the_book.current_pos, 1);
          SCREEN_EXPECT(kPanelRow, kPanelCol, "  File: BOOK.KLV  Record 2 of 3", 0x4F);
          SCREEN_EXPECT(kPanelRow + 2, kPanelCol, "  First001 Last001", 0x4F);
        });
      },
      one_file(bytes));
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(read_file(r.dir + "/BOOK.KLV"), bytes);
}

TEST(RecordAdd, AFullFileTakesNoRecordAndSaysSo) {
  // With 500 records the index has no place for another, so Add must refuse before it opens the
  // form, and no typed text is lost.
  const std::string bytes = file_of(numbered_records(MAX_RECORDS));
  ScenarioResult r = run_program(
      [] {
        open_first_file();
        menu_command("ra");
        headless_call([] {
          SCREEN_EXPECT(9, 22, "╔", 0x4E);
          SCREEN_EXPECT(11, 25, "The file is full (500 records).", 0x4F);
          SCREEN_EXPECT(13, 25, "Hit a key to continue....", 0x4F);
          SCREEN_EXPECT(5, 29, "     ", 0x1B);  // no form was opened
        });
        headless_key(KEY_ENTER);
        headless_call([] {
          SCENARIO_EXPECT_EQ(plat_file_calls(PLAT_WRITE), 0);
          SCENARIO_EXPECT_EQ(the_book.record_count, MAX_RECORDS);
          SCENARIO_EXPECT_EQ(the_book.current_pos, 0);
          SCREEN_EXPECT(11, 25, "  ", 0x4F);  // the panel again
          SCREEN_EXPECT(kPanelRow, kPanelCol, "  File: BOOK.KLV  Record 1 of 500", 0x4F);
        });
      },
      one_file(bytes));
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(read_file(r.dir + "/BOOK.KLV"), bytes);
}

// ---------------------------------------------------------------- Edit

// A file of 145 records, each with print run 5; End on the bar makes the
// last (record 144, at byte 32,832) current.
std::vector<AddressRecord> edit_records(int16_t print_run = 5) {
  std::vector<AddressRecord> records = numbered_records(145);
  for (AddressRecord& rec : records) rec.print_run = print_run;
  return records;
}

TEST(RecordEdit, WritesTheRecordBackInPlaceAndNowhereElse) {
  struct Case {
    const char* what;
    void (*keys)();
    AddressRecord expected;
    // Last and first name take 20 places each, so this text is exactly 40 characters long, blanks
    // included.
    std::string names;  // the sort key's last and first name afterwards
  };
  AddressRecord renamed = edit_records()[144];
  set_text(renamed.last_name, LAST_NAME_LEN, "Zed");
  AddressRecord cleared = edit_records()[144];
  cleared.print_run = 0;
  const Case cases[] = {
      {"last name changed, print run kept",
       [] {
         // Two Tabs pass the salutation and the first name. Ctrl-U then empties the field, so that
         // "zed" replaces the old name and does not overwrite just its first three letters.
         headless_keys({KEY_TAB, KEY_TAB, KEY_CTRL_U});
         headless_type("zed");
       },
       renamed, "Zed" + std::string(17, ' ') + "First144" + std::string(12, ' ')},
      {"print run cleared",
       [] {
         to_print_run_field();
         headless_key(KEY_CTRL_U);
       },
       cleared, "Last144" + std::string(13, ' ') + "First144" + std::string(12, ' ')},
  };
  const std::string before = file_of(edit_records());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto keys = c.keys;
    const std::string names = c.names;
    ScenarioResult r = run_program(
        [keys, names] {
          open_first_file();
          // Record 144 is the first whose offset no longer fits a signed 16-bit number: 143 x 228
          // is 32,604, but 144 x 228 is 32,832, above 32,767.
          headless_key(KEY_END);
          menu_command("re");
          headless_call([] {
            SCREEN_EXPECT(5, 28, "[ Record Update Window ]", 0x4E);
            SCREEN_EXPECT(form_row(3), form_col(15), "Last144             ", 0x71);
            SCREEN_EXPECT(form_row(10), form_col(15), "5  ", 0x71);
          });
          keys();
          headless_key(KEY_CTRL_ENTER);
          headless_call([names] {
            SCENARIO_EXPECT_EQ(the_book.current_pos, 144);
            SCENARIO_EXPECT_EQ(the_book.index[144].record_number, 144);
            // The names begin after the 30 places of the company. The key has to follow the edit,
            // while the record keeps its place in the index even when its name changes.
            SCENARIO_EXPECT_EQ(std::string(the_book.index[144].sort_key + 30, 40), names);
            SCENARIO_EXPECT_EQ(plat_file_calls(PLAT_WRITE), 1);
            SCREEN_EXPECT(kPanelRow, kPanelCol, "  File: BOOK.KLV  Record 145 of 145", 0x4F);
          });
        },
        one_file(before));
    EXPECT_EQ(r.status, 0);
    std::string want = before;
    // Only the 228 bytes of record 144 are replaced in the expected file, so a write at a wrong
    // offset or of a wrong length shows up in the comparison.
    want.replace(144 * RECORD_SIZE, RECORD_SIZE, bytes_of(c.expected));
    EXPECT_EQ(read_file(r.dir + "/BOOK.KLV"), want);
  }
}

TEST(RecordEdit, EscWritesNothing) {
  const std::string bytes = file_of(edit_records());
  ScenarioResult r = run_program(
      [] {
        open_first_file();
        headless_key(KEY_PGDN);
        menu_command("re");
        headless_keys({KEY_TAB, KEY_CTRL_U});
        headless_type("changed");
        headless_key(KEY_ESC);
        headless_call([] {
          SCENARIO_EXPECT_EQ(plat_file_calls(PLAT_WRITE), 0);
          SCENARIO_EXPECT_EQ(the_book.current_pos, 1);
          // The first name starts at 30 + 20 = 50 in the key. It still reads "First", so text
          // typed and then abandoned has not reached the index either.
          SCENARIO_EXPECT_EQ(std::string(the_book.index[1].sort_key + 50, 5), "First");
        });
      },
      one_file(bytes));
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(read_file(r.dir + "/BOOK.KLV"), bytes);
}

// Three positions cannot show 1000: that field is left out of the form and
// the stored number stays, up to both ends of its 16-bit range (the form
// reads the print-run text back whether its field was there or not).
TEST(RecordEdit, APrintRunAboveNineHundredNinetyNineHasNoField) {
  // A negative number is left out for the same reason as a large one: -32768 needs six places.
  for (const int16_t stored : {int16_t{1000}, int16_t{INT16_MAX}, int16_t{INT16_MIN}}) {
    SCOPED_TRACE(stored);
    const std::string bytes = file_of(edit_records(stored));
    const std::string shown = "  Print run: " + std::to_string(stored);
    ScenarioResult r = run_program(
        [shown] {
          open_first_file();
          menu_command("re");
          headless_call([] {
            SCREEN_EXPECT(form_row(10), form_col(2), "Print run #", 0x4E);
            // The label stays, but the place of the field has the window's colour and not that of
            // a field. The notes field below is drawn as usual.
            SCREEN_EXPECT(form_row(10), form_col(15), "    ", 0x4F);
            SCREEN_EXPECT(form_row(11), form_col(15), "                              ", 0x71);
          });
          headless_key(KEY_CTRL_ENTER);
          headless_call([shown] {
            // Completing the form writes the record even though nothing was changed, so the same
            // bytes afterwards show that the number came through the form unharmed.
            SCENARIO_EXPECT_EQ(plat_file_calls(PLAT_WRITE), 1);
            SCREEN_EXPECT(kPanelRow + 9, kPanelCol, shown, 0x4F);
          });
        },
        one_file(bytes));
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(read_file(r.dir + "/BOOK.KLV"), bytes);
  }
}

// ---------------------------------------------------------------- F1 and F2

TEST(RecordForm, F2ShowsTheEditingKeysAndEditingGoesOn) {
  ScenarioResult r = run_program([] {
    create_file("ab");
    menu_command("ra");
    headless_type("mr");
    headless_key(KEY_F2);
    headless_call([] {
      SCREEN_EXPECT(0, 13, "╔═══", 0x4E);
      SCREEN_EXPECT(0, 32, "[ Editing Keys ]", 0x4E);
      SCREEN_EXPECT(1, 14, std::string(52, ' '), 0x4E);
      SCREEN_EXPECT(2, 14, "   LeftArrow       - previous position left", 0x4F);
      SCREEN_EXPECT(9, 14, "   Shift-Tab       - previous field left", 0x4F);
      SCREEN_EXPECT(10, 14, "   Enter           - process field", 0x4F);
      SCREEN_EXPECT(17, 14, "   Del             - delete character", 0x4F);
      SCREEN_EXPECT(23, 14, "   Esc             - abort data entry ", 0x4F);
      SCREEN_EXPECT(24, 13, "╚", 0x4E);
    });
    waited_key(KEY_ESC);  // only the editing-keys window closes
    headless_call([] {
      SCREEN_EXPECT(0, 13, "═", 0x1F);
      SCREEN_EXPECT(5, 29, "[ Record Entry Window ]", 0x4E);
      // Two letters were typed from column 15, so the cursor belongs at column 17 again. The "s"
      // typed next then completes "Mrs".
      CURSOR_EXPECT(form_row(1), form_col(17));
    });
    headless_type("s");
    headless_key(KEY_CTRL_ENTER);
    // Outside the form F2 is not bound: on the bar it is an ordinary key.
    headless_key(KEY_F2);
    headless_call([] {
      SCENARIO_EXPECT(headless_text(2, 14, 12) != "   LeftArrow");
      SCENARIO_EXPECT_EQ(the_book.record_count, 1);
    });
  });
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(read_file(r.dir + "/ab.klv"), bytes_of(typed_record({.salutation = "Mrs"})));
}

TEST(RecordForm, F1HelpOpensOverTheFormAndTheCursorComesBack) {
  const std::string bytes = file_of(edit_records());
  ScenarioResult r = run_program(
      [] {
        open_first_file();
        menu_command("re");
        // Tab goes to the first name, and two steps right put the cursor on the "r" of "First000",
        // at column 17.
        headless_keys({KEY_TAB, KEY_RIGHT, KEY_RIGHT});
        headless_key(KEY_F1);
        headless_call([] {
          SCREEN_EXPECT(0, 5, "╔", 0x4E);
          SCREEN_EXPECT(0, 29, "[ Lintrel Help Screen ]", 0x4F);
        });
        waited_key(KEY_ESC);
        headless_call([] {
          SCREEN_EXPECT(form_row(2), form_col(15), "First", 0x71);
          CURSOR_EXPECT(form_row(2), form_col(17));
        });
        // The key overwrites the "r" and inserts nothing, so the name keeps its eight characters.
        // It lands there only if the help window gave back both the field and the cursor.
        headless_type("X");
        headless_key(KEY_CTRL_ENTER);
      },
      one_file(bytes));
  EXPECT_EQ(r.status, 0);
  AddressRecord want = edit_records()[0];
  set_text(want.first_name, FIRST_NAME_LEN, "Fixst000");  // mixed case: inside a word
  EXPECT_EQ(read_file(r.dir + "/BOOK.KLV").substr(0, RECORD_SIZE), bytes_of(want));
}

// ---------------------------------------------------------------- failing file calls

// A write or flush that fails (a full disk, a quota, a failing device, a
// medium remounted read-only) is told with the book's name and the system's
// reason; the book keeps its bytes and the form comes back with the typed
// text, to be completed again once the user has made room, or left.
TEST(RecordForm, AFailedWriteIsToldAndTheFormComesBackWithTheTypedText) {
  struct Case {
    const char* command;
    PlatFileCall call;
    int err;
    const char* reason;
    bool complete_again;  // else Esc on the form that came back
  };
  // In the flush rows the write itself has already gone through, so the program must undo it: an
  // append has to be taken off the file again and an edited record put back.
  const Case cases[] = {
      {"ra", PLAT_WRITE, ENOSPC, "No space left on device.", true},
      {"ra", PLAT_DATASYNC, EIO, "Input/output error.", true},
      {"ra", PLAT_WRITE, EDQUOT, "Disk quota exceeded.", false},
      {"re", PLAT_WRITE, EROFS, "Read-only file system.", true},
      {"re", PLAT_DATASYNC, EIO, "Input/output error.", false},
  };
  const std::string bytes = file_of(numbered_records(3));
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.command) + " " + c.reason);
    ScenarioResult r = run_program(
        [&c, bytes] {
          open_first_file();
          menu_command(c.command);
          // In Edit the first name already holds text and Ctrl-U clears it. In Add the field is
          // empty, so the same keys serve both commands.
          headless_keys({KEY_TAB, KEY_CTRL_U});
          headless_type("changed");
          // The next call of that kind is the command's own: nothing else
          // touches the file between the completed form and the write.
          headless_call([&c] { plat_fault_inject(c.call, 0, c.err); });
          headless_key(KEY_CTRL_ENTER);
          headless_call([&c, bytes] {
            const std::string screen = headless_dump();
            if (screen.find("BOOK.KLV: the record was not written:") == std::string::npos ||
                screen.find(c.reason) == std::string::npos)
              scenario_fail(__FILE__, __LINE__, "not told:\n" + screen);
            // The book must already have its old bytes while the message is still on the screen,
            // not only after the user has answered it.
            SCENARIO_EXPECT(read_file("BOOK.KLV") == bytes);
          });
          headless_key(KEY_ENTER);
          headless_call([] {
            SCREEN_EXPECT(form_row(2), form_col(15), "Changed", 0x71);
            SCREEN_EXPECT(form_row(2), form_col(2), "First name?", 0x4E);
          });
          // The fault was used up by the first try, so completing the form again writes normally,
          // without typing anything twice. Esc gives the record up instead.
          headless_key(c.complete_again ? KEY_CTRL_ENTER : KEY_ESC);
          headless_call([] { SCREEN_EXPECT(kPanelRow, kPanelCol + 2, "File: BOOK.KLV", 0x4F); });
        },
        one_file(bytes));
    EXPECT_EQ(r.status, 0) << r.screen();
    const std::string after = read_file(r.dir + "/BOOK.KLV");
    // After Esc nothing of the failed try may remain, for Add as well as for Edit.
    if (!c.complete_again) {
      EXPECT_EQ(after, bytes);
      continue;
    }
    const bool added = std::string(c.command) == "ra";
    ASSERT_EQ(after.size(), (added ? 4u : 3u) * RECORD_SIZE);
    // Add puts its record after the three old ones, at 3 x 228 = 684. Edit was started on the
    // first record, so its bytes begin at 0.
    const size_t at = added ? 3 * RECORD_SIZE : 0;
    EXPECT_EQ(after.substr(at + offsetof(AddressRecord, first_name), FIRST_NAME_LEN), std::string("Changed") + std::string(FIRST_NAME_LEN - 7, ' '));
    // Two records that the command did not touch are compared: the first two for Add, the last two
    // for Edit.
    EXPECT_EQ(after.substr(added ? 0 : RECORD_SIZE, 2 * RECORD_SIZE), bytes.substr(added ? 0 : RECORD_SIZE, 2 * RECORD_SIZE));
  }
}

}  // namespace
