// What the watch of a submitted job makes of the job's and the printer's
// state, and the margins that make a text page hold exactly the product's
// page length at 10 characters and 6 lines an inch.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/printer_cups.h"

namespace {

// The numbers are the job-state values of IPP, the protocol CUPS speaks. Printer states below
// reuse 3, 4 and 5 with other meanings, so 5 is a job being processed but a printer that is
// stopped; the two sets must not be swapped in a case.
constexpr int PENDING = 3, HELD = 4, PROCESSING = 5, CANCELED = 7, ABORTED = 8, COMPLETED = 9;
constexpr int IDLE = 3, BUSY = 4, STOPPED = 5;

TEST(CupsWatch, EachStateOfTheJobAndItsPrinterGetsItsWord) {
  struct Case {
    const char* what;
    // Filled by position: job state, job reasons, printer state, the printer's message, printer
    // reasons, how long that message has stood, and whether the watching time is up.
    CupsSeen seen;
    int kind;
    const char* text;
  };
  // The rows come in pairs that differ in what decides. The unreachable-device message is still
  // GOING at age 200 and told at 1600, yet a progress report aged 4000 is no problem, so age alone
  // does not condemn a message. A stopping reason is told at age 0, in the message's words if
  // there is one, otherwise by the reason without its severity suffix: "offline-report" gives
  // "offline".
  const Case cases[] = {
      {"completed", {COMPLETED, {}, IDLE, "", {"none"}, 0, false}, CUPS_WATCH_FINE, ""},
      {"completed, a stale problem message", {COMPLETED, {}, IDLE, "Out of paper", {}, 9000, false},
       CUPS_WATCH_FINE, ""},
      {"processing, nothing said yet", {PROCESSING, {"job-printing"}, BUSY, "", {"none"}, 0, false},
       CUPS_WATCH_GOING, ""},
      {"processing, a progress report, time up",
       {PROCESSING, {"job-printing"}, BUSY, "Sending data to printer.", {"none"}, 4000, true}, CUPS_WATCH_FINE,
       ""},
      {"printer stopped", {PENDING, {"printer-stopped"}, STOPPED, "Paused", {"paused"}, 0, false},
       CUPS_WATCH_TELL, "PDF is stopped: the job waits in its queue."},
      {"printer stopped with a reason", {PENDING, {}, STOPPED, "Out for repair", {"paused"}, 0, false},
       CUPS_WATCH_TELL, "PDF is stopped (Out for repair): the job waits in its queue."},
      {"unreachable device, message just seen",
       {PROCESSING, {"job-printing"}, BUSY, "The printer may not exist or is unavailable at this time.", {"none"},
        200, false},
       CUPS_WATCH_GOING, ""},
      {"unreachable device, message stands",
       {PROCESSING, {"job-printing"}, BUSY, "The printer may not exist or is unavailable at this time.", {"none"},
        1600, false},
       CUPS_WATCH_TELL, "Job PDF-7 is not printing: The printer may not exist or is unavailable at this time."},
      {"a stopping reason with its message", {PROCESSING, {}, BUSY, "Tray 2 is empty", {"media-empty-error"}, 0, false},
       CUPS_WATCH_TELL, "Job PDF-7 is not printing: Tray 2 is empty."},
      {"a stopping reason alone", {PROCESSING, {}, BUSY, "", {"offline-report"}, 0, false}, CUPS_WATCH_TELL,
       "Job PDF-7 is not printing: the printer reports offline."},
      {"connecting is no problem", {PROCESSING, {}, BUSY, "", {"connecting-to-device"}, 0, true}, CUPS_WATCH_FINE,
       ""},
      {"held until released", {HELD, {"job-hold-until-specified"}, IDLE, "", {"none"}, 0, false}, CUPS_WATCH_TELL,
       "Job PDF-7 is held in its queue until it is released (lp -i PDF-7 -H resume)."},
      {"held otherwise", {HELD, {"job-incoming"}, IDLE, "", {"none"}, 0, false}, CUPS_WATCH_TELL,
       "Job PDF-7 is held in its queue."},
      {"cancelled", {CANCELED, {"job-canceled-by-user"}, IDLE, "", {}, 0, false}, CUPS_WATCH_TELL,
       "Job PDF-7 was cancelled."},
      {"aborted by its filter", {ABORTED, {}, IDLE, "Filter failed", {}, 0, false}, CUPS_WATCH_TELL,
       "Job PDF-7 was aborted: Filter failed."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A stopped printer is told by its queue name, the other problems by the job id, so the two
    // arguments differ to show a mix-up.
    const CupsVerdict v = cups_judge(c.seen, "PDF", "PDF-7");
    EXPECT_EQ(v.kind, c.kind);
    EXPECT_EQ(v.text, c.text);
  }
}

TEST(CupsTextPage, MarginsMakeAPageHoldExactlyTheLinesAndEightyColumns) {
  struct Case {
    const char* medium;
    double width, height;
    int lines;
    CupsTextMargins want;
  };
  const Case cases[] = {
      {"Letter, 64 lines", 612, 792, 64, {18, 18, 12, 12}},
      {"Letter, 63 lines (seven 9-line labels)", 612, 792, 63, {18, 18, 18, 18}},
      {"A4, 64 lines", 595.28, 841.89, 64, {9, 10, 36, 37}},
      {"Legal, 66 lines", 612, 1008, 66, {18, 18, 108, 108}},
      {"a label-sized page that cannot hold them", 288, 72, 9, {0, 0, 0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.medium);
    const CupsTextMargins m = cups_text_margins(c.width, c.height, c.lines);
    EXPECT_EQ(m.left, c.want.left);
    EXPECT_EQ(m.right, c.want.right);
    EXPECT_EQ(m.top, c.want.top);
    EXPECT_EQ(m.bottom, c.want.bottom);
    // What the text filter counts: the lines between the margins at 6 an
    // inch, rounded down.
    if (c.height >= 12.0 * c.lines) {
      // On A4 this is (841.89 - 73) / 12 = 64.07, so 64 lines. One more point of margin would give
      // 63.99 and lose a line, which is why the leftover is rounded down.
      EXPECT_EQ(static_cast<int>((c.height - m.top - m.bottom) * 6 / 72), c.lines);
    }
  }
}

// Whether a queue takes a sheet: by the sizes it lists, either way round,
// or its custom range; a queue that lists none takes anything.  What it
// takes is named once a size, borderless variants aside.
TEST(CupsMedia, AQueueTakesTheSheetsSizeOrSaysWhatItTakes) {
  const std::vector<std::string> pdf_driver = {
      "na_letter_8.5x11in", "oe_letter-fullbleed_8.5x11in", "iso_a4_210x297mm",
      "om_a-4-fullbleed_209.9x297.04mm", "iso_a5_148x210mm", "na_number-10_4.125x9.5in", "oe_5x13_5x13in"};
  // The min and max entries are the ends of a range, not sheets. 11 x 17 in exceeds the upper end
  // and a 10 mm page falls below the 25.4 mm lower end, so both are refused.
  const std::vector<std::string> custom = {"na_letter_8.5x11in", "custom_min_1x1in", "custom_max_8.5x14in"};
  // Sizes are passed in points, 72 to the inch.
  constexpr double IN = 72, MM = 72 / 25.4;
  const struct {
    const char* what;
    // Null stands for a queue that lists no sizes; the loop passes an empty list for it.
    const std::vector<std::string>* supported;
    double w, h;
    bool taken;
    const char* named;
  } cases[] = {
      {"Letter on a PDF driver", &pdf_driver, 8.5 * IN, 11 * IN, true, ""},
      {"A4 within a millimetre", &pdf_driver, 595.28, 841.89, true, ""},
      {"a #10 envelope drawn landscape", &pdf_driver, 9.5 * IN, 4.125 * IN, true, ""},
      {"4 x 6 in on a PDF driver", &pdf_driver, 4 * IN, 6 * IN, false, "Letter, A4, A5, Env10, 5x13in"},
      {"4 x 6 in within a custom range", &custom, 4 * IN, 6 * IN, true, ""},
      {"11 x 17 in beyond it", &custom, 11 * IN, 17 * IN, false,
       "Letter or custom sizes from 25.4 x 25.4 to 215.9 x 355.6 mm"},
      {"a queue that lists nothing", nullptr, 4 * IN, 6 * IN, true, ""},
      {"a 10 mm page on Letter only", &custom, 10 * MM, 10 * MM, false,
       "Letter or custom sizes from 25.4 x 25.4 to 215.9 x 355.6 mm"},
  };
  const std::vector<std::string> none;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::string named;
    EXPECT_EQ(cups_medium_taken(c.supported ? *c.supported : none, c.w, c.h, &named), c.taken);
    // The name list is compared only after a refusal; the empty text in the other rows is not
    // checked.
    if (!c.taken) {
      EXPECT_EQ(named, c.named);
    }
  }
}

}  // namespace
