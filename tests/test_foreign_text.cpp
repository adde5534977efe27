// Records brought in from elsewhere carry characters no picture of the form
// takes (an accented letter, bytes 80h-FFh): Edit must still let them be
// edited and saved, keeping every byte the user did not type over, while the
// user's own typing keeps following the pictures.
#include "tests/commands_fixture.h"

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

}  // namespace
