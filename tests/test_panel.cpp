// The record panel's cells and the six navigation commands.
#include "tests/store_fixture.h"

namespace {

// Checks what the record panel shows and where the navigation commands land. The tests built on
// this fixture write an address file, open it into the shared the_book, call rec_show or a
// navigation command, then read characters and attributes back from the headless screen. The file
// has to be opened before a record is shown; the one test that skips this expects the guidance
// text instead. The last test drives the whole program through a queued key script, so it also
// covers the key bindings and the Sort menu.
class PanelTest : public StoreTest {
 protected:
  // The panel's 14 inside rows must read rows (blank-padded to 39) in 4Fh.
  void expect_panel(const std::vector<std::string>& rows) {
    // Rows past the end of the given list are expected blank, so a caller lists rows only down to
    // the last one with text, and leftovers from an earlier record further down still fail.
    for (int r = 0; r < 14; ++r) {
      std::string want = r < static_cast<int>(rows.size()) ? rows[static_cast<size_t>(r)] : "";
      want.resize(39, ' ');
      EXPECT_EQ(panel_text(r), want) << "row " << r;
      // Stops at the first wrong attribute in a row, so a wholly miscoloured row gives one failure
      // instead of 39.
      for (int c = 0; c < 39; ++c)
        if (panel_attr(r, c) != 0x4F) {
          ADD_FAILURE() << "row " << r << " column " << c << " attribute " << int(panel_attr(r, c));
          break;
        }
    }
  }
  // Marks a panel cell that only a redraw clears.
  void scribble() { scr_put_cell(20, 59, 0x07, 'Q'); }
  bool scribbled() { return headless_char(20, 59) == 'Q'; }
};

TEST_F(PanelTest, FullRecord) {
  open_with(file_of({full_record()}));
  // A second window is made active first, so that the check further down can tell whether rec_show
  // gives the active window back after drawing in the panel.
  WindowHandle other = win_open(1, 1, 3, 78, BOX_SINGLE, 0x70, 0x70);
  rec_show(the_book, 0);
  expect_panel({"  File: TEST.KLV  Record 1 of 1", "", "  Anne Smith", "  (Mr)", "  Clerk", "  Acme",
                "  1 Main St", "  Springfield IL 62701", "  Phone: (217) 555-0123", "  Print run: 5", "",
                "  Notes: call after 5"});
  EXPECT_EQ(win_active_handle(), other);
  // The buffer holds the shown record, trimmed where the panel trims.
  EXPECT_STREQ(the_book.record.first_name, "Anne");
  EXPECT_STREQ(the_book.record.city, "Springfield");
  // Notes keep their trailing blanks in the buffer, unlike the name and city: 12 characters of
  // text plus 18 blanks make 30.
  EXPECT_EQ(std::string(the_book.record.notes), "call after 5" + std::string(18, ' '));
}

TEST_F(PanelTest, InactiveRecordBlinksItsMarkAndABlankPhoneKeepsItsShape) {
  AddressRecord r = typed_record({.first_name = "Bob", .last_name = "Jones", .active = 0});
  open_with(file_of({r}));
  rec_show(the_book, 0);
  EXPECT_EQ(panel_text(8), "  Phone: (   )    -                    ");
  // The 14-character mark is centred in the 39 columns: 10 blanks before it and 15 after, so it
  // covers columns 10 to 23.
  EXPECT_EQ(panel_text(12), std::string(10, ' ') + "***INACTIVE***" + std::string(15, ' '));
  // CFh is the panel's 4Fh with the blink bit (80h) set; only the mark's own cells may carry it.
  for (int c = 0; c < 39; ++c)
    EXPECT_EQ(panel_attr(12, c), (c >= 10 && c < 24) ? 0xCF : 0x4F) << "column " << c;
}

// The record form never stores control characters; another program's file
// may, and they must not move the panel's text or scroll it.
TEST_F(PanelTest, ControlBytesInAFieldAreShownAsBlanks) {
  // Each control byte must take up one blank cell. The three backspaces widen the two-column
  // margin to five blanks before Ann, and the five bytes before the x in the notes become five
  // blanks after the label's own.
  AddressRecord r = typed_record({.first_name = "\b\b\bAnn", .last_name = "Lee\r", .print_run = 3});
  set_text(r.notes, NOTES_LEN, "\n\n\n\n\tx\a");
  open_with(file_of({r}));
  rec_show(the_book, 0);
  EXPECT_EQ(panel_text(0, 0, 31), "  File: TEST.KLV  Record 1 of 1");
  EXPECT_EQ(panel_text(2, 0, 14), "     Ann Lee  ");
  EXPECT_EQ(panel_text(9, 0, 14), "  Print run: 3");
  EXPECT_EQ(panel_text(11, 0, 16), "  Notes:      x ");
  EXPECT_EQ(headless_stdout(), "");  // no bell
}

TEST_F(PanelTest, ALongFileNameIsCutToTheHeadersRoom) {
  // The cut can only be seen if the buffer holds more than 12 characters and the terminator; with
  // a smaller one the long name could not be held at all.
  if (sizeof the_book.file_name <= 13) GTEST_SKIP() << "file names are at most 12 characters";
  open_with(file_of(numbered_records(1)), "address-book-2026.klv");
  rec_show(the_book, 0);
  // The name gets 12 columns: its first 11 characters and a tilde that marks the cut.
  EXPECT_EQ(panel_text(0), "  File: address-boo~  Record 1 of 1    ");
  EXPECT_EQ(panel_text(2, 0, 20), "  First000 Last000  ");
}

// A name as long as Create makes them, beside a three-digit record number,
// fills the header row to its last column, and a 16- and a 20-character
// name fill the name row; nothing moves the record off its rows.
TEST_F(PanelTest, LinesThatFillTheirRowKeepTheRecordInItsRows) {
  // 99 numbered records and the full one make 100, so index 99 is shown as "Record 100 of 100".
  std::vector<AddressRecord> records = numbered_records(99);
  records.push_back(full_record());
  set_text(records.back().first_name, FIRST_NAME_LEN, "Annemarie-Louisa");
  set_text(records.back().last_name, LAST_NAME_LEN, "Smith-Worthington-Jr");
  open_with(file_of(records), "ABCDEFGH.klv");
  rec_show(the_book, 99);
  // Exactly 39 columns: 8 for the label, 12 for the file name, 2 blanks and 17 for the record
  // count.
  EXPECT_EQ(panel_text(0), "  File: ABCDEFGH.klv  Record 100 of 100");
  // Writing the last column must not wrap or move the cursor down; if it did, this blank row and
  // those below would shift.
  EXPECT_EQ(panel_text(1), std::string(39, ' '));
  EXPECT_EQ(panel_text(2), "  Annemarie-Louisa Smith-Worthington-Jr");
  EXPECT_EQ(panel_text(3, 0, 7), "  (Mr) ");
  EXPECT_EQ(panel_text(7, 0, 23), "  Springfield IL 62701 ");
  EXPECT_EQ(panel_text(8, 0, 24), "  Phone: (217) 555-0123 ");
}

// Names the form takes, each up to its width, but together longer than the
// row: the name is cut and marked, and the record keeps its rows, the city
// line included.
TEST_F(PanelTest, ANameLongerThanItsRowIsCutAndTheCityStays) {
  // After the two-column margin 37 columns remain. A first name of 17, a blank and a last name of
  // 20 make 38, so 36 characters are kept and the tilde takes the last column.
  const struct {
    const char* first;
    const char* last;
    const char* shown;
  } cases[] = {
      {"Annemarie-Louisa", "Smith-Worthington-Jr", "  Annemarie-Louisa Smith-Worthington-Jr"},  // 37: fits
      {"Annemarie-Louisa1", "Smith-Worthington-Jr", "  Annemarie-Louisa1 Smith-Worthington-~"},
      {"AAAAAAAAAAAAAAAAAAAA", "BBBBBBBBBBBBBBBBBBBB", "  AAAAAAAAAAAAAAAAAAAA BBBBBBBBBBBBBBB~"},
  };
  for (const auto& c : cases) {
    AddressRecord r = full_record();
    set_text(r.first_name, FIRST_NAME_LEN, c.first);
    set_text(r.last_name, LAST_NAME_LEN, c.last);
    open_with(file_of({r}));
    rec_show(the_book, 0);
    EXPECT_EQ(panel_text(2), c.shown) << c.first;
    EXPECT_EQ(panel_text(3, 0, 7), "  (Mr) ") << c.first;
    EXPECT_EQ(panel_text(7, 0, 23), "  Springfield IL 62701 ") << c.first;
    EXPECT_EQ(panel_text(8, 0, 24), "  Phone: (217) 555-0123 ") << c.first;
  }
}

TEST_F(PanelTest, NoFileOpenShowsTheGuidanceAndNoHeader) {
  // The position is -1 here as it is for an empty open file; what separates the guidance from a
  // "Record 0 of 0" header is whether a file is open.
  rec_show(the_book, -1);
  expect_panel({"", "  **** No file currently open. ****", "", "            Use FILE OPEN", "",
                "       to open an existing file", "", "            or FILE CREATE", "",
                "         to create a new file.", "", "              F1 = HELP"});
}

TEST_F(PanelTest, EmptyFileReadsRecordZeroOfZeroAndNavigationDoesNothing) {
  open_with("");
  rec_show(the_book, the_book.current_pos);
  expect_panel({"  File: TEST.KLV  Record 0 of 0"});
  for (void (*command)(Book&) : {rec_next, rec_prev, rec_skip_forward, rec_skip_back, rec_first, rec_last}) {
    scribble();
    command(the_book);
    EXPECT_EQ(the_book.current_pos, -1);
    // The mark survives, so on an empty file a command returns without redrawing as well as
    // without moving.
    EXPECT_TRUE(scribbled());
  }
}

// With one record every move ends at position 0 again, yet the panel is still redrawn; the mark is
// set anew for each command because the one before has wiped it.
TEST_F(PanelTest, EveryCommandOnASingleRecordRedrawsIt) {
  open_with(file_of(numbered_records(1)));
  for (void (*command)(Book&) : {rec_next, rec_prev, rec_skip_forward, rec_skip_back, rec_first, rec_last}) {
    scribble();
    command(the_book);
    EXPECT_EQ(the_book.current_pos, 0);
    EXPECT_FALSE(scribbled());
    EXPECT_EQ(panel_text(0, 0, 31), "  File: TEST.KLV  Record 1 of 1");
  }
}

// A ten-record skip past either end stops at the opposite end and does not carry the remainder:
// from 20 of 25 it lands on 0, not 5, and back from 5 it lands on 24, not 20.
TEST_F(PanelTest, NavigationWrapsAroundTheIndex) {
  open_with(file_of(numbered_records(25)));
  struct Case {
    const char* what;
    void (*command)(Book&);
    int16_t from, to;
  };
  const Case kCases[] = {
      {"ten on from 20 goes to the first", rec_skip_forward, 20, 0},
      {"ten on from 14 reaches the last", rec_skip_forward, 14, 24},
      {"ten on from 3", rec_skip_forward, 3, 13},
      {"ten back from 5 goes to the last", rec_skip_back, 5, 24},
      {"ten back from 10 reaches the first", rec_skip_back, 10, 0},
      {"next from the last", rec_next, 24, 0},
      {"next", rec_next, 3, 4},
      {"prev from the first", rec_prev, 0, 24},
      {"prev", rec_prev, 9, 8},
      {"first", rec_first, 17, 0},
      {"last", rec_last, 2, 24},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    // Setting the position draws nothing, so the panel text checked below must come from the
    // command itself.
    the_book.current_pos = c.from;
    c.command(the_book);
    EXPECT_EQ(the_book.current_pos, c.to);
    char header[40], names[40];
    // The header counts from one while positions and the generated names count from zero: position
    // 24 reads "Record 25 of 25" with First024 Last024.
    std::snprintf(header, sizeof header, "  File: TEST.KLV  Record %d of 25", c.to + 1);
    std::snprintf(names, sizeof names, "  First%03d Last%03d", c.to, c.to);
    EXPECT_EQ(panel_text(0, 0, static_cast<int>(std::strlen(header))), header);
    EXPECT_EQ(panel_text(2, 0, 18), names);
  }
}

TEST_F(PanelTest, NavigationFollowsTheSortedOrder) {
  open_with(file_of({typed_record({.first_name = "C", .last_name = "Carr"}),
                     typed_record({.first_name = "A", .last_name = "Ames"}),
                     typed_record({.first_name = "B", .last_name = "Bell"})}));
  show_sorted(the_book, SORT_BY_NAME);
  EXPECT_EQ(panel_text(2, 0, 8), "  A Ames");
  rec_next(the_book);
  EXPECT_EQ(panel_text(2, 0, 8), "  B Bell");
  // Bell is last in the file and Carr last by name, so this step tells the sorted order from the
  // file order.
  rec_last(the_book);
  EXPECT_EQ(panel_text(2, 0, 8), "  C Carr");
}

}  // namespace

namespace {

// The whole program with a prepared 500-record file (opened from the key
// script, as Open would): the navigation keys and the Sort menu.
TEST(PanelProgram, StepsAndSortsAFullFile) {
  std::vector<AddressRecord> records;
  // Record i is named 499 - i, so the first in the file is Name499 and the last Name000; sorting
  // by name therefore reverses the whole file.
  for (int i = 0; i < MAX_RECORDS; ++i) {
    char last[16];
    std::snprintf(last, sizeof last, "Name%03d", MAX_RECORDS - 1 - i);  // file order is reversed
    records.push_back(
        typed_record({.first_name = "F", .last_name = last, .print_run = static_cast<int16_t>(i)}));
  }
  // Queues the check among the keys, so it runs once the program has taken the keys queued before
  // it. The captured pointers outlive this call because the callers pass string literals.
  auto expect_shown = [](const char* header, const char* names) {
    headless_call([=] {
      SCENARIO_EXPECT_EQ(panel_text(0, 0, static_cast<int>(std::strlen(header))), std::string(header));
      SCENARIO_EXPECT_EQ(panel_text(2, 0, static_cast<int>(std::strlen(names))), std::string(names));
    });
  };
  ScenarioResult r = run_scenario(
      [&] {
        headless_idle(1);  // the notice drops keys typed ahead of it
        headless_key(KEY_ENTER);
        headless_call([] {
          open_address_file("BIG.KLV");
          rec_show(the_book, the_book.current_pos);
        });
        expect_shown("  File: BIG.KLV  Record 1 of 500", "  F Name499");
        headless_key(KEY_PGDN);
        expect_shown("  File: BIG.KLV  Record 2 of 500", "  F Name498");
        headless_key(KEY_END);
        expect_shown("  File: BIG.KLV  Record 500 of 500", "  F Name000");
        // From the last record ten on wraps to the first, and the next key, ten back, wraps to the
        // last again.
        headless_key(KEY_CTRL_PGDN);
        expect_shown("  File: BIG.KLV  Record 1 of 500", "  F Name499");
        headless_key(KEY_CTRL_PGUP);
        expect_shown("  File: BIG.KLV  Record 500 of 500", "  F Name000");
        headless_key(KEY_PGUP);
        expect_shown("  File: BIG.KLV  Record 499 of 500", "  F Name001");
        headless_type("SN");  // Sort by Name
        expect_shown("  File: BIG.KLV  Record 1 of 500", "  F Name000");
        headless_key(KEY_HOME);
        // Name001 as the second record shows that the keys follow the new order; in file order it
        // would be Name498.
        headless_key(KEY_PGDN);
        expect_shown("  File: BIG.KLV  Record 2 of 500", "  F Name001");
        app_main();
      },
      {.files = {{"BIG.KLV", file_of(records)}}});
  // The script holds no quit command, so the run ends when the program asks for a key and none is
  // left.
  EXPECT_EQ(r.status, HEADLESS_KEYS_EXHAUSTED);
}

}  // namespace
