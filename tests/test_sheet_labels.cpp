// Sheet labels read back from the real PDF: where each label's text lands on
// which page, what is shrunk, cut or left off, the calibration page, the
// printer's correction; and the settings file's reader.
#include <gtest/gtest.h>

#include <algorithm>

#include <cstdio>
#include <string>
#include <vector>

#include "store/settings.h"
#include "store/sheet_labels.h"
#include "platform/cairo_lazy.h"
#include "tests/pdf_fixture.h"
#include "tests/settings_fixture.h"

namespace {

using namespace pdf_test;

constexpr double MM = 72.0 / 25.4;

// The sheets as their makers publish them, in points.
struct Published {
  const char* name;
  double page_w, page_h, label_w, label_h;
  int columns, rows;
  double left, top, pitch_x, pitch_y;
  // Slots run left to right and then down, with y growing from the top of the page. On the letter
  // sheet slot 4 is column 1, row 1, so its corner is at 13.5 + 198 = 211.5 and 36 + 72 = 108. The
  // tests compare this arithmetic with the PDF, so it must not be replaced by a call to the code
  // under test.
  Box label(int slot) const {  // slot 0-based
    return {left + (slot % columns) * pitch_x, top + (slot / columns) * pitch_y, label_w, label_h};
  }
  int count() const { return columns * rows; }
};
// The last column ends at 13.5 + 2 * 198 + 189 = 598.5 of 612 points and the last row at 36 + 10 *
// 72 = 756 of 792. The vertical pitch equals the label height, so rows touch and a line set
// slightly too low would run into the next label.
constexpr Published LETTER = {"letter-3x10", 612, 792, 189, 72, 3, 10, 13.5, 36, 198, 72};
constexpr Published A4_3X7 = {"a4-3x7", 210 * MM, 297 * MM, 63.5 * MM, 38.1 * MM, 3, 7,
                              7.2 * MM, 15.15 * MM, 66 * MM, 38.1 * MM};
constexpr Published A4_3X8 = {"a4-3x8", 210 * MM, 297 * MM, 63.5 * MM, 33.9 * MM, 3, 8,
                              7.2 * MM, 13.1 * MM, 66 * MM, 33.9 * MM};

// Four padded digits give the tokens used here one length, so none is the beginning of another, as
// Q1 would be of Q10, and a search for one finds only its own label.
std::string token(int i) {
  char t[16];
  std::snprintf(t, sizeof t, "Q%04d", i);
  return t;
}

// Label i (1-based) names itself on its first line.
std::vector<LabelLines> numbered_labels(int n) {
  std::vector<LabelLines> labels;
  for (int i = 1; i <= n; ++i) {
    const std::string name = "Ann " + token(i) + " ";
    labels.push_back(lines_of({name.c_str(), "1 Main Street", "Springfield IL 62701"}));
  }
  return labels;
}

// Each label is looked up by its token and must be on the page and in the slot worked out from the
// start position. The checks then go the other way, from the box to the words in it, so a stray
// word from a neighbour fails too.
TEST(SheetLabels, EveryLabelInItsOwnBoxOnEverySheetFromTheStartPosition) {
  struct Case {
    Published sheet;
    int start;
    int labels;
  } cases[] = {
      {LETTER, 1, 31},    // a full sheet and the first of the next
      {LETTER, 5, 61},    // a used sheet, then two more: later sheets start at 1
      {A4_3X7, 1, 22},
      {A4_3X7, 21, 3},    // the last label of the first sheet, then the next sheet
      {A4_3X8, 10, 40},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.sheet.name) + " from " + std::to_string(c.start));
    const LabelSheet* sheet = sheet_builtin_find(c.sheet.name);
    ASSERT_NE(sheet, nullptr);
    const Made made = make_pdf(*sheet, c.start, numbered_labels(c.labels));
    ASSERT_TRUE(made.ok);
    EXPECT_TRUE(made.cuts.empty());
    const Pdf pdf = read_pdf(made.bytes);
    ASSERT_TRUE(pdf.ok);
    // Skipped positions count as used, and the division rounds up. From position 5 with 61 labels
    // on a 30-label sheet, used is 65 and pages is (65 + 29) / 30 = 3.
    const int used = c.start - 1 + c.labels;
    const int pages = (used + c.sheet.count() - 1) / c.sheet.count();
    ASSERT_EQ(static_cast<int>(pdf.pages.size()), pages);
    for (const Box& p : pdf.pages) {
      EXPECT_NEAR(p.w, c.sheet.page_w, 0.05);
      EXPECT_NEAR(p.h, c.sheet.page_h, 0.05);
    }
    for (int i = 1; i <= c.labels; ++i) {
      // Both start and i count from 1, hence the 2. On a 21-label sheet from position 21, label 1
      // has at = 20, the last slot of page 0, and label 2 has at = 21, slot 0 of page 1.
      const int at = c.start - 2 + i;  // counted over all sheets, 0-based
      const int page = at / c.sheet.count(), slot = at % c.sheet.count();
      const Box box = c.sheet.label(slot);
      const std::vector<Word> found = pdf.find(token(i));
      // One match exactly: none means a lost label, two a label printed twice. It must stop the
      // test, since found[0] is read next.
      ASSERT_EQ(found.size(), 1u) << token(i);
      EXPECT_EQ(found[0].page, page) << token(i);
      // Every word of the label lies wholly inside the label, and nothing
      // else does.
      EXPECT_EQ(text_in(pdf, page, box), "Ann " + token(i) + " 1 Main Street Springfield IL 62701") << token(i);
      for (const Word& w : pdf.words)
        if (w.page == page && box.meets(w.box)) {
          EXPECT_TRUE(box.holds(w.box)) << w.text << " of " << token(i);
        }
    }
    // The positions before the start stay empty.
    for (int slot = 0; slot < c.start - 1; ++slot) EXPECT_EQ(text_in(pdf, 0, c.sheet.label(slot)), "");
  }
}

// The literals are split after \xA4 and \xE1 because a hex escape takes in as many hex digits as
// follow, and the next letter, e, is one. The expected text is UTF-8, so the bytes must have been
// translated from the code page, and the two spaces before 8001 read back as one word gap.
TEST(SheetLabels, AccentedNamesAreTextInAnEmbeddedFont) {
  // Code page 437: e acute, u acute, n tilde, sharp s.
  const Made made = make_pdf(*sheet_builtin_find("a4-3x8"), 1,
                             {lines_of({"Jos\x82 N\xA3\xA4" "ez ", "Stra\xE1" "e 1", "Z\x81rich  8001"})});
  ASSERT_TRUE(made.ok);
  const Pdf pdf = read_pdf(made.bytes);
  EXPECT_EQ(pdf.text(0), "José Núñez Straße 1 Zürich 8001");
  EXPECT_EQ(pdf.title, "test");
  // Starts false so that a PDF without the font in its list fails as well as one that names the
  // font without embedding it. If several fonts match, the last decides.
  bool embedded = false;
  for (const poppler::font_info& f : pdf.doc->fonts())
    if (f.name().find("DejaVuSansMono") != std::string::npos) embedded = f.is_embedded();
  EXPECT_TRUE(embedded);
}

TEST(SheetLabels, ATooWideLineIsSetSmallerThenCutAndTold) {
  LabelSheet narrow = *sheet_builtin_find("letter-3x10");
  // 1.25" less the 0.1" insets holds 20 characters of 6 pt DejaVu Sans Mono
  // (0.602 of the size each).
  narrow.label_w = 1.25 * 72;
  narrow.pitch_x = 1.5 * 72;
  LabelSheet low = *sheet_builtin_find("letter-3x10");
  low.label_h = 0.4 * 72;      // room for three lines at the smallest size
  const std::string name43 = "Bartholomew-Maximilian Featherstonehaugh-S ";
  struct Case {
    const char* what;
    LabelSheet sheet;
    LabelLines lines;
    std::string shown;         // the label's text as the PDF holds it
    std::vector<int> cut;      // lines cut (positive) or left off (negative)
  } cases[] = {
      {"a 30-character street is only smaller", *sheet_builtin_find("letter-3x10"),
       lines_of({"Ann Lee ", "1234 Extraordinarily Long Road", "Springfield IL 62701"}),
       "Ann Lee 1234 Extraordinarily Long Road Springfield IL 62701", {}},
      {"a 43-character name fits a letter label at a smaller size", *sheet_builtin_find("letter-3x10"),
       lines_of({name43.c_str(), "Springfield IL 62701"}),
       "Bartholomew-Maximilian Featherstonehaugh-S Springfield IL 62701", {}},
      {"on a narrow label it is cut", narrow, lines_of({name43.c_str(), "Springfield IL 62701"}),
       "Bartholomew-Maximili Springfield IL 62701", {1}},
      {"six lines on a low label: the phone, job title and company give way to the address", low,
       lines_of({"Ann Lee ", "Manager", "Acme", "1 Main St", "Springfield IL 62701", "Phone: (555) 123-4567"}),
       "Ann Lee 1 Main St Springfield IL 62701", {-2, -3, -6}},
      {"five lines on a low label: the job title and company give way", low,
       lines_of({"Ann Lee ", "Manager", "Acme", "1 Main St", "Springfield IL 62701"}),
       "Ann Lee 1 Main St Springfield IL 62701", {-2, -3}},
      {"four lines on a low label: the company gives way", low,
       lines_of({"Ann Lee ", "Acme", "1 Main St", "Springfield IL 62701"}), "Ann Lee 1 Main St Springfield IL 62701",
       {-2}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Made made = make_pdf(c.sheet, 1, {lines_of({"First "}), c.lines});
    ASSERT_TRUE(made.ok);
    const Pdf pdf = read_pdf(made.bytes);
    double x, y;
    sheet_label_corner(c.sheet, 1, &x, &y);
    const Box box{x, y, c.sheet.label_w, c.sheet.label_h};
    EXPECT_EQ(text_in(pdf, 0, box), c.shown);
    for (const Word& w : pdf.words)
      if (box.meets(w.box)) {
        EXPECT_TRUE(box.holds(w.box)) << w.text;
      }
    std::vector<int> told;
    for (const SheetCut& cut : made.cuts) {
      EXPECT_EQ(cut.record, 2);
      told.push_back(cut.left_off ? -cut.line : cut.line);
      EXPECT_EQ(std::string(cut.text), std::string(c.lines.line[cut.line - 1]).substr(0, std::string(cut.text).size()));
      if (!cut.left_off) {
        EXPECT_LT(std::string(cut.printed).size(), std::string(cut.text).size());
        EXPECT_NE(c.shown.find(cut.printed), std::string::npos);
      }
    }
    EXPECT_EQ(told, c.cut);
  }
}

// When a label holds fewer lines than it has, the phone goes first, then
// the job title, then the company; the name, street and city line stay, or
// the label is not mailable.
TEST(SheetLabels, WhenLinesDoNotFitTheOptionalOnesGoFirst) {
  const LabelLines six =
      lines_of({"Ann Lee ", "Manager", "Acme", "1 Main St", "Springfield IL 62701", "Phone: (555) 123-4567"});
  auto kinds = [](const LabelLines& l) {
    std::vector<int> k;
    for (int i = 0; i < l.count; ++i) k.push_back(l.kind[i]);
    return k;
  };
  const struct {
    int room;
    std::vector<int> kept;
    std::vector<int> left_off;
    bool mailable;
  } cases[] = {
      {6, {LINE_NAME, LINE_JOB_TITLE, LINE_COMPANY, LINE_STREET, LINE_CITY, LINE_PHONE}, {}, true},
      {5, {LINE_NAME, LINE_JOB_TITLE, LINE_COMPANY, LINE_STREET, LINE_CITY}, {LINE_PHONE}, true},
      {4, {LINE_NAME, LINE_COMPANY, LINE_STREET, LINE_CITY}, {LINE_JOB_TITLE, LINE_PHONE}, true},
      {3, {LINE_NAME, LINE_STREET, LINE_CITY}, {LINE_JOB_TITLE, LINE_COMPANY, LINE_PHONE}, true},
      {2, {LINE_NAME, LINE_STREET}, {LINE_JOB_TITLE, LINE_COMPANY, LINE_CITY, LINE_PHONE}, false},
      {0, {}, {LINE_NAME, LINE_JOB_TITLE, LINE_COMPANY, LINE_STREET, LINE_CITY, LINE_PHONE}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.room);
    const LabelFit fit = label_fit_lines(six, c.room);
    EXPECT_EQ(kinds(fit.kept), c.kept);
    std::vector<int> off;
    for (int k = LINE_NAME; k <= LINE_PHONE; ++k)
      if ((fit.left_off >> k) & 1u) off.push_back(k);
    EXPECT_EQ(off, c.left_off);
    EXPECT_EQ(fit.mailable, c.mailable);
    for (int i = 0; i < fit.kept.count; ++i)
      for (int j = 0; j < six.count; ++j)
        if (six.kind[j] == fit.kept.kind[i]) {
          EXPECT_STREQ(fit.kept.line[i], six.line[j]);
        }
  }
  // A label without the optional lines loses nothing until the address
  // itself does not fit.
  const LabelFit two = label_fit_lines(lines_of({"Al Lee ", "Town ST 12345"}), 2);
  EXPECT_EQ(two.left_off, 0u);
  EXPECT_TRUE(two.mailable);
}

TEST(SheetLabels, TheSameLinesAgainAreSetAlikeAndEachCutIsToldWithItsRecord) {
  // Copies of a label with a line cut, another label between them, and the
  // first one again: every copy stands alike in its own label, and each
  // cut is told with the record it was printed for.
  LabelSheet narrow = *sheet_builtin_find("letter-3x10");
  narrow.label_w = 1.25 * 72;
  narrow.pitch_x = 1.5 * 72;
  const LabelLines cut = lines_of({"Bartholomew-Maximilian Featherstonehaugh-S ", "Bern 3000"});
  const LabelLines other = lines_of({"Ann Lee ", "1 Main St", "Springfield IL 62701"});
  const Made made = make_pdf(narrow, 1, {cut, cut, cut, other, cut});
  ASSERT_TRUE(made.ok);
  const Pdf pdf = read_pdf(made.bytes);
  std::vector<Word> first;
  for (int slot : {0, 1, 2, 4}) {
    SCOPED_TRACE(slot);
    double x, y;
    sheet_label_corner(narrow, slot, &x, &y);
    const Box box{x, y, narrow.label_w, narrow.label_h};
    EXPECT_EQ(text_in(pdf, 0, box), "Bartholomew-Maximili Bern 3000");
    std::vector<Word> words;
    for (const Word& w : pdf.words)
      if (box.meets(w.box)) words.push_back({w.page, {w.box.x - x, w.box.y - y, w.box.w, w.box.h}, w.text});
    if (first.empty()) first = words;
    ASSERT_EQ(words.size(), first.size());
    for (size_t i = 0; i < words.size(); ++i) {
      EXPECT_NEAR(words[i].box.x, first[i].box.x, 1e-3) << words[i].text;
      EXPECT_NEAR(words[i].box.y, first[i].box.y, 1e-3) << words[i].text;
      EXPECT_NEAR(words[i].box.h, first[i].box.h, 1e-3) << words[i].text;
    }
  }
  std::vector<int> records;
  for (const SheetCut& c : made.cuts) {
    records.push_back(c.record);
    EXPECT_EQ(c.line, 1);
    EXPECT_FALSE(c.left_off);
    EXPECT_STREQ(c.printed, "Bartholomew-Maximili");
  }
  EXPECT_EQ(records, (std::vector<int>{1, 2, 3, 5}));
}

// A writer that takes its first calls and refuses the one after.
struct Refusing {
  explicit Refusing(int taken) : calls_taken(taken) {}
  int calls_taken;
  int calls = 0;
  std::string bytes;
};

bool refusing(void* ctx, const unsigned char* data, size_t n) {
  Refusing& r = *static_cast<Refusing*>(ctx);
  if (r.calls++ >= r.calls_taken) return false;
  r.bytes.append(reinterpret_cast<const char*>(data), n);
  return true;
}

// The labels on letter-3x10, written to r; whether the PDF was made, and why not.
bool write_labels(const std::vector<LabelLines>& labels, Refusing& r, std::string& why_not) {
  SheetPdf pdf;
  char why[128] = "";
  if (!sheet_pdf_begin(pdf, *sheet_builtin_find("letter-3x10"), SHEET_NO_CORRECTION, 1, "t", refusing, &r, why,
                       sizeof why))
    return why_not = why, false;
  for (size_t i = 0; i < labels.size(); ++i) sheet_pdf_label(pdf, labels[i], static_cast<int32_t>(i + 1));
  const bool ok = sheet_pdf_end(pdf, why, sizeof why);
  why_not = why;
  return ok;
}

TEST(SheetLabels, APdfTheWriterRefusesFailsWhereverItIsRefused) {
  // A PDF of several calls of the writer, refused at its first and at its
  // last: it fails, and the writer is called no more once it refused.
  const std::vector<LabelLines> labels = numbered_labels(3000);
  Refusing all(1 << 30);
  std::string why;
  ASSERT_TRUE(write_labels(labels, all, why)) << why;
  ASSERT_GE(all.calls, 2);
  for (int taken : {0, all.calls - 1}) {
    SCOPED_TRACE(taken);
    Refusing r(taken);
    EXPECT_FALSE(write_labels(labels, r, why));
    EXPECT_EQ(why, "the PDF could not be written out");
    EXPECT_EQ(r.calls, taken + 1);
    EXPECT_LT(r.bytes.size(), all.bytes.size());
  }
}

// The page is checked in two ways: rendered to pixels for the outlines, which are not text, and
// read as words for the numbers, rulers and instructions.
TEST(SheetLabels, TheCalibrationPageHasTheOutlinesWhereTheSheetSaysAndNothingInThem) {
  for (const Published& p : {LETTER, A4_3X7, A4_3X8}) {
    SCOPED_TRACE(p.name);
    std::string bytes;
    SheetPdf pdf;
    char why[128];
    // The PDF goes out through into_string into bytes, which must outlive pdf and is complete only
    // once sheet_pdf_end has succeeded.
    ASSERT_TRUE(sheet_pdf_begin(pdf, *sheet_builtin_find(p.name), SHEET_NO_CORRECTION, 1, "cal", into_string, &bytes,
                                why, sizeof why));
    sheet_pdf_calibration(pdf, SHEET_NO_CORRECTION);
    ASSERT_TRUE(sheet_pdf_end(pdf, why, sizeof why)) << why;
    const Pdf read = read_pdf(bytes);
    ASSERT_EQ(read.pages.size(), 1u);
    const Picture pic = render(read, 0);
    for (int slot = 0; slot < p.count(); ++slot) {
      const Box b = p.label(slot);
      // Each edge is drawn, the inside is white but for the number.
      EXPECT_LT(pic.darkest_near(b.x + b.w / 2, b.y), 128) << slot;
      // A value below 128 means a dark line near the middle of that edge. The two points further
      // in, at 20% and 80% of the width, lie clear of the slot number and must be nearly white,
      // above 240.
      EXPECT_LT(pic.darkest_near(b.x + b.w / 2, b.y + b.h), 128) << slot;
      EXPECT_LT(pic.darkest_near(b.x, b.y + b.h / 2), 128) << slot;
      EXPECT_LT(pic.darkest_near(b.x + b.w, b.y + b.h / 2), 128) << slot;
      EXPECT_GT(pic.darkest_near(b.x + b.w * 0.2, b.y + b.h * 0.25), 240) << slot;
      EXPECT_GT(pic.darkest_near(b.x + b.w * 0.8, b.y + b.h * 0.75), 240) << slot;
      EXPECT_EQ(text_in(read, 0, b), std::to_string(slot + 1));
    }
    // The rulers' numbers and the instructions lie outside every label.
    bool instructions = false, mm_ruler = false, inch_ruler = false;
    // Sorts the words into those touching a label, which may only be that label's number, and the
    // rest. A word that strayed across two labels would have to equal both numbers, so it fails.
    for (const Word& w : read.words) {
      bool number = false;
      for (int slot = 0; slot < p.count(); ++slot)
        if (p.label(slot).meets(w.box)) {
          EXPECT_EQ(w.text, std::to_string(slot + 1));
          number = true;
        }
      if (number) continue;
      instructions |= w.text == "offset-x";
      // Only a unit above the first row counts for a ruler, so the same word lower on the page
      // cannot stand in for it.
      mm_ruler |= w.text == "mm" && w.box.y < p.top;
      inch_ruler |= w.text == "in" && w.box.y < p.top;
    }
    EXPECT_TRUE(instructions);
    EXPECT_TRUE(mm_ruler);
    EXPECT_TRUE(inch_ruler);
    // The millimetre ruler along the top: its 100 mark stands at 100 mm.
    for (const Word& w : read.words)
      if (w.text == "100" && w.box.y < p.top) {
        // 100 mm is 283.5 points. The left edge of the word is compared, so the tolerance is wider
        // than for label text.
        EXPECT_NEAR(w.box.x, 100 * MM, 2.0);
      }
  }
}

// The same 30 labels are made with and without a correction of 2 mm right, 1.5 mm up, 101% across
// and 99% down. Labels 1, 15 and 30 lie far apart on the page, so a stretch cannot be mistaken for
// a plain shift.
TEST(SheetLabels, TheCorrectionMovesAndStretchesTheWholePage) {
  const LabelSheet& sheet = *sheet_builtin_find("letter-3x10");
  const std::vector<LabelLines> labels = numbered_labels(30);
  const Pdf plain = read_pdf(make_pdf(sheet, 1, labels).bytes);
  const Pdf moved = read_pdf(make_pdf(sheet, 1, labels, {2.0, -1.5, 101.0, 99.0}).bytes);
  for (int i : {1, 15, 30}) {
    SCOPED_TRACE(i);
    const Box a = plain.find(token(i)).at(0).box, b = moved.find(token(i)).at(0).box;
    // The scale applies from the page's top left corner and the offset is added after it,
    // unscaled. A word at x = 100 moves to 101 + 5.67 = 106.67, and one at y = 100 to 99 - 4.25 =
    // 94.75.
    EXPECT_NEAR(b.x, a.x * 1.01 + 2.0 * MM, 0.3);
    EXPECT_NEAR(b.y, a.y * 0.99 - 1.5 * MM, 0.3);
  }
}

// What a face sets a text at: the font's extents and the text's advance.
struct Set {
  cairo_font_extents_t font;
  double advance;
};
Set set_with(cairo_font_face_t* face, double size, const char* utf8) {
  cairo_surface_t* surface = cairo_pdf_surface_create_for_stream(nullptr, nullptr, 612, 792);
  cairo_t* cr = cairo_create(surface);
  cairo_set_font_face(cr, face);
  cairo_set_font_size(cr, size);
  Set set{};
  cairo_font_extents(cr, &set.font);
  cairo_text_extents_t e;
  cairo_text_extents(cr, utf8, &e);
  set.advance = e.x_advance;
  cairo_destroy(cr);
  cairo_surface_destroy(surface);
  return set;
}

TEST(SheetFont, TheFileIsOpenedWhenItIsTheFamilysRegularFaceAndSetsAsFontconfigsMatchDoes) {
  ASSERT_TRUE(plat_cairo_load());
  const std::string dir = "/usr/share/fonts/truetype/dejavu/";
  struct Case {
    std::string file;
    bool opened;
  } cases[] = {
      {dir + "DejaVuSansMono.ttf", true},
      {dir + "DejaVuSansMono-Bold.ttf", false},  // the family, but not its regular face
      {dir + "DejaVuSans.ttf", false},           // another family
      {dir + "missing.ttf", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    cairo_font_face_t* face = plat_cairo_font_face("DejaVu Sans Mono", c.file.c_str());
    ASSERT_NE(face, nullptr);
    EXPECT_EQ(cairo_font_face_get_type(face), c.opened ? CAIRO_FONT_TYPE_FT : CAIRO_FONT_TYPE_TOY);
    // Asked again, the same face.
    cairo_font_face_t* again = plat_cairo_font_face("DejaVu Sans Mono", c.file.c_str());
    EXPECT_EQ(again, face);
    cairo_font_face_destroy(again);
    cairo_font_face_destroy(face);
  }
  // The file's face sets text exactly as the one fontconfig finds.
  cairo_font_face_t* opened = plat_cairo_font_face("DejaVu Sans Mono", (dir + "DejaVuSansMono.ttf").c_str());
  cairo_font_face_t* found = plat_cairo_font_face("DejaVu Sans Mono", nullptr);
  ASSERT_EQ(cairo_font_face_get_type(found), CAIRO_FONT_TYPE_TOY);
  for (double size : {10.0, 8.4, 6.0, 7.6321}) {
    SCOPED_TRACE(size);
    const char* text = "Jos\xC3\xA9 N\xC3\xBA\xC3\xB1" "ez Stra\xC3\x9F" "e 1 \xC2\xBD \xE2\x94\x80";
    const Set a = set_with(opened, size, text), b = set_with(found, size, text);
    EXPECT_EQ(a.font.ascent, b.font.ascent);
    EXPECT_EQ(a.font.descent, b.font.descent);
    EXPECT_EQ(a.font.height, b.font.height);
    EXPECT_EQ(a.font.max_x_advance, b.font.max_x_advance);
    EXPECT_EQ(a.advance, b.advance);
    EXPECT_GT(a.advance, 0);
  }
  cairo_font_face_destroy(opened);
  cairo_font_face_destroy(found);
}

TEST(SheetLabels, MediaNamesAndSheetsThatCannotBePrinted) {
  LabelSheet custom = *sheet_builtin_find("letter-3x10");
  char media[48];
  struct Case {
    double w_mm, h_mm;
    const char* media;
  } cases[] = {{215.9, 279.4, "Letter"}, {210, 297, "A4"}, {100, 150, "Custom.100x150mm"},
               {101.6, 152.4, "Custom.101.6x152.4mm"}};
  // The page size is held in points, so the name depends on converting back to millimetres
  // cleanly: 101.6 must not come out as 101.59, nor 100 as 100.0.
  for (const Case& c : cases) {
    custom.page_w = c.w_mm * MM;
    custom.page_h = c.h_mm * MM;
    sheet_media_name(custom, media, sizeof media);
    EXPECT_STREQ(media, c.media);
  }
  // A null result means that the sheet can be printed; otherwise it is the reason as text.
  for (int i = 0; i < sheet_builtin_count(); ++i) EXPECT_EQ(sheet_problem(sheet_builtin(i)), nullptr);
  // With the wider pitch the last row ends at 36 + 9 * 80 + 72 = 828 points, past the page's 792.
  LabelSheet off = *sheet_builtin_find("letter-3x10");
  off.pitch_y = 80;  // ten rows of 80 points do not fit a Letter page
  EXPECT_STREQ(sheet_problem(off), "the last label ends off the page");
  LabelSheet overlap = *sheet_builtin_find("letter-3x10");
  // Smaller than the 189-point label width, yet the last column still ends on the page at 13.5 +
  // 300 + 189 = 502.5, so overlap is the only problem to report.
  overlap.pitch_x = 150;
  EXPECT_STREQ(sheet_problem(overlap), "the labels overlap (a pitch is smaller than the label)");
}

// ================================================================ the settings file

using settings_test::messages;
using settings_test::parsed;

// The first text mixes the accepted forms: = or : after the name, a value with or without its
// unit, and a comment after a semicolon, on its own line or behind a value.
TEST(Settings, GoodFilesGiveTheirSheetAndCorrection) {
  const SettingsFile f = parsed(
      "; my printer\n"
      "[labels]\n"
      "sheet = a4-3x7   ; the office's labels\n"
      "offset-x = 1.5\n"
      "offset-y: -0.75mm\n"
      "scale-x = 100.4\n"
      "scale-y = 99.5%\n");
  EXPECT_EQ(messages(f), std::vector<std::string>{});
  ASSERT_TRUE(f.labels.sheet_set);
  EXPECT_STREQ(f.labels.sheet.name, "a4-3x7");
  EXPECT_DOUBLE_EQ(f.labels.correction.offset_x_mm, 1.5);
  EXPECT_DOUBLE_EQ(f.labels.correction.offset_y_mm, -0.75);
  EXPECT_DOUBLE_EQ(f.labels.correction.scale_x_pct, 100.4);
  EXPECT_DOUBLE_EQ(f.labels.correction.scale_y_pct, 99.5);

  // A sheet of the user's own, named before it is described.
  const SettingsFile g = parsed(
      "[labels]\nsheet = ship-2x4\n"
      "[sheet ship-2x4]\npage-width = 4in\npage-height = 6in\nlabel-width = 1.75in\nlabel-height = 1.25in\n"
      "columns = 2\nrows = 4\nleft = 0.2in\ntop = 0.25in\npitch-x = 1.85in\npitch-y = 1.4in\n");
  // No message although the sheet is named before its section, so names must be looked up only
  // after the whole text is read.
  EXPECT_EQ(messages(g), std::vector<std::string>{});
  ASSERT_TRUE(g.labels.sheet_set);
  // Inches become points: 4 * 72 = 288. The media name below goes on to millimetres, 4 in being
  // 101.6.
  EXPECT_DOUBLE_EQ(g.labels.sheet.page_w, 288);
  EXPECT_DOUBLE_EQ(g.labels.sheet.pitch_y, 1.4 * 72);
  EXPECT_EQ(sheet_label_count(g.labels.sheet), 8);
  char media[48];
  sheet_media_name(g.labels.sheet, media, sizeof media);
  EXPECT_STREQ(media, "Custom.101.6x152.4mm");
  // No sheet named: the correction alone, labels as text.
  EXPECT_FALSE(parsed("[labels]\noffset-x = 1\n").labels.sheet_set);
}

// Every length is bounded once it is in points, whatever its unit: a page
// from 10 mm to 200 in, a label at least 5 mm; each refusal names its line.
TEST(Settings, SheetLengthsAreBoundedAfterTheirUnit) {
  const std::string sheet_head = "[labels]\nsheet = s\n[sheet s]\n";
  const std::string rest_of_sheet =
      "label-width = 2in\nlabel-height = 1in\ncolumns = 1\nrows = 1\nleft = 0\ntop = 0\n";
  const struct {
    const char* line;    // line 4 of the file
    const char* told;    // "" when accepted
  } cases[] = {
      {"page-width = 2000in", "line 4: page-width: \"2000in\" is more than 200 in, the largest page a PDF holds"},
      {"page-width = 201in", "line 4: page-width: \"201in\" is more than 200 in, the largest page a PDF holds"},
      {"page-width = 200in", ""},
      {"page-width = 5080.1", "line 4: page-width: \"5080.1\" is more than 200 in, the largest page a PDF holds"},
      {"page-width = 5080mm", ""},
      {"page-width = 0.0000000001", "line 4: page-width: \"0.0000000001\" is less than 10 mm"},
      {"page-width = 9.9mm", "line 4: page-width: \"9.9mm\" is less than 10 mm"},
      {"page-width = 0.39in", "line 4: page-width: \"0.39in\" is less than 10 mm"},
      {"label-height = 4.9mm", "line 4: label-height: \"4.9mm\" is less than 5 mm"},
      {"label-height = 0.2in", ""},
      {"left = 300in", "line 4: left: \"300in\" is more than 200 in, the largest page a PDF holds"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    std::string text = sheet_head + c.line + "\n";
    // The keys the case does not give, after it (a later line of a key the
    // case gave would win).
    const std::string key = std::string(c.line).substr(0, std::string(c.line).find(' '));
    for (const char* k : {"page-width = 8.5in", "page-height = 11in"})
      if (key != std::string(k).substr(0, std::string(k).find(' '))) text += std::string(k) + "\n";
    std::string others;
    for (size_t at = 0, end; (end = rest_of_sheet.find('\n', at)) != std::string::npos; at = end + 1) {
      const std::string l = rest_of_sheet.substr(at, end - at);
      if (l.substr(0, l.find(' ')) != key) others += l + "\n";
    }
    const SettingsFile f = parsed(text + others);
    const std::vector<std::string> told = messages(f);
    if (*c.told) {
      // The line's own message; the sheet, short of that length, is then
      // not used.
      EXPECT_NE(std::find(told.begin(), told.end(), c.told), told.end()) << testing::PrintToString(told);
      EXPECT_FALSE(f.labels.sheet_set);
    } else {
      EXPECT_EQ(told, std::vector<std::string>{});
      EXPECT_TRUE(f.labels.sheet_set);
    }
  }
  // A sheet from elsewhere is held to the same bounds.
  LabelSheet tiny = *sheet_builtin_find("letter-3x10");
  tiny.page_w = tiny.page_h = 1e-9;
  EXPECT_STREQ(sheet_problem(tiny), "the page is smaller than 10 mm");
  LabelSheet huge = *sheet_builtin_find("letter-3x10");
  huge.page_w = 144000;
  EXPECT_STREQ(sheet_problem(huge), "the page is larger than 200 in");
  LabelSheet speck = *sheet_builtin_find("letter-3x10");
  speck.label_h = 10;
  EXPECT_STREQ(sheet_problem(speck), "the labels are smaller than 5 mm");
}

TEST(Settings, EachBadLineIsToldWithItsNumberAndIgnored) {
  struct Case {
    const char* what;
    std::string text;
    std::vector<std::string> told;
    bool sheet_set;
  } cases[] = {
      {"no such sheet", "[labels]\nsheet = a5-2x4\n",
       {"line 2: sheet: no sheet \"a5-2x4\" (klvtool sheets lists them)"}, false},
      {"values out of range, the rest kept", "[labels]\nsheet=letter-3x10\noffset-x = 40\nscale-y = abc\n",
       {"line 3: offset-x: \"40\" is not a number of mm from -25 to 25",
        "line 4: scale-y: \"abc\" is not a percentage from 90 to 110"},
       true},
      {"not settings at all", "[labels]\nsheet letter-3x10\n  offset-x = 1\n[labels\n= 3\n",
       {"line 2: not a setting (name = value)", "line 3: not a setting (name = value)",
        "line 4: a section's name ends with ]", "line 5: not a setting (name = value)"},
       false},
      {"unknown names and sections", "sheet = a4-3x7\n[label]\nsheet = a4-3x7\n[labels]\nsheets = a4-3x7\n",
       {"line 1: \"sheet\" comes before any section ([labels])", "line 3: [label] is not a section kolven reads",
        "line 5: unknown setting \"sheets\" in [labels]"},
       false},
      {"an unfinished sheet of one's own is not used",
       "[labels]\nsheet = mine\n[sheet mine]\npage-width = 100\ncolumns = 2.5\nlabel-width = 2ft\n",
       {"line 2: sheet: no sheet \"mine\" (klvtool sheets lists them)",
        "line 3: [sheet mine] is not used: it has no page-height, label-width, label-height, columns, rows, left, "
        "top, pitch-x, pitch-y",
        "line 5: columns: \"2.5\" is not a whole number from 1 to 99",
        "line 6: label-width: \"2ft\" is not a length (mm, or in for inches)"},
       false},
      {"a sheet whose labels leave the page",
       "[sheet big]\npage-width=100\npage-height=100\nlabel-width=60\nlabel-height=20\ncolumns=2\nrows=1\n"
       "left=0\ntop=0\npitch-x=60\n[labels]\nsheet=big\n",
       {"line 1: [sheet big] is not used: the last label ends off the page",
        "line 12: sheet: no sheet \"big\" (klvtool sheets lists them)"},
       false},
      {"a built-in sheet stays as it is", "[sheet a4-3x7]\nrows = 8\n",
       {"line 2: [sheet a4-3x7]: a built-in sheet cannot be changed"}, false},
      {"binary junk and a long line", std::string("[labels]\nsheet = \x01\xff\n") + std::string(300, 'x') + "\n",
       {"line 2: sheet: no sheet \"??\" (klvtool sheets lists them)",
        "line 3: the line is too long (at most 197 characters)"},
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const SettingsFile f = parsed(c.text);
    EXPECT_EQ(messages(f), c.told);
    EXPECT_EQ(f.labels.sheet_set, c.sheet_set);
    if (!c.sheet_set) continue;
    EXPECT_DOUBLE_EQ(f.labels.correction.offset_x_mm, 0);
    EXPECT_DOUBLE_EQ(f.labels.correction.scale_y_pct, 100);
  }
}

}  // namespace
