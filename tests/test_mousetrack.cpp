// The terminal's mouse reports as the text-mode mouse driver the program
// reads: a virtual pointer moved by the distance the terminal's pointer
// moves, and releases counted per button until the next query.
#include <gtest/gtest.h>

#include "platform/mousetrack.h"

namespace {

MouseReport motion(int col, int row) { return {35, col, row, false}; }
MouseReport press(int button, int col, int row) {
  return {button, col, row, false};
}
MouseReport release(int button, int col, int row) {
  return {button, col, row, true};
}

struct Releases {
  int status, count, x, y;
  bool operator==(const Releases&) const = default;
};
Releases releases(MouseTrack* m, int button) {
  Releases r{};
  mouse_track_releases(m, button, &r.status, &r.count, &r.x, &r.y);
  return r;
}

}  // namespace

TEST(MouseTrack, PointerMovesByTheReportedDistance) {
  MouseTrack m{};
  mouse_track_reset(&m);
  EXPECT_EQ(m.x, 320);
  EXPECT_EQ(m.y, 96);
  // The first report only says where the terminal's pointer is.
  mouse_track_report(&m, motion(10, 5));
  EXPECT_EQ(m.x, 320);
  EXPECT_EQ(m.y, 96);
  mouse_track_report(&m, motion(13, 4));
  EXPECT_EQ(m.x, 320 + 3 * 8);
  EXPECT_EQ(m.y, 96 - 8);
  // The program re-centres the pointer; the terminal's pointer has not moved.
  mouse_track_move(&m, 320, 96);
  mouse_track_report(&m, motion(13, 10));
  EXPECT_EQ(m.x, 320);
  EXPECT_EQ(m.y, 96 + 6 * 8);
  // A reset keeps what is known of the terminal's pointer too.
  mouse_track_reset(&m);
  mouse_track_report(&m, press(0, 8, 10));
  EXPECT_EQ(m.x, 320 - 5 * 8);
  EXPECT_EQ(m.y, 96);
  // The pointer stays on the virtual screen.
  mouse_track_report(&m, motion(200, 200));
  EXPECT_EQ(m.x, 639);
  EXPECT_EQ(m.y, 199);
  mouse_track_report(&m, motion(1, 1));
  EXPECT_EQ(m.x, 0);
  EXPECT_EQ(m.y, 0);
  mouse_track_move(&m, 1000, -5);
  EXPECT_EQ(m.x, 639);
  EXPECT_EQ(m.y, 0);
}

TEST(MouseTrack, ReleasesCountedPerButtonUntilQueried) {
  MouseTrack m{};
  mouse_track_reset(&m);
  mouse_track_report(&m, motion(40, 12));
  mouse_track_report(&m, press(0, 40, 12));
  EXPECT_EQ(m.buttons, 1);
  mouse_track_report(&m, release(0, 41, 12));
  mouse_track_report(&m, press(2, 41, 12));      // right button
  EXPECT_EQ(m.buttons, 2);
  mouse_track_report(&m, release(2, 41, 13));
  mouse_track_report(&m, press(0, 41, 13));
  mouse_track_report(&m, release(0, 41, 13));
  mouse_track_report(&m, press(64, 41, 13));     // wheel: no button
  mouse_track_report(&m, {32, 42, 13, false});   // drag without a press seen
  EXPECT_EQ(m.buttons, 0);

  EXPECT_EQ(releases(&m, 0), (Releases{0, 2, 328, 104}));
  EXPECT_EQ(releases(&m, 0), (Releases{0, 0, 328, 104}));  // counting starts again
  EXPECT_EQ(releases(&m, 1), (Releases{0, 1, 328, 104}));
  EXPECT_EQ(releases(&m, 2), (Releases{0, 0, 0, 0}));      // middle: never pressed

  // The old report form names no button on release: the one pressed last.
  mouse_track_report(&m, press(1, 42, 13));
  EXPECT_EQ(m.buttons, 4);
  mouse_track_report(&m, release(3, 42, 13));
  EXPECT_EQ(releases(&m, 2).count, 1);
  EXPECT_EQ(m.buttons, 0);
}

// The cell of a button's last release is the terminal's own (0-based),
// whatever the program did to the virtual pointer; old-form releases (which
// name no button) are the last pressed one's.
TEST(MouseTrack, ReleaseCellIsTheTerminalsCell) {
  MouseTrack m{};
  mouse_track_reset(&m);
  int row = -1, col = -1;
  EXPECT_EQ(mouse_track_release_cell(&m, 0, &row, &col), 0);
  mouse_track_report(&m, press(0, 34, 2));
  mouse_track_move(&m, 320, 96);
  mouse_track_report(&m, release(0, 34, 2));
  ASSERT_EQ(mouse_track_release_cell(&m, 0, &row, &col), 1);
  EXPECT_EQ(row, 1);
  EXPECT_EQ(col, 33);
  EXPECT_EQ(mouse_track_release_cell(&m, 1, &row, &col), 0);  // the right button: none yet
  mouse_track_report(&m, press(2, 5, 9));
  mouse_track_report(&m, release(3, 6, 10));  // the old form's release
  ASSERT_EQ(mouse_track_release_cell(&m, 1, &row, &col), 1);
  EXPECT_EQ(row, 9);
  EXPECT_EQ(col, 5);
  // The count query leaves the cell known; a reset forgets it.
  releases(&m, 0);
  EXPECT_EQ(mouse_track_release_cell(&m, 0, &row, &col), 1);
  mouse_track_reset(&m);
  EXPECT_EQ(mouse_track_release_cell(&m, 0, &row, &col), 0);
}
