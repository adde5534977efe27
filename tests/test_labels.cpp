/*
 * Tests label printing from the inside out: one record laid out under given settings, the numbers
 * read from setting texts, and the two print commands driven by typed keys. The layout cases run
 * in-process, filling print_settings and the_book directly and reading headless_printed(). The
 * command tests go through run_scenario: keys and dialog checks are queued first, then the command
 * is called and consumes them. State is checked inside the scenario, the printed bytes afterwards
 * from its result. Setting and count texts persist between commands of one scenario, so the order
 * of calls matters there.
 */
#include <cstring>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "tests/lib_fixture.h"
#include "tests/print_fixture.h"

namespace {

// The members stand in the order of the fields in the settings form; the cases below fill them by
// position, so reordering them would silently swap settings.
struct Settings {
  const char* lines_per_label;
  const char* left_margin;
  const char* print_phone;
  const char* formal_address;
};

// Writes straight into the global print_settings. strcpy checks no length, so each text must fit
// its destination along with the closing null.
void apply(const Settings& s) {
  std::strcpy(print_settings.lines_per_label, s.lines_per_label);
  std::strcpy(print_settings.left_margin, s.left_margin);
  std::strcpy(print_settings.print_phone, s.print_phone);
  std::strcpy(print_settings.formal_address, s.formal_address);
}

// The settings are kept for the run; LibTest's resets give every in-process
// test the built-in ones.
class LabelTest : public LibTest {};

// Clears the salutation and phone as well as the job title, so one record serves the left-out
// title line, the formal name without a title and the phone line with blanks for digits.
TestAddress without_job_title() {
  TestAddress a = full_address();
  a.salutation = "";
  a.job_title = "";
  a.phone = "";
  return a;
}

// The address comes in by value, so the caller's stays as it was. Only the pointer is stored:
// value must outlive the returned address, as a literal does.
TestAddress with(TestAddress a, const char* TestAddress::*field, const char* value) {
  a.*field = value;
  return a;
}

// A label is padded with empty lines up to the line count but never cut to it: six lines on a
// count of 4 all come out, with no padding. Empty company, title and street lines are left out,
// while the name and city lines are printed even when blank.
TEST_F(LabelTest, LabelLayout) {
  // A padding line has no margin, only its line end. Four text lines with a count of 9 leave 5 of
  // these.
  const std::string empty = "\r\n";
  struct Case {
    const char* what;
    TestAddress address;
    Settings settings;
    int16_t n;
    std::string printed;
  } cases[] = {
      {"default settings, no job title", without_job_title(), {"09", "01", "n", "n"}, 1,
       crlf_lines({" John Doe ", " ABC Inc", " 1 Main Street", " Middletown AB 01234"}) +
           repeat(empty, 5)},
      {"formal puts the title before the last name", full_address(), {"09", "01", "n", "y"}, 1,
       crlf_lines({" Mr Doe ", " Manager", " ABC Inc", " 1 Main Street",
                   " Middletown AB 01234"}) +
           repeat(empty, 4)},
      {"formal with an empty title", without_job_title(), {"06", "01", "n", "Y"}, 1,
       crlf_lines({" Doe ", " ABC Inc", " 1 Main Street", " Middletown AB 01234", "", ""})},
      {"informal with an empty first name", with(full_address(), &TestAddress::first_name, ""),
       {"05", "01", "n", "n"}, 1,
       crlf_lines({" Doe ", " Manager", " ABC Inc", " 1 Main Street", " Middletown AB 01234"})},
      {"six lines on a four-line label, twice", full_address(), {"04", "01", "y", "n"}, 2,
       repeat(crlf_lines({" John Doe ", " Manager", " ABC Inc", " 1 Main Street",
                          " Middletown AB 01234", " Phone: (555) 123-4567"}),
              2)},
      {"capital Y prints the phone like y", full_address(), {"07", "01", "Y", "n"}, 1,
       crlf_lines({" John Doe ", " Manager", " ABC Inc", " 1 Main Street",
                   " Middletown AB 01234", " Phone: (555) 123-4567", ""})},
      {"a blank phone prints blanks for the digits", without_job_title(), {"00", "01", "y", "n"},
       1,
       crlf_lines({" John Doe ", " ABC Inc", " 1 Main Street", " Middletown AB 01234",
                   " Phone: (   )    -    "})},
      {"margin 0 and lines 0", full_address(), {"00", "00", "n", "n"}, 1,
       crlf_lines({"John Doe ", "Manager", "ABC Inc", "1 Main Street", "Middletown AB 01234"})},
      {"a wide margin and a blank-led line count", [] {
         // Nine blanks trail Lyon: a space, two for the unset state, a space and five for the
         // unset zip. The count " 3" reads as 3, which leaves one padding line after the two text
         // lines.
         TestAddress a;
         a.first_name = "Ann";
         a.last_name = "Lee";
         a.city = "Lyon";
         return a;
       }(),
       {" 3", "12", "n", "n"}, 1,
       crlf_lines({"            Ann Lee ", "            Lyon         ", ""})},
      {"an empty city; a blank state keeps its two blanks", [] {
         // Without a city its following space goes too. The four blanks before 01234 are one of
         // margin, two of state and the space ahead of the zip.
         TestAddress a = without_job_title();
         a.city = "";
         a.state = "";
         return a;
       }(),
       {"00", "01", "n", "n"}, 1,
       crlf_lines({" John Doe ", " ABC Inc", " 1 Main Street", "    01234"})},
      {"no names at all: the name line is the margin", TestAddress{}, {"02", "02", "n", "y"}, 1,
       crlf_lines({"  ", "          "})},
      {"none asked", full_address(), {"09", "01", "y", "y"}, 0, ""},
      {"a negative count", full_address(), {"09", "01", "y", "y"}, -2, ""},
  };
  for (const Case& c : cases) {
    // Needed before each case because headless_printed() is compared whole; output left from the
    // case before would be counted in.
    headless_reset();
    apply(c.settings);
    // The record is set by hand, with no file opened: label_print_record takes it from the_book.
    the_book.record = stored_record(c.address);
    rec_trim_fields(the_book.record);
    label_print_record(the_book, c.n);
    EXPECT_EQ(headless_printed(), c.printed) << c.what;
  }
}

// Blanks and tabs in front are passed over, a sign is accepted, and digits are read up to the
// first other character: "\t-3x" gives -3, while "x1" has no leading digit and gives 0. The limits
// apply to the value and not to the length, so twenty characters of mostly zeros still give 12.
TEST(LabelText, NumbersReadFromSettingTexts) {
  struct Case {
    const char* text;
    int16_t value;
  } cases[] = {{" 1", 1}, {"1 ", 1}, {"  ", 0}, {"09", 9}, {"64", 64}, {"\t-3x", -3},
               {"+7", 7}, {"", 0},   {"x1", 0}, {"99999999", INT16_MAX},
               // beyond the 16-bit range a number stays at the nearer end
               {"32767", INT16_MAX}, {"32768", INT16_MAX}, {"-32767", -32767}, {"-32768", INT16_MIN},
               {"-32769", INT16_MIN}, {"-99999", INT16_MIN}, {"00000000000000000012", 12}};
  // The quotes keep blank and empty texts visible in a failure message.
  for (const Case& c : cases) EXPECT_EQ(form_number(c.text), c.value) << '"' << c.text << '"';
}

// ================================================================ commands

const std::vector<TestAddress> FOUR = [] {
  std::vector<TestAddress> v;
  const char* names[] = {"Alpha", "Bravo", "Charlie", "Delta"};
  // The runs differ from one another, so the output tells a stored run from a typed count.
  const int16_t runs[] = {0, 3, 5, 1};
  for (int i = 0; i < 4; ++i) {
    // Company, street and phone stay unset, so a label is just its name and city lines and fills
    // the line count "02" without padding.
    TestAddress a;
    a.first_name = "Al";
    a.last_name = names[i];
    a.city = "Town";
    a.state = "ST";
    a.zip = "12345";
    a.print_run = runs[i];
    v.push_back(a);
  }
  // His run of 5 would show up at once in the output if an inactive record were printed.
  v[2].active = 0;  // Charlie
  return v;
}();

// The label of one of FOUR with the settings "02", "00", "n", "n".
std::string short_label(const char* last) {
  // The blank after the last name is part of the printed name line, not a margin.
  return "Al " + std::string(last) + " \r\nTown ST 12345\r\n";
}

ScenarioOptions four_file() {
  ScenarioOptions o;
  o.files = {{"T.KLV", klv_file(FOUR)}};
  return o;
}

// To start on another record, a test sets current_pos after this call.
void open_four() {
  SCENARIO_EXPECT_EQ(open_klv("T.KLV"), 4);
  open_panel();
}

// Types a two-character count, then completes the settings form with the
// short settings.
void answer_count_and_short_settings(const char* count) {
  headless_type(count);
  headless_key(KEY_CTRL_ENTER);
  // One string fills all four fields, since a full field passes the typing on to the next: 02
  // lines, 00 margin, n for the phone, n for the formal address.
  headless_type("0200nn");
  headless_key(KEY_CTRL_ENTER);
}

// Must run from headless_call, while the command waits in the form; called directly it would run
// before the command has opened anything.
void expect_settings_dialog(const char* lines, const char* margin, const char* phone,
                            const char* formal) {
  expect_dialog({4, 19, 13, 60},
                {{1, 2, "Enter the print settings:"},
                 {3, 2, "Lines per label:"},
                 {4, 2, "Left margin:"},
                 {5, 2, "Print phone(y/n)?"},
                 {6, 2, "Formal address(y/n)?"}},
                {{3, 25, lines}, {4, 25, margin}, {5, 26, phone}, {6, 26, formal}});
}

// The active flag and the stored run of 5 play no part here: the typed 3 gives three of Charlie's
// labels, all in one print job.
TEST(LabelCommands, CurrentRecordPrintsTheCountOfTheShownRecordEvenWhenInactive) {
  ScenarioResult r = run_scenario(
      [] {
        open_four();
        the_book.current_pos = 2;  // Charlie, inactive
        // Queued ahead of the typing, so the check sees the form as it is offered, with " 1" still
        // in the field.
        headless_call([] {
          expect_dialog({4, 14, 8, 65}, {{1, 2, "Print how many labels?:"}}, {{1, 26, " 1"}});
        });
        headless_type(" 3");
        headless_key(KEY_CTRL_ENTER);
        headless_call([] { expect_settings_dialog("09", "01", "n", "n"); });
        headless_type("0200nn");
        headless_key(KEY_CTRL_ENTER);
        // Up to here everything was only queued; this call opens the two forms and works through
        // the queue.
        label_print_current(the_book);
        SCENARIO_EXPECT_EQ(the_book.current_pos, 2);
        SCENARIO_EXPECT_EQ(win_active_handle(), app_panel_window);
        SCENARIO_EXPECT_EQ(headless_print_jobs(), 1);
        // The count is kept as the text typed, leading blank included, not as a number.
        SCENARIO_EXPECT_EQ(std::string(label_count_current), std::string(" 3"));
        expect_cursor_hidden();
      },
      four_file());
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.printed, repeat(short_label("Charlie"), 3));
}

// All records prints in display order, not file order: the count asked for
// of each active record, or with 0 each one's own print run.
TEST(LabelCommands, AllRecordsPrintsTheCountOrEachPrintRunAndSkipsInactive) {
  struct Case {
    const char* what;
    const char* count;
    bool reversed;  // the index put in another order than the file's
    const char* last;  // the_book.record afterwards: the last record of the order
    std::string printed;
  } cases[] = {
      // Alpha's run is 0, Charlie is inactive (run 5), Bravo 3, Delta 1.
      {"count 0: each print run", "0 ", false, "Delta", repeat(short_label("Bravo"), 3) + short_label("Delta")},
      {"count 2: the print runs ignored", "02", true, "Alpha",
       repeat(short_label("Delta"), 2) + repeat(short_label("Bravo"), 2) + repeat(short_label("Alpha"), 2)},
  };
  for (const Case& c : cases) {
    // Each scenario starts from the built-in texts: the second case is offered " 1" again although
    // the first typed "0 ".
    ScenarioResult r = run_scenario(
        [&c] {
          open_four();
          // Only the index entries trade places, giving Delta, Bravo, Charlie, Alpha; the file
          // keeps its order. Following the file order would then end on Delta instead of Alpha.
          if (c.reversed) std::swap(the_book.index[0], the_book.index[3]);
          headless_call([] {
            expect_dialog({4, 10, 10, 70},
                          {{1, 2, "Print how many of each label?"},
                           {3, 2, "(Enter 0 for 'Print run' # stored on each record):"}},
                          {{1, 35, " 1"}});
          });
          answer_count_and_short_settings(c.count);
          label_print_all(the_book);
          // The walk leaves the last position current in either order.
          SCENARIO_EXPECT_EQ(the_book.current_pos, 3);
          SCENARIO_EXPECT_EQ(headless_print_jobs(), 1);
          SCENARIO_EXPECT_EQ(std::string(the_book.record.last_name), std::string(c.last));
        },
        four_file());
    EXPECT_EQ(r.status, 0) << c.what;
    EXPECT_EQ(r.printed, c.printed) << c.what;
  }
}

TEST(LabelCommands, NothingPrintedForCountZeroOrAnEmptyFile) {
  ScenarioResult zero = run_scenario(
      [] {
        open_four();
        // Two blanks read as 0, so both forms are completed and still no label comes out.
        answer_count_and_short_settings("  ");
        label_print_current(the_book);
      },
      four_file());
  EXPECT_EQ(zero.status, 0);
  EXPECT_EQ(zero.printed, "");

  // With no records Current record asks nothing; All records asks and prints nothing.
  ScenarioOptions empty;
  empty.files = {{"E.KLV", ""}};
  ScenarioResult none = run_scenario(
      [] {
        SCENARIO_EXPECT_EQ(open_klv("E.KLV"), 0);
        open_panel();
        // Called with no keys queued, because the command has to return without opening a form.
        label_print_current(the_book);
        SCENARIO_EXPECT_EQ(headless_keys_left(), 0u);
        answer_count_and_short_settings("02");
        label_print_all(the_book);
        // An empty queue shows that both forms were opened and took their answers, even with
        // nothing to print.
        SCENARIO_EXPECT_EQ(headless_keys_left(), 0u);
        // With no records there is no current position, which is held as -1.
        SCENARIO_EXPECT_EQ(the_book.current_pos, -1);
      },
      empty);
  EXPECT_EQ(none.status, 0);
  EXPECT_EQ(none.printed, "");
}

TEST(LabelCommands, EscInAnyFormPrintsNothingAndKeepsTheTexts) {
  // Each case: the keys, then the texts afterwards (a completed form keeps
  // its new text; the abandoned one and those after it change nothing).
  struct Case {
    const char* what;
    bool all;
    std::function<void()> keys;
    const char* lines_per_label;
    const char* count;
  } cases[] = {
      {"current count", false, [] { headless_type("5"); headless_key(KEY_ESC); }, "09", " 1"},
      {"current settings", false,
       [] {
         // This first form is completed, so "05" stays as the count although the Esc in the next
         // form stops the printing.
         headless_type("05");
         headless_key(KEY_CTRL_ENTER);
         headless_type("3");
         headless_key(KEY_ESC);
       },
       "09", "05"},
      {"all count", true, [] { headless_type("7"); headless_key(KEY_ESC); }, "09", " 1"},
      {"all settings", true,
       [] {
         headless_type("07");
         headless_key(KEY_CTRL_ENTER);
         // Esc drops the fields already filled too: the lines per label stay "09", not "05".
         headless_type("0512y");
         headless_key(KEY_ESC);
       },
       "09", "07"},
      {"all, printer not ready", true,
       [] {
         // The printer is found not ready only after both forms are completed, so their texts are
         // kept; the last Esc then gives up on the printer.
         headless_printer_ready(false);
         answer_count_and_short_settings("07");
         headless_key(KEY_ESC);
       },
       "02", "07"},
  };
  for (const Case& c : cases) {
    ScenarioResult r = run_scenario(
        [&c] {
          open_four();
          c.keys();
          if (c.all) label_print_all(the_book);
          else label_print_current(the_book);
          // A key left over would mean that the command stopped at an earlier form than the case
          // intends.
          SCENARIO_EXPECT_EQ(headless_keys_left(), 0u);
          SCENARIO_EXPECT_EQ(std::string(print_settings.lines_per_label),
                             std::string(c.lines_per_label));
          SCENARIO_EXPECT_EQ(std::string(c.all ? label_count_all : label_count_current),
                             std::string(c.count));
          // The two commands keep separate counts, so the one not called must still hold its
          // built-in text.
          SCENARIO_EXPECT_EQ(std::string(c.all ? label_count_current : label_count_all),
                             std::string(" 1"));
          SCENARIO_EXPECT_EQ(headless_print_jobs(), 0);
          SCENARIO_EXPECT_EQ(the_book.current_pos, 0);
          SCENARIO_EXPECT_EQ(win_active_handle(), app_panel_window);
          expect_cursor_hidden();
        },
        four_file());
    EXPECT_EQ(r.status, 0) << c.what;
    EXPECT_EQ(r.printed, "") << c.what;
  }
}

TEST(LabelCommands, EnteredTextsAreOfferedAgainUntilTheEnd) {
  ScenarioResult r = run_scenario(
      [] {
        open_four();
        the_book.current_pos = 1;
        headless_type("02");
        headless_key(KEY_CTRL_ENTER);
        headless_type("0300yy");
        headless_key(KEY_CTRL_ENTER);
        label_print_current(the_book);
        // The count form is completed, the settings form abandoned: only the
        // count changes, and nothing is printed.
        headless_type("9");
        // The 9 replaced only the first character of the kept "02", which makes the count "92".
        headless_key(KEY_CTRL_ENTER);
        headless_type("99");
        headless_key(KEY_ESC);
        label_print_current(the_book);
        // The next run shows what was last completed; Ctrl-Enter keeps it.
        headless_call([] {
          expect_dialog({4, 14, 8, 65}, {{1, 2, "Print how many labels?:"}}, {{1, 26, "92"}});
        });
        headless_key(KEY_CTRL_ENTER);
        headless_call([] { expect_settings_dialog("03", "00", "y", "y"); });
        headless_key(KEY_CTRL_ENTER);
        // Adds 92 labels to the 2 of the first run; the abandoned run between them added none.
        label_print_current(the_book);
        headless_call([] {
          expect_dialog({4, 10, 10, 70},
                        {{1, 2, "Print how many of each label?"}}, {{1, 35, " 1"}});
        });
        // The count offered here was still " 1": what was typed for the current record does not
        // carry over to all records.
        headless_key(KEY_ESC);
        label_print_all(the_book);
      },
      four_file());
  EXPECT_EQ(r.status, 0);
  // Bravo formal (no title), with its blank phone, on three-line labels.
  EXPECT_EQ(r.printed, repeat("Bravo \r\nTown ST 12345\r\nPhone: (   )    -    \r\n", 2 + 92));
}

}  // namespace

// A file written by another program may hold control bytes in its text
// fields; none of them may reach the printer, where ESC, BEL or a form feed
// would act as a printer control code.
TEST(LabelCommands, ControlBytesInAForeignRecordArePrintedAsBlanks) {
  TestAddress a;
  a.first_name = "Al";
  // The literal is split because E is a hex digit: unsplit, \x1b would take it in as part of the
  // escape. The zip is split before its 45 for the same reason.
  a.last_name = "Ev\x1b" "E";
  a.city = "T\x07wn\x0c";
  a.state = "S\x7f";
  a.zip = "12\x1b" "45";
  ScenarioOptions o;
  o.files = {{"T.KLV", klv_file({a})}};
  ScenarioResult r = run_scenario(
      [] {
        SCENARIO_EXPECT_EQ(open_klv("T.KLV"), 1);
        open_panel();
        answer_count_and_short_settings(" 1");
        label_print_all(the_book);
      },
      o);
  EXPECT_EQ(r.status, 0);
  // Each control byte becomes one blank and none is dropped, not even at the end of a field: the
  // form feed after the city and the 0x7f after S each add a blank to the space that follows.
  EXPECT_EQ(r.printed, "Al Ev E \r\nT wn  S  12 45\r\n");
}
