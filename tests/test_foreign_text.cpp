// Records brought in from elsewhere carry characters no picture of the form
// takes (an accented letter, bytes 80h-FFh): Edit must still let them be
// edited and saved, keeping every byte the user did not type over, while the
// user's own typing, and every blank or ASCII character however it got
// there, keeps following the pictures.
#include "tests/commands_fixture.h"
#include "winlib/winlib_private.h"

namespace {

constexpr uint16_t KEY_E_ACUTE = 0x0082;  // "é" as the key decoder gives it

// One imported record: "José" (é is 82h in code page 437) and a city with
// an accent too.
AddressRecord imported() {
  return typed_record({"Mr", "Jos\x82", "N\x81\xA4" "ez", "", "Acme", "1 Main St", "Montr\x82" "al", "QC",
                       "12345", "5551234567", "", 0});
}

ScenarioOptions one_file(const std::string& bytes) {
  ScenarioOptions options;
  options.files = {{"BOOK.KLV", bytes}};
  return options;
}

TEST(ForeignText, AnImportedRecordIsEditedAndSavedWithItsAccents) {
  const std::string before = file_of({imported()});
  AddressRecord want = imported();
  set_text(want.job_title, JOB_TITLE_LEN, "Manager");
  ScenarioResult r = run_program(
      [] {
        open_first_file();
        menu_command("re");
        // Through the accented fields: to the end of the first name (past
        // its "é"), Down out of it, and Enter out of the last name.
        headless_keys({KEY_TAB, KEY_END, KEY_DOWN});
        headless_call([] {
          SCENARIO_EXPECT_EQ(form_current->row, 3);  // the last name's row
        });
        headless_key(KEY_ENTER);
        headless_type("manager");
        headless_key(KEY_CTRL_ENTER);
        headless_call([] {
          SCENARIO_EXPECT_EQ(form_list, nullptr);  // the form was completed
          SCENARIO_EXPECT_EQ(plat_file_calls(PLAT_WRITE), 1);
        });
      },
      one_file(before));
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(read_file(r.dir + "/BOOK.KLV"), file_of({want}));
}

TEST(ForeignText, TypingAnAccentedLetterIsStillRefused) {
  const std::string before = file_of({imported()});
  AddressRecord want = imported();
  set_text(want.first_name, FIRST_NAME_LEN, "Jo");
  ScenarioResult r = run_program(
      [] {
        open_first_file();
        menu_command("re");
        // "é" typed over the "s": refused, the cursor stays; Ctrl-U then
        // blanks from there, leaving "Jo".
        headless_keys({KEY_TAB, KEY_RIGHT, KEY_RIGHT, KEY_E_ACUTE});
        headless_call([] {
          SCENARIO_EXPECT_EQ(form_pos - form_current->edit, 2);
          SCENARIO_EXPECT_EQ(form_current->edit[2], 's');
        });
        headless_keys({KEY_CTRL_U, KEY_CTRL_ENTER});
      },
      one_file(before));
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(read_file(r.dir + "/BOOK.KLV"), file_of({want}));
}

// What the user can type or remove gets no such excuse: blanks and ASCII
// characters follow the pictures whether they were typed or stored.  Each
// case leaves the cursor where the picture refused; Ctrl-Enter then stops
// there again and nothing is written, unless the keys made the field right.
TEST(ForeignText, StoredOrTypedBlanksAndAsciiStillFollowThePictures) {
  struct Case {
    const char* what;
    AddressRecord stored;
    const char* command;
    void (*keys)();
    int16_t col;  // the refused field's column
    int pos;
    const char* edit;  // what the refused field then holds
    const char* saved_state = nullptr;  // Ctrl-Enter completes and stores this
  };
  const Case cases[] = {
      {"Add: a blank typed over the zip's blank", typed_record({.last_name = "Lee"}), "ra",
       [] {
         for (int i = 0; i < 8; ++i) headless_key(KEY_TAB);
         headless_type("12 45");
       },
       30, 2, "12 45"},
      {"Edit: a stored zip with a blank, Ctrl-Enter", typed_record({.last_name = "Lee", .zip = "12 45"}), "re",
       [] { headless_key(KEY_CTRL_ENTER); }, 30, 2, "12 45"},
      // BackSpace from the state's first position: the field refuses its
      // "1", so the cursor stays there and the BackSpace blanks it.
      {"Edit: a stored state \"1A\", BackSpace", typed_record({.last_name = "Lee", .state = "1A"}), "re",
       [] {
         for (int i = 0; i < 7; ++i) headless_key(KEY_TAB);
         headless_key(KEY_BACKSPACE);
       },
       15, 0, " A", " A"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string before = file_of({c.stored});
    const std::string command = c.command, edit = c.edit;
    auto keys = c.keys;
    const int16_t col = c.col;
    const int pos = c.pos;
    const bool completes = c.saved_state != nullptr;
    ScenarioResult r = run_program(
        [command, keys, col, pos, edit, completes] {
          open_first_file();
          menu_command(command.c_str());
          keys();
          headless_call([col, pos, edit] {
            SCENARIO_EXPECT(form_current != nullptr);
            if (!form_current) return;
            SCENARIO_EXPECT_EQ(form_current->row, 8);
            SCENARIO_EXPECT_EQ(form_current->col, col);
            SCENARIO_EXPECT_EQ(form_pos - form_current->edit, pos);
            SCENARIO_EXPECT_EQ(std::string(form_current->edit), edit);
          });
          headless_key(KEY_CTRL_ENTER);
          if (completes) return;
          // Completing stops at the same field again; Esc then leaves.
          headless_call([col] {
            SCENARIO_EXPECT(form_current != nullptr && form_current->col == col);
          });
          headless_key(KEY_ESC);
          headless_call([] { SCENARIO_EXPECT_EQ(plat_file_calls(PLAT_WRITE), 0); });
        },
        one_file(before));
    EXPECT_EQ(r.status, 0);
    AddressRecord want = c.stored;
    if (c.saved_state) set_text(want.state, STATE_LEN, c.saved_state);
    EXPECT_EQ(read_file(r.dir + "/BOOK.KLV"), file_of({want}));
  }
}

}  // namespace
