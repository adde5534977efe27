// Mailing labels on sheets: the lines of a label (shared with the text
// labels), the sheets people buy and the ones a settings file describes, and
// the PDF writer that lays labels out on them with cairo.  kolven and klvtool
// both use this unit; it knows the record layout and code page 437, nothing
// of the screen or the windows.
#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "store/record_layout.h"
#include "store/record_text.h"

// ================================================================ the lines of a label

// A label has at least 2 and at most 6 lines: name, job title, company,
// street (each only when filled), city line, phone line (when asked).
constexpr int LABEL_LINES_MAX = 6;
// The longest line is the name: a 21-byte first name or salutation, the
// 21-byte last name and their blanks.
constexpr int LABEL_LINE_SIZE = 64;
// What each line of a label is: the name, street and city lines make it
// mailable; the others may be left off when the label is small.  An
// envelope's return address is lines of its own kind, kept from the top.
enum LabelLineKind : uint8_t {
  LINE_NAME, LINE_JOB_TITLE, LINE_COMPANY, LINE_STREET, LINE_CITY, LINE_PHONE, LINE_RETURN
};
struct LabelLines {
  int count;
  char line[LABEL_LINES_MAX][LABEL_LINE_SIZE];  // code page 437, no line end
  LabelLineKind kind[LABEL_LINES_MAX];
};
// The lines a label with room for `room` lines holds: when not all fit, the
// optional lines go first (the phone, then the job title, then the
// company), so the address stays whole.  left_off has a bit (1 << kind) for
// each line left off; mailable is false when even then the name, street
// and city lines do not all fit (then the lines that fit are kept, from
// the top).
struct LabelFit {
  LabelLines kept;
  unsigned left_off;
  bool mailable;
};
LabelFit label_fit_lines(const LabelLines& lines, int room);
// "the phone", "the job title", ... as the user knows a line.
const char* label_line_name(LabelLineKind kind);
// The lines of a record's label (one prepared by rec_prepare_for_print),
// as the text labels print them: the name line ends in a blank after the
// last name, state and zip keep their stored width.
LabelLines label_lines_of(const AddressRecord& r, bool formal, bool phone);

// ================================================================ sheets

constexpr double SHEET_PT_PER_MM = 72.0 / 25.4;
// A name a settings file gives its own sheet.
constexpr int SHEET_NAME_SIZE = 32;
// Any sheet's name, a template's brand and part too ("Online Labels OL9985
// (case second)").
constexpr int SHEET_TITLE_SIZE = 64;
// Labels a sheet may hold: the start prompt takes three digits.
constexpr int SHEET_LABELS_MAX = 999;
// Grids of labels on one page (a template may lay its labels out in more
// than one).
constexpr int SHEET_GRIDS_MAX = 4;
constexpr int SHEET_MEDIA_SIZE = 40;

struct SheetGrid {
  int columns, rows;
  double left, top, pitch_x, pitch_y;
};

// What the page is: a sheet of labels, or an envelope whose one "label" is
// the recipient's address block.
enum SheetKind : uint8_t { SHEET_OF_LABELS = 0, SHEET_ENVELOPE = 1 };

// What a sheet may measure: a page from 10 mm to 200 in (the largest a PDF
// page may be), a label at least 5 mm each way.
constexpr double SHEET_PAGE_MIN_PT = 10 * SHEET_PT_PER_MM, SHEET_PAGE_MAX_PT = 200 * 72.0;
constexpr double SHEET_LABEL_MIN_PT = 5 * SHEET_PT_PER_MM;

// A sheet of labels; lengths in points from the page's top left corner.
struct LabelSheet {
  char name[SHEET_TITLE_SIZE];
  double page_w, page_h;
  double label_w, label_h;
  int columns, rows;
  double left, top;          // the first label's top left corner
  double pitch_x, pitch_y;   // from one label's corner to the next one's
  // Zero for what the built-in sheets and the settings file's have not.
  int more_grids;        // more grids of the same labels on the page, filled after the first
  SheetGrid more[SHEET_GRIDS_MAX - 1];
  bool has_margin;           // the text keeps margin from the label's edges, not the usual inset
  double margin;
  char media[SHEET_MEDIA_SIZE];  // the spooler's medium; "": named from the page's size
  uint8_t kind;              // SheetKind
};

// The built-in sheets: letter-3x10, a4-3x7, a4-3x8.
int sheet_builtin_count();
const LabelSheet& sheet_builtin(int i);
const LabelSheet* sheet_builtin_find(const char* name);
inline int sheet_label_count(const LabelSheet& s) {
  int n = s.columns * s.rows;
  for (int g = 0; g < s.more_grids && g < SHEET_GRIDS_MAX - 1; ++g) n += s.more[g].columns * s.more[g].rows;
  return n;
}
// Why the sheet cannot be printed on (a page or labels outside the sizes
// above, a label off the page, labels that overlap, no labels or too
// many), or null when it can.  tolerance_pt widens every bound but the
// largest page by that much, for figures a maker rounded.
const char* sheet_problem(const LabelSheet& s, double tolerance_pt = 0);
// The spooler's name of the sheet's page: its own medium when it names
// one, else "Letter", "A4", or "Custom.WxHmm" (tenths of a millimetre at
// most).
void sheet_media_name(const LabelSheet& s, char* buf, size_t size);
// The sheet's grids (at least 1), the first one from the sheet's own
// columns, rows, corner and pitch.
int sheet_grid_count(const LabelSheet& s);
SheetGrid sheet_grid(const LabelSheet& s, int g);
// Label i (0-based; each grid's rows filled left to right, the grids one
// after the other): its grid, row and column (0-based), and its corner.
struct SheetPlace {
  int grid, row, column;
};
SheetPlace sheet_label_place(const LabelSheet& s, int i);
void sheet_label_corner(const LabelSheet& s, int i, double* x, double* y);

// The printer's correction, applied to the whole page at print time: a
// shift in millimetres (right and down are positive) and a scale in percent
// about the page's top left corner.
struct SheetCorrection {
  double offset_x_mm, offset_y_mm;
  double scale_x_pct, scale_y_pct;
};
constexpr SheetCorrection SHEET_NO_CORRECTION = {0.0, 0.0, 100.0, 100.0};

// ================================================================ the PDF writer

// The text's size: at most this, smaller where the lines need it, and never
// below the minimum (a line still too wide is cut, one that finds no room
// below the others is left off).
constexpr double SHEET_FONT_PT = 10.0, SHEET_FONT_MIN_PT = 6.0;
constexpr char SHEET_FONT_FAMILY[] = "DejaVu Sans Mono";

// Receives the PDF's bytes in blocks of up to some tens of kilobytes, the
// last when the PDF ends; false when they could not be taken (the PDF then
// fails).
using SheetWrite = bool (*)(void* ctx, const unsigned char* data, size_t n);

// A line that did not fit its label.
struct SheetCut {
  int32_t record;       // the caller's number of the label's record
  int line;         // 1-based line of the label
  LabelLineKind kind;   // which line it is
  bool left_off;        // no room below the other lines: not printed at all
  bool unmailable;      // the label's name, street or city line is among those left off
  int label_lines;  // the lines the label has in all
  char text[LABEL_LINE_SIZE * 3];  // the whole line, UTF-8
  char printed[LABEL_LINE_SIZE * 3];  // what the label shows of it
};

struct SheetTextCache;
struct SheetPdf {
  void* surface;        // cairo_surface_t, null before begin and after end
  void* cr;             // cairo_t
  LabelSheet sheet;
  int slot;             // the next label's position on the page (0-based)
  int32_t pages;        // pages begun
  int32_t labels;       // labels drawn
  int label_lines;      // the lines of the label being drawn
  SheetWrite write;
  void* write_ctx;
  bool write_failed;
  std::vector<unsigned char> unsent;  // written by cairo, not yet given to write
  std::vector<SheetCut> cuts;
  // The glyphs of the lines set lately, kept for the next copies of them.
  std::shared_ptr<SheetTextCache> text_cache;
};

// Starts a PDF of the sheet; the first label goes to position start (1 =
// top left; out of range counts as 1).  title is the document's title
// (UTF-8).  False, with the reason, when cairo could not start one.
bool sheet_pdf_begin(SheetPdf& pdf, const LabelSheet& sheet, const SheetCorrection& correction,
                     int start, const char* title, SheetWrite write, void* ctx, char* why,
                     size_t why_size);
// One label with these lines (code page 437) at the next position; a full
// page is ended first.
void sheet_pdf_label(SheetPdf& pdf, const LabelLines& lines, int32_t record);
// The next label's corner, counted as taken; a full page is ended and the
// next one begun first.
void sheet_pdf_next(SheetPdf& pdf, double* x, double* y);
// Where and how sheet_pdf_text sets lines: the box they keep inside, the
// size they are set at when they fit, the least they may shrink to, and
// whether they stand at the box's top (else in its middle).
struct SheetTextBox {
  double x, y, w, h;
  double font_pt, min_pt;
  bool top;
};
// The lines that fit box at min_pt (none when even one does not).
int sheet_text_room(const SheetTextBox& box);
// Sets the lines in the box on the present page: smaller where they need
// it, a line still too wide cut, lines without room left off (each noted
// in pdf.cuts with record).  The lines are gathered with the page's others
// and drawn when the page ends or sheet_pdf_flush is called.
void sheet_pdf_text(SheetPdf& pdf, const LabelLines& lines, int32_t record, const SheetTextBox& box);
// Draws the lines gathered so far; whoever draws on pdf.cr directly calls it
// first, so that the page is drawn in the order it was asked for.
void sheet_pdf_flush(SheetPdf& pdf);
// Rulers in mm and inches along the top and left edges, in bands of these
// widths.
void sheet_pdf_rulers(SheetPdf& pdf, double top_band, double left_band);
// The calibration page: every label's outline and number, rulers in mm and
// inches in the top and left margins, and how to measure the correction.
void sheet_pdf_calibration(SheetPdf& pdf, const SheetCorrection& correction);
// Finishes the PDF (its last page, fonts and trailer go out now).  False,
// with the reason, when any of it failed: the bytes written are no PDF then.
bool sheet_pdf_end(SheetPdf& pdf, char* why, size_t why_size);
