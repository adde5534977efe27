// Mailing labels on sheets: a label's lines, the sheet table and the PDF
// writer.  The PDF is drawn with cairo in DejaVu Sans Mono (its file opened
// directly where it is known, else found through fontconfig); cairo embeds
// the subset of the font with its Unicode map, so the labels' text can be
// searched and copied out of the PDF.
#include "store/sheet_labels.h"

#include <cairo-pdf.h>
#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <tuple>

#include "platform/cairo_lazy.h"
#include "store/sheet_pdf_cairo.h"
#include "platform/cp437.h"


// ================================================================ the lines of a label


cairo_t* sheet_cr(SheetPdf& pdf) { return static_cast<cairo_t*>(pdf.cr); }

double sheet_text_width(cairo_t* cr, const std::string& text, double size) {
  cairo_set_font_size(cr, size);
  cairo_text_extents_t e;
  cairo_text_extents(cr, text.c_str(), &e);
  return e.x_advance;
}

std::string sheet_mm_text(double v) {
  const long t = std::lround(v * 10);
  return std::string(t < 0 ? "-" : "") + std::to_string(std::labs(t) / 10) + "." + std::to_string(std::labs(t) % 10);
}

namespace {

// A text field as the label shows it: up to its width, control bytes
// blanked (the record is prepared already; this keeps any other safe too).
std::string field_text(const char* field, size_t size) {
  std::string s(field, strnlen(field, size));
  for (char& c : s) {
    const auto b = static_cast<unsigned char>(c);
    if (b < 0x20 || b == 0x7F) c = ' ';
  }
  return s;
}

void set_line(LabelLines& out, const std::string& text, LabelLineKind kind) {
  if (out.count >= LABEL_LINES_MAX) return;
  std::snprintf(out.line[out.count], LABEL_LINE_SIZE, "%s", text.c_str());
  out.kind[out.count] = kind;
  ++out.count;
}

}  // namespace

LabelLines label_lines_of(const AddressRecord& r, bool formal, bool phone) {
  LabelLines out{};
  const std::string first = formal ? field_text(r.salutation, sizeof r.salutation)
                                   : field_text(r.first_name, sizeof r.first_name);
  const std::string last = field_text(r.last_name, sizeof r.last_name);
  std::string name;
  if (!first.empty()) name += first + " ";
  if (!last.empty()) name += last + " ";
  set_line(out, name, LINE_NAME);
  for (const auto& [field, size, kind] : {std::tuple{r.job_title, sizeof r.job_title, LINE_JOB_TITLE},
                                          std::tuple{r.company, sizeof r.company, LINE_COMPANY},
                                          std::tuple{r.street, sizeof r.street, LINE_STREET}}) {
    const std::string text = field_text(field, size);
    if (!text.empty()) set_line(out, text, kind);
  }
  // state and zip print at their stored width, a blank state as two blanks.
  const std::string city = field_text(r.city, sizeof r.city);
  const std::string state = field_text(r.state, sizeof r.state);
  const std::string zip = field_text(r.zip, sizeof r.zip);
  std::string place;
  if (!city.empty()) place += city + " ";
  if (!state.empty()) place += state + " ";
  place += zip;
  set_line(out, place, LINE_CITY);
  if (phone) {
    const std::string digits = field_text(r.phone, sizeof r.phone);
    auto part = [&](size_t at, size_t n) { return at < digits.size() ? digits.substr(at, n) : std::string(); };
    set_line(out, "Phone: (" + part(0, 3) + ") " + part(3, 3) + "-" + part(6, 4), LINE_PHONE);
  }
  return out;
}

namespace {

// The optional lines in the order they give way.
constexpr LabelLineKind GIVES_WAY[] = {LINE_PHONE, LINE_JOB_TITLE, LINE_COMPANY};

constexpr const char* LINE_NAMES[] = {"the name", "the job title", "the company",  "the street",
                                      "the city line", "the phone", "the return address"};

bool makes_mailable(LabelLineKind kind) { return kind == LINE_NAME || kind == LINE_STREET || kind == LINE_CITY; }

bool left_off_has(unsigned left_off, LabelLineKind kind) { return (left_off >> kind) & 1u; }

}  // namespace

const char* label_line_name(LabelLineKind kind) {
  return kind < std::size(LINE_NAMES) ? LINE_NAMES[kind] : "a line";
}

LabelFit label_fit_lines(const LabelLines& lines, int room) {
  LabelFit fit{};
  fit.mailable = true;
  const int n = std::clamp<int>(lines.count, 0, LABEL_LINES_MAX);
  int over = n - std::max(room, 0);
  for (LabelLineKind kind : GIVES_WAY)
    for (int i = 0; i < n && over > 0; ++i)
      if (lines.kind[i] == kind && !left_off_has(fit.left_off, kind)) {
        fit.left_off |= 1u << kind;
        --over;
      }
  for (int i = 0; i < n; ++i) {
    if (left_off_has(fit.left_off, lines.kind[i]) && !makes_mailable(lines.kind[i])) continue;
    if (fit.kept.count >= room) {
      // No room even for the address itself: the lines from here on are
      // left off too, and the label cannot be mailed.
      fit.left_off |= 1u << lines.kind[i];
      fit.mailable = fit.mailable && !makes_mailable(lines.kind[i]);
      continue;
    }
    std::memcpy(fit.kept.line[fit.kept.count], lines.line[i], LABEL_LINE_SIZE);
    fit.kept.kind[fit.kept.count] = lines.kind[i];
    ++fit.kept.count;
  }
  return fit;
}

// ================================================================ sheets

namespace {

constexpr double IN = 72.0;
constexpr double MM = SHEET_PT_PER_MM;

// A sheet of one grid with the usual inset, named from its page.
constexpr LabelSheet one_grid(const char* name, double page_w, double page_h, double label_w, double label_h,
                              int columns, int rows, double left, double top, double pitch_x,
                              double pitch_y) {
  LabelSheet s{};
  for (int i = 0; name[i] && i < SHEET_TITLE_SIZE - 1; ++i) s.name[i] = name[i];
  s.page_w = page_w, s.page_h = page_h, s.label_w = label_w, s.label_h = label_h;
  s.columns = columns, s.rows = rows, s.left = left, s.top = top, s.pitch_x = pitch_x, s.pitch_y = pitch_y;
  return s;
}

constexpr LabelSheet BUILTIN[] = {
    one_grid("letter-3x10", 8.5 * IN, 11 * IN, 2.625 * IN, 1 * IN, 3, 10, 0.1875 * IN, 0.5 * IN, 2.75 * IN, 1 * IN),
    one_grid("a4-3x7", 210 * MM, 297 * MM, 63.5 * MM, 38.1 * MM, 3, 7, 7.2 * MM, 15.15 * MM, 66.0 * MM, 38.1 * MM),
    one_grid("a4-3x8", 210 * MM, 297 * MM, 63.5 * MM, 33.9 * MM, 3, 8, 7.2 * MM, 13.1 * MM, 66.0 * MM, 33.9 * MM),
};

// Sizes within this of each other are the same paper (a hundredth of an inch).
constexpr double SAME_PT = 0.72;
// Lengths are compared with this much slack, so that a sheet given in
// rounded millimetres still fits its page exactly.
constexpr double SLACK_PT = 0.01;

}  // namespace

int sheet_builtin_count() { return static_cast<int>(std::size(BUILTIN)); }
const LabelSheet& sheet_builtin(int i) { return BUILTIN[i]; }

const LabelSheet* sheet_builtin_find(const char* name) {
  for (const LabelSheet& s : BUILTIN)
    if (name && std::strcmp(s.name, name) == 0) return &s;
  return nullptr;
}

int sheet_grid_count(const LabelSheet& s) { return 1 + std::clamp<int>(s.more_grids, 0, SHEET_GRIDS_MAX - 1); }
SheetGrid sheet_grid(const LabelSheet& s, int g) {
  return g <= 0 ? SheetGrid{s.columns, s.rows, s.left, s.top, s.pitch_x, s.pitch_y} : s.more[g - 1];
}


const char* sheet_problem(const LabelSheet& s, double tolerance_pt) {
  // The largest page is the PDF's own limit, which no tolerance widens.
  const double slack = SLACK_PT + std::max(tolerance_pt, 0.0);
  if (s.page_w <= 0 || s.page_h <= 0) return "the page has no size";
  if (s.page_w < SHEET_PAGE_MIN_PT - slack || s.page_h < SHEET_PAGE_MIN_PT - slack)
    return "the page is smaller than 10 mm";
  if (s.page_w > SHEET_PAGE_MAX_PT + SLACK_PT || s.page_h > SHEET_PAGE_MAX_PT + SLACK_PT)
    return "the page is larger than 200 in";
  if (s.label_w <= 0 || s.label_h <= 0) return "the labels have no size";
  if (s.label_w < SHEET_LABEL_MIN_PT - slack || s.label_h < SHEET_LABEL_MIN_PT - slack)
    return "the labels are smaller than 5 mm";
  for (int g = 0; g < sheet_grid_count(s); ++g)
    if (sheet_grid(s, g).columns < 1 || sheet_grid(s, g).rows < 1) return "the sheet has no labels";
  if (sheet_label_count(s) > SHEET_LABELS_MAX) return "more than 999 labels on a sheet";
  for (int g = 0; g < sheet_grid_count(s); ++g) {
    const SheetGrid d = sheet_grid(s, g);
    if ((d.columns > 1 && d.pitch_x + slack < s.label_w) || (d.rows > 1 && d.pitch_y + slack < s.label_h))
      return "the labels overlap (a pitch is smaller than the label)";
    if (d.left < -slack || d.top < -slack) return "the first label begins off the page";
    const double right = d.left + (d.columns - 1) * d.pitch_x + s.label_w;
    const double bottom = d.top + (d.rows - 1) * d.pitch_y + s.label_h;
    if (right > s.page_w + slack || bottom > s.page_h + slack) return "the last label ends off the page";
  }
  return nullptr;
}

void sheet_media_name(const LabelSheet& s, char* buf, size_t size) {
  if (s.media[0]) {
    std::snprintf(buf, size, "%s", s.media);
    return;
  }
  auto near = [](double a, double b) { return std::fabs(a - b) <= SAME_PT; };
  if (near(s.page_w, 612) && near(s.page_h, 792)) {
    std::snprintf(buf, size, "Letter");
  } else if (near(s.page_w, 210 * MM) && near(s.page_h, 297 * MM)) {
    std::snprintf(buf, size, "A4");
  } else {
    // Tenths of a millimetre, written without the locale's decimal mark.
    auto tenths = [](double pt) { return static_cast<long>(std::lround(pt / MM * 10)); };
    auto part = [](long t, char* out, size_t n) {
      if (t % 10 == 0) std::snprintf(out, n, "%ld", t / 10);
      else std::snprintf(out, n, "%ld.%ld", t / 10, t % 10);
    };
    char w[24], h[24];
    part(tenths(s.page_w), w, sizeof w);
    part(tenths(s.page_h), h, sizeof h);
    std::snprintf(buf, size, "Custom.%sx%smm", w, h);
  }
}

SheetPlace sheet_label_place(const LabelSheet& s, int i) {
  int g = 0;
  SheetGrid d = sheet_grid(s, 0);
  for (; g + 1 < sheet_grid_count(s) && i >= d.columns * d.rows; ++g) {
    i -= d.columns * d.rows;
    d = sheet_grid(s, g + 1);
  }
  const int cols = d.columns > 0 ? d.columns : 1;
  return {g, i / cols, i % cols};
}

void sheet_label_corner(const LabelSheet& s, int i, double* x, double* y) {
  const SheetPlace p = sheet_label_place(s, i);
  const SheetGrid d = sheet_grid(s, p.grid);
  *x = d.left + p.column * d.pitch_x;
  *y = d.top + p.row * d.pitch_y;
}

// ================================================================ the PDF writer

namespace {

// Lines stand this far apart, in font sizes.
constexpr double LEADING = 1.2;
// The font's file where Debian's fonts-dejavu-core puts it: opened directly
// when it is there, found through fontconfig when it is not.
constexpr char SHEET_FONT_FILE[] = "/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf";

cairo_surface_t* surface_of(SheetPdf& pdf) { return static_cast<cairo_surface_t*>(pdf.surface); }

// cairo writes a PDF in thousands of pieces of a few bytes; they go out in
// blocks of this size, which spares the writer a system call for each.
constexpr size_t WRITE_BLOCK = 64 * 1024;

bool send_unsent(SheetPdf& pdf) {
  if (!pdf.write_failed && !pdf.unsent.empty() && !pdf.write(pdf.write_ctx, pdf.unsent.data(), pdf.unsent.size()))
    pdf.write_failed = true;
  pdf.unsent.clear();
  return !pdf.write_failed;
}

cairo_status_t write_bytes(void* closure, const unsigned char* data, unsigned int length) {
  SheetPdf& pdf = *static_cast<SheetPdf*>(closure);
  if (pdf.write_failed) return CAIRO_STATUS_WRITE_ERROR;
  pdf.unsent.insert(pdf.unsent.end(), data, data + length);
  if (pdf.unsent.size() >= WRITE_BLOCK && !send_unsent(pdf)) return CAIRO_STATUS_WRITE_ERROR;
  return CAIRO_STATUS_SUCCESS;
}

// Takes the last character (a whole UTF-8 sequence) off the text.
void drop_last_char(std::string& s) {
  while (!s.empty() && (static_cast<unsigned char>(s.back()) & 0xC0) == 0x80) s.pop_back();
  if (!s.empty()) s.pop_back();
}


void copy_whole_chars(char* to, size_t size, const std::string& from) {
  // Bounded, and never ending inside a character.
  std::string s = from;
  while (s.size() >= size) drop_last_char(s);
  std::memcpy(to, s.c_str(), s.size() + 1);
}

void note_cut(SheetPdf& pdf, int32_t record, int line, bool left_off, const std::string& text,
              const std::string& printed) {
  SheetCut cut{};
  cut.record = record;
  cut.line = static_cast<int>(line);
  cut.left_off = left_off;
  cut.label_lines = static_cast<int>(pdf.label_lines);
  copy_whole_chars(cut.text, sizeof cut.text, text);
  copy_whole_chars(cut.printed, sizeof cut.printed, printed);
  pdf.cuts.push_back(cut);
}

void show_centred(cairo_t* cr, const char* text, double cx, double baseline) {
  cairo_text_extents_t e;
  cairo_text_extents(cr, text, &e);
  cairo_move_to(cr, cx - e.x_advance / 2, baseline);
  cairo_show_text(cr, text);
}

}  // namespace

void sheet_pdf_next(SheetPdf& pdf, double* x, double* y) {
  if (pdf.slot >= sheet_label_count(pdf.sheet)) {
    sheet_pdf_flush(pdf);
    cairo_show_page(sheet_cr(pdf));
    pdf.slot = 0;
    ++pdf.pages;
  }
  sheet_label_corner(pdf.sheet, pdf.slot, x, y);
  ++pdf.slot;
}

bool sheet_pdf_begin(SheetPdf& pdf, const LabelSheet& sheet, const SheetCorrection& correction,
                     int start, const char* title, SheetWrite write, void* ctx, char* why,
                     size_t why_size) {
  pdf.surface = pdf.cr = nullptr;
  pdf.sheet = sheet;
  pdf.slot = (start >= 1 && start <= sheet_label_count(sheet)) ? start - 1 : 0;
  pdf.pages = 1;
  pdf.labels = 0;
  pdf.label_lines = 0;
  pdf.write = write;
  pdf.write_ctx = ctx;
  pdf.write_failed = false;
  pdf.unsent.clear();
  pdf.unsent.reserve(WRITE_BLOCK);
  pdf.cuts.clear();
  pdf.text_cache.reset();
  if (!plat_cairo_load()) {
    std::snprintf(why, why_size, "%s", "labels on sheets need cairo (libcairo2), which cannot be loaded");
    return false;
  }
  cairo_surface_t* surface = cairo_pdf_surface_create_for_stream(write_bytes, &pdf, sheet.page_w, sheet.page_h);
  if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) {
    std::snprintf(why, why_size, "%s", cairo_status_to_string(cairo_surface_status(surface)));
    cairo_surface_destroy(surface);
    return false;
  }
  cairo_pdf_surface_set_metadata(surface, CAIRO_PDF_METADATA_TITLE, title ? title : "");
  cairo_pdf_surface_set_metadata(surface, CAIRO_PDF_METADATA_CREATOR, "KOLVEN");
  cairo_t* cr = cairo_create(surface);
  // The correction moves and stretches everything drawn; the sheet's own
  // description stays as it is.
  cairo_translate(cr, correction.offset_x_mm * MM, correction.offset_y_mm * MM);
  cairo_scale(cr, correction.scale_x_pct / 100.0, correction.scale_y_pct / 100.0);
  cairo_font_face_t* face = plat_cairo_font_face(SHEET_FONT_FAMILY, SHEET_FONT_FILE);
  cairo_set_font_face(cr, face);
  cairo_font_face_destroy(face);
  cairo_set_source_rgb(cr, 0, 0, 0);
  pdf.surface = surface;
  pdf.cr = cr;
  return true;
}

void sheet_pdf_label(SheetPdf& pdf, const LabelLines& lines, int32_t record) {
  if (!sheet_cr(pdf)) return;
  double x, y;
  sheet_pdf_next(pdf, &x, &y);
  ++pdf.labels;
  const LabelSheet& s = pdf.sheet;
  // The text keeps clear of the label's edges, where a printer's small
  // misplacement would cut it; a template's own margin says how far.
  const double inset_x = s.has_margin ? s.margin : std::min(0.1 * IN, s.label_w * 0.08);
  const double inset_y = s.has_margin ? s.margin : std::min(0.075 * IN, s.label_h * 0.08);
  sheet_pdf_text(pdf, lines, record,
                 {x + inset_x, y + inset_y, s.label_w - 2 * inset_x, s.label_h - 2 * inset_y, SHEET_FONT_PT,
                  SHEET_FONT_MIN_PT, false});
}

int sheet_text_room(const SheetTextBox& box) {
  return box.min_pt > 0 && box.h > 0 ? static_cast<int>(box.h / (box.min_pt * LEADING)) : 0;
}

// ================================================================ lines as glyphs

// A label's lines are made into glyphs once, measured by the glyphs'
// advances, and drawn as glyphs alone: the PDF keeps their text all the
// same, since cairo maps each glyph of the font subset back to the first
// character the font gives it (a no-break space reads as a space).  The
// copies of a label, and a return address on every envelope, reuse what
// was made for the first.  Widths and positions add the same advances in
// the same order as cairo_show_text would, so the page is the same to the
// last digit.

namespace {

// The advance of each glyph at one size, looked up the first time a glyph
// is measured at it.
struct GlyphAdvances {
  double size = 0;
  std::vector<double> of;  // by glyph index; negative: not looked up yet
};

// A line in the sheet's font: a glyph for each character and the clusters
// that tie them to the UTF-8 text.
struct LineGlyphs {
  std::string utf8;  // trailing blanks off
  std::vector<cairo_glyph_t> glyphs;
  std::vector<cairo_text_cluster_t> clusters;
};

// How one line of a label is set.
struct SetLine {
  LineGlyphs whole;
  double size;
  size_t clusters, glyphs, bytes;  // what is printed of it (none: nothing)
  std::vector<double> advances;     // of the glyphs printed, at size
  bool cut, left_off;
  bool clear_fit;  // whole at the label's size, wherever the pen stands
  LabelLineKind kind;
  int row;  // among the lines printed; -1 when left off
};

// How a label's lines are set in a box of a size, wherever the box stands.
struct TextPlan {
  bool made;
  LabelLines lines;
  double w, h, font_pt, min_pt;
  double size;
  int n;     // the label's lines
  int kept;  // those printed, the address first
  bool mailable;
  cairo_font_extents_t fe;
  SetLine line[LABEL_LINES_MAX];
};

// A character's glyphs (usually one); no text: one cairo cannot set.
struct CharGlyphs {
  bool known;
  std::string utf8;
  std::vector<unsigned long> glyphs;
};

}  // namespace

struct SheetTextCache {
  static constexpr int PLANS = 2, SIZES = 4;
  CharGlyphs chars[256]{};
  TextPlan plans[PLANS]{};
  int recent_plan = 0;
  GlyphAdvances sizes[SIZES];
  int next_size = 0;
  // The lines of one size gathered for drawing, as glyphs at their places.
  double run_size = 0;
  std::vector<cairo_glyph_t> placed;
  // Where the last line leaves the pen, made cairo's only when it is
  // looked at or someone else draws: most lines never look.
  double pen_x = 0, pen_y = 0;
  bool pen_moved = false;
};

namespace {

// The font at size; cairo makes its scaled font again only when it changes.
void use_size(cairo_t* cr, double size) {
  cairo_matrix_t m;
  cairo_get_font_matrix(cr, &m);
  if (m.xx != size || m.yy != size || m.xy != 0 || m.yx != 0 || m.x0 != 0 || m.y0 != 0)
    cairo_set_font_size(cr, size);
}

GlyphAdvances& advances_at(SheetTextCache& c, double size) {
  for (GlyphAdvances& a : c.sizes)
    if (a.size == size && !a.of.empty()) return a;
  GlyphAdvances& a = c.sizes[c.next_size];
  c.next_size = (c.next_size + 1) % SheetTextCache::SIZES;
  a.size = size;
  a.of.assign(256, -1.0);
  return a;
}

double advance_of(cairo_t* cr, GlyphAdvances& a, unsigned long glyph) {
  if (glyph >= a.of.size()) a.of.resize(std::max<size_t>(glyph + 1, a.of.size() * 2), -1.0);
  if (a.of[glyph] < 0) {
    use_size(cr, a.size);
    cairo_glyph_t g{glyph, 0, 0};
    cairo_text_extents_t e;
    cairo_scaled_font_glyph_extents(cairo_get_scaled_font(cr), &g, 1, &e);
    a.of[glyph] = e.x_advance;
  }
  return a.of[glyph];
}

// The width of the line's first glyphs at size as cairo_text_extents gives
// it for their text with the pen at x0: the advances added one by one from
// x0, less x0.
double glyphs_width(cairo_t* cr, SheetTextCache& c, const LineGlyphs& line, size_t glyphs, double size,
                    double x0) {
  GlyphAdvances& a = advances_at(c, size);
  double x = x0;
  for (size_t i = 0; i < glyphs; ++i) x += advance_of(cr, a, line.glyphs[i].index);
  return x - x0;
}

// The glyphs of one character of code page 437, made the first time it is
// set: cairo gives each character its glyph on its own, so a line is its
// characters' glyphs one after the other.
const CharGlyphs& char_glyphs(cairo_t* cr, SheetTextCache& c, uint8_t ch) {
  CharGlyphs& made = c.chars[ch];
  if (made.known) return made;
  made.known = true;
  made.utf8 = cp437_utf8(ch);
  cairo_glyph_t* glyphs = nullptr;
  cairo_text_cluster_t* clusters = nullptr;
  int glyph_count = 0, cluster_count = 0;
  cairo_text_cluster_flags_t flags{};
  if (cairo_scaled_font_text_to_glyphs(cairo_get_scaled_font(cr), 0, 0, made.utf8.data(),
                                       static_cast<int>(made.utf8.size()), &glyphs, &glyph_count, &clusters,
                                       &cluster_count, &flags) == CAIRO_STATUS_SUCCESS &&
      cluster_count == 1 && clusters[0].num_bytes == static_cast<int>(made.utf8.size())) {
    for (int i = 0; i < glyph_count; ++i) made.glyphs.push_back(glyphs[i].index);
  } else {
    made.utf8.clear();  // a character cairo cannot set is left out
  }
  cairo_glyph_free(glyphs);
  cairo_text_cluster_free(clusters);
  return made;
}

// A line of code page 437 without its trailing blanks, as glyphs (into
// line, whose room is kept for the next).
void glyphs_of(cairo_t* cr, SheetTextCache& c, const char* cp437, LineGlyphs& line) {
  size_t n = strnlen(cp437, LABEL_LINE_SIZE);
  while (n > 0 && cp437[n - 1] == ' ') --n;
  line.utf8.clear();
  line.glyphs.clear();
  line.clusters.clear();
  for (size_t i = 0; i < n; ++i) {
    const CharGlyphs& g = char_glyphs(cr, c, static_cast<uint8_t>(cp437[i]));
    if (g.utf8.empty()) continue;
    line.utf8 += g.utf8;
    for (unsigned long index : g.glyphs) line.glyphs.push_back({index, 0, 0});
    line.clusters.push_back({static_cast<int>(g.utf8.size()), static_cast<int>(g.glyphs.size())});
  }
}

bool same_lines(const LabelLines& a, const LabelLines& b) {
  if (a.count != b.count) return false;
  auto text = [](const char* line) { return std::string_view(line, strnlen(line, LABEL_LINE_SIZE)); };
  for (int i = 0; i < std::clamp<int>(a.count, 0, LABEL_LINES_MAX); ++i)
    if (a.kind[i] != b.kind[i] || text(a.line[i]) != text(b.line[i])) return false;
  return true;
}

// What is printed of a line: at most its first clusters, without the
// blanks they end in, and the advance of each of their glyphs.
void print_clusters(cairo_t* cr, SheetTextCache& c, SetLine& l, size_t clusters) {
  const LineGlyphs& g = l.whole;
  auto bytes_to = [&](size_t k) {
    size_t b = 0;
    for (size_t i = 0; i < k; ++i) b += static_cast<size_t>(g.clusters[i].num_bytes);
    return b;
  };
  while (clusters > 0 && g.clusters[clusters - 1].num_bytes == 1 && g.utf8[bytes_to(clusters) - 1] == ' ')
    --clusters;
  l.clusters = clusters;
  l.bytes = bytes_to(clusters);
  l.glyphs = 0;
  for (size_t i = 0; i < clusters; ++i) l.glyphs += static_cast<size_t>(g.clusters[i].num_glyphs);
  GlyphAdvances& a = advances_at(c, l.size);
  l.advances.clear();
  for (size_t i = 0; i < l.glyphs; ++i) l.advances.push_back(advance_of(cr, a, g.glyphs[i].index));
}

// The size a line is set at, and how much of it fits the width there: a
// line too wide is set smaller, down to the least size, then cut.  The
// widths are measured with the pen at x0, where the line before it ended,
// as they always were.
void fit_line(cairo_t* cr, SheetTextCache& c, SetLine& l, double size, double width, double min_pt, double x0) {
  const LineGlyphs& g = l.whole;
  auto too_wide = [&](size_t glyphs, double at) { return glyphs_width(cr, c, g, glyphs, at, x0) > width; };
  l.size = size;
  l.cut = false;
  const double w = glyphs_width(cr, c, g, g.glyphs.size(), size, x0);
  size_t clusters = g.clusters.size();
  if (w > width) {
    l.size = std::max(min_pt, size * width / w);
    // Metrics need not scale exactly with the size: step down until it fits.
    while (l.size > min_pt && too_wide(g.glyphs.size(), l.size)) l.size = std::max(min_pt, l.size * 0.99);
    if (too_wide(g.glyphs.size(), l.size)) {
      l.cut = true;
      size_t glyphs = g.glyphs.size();
      while (clusters > 0 && too_wide(glyphs, l.size)) {
        --clusters;
        glyphs -= static_cast<size_t>(g.clusters[clusters].num_glyphs);
      }
    }
  }
  print_clusters(cr, c, l, clusters);
}

// A line this far inside the width fits wherever the pen stands.
constexpr double CLEAR_FIT_PT = 1e-6;

const TextPlan& plan_of(SheetPdf& pdf, const LabelLines& lines, const SheetTextBox& box) {
  cairo_t* cr = sheet_cr(pdf);
  if (!pdf.text_cache) pdf.text_cache = std::make_shared<SheetTextCache>();
  SheetTextCache& c = *pdf.text_cache;
  for (int k = 0; k < SheetTextCache::PLANS; ++k) {
    const TextPlan& p = c.plans[k];
    if (p.made && p.w == box.w && p.h == box.h && p.font_pt == box.font_pt && p.min_pt == box.min_pt &&
        same_lines(p.lines, lines)) {
      c.recent_plan = k;
      return p;
    }
  }
  // The plan used last stays: an envelope's return address between the
  // addresses, a label between two copies of another.
  c.recent_plan = (c.recent_plan + 1) % SheetTextCache::PLANS;
  TextPlan& p = c.plans[c.recent_plan];
  p.made = true;
  p.lines = lines;
  p.w = box.w, p.h = box.h, p.font_pt = box.font_pt, p.min_pt = box.min_pt;
  p.n = std::clamp<int>(lines.count, 0, LABEL_LINES_MAX);
  if (p.n == 0) return p;
  // When not every line fits at the smallest size, the optional lines give
  // way to the address.
  const LabelFit fit = label_fit_lines(lines, std::min(sheet_text_room(box), p.n));
  p.mailable = fit.mailable;
  p.kept = fit.kept.count;
  const double size =
      p.kept == 0 ? box.min_pt : std::max(box.min_pt, std::min(box.font_pt, box.h / (p.kept * LEADING)));
  p.size = size;
  use_size(cr, size);
  cairo_font_extents(cr, &p.fe);
  // The kept lines are the label's in their order, less those left off.
  for (int i = 0, k = 0; i < p.n; ++i) {
    SetLine& l = p.line[i];
    glyphs_of(cr, c, lines.line[i], l.whole);
    l.kind = lines.kind[i];
    l.left_off = !(k < p.kept && fit.kept.kind[k] == lines.kind[i] &&
                   std::memcmp(fit.kept.line[k], lines.line[i], LABEL_LINE_SIZE) == 0);
    l.row = l.left_off ? -1 : k++;
    l.cut = false;
    l.size = size;
    l.clear_fit = !l.left_off && glyphs_width(cr, c, l.whole, l.whole.glyphs.size(), size, 0) < box.w - CLEAR_FIT_PT;
    print_clusters(cr, c, l, l.left_off ? 0 : l.whole.clusters.size());
  }
  return p;
}

// The line's glyphs where cairo_show_text would put them at the baseline,
// added to the run being gathered; the pen is left as it would leave it,
// once it is looked at (see settle_pen).
void place_line(cairo_t* cr, SheetTextCache& c, const SetLine& l, double x, double baseline) {
  cairo_move_to(cr, x, baseline);
  double at_x, at_y;
  cairo_get_current_point(cr, &at_x, &at_y);
  double last_x = at_x, last_advance = 0;
  for (size_t i = 0; i < l.glyphs; ++i) {
    c.placed.push_back({l.whole.glyphs[i].index, at_x, at_y});
    last_x = at_x;
    last_advance = l.advances[i];
    at_x += last_advance;
  }
  // The pen after the line, where cairo_show_text leaves it: past the last
  // glyph by its extents' advance.
  c.pen_x = last_x + ((last_x + last_advance) - last_x);
  c.pen_y = at_y;
  c.pen_moved = true;
}

// The move the last line left the pen, made now.
void settle_pen(cairo_t* cr, SheetTextCache& c) {
  if (c.pen_moved) cairo_move_to(cr, c.pen_x, c.pen_y);
  c.pen_moved = false;
}

}  // namespace

// The lines gathered in one operation: a page of fewer, larger operations is
// quicker for cairo to lay out and write.
void sheet_pdf_flush(SheetPdf& pdf) {
  cairo_t* cr = sheet_cr(pdf);
  if (!cr || !pdf.text_cache) return;
  SheetTextCache& c = *pdf.text_cache;
  settle_pen(cr, c);
  if (c.placed.empty()) return;
  use_size(cr, c.run_size);
  cairo_show_glyphs(cr, c.placed.data(), static_cast<int>(c.placed.size()));
  c.placed.clear();
}

void sheet_pdf_text(SheetPdf& pdf, const LabelLines& lines, int32_t record, const SheetTextBox& box) {
  cairo_t* cr = sheet_cr(pdf);
  if (!cr) return;
  const TextPlan& p = plan_of(pdf, lines, box);
  if (p.n == 0) return;
  pdf.label_lines = p.n;
  const double block = p.kept * p.size * LEADING;
  const double top = box.top ? box.y : box.y + (box.h - block) / 2;
  const double baseline0 = top + (p.size * LEADING - (p.fe.ascent + p.fe.descent)) / 2 + p.fe.ascent;
  SheetTextCache& c = *pdf.text_cache;
  SetLine refit;
  for (int i = 0; i < p.n; ++i) {
    const SetLine* set = &p.line[i];
    if (!set->left_off && !set->clear_fit) {
      // Measured again from the pen, which decides a width that fits
      // exactly to the last bit.
      refit = *set;
      double pen_x, pen_y;
      settle_pen(cr, c);
      cairo_get_current_point(cr, &pen_x, &pen_y);
      fit_line(cr, c, refit, p.size, box.w, box.min_pt, pen_x);
      set = &refit;
    }
    const SetLine& l = *set;
    // Each line left off or cut is told in the label's order.
    if (l.left_off || l.cut) {
      note_cut(pdf, record, i + 1, l.left_off, l.whole.utf8, l.whole.utf8.substr(0, l.bytes));
      pdf.cuts.back().kind = l.kind;
      pdf.cuts.back().unmailable = !p.mailable;
    }
    if (l.left_off || l.glyphs == 0) continue;
    // Lines of one size gather until the page ends or another size comes.
    if (l.size != c.run_size) sheet_pdf_flush(pdf);
    c.run_size = l.size;
    place_line(cr, c, l, box.x, baseline0 + l.row * p.size * LEADING);
  }
}

// ================================================================ the calibration page

namespace {

// One ruler along an edge: ticks from `from` (an edge line of the margin)
// into the margin, spaced step points apart, every `major`-th longer and
// numbered with its count of units.  along is the page's length that way.
struct Ruler {
  bool vertical;      // along the left edge (positions count downwards)
  double from;        // where the ticks start across the margin
  double toward;      // +1 or -1: which way they grow across it
  double length;      // the longest tick
  double step;        // points between ticks
  int mid, major;     // every mid-th tick half long, every major-th numbered
  const char* unit;
};

void draw_ruler(cairo_t* cr, const Ruler& r, double along, double number_size) {
  cairo_set_line_width(cr, 0.3);
  for (int k = 0; k * r.step <= along + SLACK_PT; ++k) {
    const double pos = k * r.step;
    const double len = k % r.major == 0 ? r.length : k % r.mid == 0 ? r.length * 0.7 : r.length * 0.4;
    if (r.vertical) {
      cairo_move_to(cr, r.from, pos);
      cairo_line_to(cr, r.from + r.toward * len, pos);
    } else {
      cairo_move_to(cr, pos, r.from);
      cairo_line_to(cr, pos, r.from + r.toward * len);
    }
  }
  cairo_stroke(cr);
  if (number_size <= 0) return;
  cairo_set_font_size(cr, number_size);
  const bool mm = r.unit[0] == 'm';
  // Each number sits just past its long tick; the unit at half the first
  // numbered distance.
  auto label = [&](double pos, const char* text) {
    const double edge = r.from + r.toward * (r.length + 0.6);
    if (r.vertical) {
      // Turned a quarter right, so it reads along the edge and its glyphs
      // grow away from the page's edge.
      cairo_save(cr);
      cairo_move_to(cr, r.toward > 0 ? edge : edge - number_size * 0.8, pos + 0.6);
      cairo_rotate(cr, M_PI / 2);
      cairo_show_text(cr, text);
      cairo_restore(cr);
    } else {
      cairo_move_to(cr, pos + 0.6, r.toward > 0 ? edge + number_size * 0.8 : edge - number_size * 0.2);
      cairo_show_text(cr, text);
    }
  };
  char text[16];
  for (int k = r.major; k * r.step <= along - number_size * 2; k += r.major) {
    std::snprintf(text, sizeof text, "%d", mm ? k : k / r.major);
    label(k * r.step, text);
  }
  label(r.step * r.major * 0.4, r.unit);
}

// The two rulers of one margin: millimetres from the page's edge, inches
// from the margin's inner side, each as long as the margin allows.
void draw_margin_rulers(cairo_t* cr, bool vertical, double band, double along) {
  constexpr double GAP = 1.0;  // kept clear beside the labels
  const double room = band - GAP;
  if (room < 3) return;
  const bool both = room >= 8;
  const double len = std::min(6.0, both ? room * 0.3 : room * 0.6);
  double mm_numbers = room >= 14 ? std::min(5.0, room * 0.2) : 0;
  double in_numbers = mm_numbers;
  if (vertical) {
    // Numbers turned along the edge need less of a narrow margin.
    mm_numbers = room >= 8 ? std::min(5.0, room * 0.25) : 0;
    in_numbers = room >= 20 ? std::min(5.0, room * 0.2) : 0;
  }
  draw_ruler(cr, {vertical, 0, +1, len, MM, 5, 10, "mm"}, along, mm_numbers);
  if (both) draw_ruler(cr, {vertical, room, -1, len, IN / 8, 4, 8, "in"}, along, in_numbers);
}

void fmt_mm(char* out, size_t n, double v) { std::snprintf(out, n, "%s", sheet_mm_text(v).c_str()); }

}  // namespace

void sheet_pdf_rulers(SheetPdf& pdf, double top_band, double left_band) {
  cairo_t* cr = sheet_cr(pdf);
  if (!cr) return;
  sheet_pdf_flush(pdf);
  draw_margin_rulers(cr, false, top_band, pdf.sheet.page_w);
  draw_margin_rulers(cr, true, left_band, pdf.sheet.page_h);
}

void sheet_pdf_calibration(SheetPdf& pdf, const SheetCorrection& correction) {
  cairo_t* cr = sheet_cr(pdf);
  if (!cr) return;
  sheet_pdf_flush(pdf);
  const LabelSheet& s = pdf.sheet;
  const int count = sheet_label_count(s);
  pdf.slot = 0;
  cairo_set_line_width(cr, 0.5);
  const double number_size = std::min(9.0, s.label_h * 0.4);
  char text[32];
  // The margins around all the labels, for the rulers and the instructions.
  double first_left = s.page_w, first_top = s.page_h, below = 0;
  for (int i = 0; i < count; ++i) {
    double x, y;
    sheet_label_corner(s, i, &x, &y);
    first_left = std::min(first_left, x);
    first_top = std::min(first_top, y);
    below = std::max(below, y + s.label_h);
    cairo_rectangle(cr, x, y, s.label_w, s.label_h);
    cairo_stroke(cr);
    cairo_set_font_size(cr, number_size);
    std::snprintf(text, sizeof text, "%d", i + 1);
    show_centred(cr, text, x + s.label_w / 2, y + s.label_h / 2 + number_size * 0.35);
  }
  pdf.slot = count;
  sheet_pdf_rulers(pdf, first_top, first_left);

  // How to measure, in the margin below the last row.
  const double band = s.page_h - below - 1.0;
  char ox[48], oy[48], sx[48], sy[48];
  fmt_mm(ox, sizeof ox, correction.offset_x_mm);
  fmt_mm(oy, sizeof oy, correction.offset_y_mm);
  fmt_mm(sx, sizeof sx, correction.scale_x_pct);
  fmt_mm(sy, sizeof sy, correction.scale_y_pct);
  const std::string steps[] = {
      std::string("Calibration page of the sheet ") + s.name + ". Print it at 100% (no fit to page) on plain paper, "
          "lay it on a sheet of labels and hold both against the light.",
      "Where the outlines miss the real labels, read on the rulers (mm from the page's left and top edges) where "
          "a real label's left and top edges are, and where its printed outline is.",
      "In kolven.conf, [labels]: offset-x and offset-y = the real edge less the printed one, in mm (right and "
          "down are +); if the miss grows across the page, scale-x and scale-y in percent (100 = none).",
      std::string("Printed now with offset-x = ") + ox + ", offset-y = " + oy + ", scale-x = " + sx +
          ", scale-y = " + sy + ".",
  };
  constexpr int STEPS = 4;
  double size = std::min(6.0, band / (STEPS * LEADING + 0.5));
  if (size < 3) return;
  const double width = s.page_w - 2 * std::max(first_left, 0.25 * IN);
  for (const std::string& line : steps) {
    const double w = sheet_text_width(cr, line, size);
    if (w > width) size = std::max(3.0, size * width / w);
  }
  cairo_set_font_size(cr, size);
  const double x = std::max(first_left, 0.25 * IN);
  double y = below + 1.0 + (band - STEPS * size * LEADING) / 2 + size;
  for (const std::string& line : steps) {
    cairo_move_to(cr, x, y);
    cairo_show_text(cr, line.c_str());
    y += size * LEADING;
  }
}

bool sheet_pdf_end(SheetPdf& pdf, char* why, size_t why_size) {
  cairo_surface_t* surface = surface_of(pdf);
  if (!surface) {
    std::snprintf(why, why_size, "no PDF was begun");
    return false;
  }
  sheet_pdf_flush(pdf);
  cairo_status_t status = cairo_status(sheet_cr(pdf));
  // The last page goes out even when nothing was drawn on it (cairo would
  // drop a blank last page), so the PDF has every page counted.
  if (status == CAIRO_STATUS_SUCCESS) cairo_show_page(sheet_cr(pdf));
  cairo_destroy(sheet_cr(pdf));
  cairo_surface_finish(surface);
  if (status == CAIRO_STATUS_SUCCESS) status = cairo_surface_status(surface);
  cairo_surface_destroy(surface);
  send_unsent(pdf);
  pdf.unsent.shrink_to_fit();
  pdf.surface = pdf.cr = nullptr;
  pdf.text_cache.reset();
  if (pdf.write_failed) {
    std::snprintf(why, why_size, "the PDF could not be written out");
    return false;
  }
  if (status != CAIRO_STATUS_SUCCESS) {
    std::snprintf(why, why_size, "the PDF could not be made: %s", cairo_status_to_string(status));
    return false;
  }
  return true;
}
