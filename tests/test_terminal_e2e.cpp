// The terminal layer through the real program in tmux (tests/tmux_fixture.h):
// its first picture is exactly the program's cell array at its first key
// wait (the same program on the headless platform gives the expected
// cells), in code page 437 glyphs and PC colours, under 16, 8 and no
// colours and without UTF-8; a resize too small shows the notice and growing
// back redraws everything; mouse reports act as the mouse; printing reaches
// KOLVEN_PRINTER's file; and however the program ends, the shell's screen
// and terminal modes come back as they were.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>

#include <sstream>
#include <string>
#include <vector>

#include "app/app.h"
#include "platform/cp437.h"
#include "tests/commands_fixture.h"
#include "tests/print_fixture.h"
#include "tests/tmux_fixture.h"

namespace {

using namespace tmux_e2e;

template <typename Pred>
bool wait_until(Pred pred, int limit_ms = 5000) {
  for (int waited = 0; waited < limit_ms; waited += 20) {
    if (pred()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return pred();
}

// The pane's lines, without the empty ones below the last text.
std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  while (!lines.empty() && lines.back().empty()) lines.pop_back();
  return lines;
}

int line_index(const std::vector<std::string>& lines, const std::string& text) {
  for (size_t i = 0; i < lines.size(); ++i)
    if (lines[i] == text) return static_cast<int>(i);
  return -1;
}

// Starts the program and waits until its picture has replaced the shell's
// lines (on the alternate screen where the terminal has one) and settled.
std::string start(Terminal& t, const std::string& env = "LC_ALL=C.UTF-8") {
  t.start_program(env);
  EXPECT_TRUE(wait_until([&] { return t.text().rfind("$ ", 0) != 0; })) << t.text();
  return t.settled();
}

void end_with_ctrl_c(Terminal& t) {
  t.keys("C-c");
  EXPECT_TRUE(t.wait_for("kolven-status=0")) << t.text();
}

// What the program shows at its first key wait, from the same program on
// the headless platform with a blank screen to start from (the terminal's
// cell array starts blank): the cells, and the cursor as "flag x y".
struct FirstPicture {
  std::vector<uint16_t> cells;
  std::string cursor;
};
FirstPicture first_picture(bool colour) {
  ScenarioOptions options;
  options.colour = colour;
  ScenarioResult r = run_scenario(
      [] {
        for (int i = 0; i < PLAT_ROWS * PLAT_COLS; ++i) plat_video()[i] = 0x0720;
        headless_call([] {
          int row, col, start, end;
          headless_cursor(&row, &col);
          headless_cursor_shape(&start, &end);
          bool shown = !(start & 0x20);
          write_file("cursor", shown ? "1 " + std::to_string(col) + " " + std::to_string(row) : "0");
        });
        app_main();
      },
      options);
  return {r.cells, read_file(r.dir + "/cursor")};
}

// How a terminal shows cells: glyphs as UTF-8 or ASCII stand-ins, and its
// kind of colours.
struct Display {
  bool utf8;
  Cp437Colours colours;
};

std::string differences(const Grid& pane, const std::vector<uint16_t>& cells, Display display) {
  auto attrs = [](int fg, int bg, bool bold, bool blink, bool reverse, bool underline) {
    return "fg " + std::to_string(fg) + " bg " + std::to_string(bg) + (bold ? " bold" : "") +
           (blink ? " blink" : "") + (reverse ? " reverse" : "") + (underline ? " underline" : "");
  };
  std::ostringstream diff;
  int count = 0;
  for (int r = 0; r < PLAT_ROWS; ++r)
    for (int c = 0; c < PLAT_COLS; ++c) {
      uint16_t cell = cells[static_cast<size_t>(r * PLAT_COLS + c)];
      CellLook want = cp437_look(static_cast<uint8_t>(cell >> 8), display.colours);
      uint8_t ch = want.hidden ? ' ' : static_cast<uint8_t>(cell & 0xFF);
      std::string glyph = display.utf8 ? std::string(cp437_utf8(ch)) : std::string(1, cp437_ascii(ch));
      Cell got = (static_cast<size_t>(r) < pane.size() && static_cast<size_t>(c) < pane[r].size())
                     ? pane[r][c]
                     : Cell{"(none)"};
      // A blank shows its background only: without reverse or underline its
      // foreground and intensity cannot be seen, and the terminal layer does
      // not spend bytes on them.
      const bool bare_blank = glyph == " " && !want.reverse && !want.underline;
      if (got.ch == glyph && (bare_blank || (got.ansi_fg == want.fg && got.bold == want.bold)) &&
          got.blink == want.blink && got.bg == want.bg && got.reverse == want.reverse &&
          got.underline == want.underline)
        continue;
      if (count++ < 8)
        diff << "(" << r << "," << c << ") want '" << glyph << "' "
             << attrs(want.fg, want.bg, want.bold, want.blink, want.reverse, want.underline) << ", got '"
             << got.ch << "' " << attrs(got.ansi_fg, got.bg, got.bold, got.blink, got.reverse, got.underline)
             << "\n";
    }
  if (count) diff << count << " cells differ\n";
  return diff.str();
}

}  // namespace

// The terminal types cover the three kinds of colour (16 or more; 8, where
// intensity is bold; none: a monochrome adapter, so the program picks its
// monochrome attributes) and a locale without UTF-8 (ASCII stand-ins).
TEST(TerminalEndToEnd, FirstPictureGlyphsColoursAndCursor) {
  if (!have_program()) GTEST_SKIP() << "tmux is not installed";
  struct Case {
    const char* env;
    Display display;
    bool can_hide_cursor;  // else a hidden cursor is parked in the last cell
  };
  const Case cases[] = {
    {"LC_ALL=C.UTF-8", {true, CP437_16_COLOURS}, true},
    {"LC_ALL=C.UTF-8 TERM=linux", {true, CP437_8_COLOURS}, true},
    {"LC_ALL=C.UTF-8 TERM=vt100", {true, CP437_NO_COLOURS}, false},
    {"LC_ALL=C", {false, CP437_16_COLOURS}, true},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.env);
    FirstPicture want = first_picture(c.display.colours != CP437_NO_COLOURS);
    ASSERT_EQ(want.cells.size(), 2000u);
    Terminal t("picture-" + std::to_string(++n));
    EXPECT_EQ(differences(parse_capture(start(t, c.env)), want.cells, c.display), "");
    std::string cursor = t.query("#{cursor_flag} #{cursor_x} #{cursor_y}");
    if (want.cursor != "0") {
      EXPECT_EQ(cursor, want.cursor);
    } else if (c.can_hide_cursor) {
      EXPECT_EQ(cursor.substr(0, 1), "0") << "the cursor should be hidden";
    } else {
      EXPECT_EQ(cursor, "1 79 24");
    }
    end_with_ctrl_c(t);
  }
}

TEST(TerminalEndToEnd, SmallTerminalShowsTheNoticeAndGrowingRedraws) {
  if (!have_program()) GTEST_SKIP() << "tmux is not installed";
  Terminal t("resize");
  const std::string before = start(t);
  t.tmux("resize-window -x 60 -y 20");
  EXPECT_TRUE(t.wait_for("needs 80x25 (this terminal is 60x20)")) << t.text();
  EXPECT_EQ(t.query("#{cursor_flag}"), "0");
  t.tmux("resize-window -x 80 -y 25");
  EXPECT_TRUE(wait_until([&] { return t.picture() == before; })) << t.text();
  end_with_ctrl_c(t);
}

// However the program ends, the pane gets the shell's screen back as it was,
// with the cursor shown, keypad and mouse modes off and the tty modes as
// before; Ctrl-C is a key, so it ends the program normally.
TEST(TerminalEndToEnd, EveryWayOutGivesTheTerminalBack) {
  if (!have_program()) GTEST_SKIP() << "tmux is not installed";
  struct Way {
    const char* what;
    int signal;  // 0: the key Ctrl-C
    int status;
  };
  const Way ways[] = {
    {"Ctrl-C", 0, 0},
    {"SIGTERM", SIGTERM, 128 + SIGTERM},
    {"SIGHUP", SIGHUP, 128 + SIGHUP},
    {"crash (SIGSEGV)", SIGSEGV, 128 + SIGSEGV},
  };
  int n = 0;
  for (const Way& way : ways) {
    SCOPED_TRACE(way.what);
    Terminal t("way-out-" + std::to_string(++n));
    t.type("stty -g; echo before-marker");
    t.keys("Enter");
    ASSERT_TRUE(wait_until([&] { return line_index(lines_of(t.text()), "before-marker") > 0; })) << t.text();
    const std::vector<std::string> before = lines_of(t.text());
    const int marker = line_index(before, "before-marker");
    start(t);
    ASSERT_EQ(t.query("#{alternate_on}"), "1");
    if (way.signal == 0) {
      t.keys("C-c");
    } else {
      pid_t pid = t.program_pid();
      ASSERT_GT(pid, 0);
      kill(pid, way.signal);
    }
    ASSERT_TRUE(t.wait_for("kolven-status=" + std::to_string(way.status) + "\n")) << t.text();
    t.type("stty -g; echo after-marker");
    t.keys("Enter");
    ASSERT_TRUE(wait_until([&] { return line_index(lines_of(t.text()), "after-marker") > marker; })) << t.text();

    const std::vector<std::string> after = lines_of(t.text());
    // Everything up to the program's command line is as it was.
    for (int i = 0; i <= marker; ++i) EXPECT_EQ(after.at(i), before[i]) << "line " << i;
    EXPECT_EQ(after.at(line_index(after, "after-marker") - 1), before[marker - 1]) << "the tty modes changed";
    EXPECT_EQ(t.query("#{alternate_on} #{cursor_flag} #{keypad_cursor_flag} #{keypad_flag} #{mouse_any_flag}"),
              "0 1 0 0 0");
  }
}

// A stop request gives the terminal back to the shell; continuing (fg)
// takes it again and redraws the whole picture.
TEST(TerminalEndToEnd, SuspendAndResume) {
  if (!have_program()) GTEST_SKIP() << "tmux is not installed";
  Terminal t("suspend");
  const std::string picture = start(t);
  pid_t pid = t.program_pid();
  ASSERT_GT(pid, 0);
  kill(pid, SIGTSTP);
  ASSERT_TRUE(t.wait_for("Stopped")) << t.text();
  EXPECT_EQ(t.query("#{alternate_on} #{cursor_flag} #{mouse_any_flag}"), "0 1 0");
  t.type("fg");
  t.keys("Enter");
  EXPECT_TRUE(wait_until([&] { return t.picture() == picture; })) << t.text();
  t.keys("C-c");
  EXPECT_TRUE(wait_until([&] { return t.query("#{alternate_on}") == "0"; }));
}

// The terminal's mouse reports drive the program's mouse: on the opening
// notice (any key goes on), a move of one cell stays inside the dead zone
// and gives nothing, while a click, or a move far enough, gives a key.
TEST(TerminalEndToEnd, MouseReportsBecomeKeys) {
  if (!have_program()) GTEST_SKIP() << "tmux is not installed";
  struct Case {
    const char* what;
    const char* reports;
  };
  const Case cases[] = {
    {"left click", "\x1B[<0;41;13M\x1B[<0;41;13m"},
    {"right click", "\x1B[<2;41;13M\x1B[<2;41;13m"},
    {"moved seven cells right", "\x1B[<35;44;13M\x1B[<35;48;13M"},
    {"moved six rows up", "\x1B[<35;41;10M\x1B[<35;41;7M"},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Terminal t("mouse-" + std::to_string(++n));
    const std::string first = start(t);
    ASSERT_EQ(t.query("#{mouse_any_flag} #{mouse_sgr_flag}"), "1 1") << "mouse reporting is not on";
    t.send_bytes("\x1B[<35;40;13M\x1B[<35;41;13M");  // the pointer's place, then one cell on
    EXPECT_EQ(t.settled(), first) << "a move inside the dead zone gave a key";
    t.send_bytes(c.reports);
    EXPECT_TRUE(wait_until([&] { return t.picture() != first; })) << t.text();
    t.keys("C-c");
    EXPECT_TRUE(wait_until([&] { return t.query("#{alternate_on}") == "0"; }));
  }
}

// A label of the current record, printed with KOLVEN_PRINTER naming a file:
// the file holds exactly the bytes the program prints (the same steps on the
// headless platform say which), complete as soon as the program waits for
// the next key, and nothing more after it ends.
TEST(TerminalEndToEnd, PrinterFile) {
  if (!have_program()) GTEST_SKIP() << "tmux is not installed";
  const std::string file = klv_file({full_address()});
  ScenarioOptions options;
  options.files = {{"PEOPLE.KLV", file}};
  ScenarioResult want = run_program(
      [] {
        pass_notice();
        open_first_file();
        menu_command("pc");
        headless_key(KEY_CTRL_ENTER);  // one label
        headless_key(KEY_CTRL_ENTER);  // the settings as offered
      },
      options);
  ASSERT_FALSE(want.printed.empty());

  Terminal t("printer");
  write_file(t.dir() + "/PEOPLE.KLV", file);
  const std::string out = t.dir() + "/printed/labels.prn";
  ASSERT_EQ(mkdir((t.dir() + "/printed").c_str(), 0755), 0);
  t.start_program("LC_ALL=C.UTF-8 KOLVEN_PRINTER=" + quote(out));
  ASSERT_TRUE(t.wait_for("Hit any key to continue..."));
  t.keys("Enter");
  ASSERT_TRUE(t.wait_for("No file currently open"));
  t.type("fo");
  ASSERT_TRUE(t.wait_for("PEOPLE.KLV"));
  t.keys("Enter");
  ASSERT_TRUE(t.wait_for("Doe"));
  t.type("pc");
  ASSERT_TRUE(t.wait_for("Print how many labels?"));
  t.keys("C-j");
  ASSERT_TRUE(t.wait_for("Enter the print settings:"));
  t.keys("C-j");
  EXPECT_TRUE(wait_until([&] { return read_file(out) == want.printed; })) << read_file(out);
  end_with_ctrl_c(t);
  EXPECT_EQ(read_file(out), want.printed);
}

// Past the file size limit a write fails instead of killing the program: it
// tells the failed write, ends with status 1 and gives the terminal back.
// A real full disk: a small tmpfs filled to its last block.  Add is told
// with the book's name and the system's reason, the book keeps its bytes,
// and once room is made the same form, still holding what was typed, is
// completed and the record lands.
TEST(TerminalEndToEnd, AFullDiskIsToldAndTheTypedRecordLandsOnceThereIsRoom) {
  if (!have_program()) GTEST_SKIP() << "tmux is not installed";
  if (geteuid() != 0) GTEST_SKIP() << "needs root to mount a small tmpfs";
  const ScratchDir mount_point;
  const std::string disk = mount_point.path();
  if (mount("tmpfs", disk.c_str(), "tmpfs", 0, "size=64k,mode=0755") != 0)
    GTEST_SKIP() << "a tmpfs cannot be mounted here: " << std::strerror(errno);
  struct Unmount {
    std::string path;
    ~Unmount() { umount2(path.c_str(), MNT_DETACH); }
  } unmount{disk};
  // 17 records fill all but 220 bytes of the book's one page: a new record
  // needs a block of its own.
  const std::string book = file_of(numbered_records(17));
  write_file(disk + "/BOOK.KLV", book);
  {
    std::ofstream fill(disk + "/FILL", std::ios::binary);
    const std::string block(4096, 'x');
    while (fill.write(block.data(), block.size())) fill.flush();
  }
  struct statvfs room;
  ASSERT_EQ(statvfs(disk.c_str(), &room), 0);
  ASSERT_EQ(room.f_bavail, 0u) << "the disk is not full";

  Terminal t("fulldisk");
  t.type("cd " + quote(disk) + " && XDG_CONFIG_HOME=" + quote(t.dir() + "/.config") + " " KOLVEN_BINARY
         " BOOK.KLV; echo kolven-status=$?");
  t.keys("Enter");
  ASSERT_TRUE(t.wait_for("Hit any key to continue...")) << t.text();
  t.keys("Enter");
  ASSERT_TRUE(t.wait_for("Record 1 of 17")) << t.text();
  t.type("ra");
  ASSERT_TRUE(t.wait_for("[ Record Entry Window ]")) << t.text();
  t.type("ms");
  t.keys("Tab");
  t.type("full");
  t.keys("Tab");
  t.type("disk");
  t.keys("C-j");
  ASSERT_TRUE(t.wait_for("BOOK.KLV: the record was not written:")) << t.text();
  ASSERT_TRUE(t.wait_for("No space left on device.")) << t.text();
  EXPECT_EQ(read_file(disk + "/BOOK.KLV"), book);

  // Room is made, the message goes, the form is back as it was left.
  ASSERT_EQ(unlink((disk + "/FILL").c_str()), 0);
  t.keys("Enter");
  ASSERT_TRUE(t.wait_for("[ Record Entry Window ]")) << t.text();
  ASSERT_TRUE(t.wait_for("Full")) << t.text();
  t.keys("C-j");
  ASSERT_TRUE(t.wait_for("Record 18 of 18")) << t.text();
  ASSERT_TRUE(t.wait_for("Full Disk")) << t.text();
  end_with_ctrl_c(t);

  const std::string now = read_file(disk + "/BOOK.KLV");
  ASSERT_EQ(now.size(), 18u * RECORD_SIZE);
  EXPECT_EQ(now.substr(0, book.size()), book);
  EXPECT_EQ(now.substr(book.size() + offsetof(AddressRecord, first_name), 5), "Full ");
  EXPECT_EQ(now.substr(book.size() + offsetof(AddressRecord, last_name), 5), "Disk ");
}

// The write is refused (EFBIG): told with the book's name and the reason,
// and the form comes back with what was typed; the program goes on.
TEST(TerminalEndToEnd, AWriteOverTheFileSizeLimitIsToldAndTheFormComesBack) {
  if (!have_program()) GTEST_SKIP() << "tmux is not installed";
  Terminal t("file-size-limit");
  t.start_program("ulimit -f 0; LC_ALL=C.UTF-8");
  ASSERT_TRUE(t.wait_for("Hit any key to continue..."));
  t.keys("Enter");
  ASSERT_TRUE(t.wait_for("No file currently open"));
  t.type("fc");
  ASSERT_TRUE(t.wait_for("[ Create new file ]"));
  t.type("book");
  t.keys("Enter");
  ASSERT_TRUE(t.wait_for("Record 0 of 0"));
  t.type("ra");
  ASSERT_TRUE(t.wait_for("[ Record Entry Window ]"));
  t.type("mr");
  t.keys("C-j");
  ASSERT_TRUE(t.wait_for("book.klv: the record was not written:")) << t.text();
  ASSERT_TRUE(t.wait_for("File too large.")) << t.text();
  t.keys("Enter");
  ASSERT_TRUE(t.wait_for("[ Record Entry Window ]")) << t.text();
  EXPECT_NE(t.text().find("Mr"), std::string::npos) << t.text();
  t.keys("Escape");
  ASSERT_TRUE(t.wait_for("Record 0 of 0")) << t.text();
  end_with_ctrl_c(t);
  EXPECT_EQ(t.query("#{alternate_on} #{cursor_flag} #{mouse_any_flag}"), "0 1 0");
}
