// Envelopes: the built-in sizes with the place of their address block, and
// the pages drawn with cairo through the sheet writer (which keeps the
// address first when room is short).
//
// Where the address goes, by the postal services' own rules:
// - US envelopes (#10, Monarch): the USPS reads a letter's address in its
//   OCR read area (Publication 25, Designing Letter and Reply Mail; the
//   Domestic Mail Manual 202.2): from 1/2 in inside the left and right
//   edges, from 5/8 in above the bottom edge (the barcode's clear zone
//   below it) up to 2 3/4 in above it.  The block is the part of that area
//   right of 3/4 in before the centre and below the middle, where an
//   address of three to six lines stands right of centre.
// - DL and C5: the window of the common window envelopes (DIN 680), 90 x
//   45 mm, 20 mm from the left edge; on DL 15 mm above the bottom edge, on
//   C5 50 mm below the top edge.  The text starts 5 mm inside the window,
//   as a letter's address does inside its address field (DIN 5008).
// The return address stands in the top left corner, 3/8 in from the edges.
#include "store/envelope.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "platform/cairo_lazy.h"
#include "platform/cp437.h"
#include "store/sheet_pdf_cairo.h"

namespace {

constexpr double IN = 72.0;
constexpr double MM = SHEET_PT_PER_MM;

// An envelope's block and the text's inset inside it.
struct EnvelopeSize {
  LabelSheet sheet;
  double inset_x, inset_y;
};

// The PDF page is the envelope as it is read, long edge across; its one
// "label" is the address block, at left and top.
constexpr LabelSheet envelope_sheet(const char* name, const char* media, double page_w, double page_h, double left,
                                    double top, double block_w, double block_h) {
  LabelSheet s{};
  for (int i = 0; name[i] && i < SHEET_TITLE_SIZE - 1; ++i) s.name[i] = name[i];
  for (int i = 0; media[i] && i < SHEET_MEDIA_SIZE - 1; ++i) s.media[i] = media[i];
  s.page_w = page_w;
  s.page_h = page_h;
  s.label_w = block_w;
  s.label_h = block_h;
  s.columns = s.rows = 1;
  s.left = left;
  s.top = top;
  s.pitch_x = s.label_w;
  s.pitch_y = s.label_h;
  s.kind = SHEET_ENVELOPE;
  return s;
}

constexpr LabelSheet us_envelope(const char* name, double long_in, double short_in, const char* media) {
  const double w = long_in * IN, h = short_in * IN;
  const double left = w / 2 - 0.75 * IN, top = h / 2;
  return envelope_sheet(name, media, w, h, left, top, w - 0.5 * IN - left, h - 0.625 * IN - top);
}

constexpr LabelSheet window_envelope(const char* name, double long_mm, double short_mm, double window_top_mm,
                                     const char* media) {
  return envelope_sheet(name, media, long_mm * MM, short_mm * MM, 20 * MM, window_top_mm * MM, 90 * MM, 45 * MM);
}

constexpr EnvelopeSize ENVELOPES[] = {
    {us_envelope("env-10", 9.5, 4.125, "na_number-10_4.125x9.5in"), 0, 0},
    {us_envelope("env-monarch", 7.5, 3.875, "na_monarch_3.875x7.5in"), 0, 0},
    {window_envelope("env-dl", 220, 110, 110 - 15 - 45, "iso_dl_110x220mm"), 5 * MM, 3 * MM},
    {window_envelope("env-c5", 229, 162, 50, "iso_c5_162x229mm"), 5 * MM, 3 * MM},
};

// The return address's corner.
constexpr double RETURN_EDGE = 0.375 * IN;
constexpr double RETURN_HEIGHT = 1.25 * IN;
constexpr double RETURN_GAP = 0.125 * IN;

const EnvelopeSize* size_of(const LabelSheet& e) {
  for (const EnvelopeSize& s : ENVELOPES)
    if (std::fabs(s.sheet.page_w - e.page_w) < 0.5 && std::fabs(s.sheet.page_h - e.page_h) < 0.5) return &s;
  return nullptr;
}

double font_of(const EnvelopeSettings& settings) { return settings.font_pt > 0 ? settings.font_pt : ENVELOPE_FONT_PT; }

// Where the address's lines go: the block less the convention's inset.
SheetTextBox address_box(const LabelSheet& e, const EnvelopeSettings& settings) {
  double ix, iy;
  envelope_text_inset(e, &ix, &iy);
  return {e.left + ix, e.top + iy, e.label_w - ix, e.label_h - iy, font_of(settings), ENVELOPE_FONT_MIN_PT, true};
}

// The return address's corner: above the block, or beside it when the
// block is moved up next to it.
SheetTextBox return_box(const LabelSheet& e) {
  const double w = e.page_w / 2 - RETURN_EDGE;
  double h = RETURN_HEIGHT;
  if (e.left < RETURN_EDGE + w) h = std::min(h, e.top - RETURN_GAP - RETURN_EDGE);
  return {RETURN_EDGE, RETURN_EDGE, w, std::max(0.0, h), ENVELOPE_RETURN_FONT_PT, ENVELOPE_FONT_MIN_PT, true};
}

LabelLines return_lines(const EnvelopeSettings& settings) {
  LabelLines l{};
  for (int i = 0; i < settings.return_count && i < ENVELOPE_RETURN_LINES; ++i) {
    std::snprintf(l.line[l.count], LABEL_LINE_SIZE, "%s", settings.return_line[i]);
    l.kind[l.count++] = LINE_RETURN;
  }
  return l;
}

}  // namespace

int envelope_builtin_count() { return static_cast<int>(std::size(ENVELOPES)); }
const LabelSheet& envelope_builtin(int i) { return ENVELOPES[i].sheet; }

const LabelSheet* envelope_builtin_find(const char* name) {
  for (const EnvelopeSize& s : ENVELOPES)
    if (name && std::strcmp(s.sheet.name, name) == 0) return &s.sheet;
  return nullptr;
}

void envelope_text_inset(const LabelSheet& envelope, double* x, double* y) {
  const EnvelopeSize* s = size_of(envelope);
  *x = s ? s->inset_x : 0;
  *y = s ? s->inset_y : 0;
}

bool envelope_place_address(LabelSheet& e, const EnvelopeSettings& settings, char* why, size_t why_size) {
  const double x = settings.address_x_set ? settings.address_x_mm * MM : e.left;
  const double y = settings.address_y_set ? settings.address_y_mm * MM : e.top;
  if (x < 0 || y < 0 || x + e.label_w > e.page_w + 0.01 || y + e.label_h > e.page_h + 0.01) {
    std::snprintf(why, why_size, "the address block (%.0f x %.0f mm) would leave the envelope (%.0f x %.0f mm)",
                  e.label_w / MM, e.label_h / MM, e.page_w / MM, e.page_h / MM);
    return false;
  }
  e.left = x;
  e.top = y;
  return true;
}

void envelope_pdf_page(SheetPdf& pdf, const EnvelopeSettings& settings, const AddressRecord& r, bool formal,
                       bool phone, bool no_return, int32_t record) {
  if (!pdf.cr) return;
  double x, y;
  sheet_pdf_next(pdf, &x, &y);
  ++pdf.labels;
  const LabelSheet& e = pdf.sheet;
  // The label's lines: where the block is short, the address comes first,
  // as on a small label.
  sheet_pdf_text(pdf, label_lines_of(r, formal, phone), record, address_box(e, settings));
  if (no_return || settings.return_count == 0) return;
  // The same corner on every envelope: what did not fit is told once.
  const size_t before = pdf.cuts.size();
  sheet_pdf_text(pdf, return_lines(settings), 0, return_box(e));
  if (pdf.labels > 1) pdf.cuts.resize(before);
}

// ================================================================ the calibration page

namespace {

void outline(cairo_t* cr, double x, double y, double w, double h, double width) {
  cairo_set_line_width(cr, width);
  cairo_rectangle(cr, x, y, w, h);
  cairo_stroke(cr);
}

void show_at(cairo_t* cr, const char* text, double x, double baseline, double size) {
  cairo_set_font_size(cr, size);
  cairo_move_to(cr, x, baseline);
  cairo_show_text(cr, text);
}

// The words broken into lines no wider than width at size.
std::vector<std::string> wrapped(cairo_t* cr, const std::string& text, double width, double size) {
  std::vector<std::string> lines;
  std::string line, word;
  auto flush_word = [&] {
    if (word.empty()) return;
    const std::string longer = line.empty() ? word : line + " " + word;
    if (!line.empty() && sheet_text_width(cr, longer, size) > width) {
      lines.push_back(line);
      line = word;
    } else {
      line = longer;
    }
    word.clear();
  };
  for (char c : text) {
    if (c == ' ') flush_word();
    else word += c;
  }
  flush_word();
  if (!line.empty()) lines.push_back(line);
  return lines;
}

struct Region {
  double x, y, w, h;
};

}  // namespace

void envelope_pdf_calibration(SheetPdf& pdf, const SheetCorrection& correction) {
  cairo_t* cr = sheet_cr(pdf);
  if (!cr) return;
  sheet_pdf_flush(pdf);
  const LabelSheet& e = pdf.sheet;
  pdf.slot = 1;
  // The envelope's edge, the address block, the return corner.
  outline(cr, 0.5, 0.5, e.page_w - 1, e.page_h - 1, 1.0);
  outline(cr, e.left, e.top, e.label_w, e.label_h, 0.5);
  const SheetTextBox ret = return_box(e);
  outline(cr, ret.x, ret.y, ret.w, ret.h, 0.5);
  const double label_pt = std::min(9.0, e.label_h * 0.2);
  show_at(cr, "Address", e.left + 3, e.top + label_pt + 2, label_pt);
  if (ret.h > 12) show_at(cr, "Return address", ret.x + 3, ret.y + std::min(9.0, ret.h * 0.3) + 2, std::min(9.0, ret.h * 0.3));
  sheet_pdf_rulers(pdf, RETURN_EDGE, RETURN_EDGE);

  // How to measure, in the largest free part of the envelope.
  const double gap = 0.125 * IN;
  const double below_return = ret.y + ret.h + gap;
  const Region regions[] = {
      {RETURN_EDGE, below_return, e.left - gap - RETURN_EDGE, e.page_h - RETURN_EDGE - below_return},
      {e.left + e.label_w + gap, below_return, e.page_w - RETURN_EDGE - (e.left + e.label_w + gap),
       e.page_h - RETURN_EDGE - below_return},
      {RETURN_EDGE, e.top + e.label_h + gap, e.page_w - 2 * RETURN_EDGE, e.page_h - RETURN_EDGE - (e.top + e.label_h + gap)},
  };
  Region best{0, 0, 0, 0};
  for (const Region& r : regions)
    if (r.w > 0 && r.h > 0 && r.w * r.h > best.w * best.h) best = r;
  const std::string steps[] = {
      std::string("Calibration page of the envelope ") + e.name +
          ". Print it on an envelope, fed as for the addresses, at 100% (no fit to page).",
      "The outer frame is the envelope's edge, the inner ones the address block and the return address.",
      "Where the frame misses the envelope's edge, read the miss on the rulers (mm from the left and top edges) "
          "and set offset-x and offset-y in [labels] of kolven.conf (mm, right and down are +); to move only the "
          "address, address-x and address-y in [envelope] (mm from the top left corner).",
      "Printed now with offset-x = " + sheet_mm_text(correction.offset_x_mm) +
          ", offset-y = " + sheet_mm_text(correction.offset_y_mm) +
          ", the address block at " + sheet_mm_text(e.left / SHEET_PT_PER_MM) + ", " +
          sheet_mm_text(e.top / SHEET_PT_PER_MM) + " mm.",
  };
  // The largest size at which the wrapped steps fit the region.
  for (double size = 7.0; size >= 3.0; size -= 0.5) {
    std::vector<std::string> lines;
    for (const std::string& step : steps)
      for (const std::string& l : wrapped(cr, step, best.w, size)) lines.push_back(l);
    bool fits = lines.size() * size * 1.2 <= best.h;
    for (const std::string& l : lines) fits = fits && sheet_text_width(cr, l, size) <= best.w;
    if (!fits && size > 3.0) continue;
    double y = best.y + size;
    for (const std::string& l : lines) {
      if (y > best.y + best.h) break;
      show_at(cr, l.c_str(), best.x, y, size);
      y += size * 1.2;
    }
    break;
  }
}
