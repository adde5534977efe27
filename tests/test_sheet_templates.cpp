// The label-template database, from a small folder of template files made
// here (a rectangle, an equivalent, two layouts, a round one, a broken
// file): the sheets it gives with their labels where the XML puts them,
// what it refuses and says; names matched whatever their case, blanks and
// hyphens; the built-in sheets' product names; and, where the real
// database is installed, Avery 5160 as its XML describes it.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "store/settings.h"
#include "store/sheet_templates.h"
#include "support/scratch_dir.h"
#include "tests/pdf_fixture.h"

namespace {

using namespace pdf_test;

// Sheets are measured in PDF points, 72 to the inch, so 210 * MM is about 595.28. A bare number or
// a "pt" in the XML is already in points and is expected unscaled.
constexpr double IN = 72.0, MM = 72.0 / 25.4;

// Templates refer to these by id: size="A4" takes its page from here, while size="Other" carries
// its own width and height.
constexpr char PAPERS[] = R"(<?xml version="1.0"?>
<Glabels-paper-sizes>
  <Paper-size id="A4" _name="A4" pwg_size="iso_a4" width="210mm" height="297mm"/>
  <Paper-size id="US-Letter" _name="US Letter" pwg_size="na_letter" width="8.5in" height="11in"/>
  <Paper-size id="A5" _name="A5" pwg_size="iso_a5" width="148mm" height="210mm"/>
</Glabels-paper-sizes>
)";

// The units are mixed on purpose: millimetres, inches, "pt", and bare numbers such as
// height="280.5". E21 has nothing but its equiv and must get everything else from R-21; Lost
// points at a part that no template here has.
constexpr char TEMPLATES[] = R"(<?xml version="1.0"?>
<Glabels-templates>
  <Template brand="Testa" part="R-21" size="A4" _description="Address labels &amp; more">
    <Meta category="mail"/>
    <Label-rectangle id="0" width="63.5mm" height="38.1mm" round="2mm">
      <Markup-margin size="1.5mm"/>
      <Layout nx="3" ny="7" x0="7.25mm" y0="15.15mm" dx="66mm" dy="38.1mm"/>
    </Label-rectangle>
  </Template>
  <Template brand="Testa" part="E21" equiv="R-21"/>
  <Template brand="Testa" part="TWO" size="Other" width="5in" height="280.5" _description="Split sheet">
    <Label-rectangle id="0" width="2in" height="1in">
      <Layout nx="2" ny="1" x0="0.25in" y0="0.25in" dx="2.25in" dy="1in"/>
      <Layout nx="1" ny="2" x0="1.5in" y0="1.5in" dx="2in" dy="1.25in"/>
    </Label-rectangle>
  </Template>
  <Template brand="Testa" part="Dots" size="A5" _description="Round stickers">
    <Label-round id="0" radius="10mm">
      <Layout nx="4" ny="6" x0="10mm" y0="10mm" dx="30mm" dy="30mm"/>
    </Label-round>
  </Template>
  <Template brand="Testa" part="A5-2" size="A5" _description="Two big labels">
    <Label-rectangle id="0" width="128mm" height="90mm">
      <Layout nx="1" ny="2" x0="10pt" y0="10mm" dx="0" dy="95mm"/>
    </Label-rectangle>
  </Template>
  <Template brand="Testa" part="Lost" equiv="Nowhere"/>
</Glabels-templates>
)";

// Each test gets a fresh fixture, so its folder and database are its own and no test sees what
// another loaded.
class SheetTemplates : public ::testing::Test {
 protected:
  ScratchDir scratch;
  // Built from scratch.path(), so it must stay declared after scratch: members are initialised in
  // the order of their declaration.
  std::string dir = scratch.path() + "/templates";
  SheetDatabase db;

  void SetUp() override {
    // An ofstream creates no directories; without this the three files below would silently not be
    // written.
    mkdir(dir.c_str(), 0700);
    std::ofstream(dir + "/paper-sizes.xml") << PAPERS;
    std::ofstream(dir + "/testa-templates.xml") << TEMPLATES;
    std::ofstream(dir + "/broken-templates.xml") << "<Glabels-templates><Template brand=\"X\" part=\"1\">";
    // The second folder is never made. The first test counts one problem in all, the broken
    // file's, so a missing folder must pass without a word.
    sheet_database_load(db, {dir, scratch.path() + "/not-there"});
  }
  // Matches the full "brand part" name exactly, unlike sheet_find, and also returns refused
  // templates. The pointer goes into db.templates, so it holds only while that vector is
  // unchanged.
  const SheetTemplate* named(const char* name) const {
    for (const SheetTemplate& t : db.templates)
      if (t.name == name) return &t;
    return nullptr;
  }
};

TEST_F(SheetTemplates, TheFolderGivesItsSheetsAtTheXmlsPositionsItsRefusalsAndOneWordOnABrokenFile) {
  // Fatal on a wrong count, because the next line indexes the first problem.
  ASSERT_EQ(db.problems.size(), 1u);
  // A find result of 0 means the message starts this way; the reason that follows the line number
  // is left open.
  EXPECT_EQ(db.problems[0].find(dir + "/broken-templates.xml: not read (line 1: "), 0u) << db.problems[0];
  std::vector<std::string> names;
  for (const SheetTemplate& t : db.templates) names.push_back(t.name);
  // The order is that of the XML. Refused templates (Testa Dots, Testa Lost) are listed too, while
  // the broken file's "X" template leaves no entry.
  EXPECT_EQ(names, (std::vector<std::string>{"Testa R-21", "Testa E21", "Testa TWO", "Testa Dots", "Testa A5-2",
                                             "Testa Lost"}));

  // Each usable template's labels, corner by corner, as the XML gives them.
  struct Grid {
    // One Layout element: nx labels across and ny down, the first one's corner at x0, y0, and the
    // steps dx, dy from corner to corner, all in points.
    int nx, ny;
    double x0, y0, dx, dy;
  };
  struct Case {
    const char* name;
    // A margin of -1 stands for a template without a Markup-margin; the sheet must then have
    // has_margin false.
    double page_w, page_h, label_w, label_h, margin;
    std::vector<Grid> grids;
    // The paper's name as shown, and below it the media name made from the sheet. For Testa TWO
    // both round to whole millimetres: 5 in is 127 mm, and 280.5 points are 98.95 mm, hence 99.
    const char* paper;
    const char* media;
  } cases[] = {
      {"Testa R-21", 210 * MM, 297 * MM, 63.5 * MM, 38.1 * MM, 1.5 * MM,
       {{3, 7, 7.25 * MM, 15.15 * MM, 66 * MM, 38.1 * MM}}, "A4", "A4"},
      {"Testa E21", 210 * MM, 297 * MM, 63.5 * MM, 38.1 * MM, 1.5 * MM,
       {{3, 7, 7.25 * MM, 15.15 * MM, 66 * MM, 38.1 * MM}}, "A4", "A4"},
      {"Testa TWO", 5 * IN, 280.5, 2 * IN, 1 * IN, -1,
       {{2, 1, 0.25 * IN, 0.25 * IN, 2.25 * IN, 1 * IN}, {1, 2, 1.5 * IN, 1.5 * IN, 2 * IN, 1.25 * IN}},
       "127 x 99 mm", "Custom.127x99mm"},
      {"Testa A5-2", 148 * MM, 210 * MM, 128 * MM, 90 * MM, -1, {{1, 2, 10, 10 * MM, 0, 95 * MM}}, "A5",
       "iso_a5_148x210mm"},
  };
  // About 0.28 points, so a position may differ slightly from the XML's decimals but not by a
  // visible amount.
  constexpr double TENTH_MM = 0.1 * MM;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const SheetTemplate* t = named(c.name);
    // Fatal, since t is dereferenced from here on.
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->refused, "");
    const LabelSheet& s = t->sheet;
    EXPECT_STREQ(s.name, c.name);
    EXPECT_NEAR(s.page_w, c.page_w, TENTH_MM);
    EXPECT_NEAR(s.page_h, c.page_h, TENTH_MM);
    EXPECT_NEAR(s.label_w, c.label_w, TENTH_MM);
    EXPECT_NEAR(s.label_h, c.label_h, TENTH_MM);
    EXPECT_EQ(s.has_margin, c.margin >= 0);
    if (c.margin >= 0) {
      EXPECT_NEAR(s.margin, c.margin, TENTH_MM);
    }
    EXPECT_EQ(t->paper, c.paper);
    char media[48];
    sheet_media_name(s, media, sizeof media);
    EXPECT_STREQ(media, c.media);
    // k numbers the labels as the sheet does: row by row, left to right, running on from one
    // layout into the next. On Testa TWO the first layout holds 0 and 1, the second 2 and 3, so
    // label 3 is at x 1.5 in, y 1.5 + 1.25 = 2.75 in.
    int k = 0;
    for (const Grid& g : c.grids)
      for (int row = 0; row < g.ny; ++row)
        for (int col = 0; col < g.nx; ++col, ++k) {
          double x, y;
          sheet_label_corner(s, k, &x, &y);
          EXPECT_NEAR(x, g.x0 + col * g.dx, TENTH_MM) << k;
          EXPECT_NEAR(y, g.y0 + row * g.dy, TENTH_MM) << k;
        }
    // After the loops k is the sum over the grids: 21 for R-21, 4 for Testa TWO, 2 for A5-2.
    EXPECT_EQ(sheet_label_count(s), k);
  }
  // The equiv is kept as the XML writes it, the part without its brand.
  EXPECT_EQ(named("Testa E21")->equiv, "R-21");
  // E21 has no description of its own: this is R-21's, with the entity decoded and the Meta
  // category added in brackets.
  EXPECT_EQ(named("Testa E21")->description, "Address labels & more [mail]");
  EXPECT_EQ(named("Testa Dots")->refused, "round labels");
  // A refused template still has its paper worked out.
  EXPECT_EQ(named("Testa Dots")->paper, "A5");
  EXPECT_EQ(named("Testa Lost")->refused, "the same as Nowhere, which the database does not hold");
}

TEST_F(SheetTemplates, BothLayoutsOfATemplateAreFilledAndItsMarginKeepsTheText) {
  const LabelSheet& two = named("Testa TWO")->sheet;
  std::vector<LabelLines> labels;
  for (const char* name : {"First", "Second", "Third", "Fourth", "Fifth"})
    labels.push_back(lines_of({(std::string(name) + " Person ").c_str(), "Springfield IL 62701"}));
  const Made made = make_pdf(two, 1, labels);
  ASSERT_TRUE(made.ok);
  const Pdf pdf = read_pdf(made.bytes);
  ASSERT_EQ(pdf.pages.size(), 2u);  // four labels a sheet
  // Each box is x, y, width, height. The second starts at 0.25 + 2.25 = 2.5 in across, the fourth
  // at 1.5 + 1.25 = 2.75 in down, as the two layouts' steps give them.
  const Box boxes[] = {{0.25 * IN, 0.25 * IN, 2 * IN, IN}, {2.5 * IN, 0.25 * IN, 2 * IN, IN},
                       {1.5 * IN, 1.5 * IN, 2 * IN, IN}, {1.5 * IN, 2.75 * IN, 2 * IN, IN}};
  EXPECT_EQ(text_in(pdf, 0, boxes[0]), "First Person Springfield IL 62701");
  EXPECT_EQ(text_in(pdf, 0, boxes[2]), "Third Person Springfield IL 62701");
  EXPECT_EQ(text_in(pdf, 0, boxes[3]), "Fourth Person Springfield IL 62701");
  // The fifth label finds the sheet full and takes the first place on the next page.
  EXPECT_EQ(text_in(pdf, 1, boxes[0]), "Fifth Person Springfield IL 62701");
  // The 1.5 mm margin of R-21: the text starts that far inside the label.
  const Made r21 = make_pdf(named("Testa R-21")->sheet, 1, {lines_of({"Ann Lee ", "Town"})});
  const Box ann = read_pdf(r21.bytes).find("Ann").at(0).box;
  // 8.75 mm, or 24.8 points, from the page's left edge; without the margin the text would start
  // near 20.6.
  EXPECT_NEAR(ann.x, (7.25 + 1.5) * MM, 0.3);
}

// The bounds every sheet keeps (a page of 10 mm to 200 in, labels of at
// least 5 mm, each label on the page and none over the next) hold for a
// template too, give or take the millimetre a maker rounds to; the
// largest page is the PDF's own limit and takes nothing more.
TEST(SheetTemplateBounds, HoldWithinTheMakersRounding) {
  struct Case {
    const char* what;
    // Size "Other" takes its page from these. The bare 14401 is in points, one more than the 14400
    // that 200 in make.
    const char* page;    // width and height attributes
    const char* label;   // width and height attributes
    // The sums decide the edge cases: two labels 50 mm wide from x0 0.5 mm end at 100.5 mm on a
    // 100 mm page and pass, from 3 mm they end at 103 mm and do not. A step of 39.5 mm under a 40
    // mm label passes, one of 38 mm does not.
    const char* layout;  // nx, ny, x0, y0, dx, dy attributes
    // The whole message is compared; an empty one means that the template is accepted.
    const char* refused;
  } cases[] = {
      {"labels 4.5 mm high", R"(width="100mm" height="100mm")", R"(width="40mm" height="4.5mm")",
       R"(nx="2" ny="10" x0="5mm" y0="5mm" dx="45mm" dy="6mm")", ""},
      {"labels 3.5 mm high", R"(width="100mm" height="100mm")", R"(width="40mm" height="3.5mm")",
       R"(nx="2" ny="10" x0="5mm" y0="5mm" dx="45mm" dy="6mm")", "the labels are smaller than 5 mm"},
      {"a page of 9.5 mm", R"(width="9.5mm" height="60mm")", R"(width="5mm" height="10mm")",
       R"(nx="1" ny="2" x0="2mm" y0="5mm" dx="5mm" dy="20mm")", ""},
      {"a page of 8 mm", R"(width="8mm" height="60mm")", R"(width="5mm" height="10mm")",
       R"(nx="1" ny="2" x0="1mm" y0="5mm" dx="5mm" dy="20mm")", "the page is smaller than 10 mm"},
      {"a page a point over 200 in", R"(width="14401" height="100mm")", R"(width="40mm" height="20mm")",
       R"(nx="2" ny="2" x0="5mm" y0="5mm" dx="45mm" dy="25mm")", "the page is larger than 200 in"},
      {"labels over the next by 0.5 mm", R"(width="100mm" height="100mm")", R"(width="40mm" height="20mm")",
       R"(nx="2" ny="2" x0="5mm" y0="5mm" dx="39.5mm" dy="25mm")", ""},
      {"labels over the next by 2 mm", R"(width="100mm" height="100mm")", R"(width="40mm" height="20mm")",
       R"(nx="2" ny="2" x0="5mm" y0="5mm" dx="38mm" dy="25mm")", "the labels overlap (a pitch is smaller than the label)"},
      {"the last label 0.5 mm off the page", R"(width="100mm" height="100mm")", R"(width="50mm" height="20mm")",
       R"(nx="2" ny="2" x0="0.5mm" y0="5mm" dx="50mm" dy="25mm")", ""},
      {"the last label 3 mm off the page", R"(width="100mm" height="100mm")", R"(width="50mm" height="20mm")",
       R"(nx="2" ny="2" x0="3mm" y0="5mm" dx="50mm" dy="25mm")", "the last label ends off the page"},
      {"the first label 2 mm off the page", R"(width="100mm" height="100mm")", R"(width="40mm" height="20mm")",
       R"(nx="2" ny="2" x0="-2mm" y0="5mm" dx="45mm" dy="25mm")", "the first label begins off the page"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScratchDir scratch;
    // The temporary stream closes at the end of this statement, so the file is complete before the
    // load below reads it.
    std::ofstream(scratch.path() + "/bounds-templates.xml")
        << "<Glabels-templates><Template brand=\"B\" part=\"1\" size=\"Other\" " << c.page << "><Label-rectangle "
        << c.label << "><Layout " << c.layout << "/></Label-rectangle></Template></Glabels-templates>";
    SheetDatabase db;
    sheet_database_load(db, {scratch.path()});
    // The count is one even for a refused case, as the template stays in the list with its reason.
    ASSERT_EQ(db.templates.size(), 1u);
    EXPECT_EQ(db.templates[0].refused, c.refused);
  }
}

TEST_F(SheetTemplates, NamesAreFoundWhateverTheirCaseBlanksAndHyphensAndRefusedWithAWord) {
  struct Case {
    const char* name;
    const char* found;   // the sheet's name, "" for none
    // Empty when nothing was refused. An unknown name, such as the brand alone, has both this and
    // found empty: not found is not the same as refused.
    const char* refused;
  } cases[] = {
      {"Testa R-21", "Testa R-21", ""},
      {"testa r21", "Testa R-21", ""},
      {"TESTA-E-21", "Testa E21", ""},
      {"Letter 3x10", "letter-3x10", ""},  // the built-ins come first
      {"ENV 10", "env-10", ""},
      {"Avery 5160", "letter-3x10", ""},   // a product the folder does not have: the built-in that stands for it
      {"avery-l7159", "a4-3x8", ""},
      {"testa dots", "", "Testa Dots cannot be printed on here: round labels"},
      {"Testa", "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const SheetFound f = sheet_find(c.name, nullptr, &db);
    // A null sheet is turned into "", so that the names without a sheet compare like the others.
    EXPECT_EQ(f.sheet ? std::string(f.sheet->name) : "", c.found);
    EXPECT_EQ(f.refused, c.refused);
  }
  // Without the database a product name is still its built-in sheet.
  EXPECT_STREQ(sheet_find("Avery L7160", nullptr, nullptr).sheet->name, "a4-3x7");
}

TEST_F(SheetTemplates, TheSettingsFileNamesATemplateAndHearsOfABrokenFile) {
  const char* before = std::getenv("KOLVEN_TEMPLATE_PATH");
  // Copied, because the setenv below may invalidate the pointer that getenv returned.
  const std::string saved = before ? before : "";
  setenv("KOLVEN_TEMPLATE_PATH", dir.c_str(), 1);
  static SettingsFile f;
  // Lower case and a hyphen in place of the blank: the settings file gets the same loose matching
  // as sheet_find.
  const std::string text = "[labels]\nsheet = testa-two\n";
  settings_parse(text.data(), text.size(), f);
  const std::string round = "[labels]\nsheet = Testa Dots\n";
  static SettingsFile g;
  settings_parse(round.data(), round.size(), g);
  // Restored before the first assertion, since a failing ASSERT returns at once and would leave
  // the variable changed for later tests. If it was not set before, it is unset again and not left
  // empty.
  if (before) setenv("KOLVEN_TEMPLATE_PATH", saved.c_str(), 1);
  else unsetenv("KOLVEN_TEMPLATE_PATH");
  ASSERT_TRUE(f.labels.sheet_set);
  EXPECT_STREQ(f.labels.sheet.name, "Testa TWO");
  // Two labels from each of the two layouts.
  EXPECT_EQ(sheet_label_count(f.labels.sheet), 4);
  ASSERT_EQ(f.message_count, 1);
  EXPECT_EQ(std::string(f.messages[0].text).find("sheet: the template file " + dir + "/broken-templates.xml: not read"),
            0u) << f.messages[0].text;
  EXPECT_FALSE(g.labels.sheet_set);
  // The broken file is reported first, then the refusal of the sheet, so the refusal is
  // messages[1].
  ASSERT_EQ(g.message_count, 2);
  EXPECT_STREQ(g.messages[1].text, "sheet: Testa Dots cannot be printed on here: round labels");
}

TEST(SheetDatabase, WhereItIsInstalledAvery5160IsLaidOutAsItsXmlSays) {
  const std::string system = "/usr/share/libglabels-3.0/templates";
  if (access((system + "/avery-us-templates.xml").c_str(), R_OK) != 0)
    GTEST_SKIP() << "the label-template database (Debian package glabels-data) is not installed";
  SheetDatabase db;
  sheet_database_load(db, {system});
  // Every template file in the installed folder has to be read without a problem, not just the
  // Avery one.
  EXPECT_EQ(db.problems, std::vector<std::string>{});
  const SheetFound f = sheet_find("Avery 5160", nullptr, &db);
  ASSERT_NE(f.sheet, nullptr);
  // This name also has a built-in sheet, letter-3x10, so finding a sheet alone would not show that
  // the database gave it.
  ASSERT_NE(f.from, nullptr);
  // <Label-rectangle width="2.625in" height="1in"> <Markup-margin size="0.0625in"/>
  // <Layout nx="3" ny="10" x0="0.15625in" y0="0.5in" dx="2.78125in" dy="1in"/>
  const LabelSheet& s = *f.sheet;
  // US Letter, 8.5 by 11 in, at 72 points to the inch.
  EXPECT_NEAR(s.page_w, 612, 0.01);
  EXPECT_NEAR(s.page_h, 792, 0.01);
  EXPECT_NEAR(s.label_w, 2.625 * IN, 0.01);
  EXPECT_NEAR(s.label_h, 1 * IN, 0.01);
  EXPECT_NEAR(s.margin, 0.0625 * IN, 0.01);
  EXPECT_EQ(s.columns, 3);
  EXPECT_EQ(s.rows, 10);
  // 11.25 points. With two steps of 200.25 and a label of 189, the third column ends at 600.75,
  // inside the 612 of the page.
  EXPECT_NEAR(s.left, 0.15625 * IN, 0.01);
  EXPECT_NEAR(s.top, 0.5 * IN, 0.01);
  EXPECT_NEAR(s.pitch_x, 2.78125 * IN, 0.01);
  EXPECT_NEAR(s.pitch_y, 1 * IN, 0.01);
  // Every label's text on a sheet of it lies inside the label the XML gives.
  std::vector<LabelLines> labels;
  // Three columns of ten rows: exactly one full sheet. The numbers 100 to 129 make each label's
  // text different, so one in the wrong place shows.
  for (int i = 0; i < 30; ++i)
    labels.push_back(lines_of({("Ann Q" + std::to_string(100 + i) + " ").c_str(), "1234 Extraordinarily Long Road",
                               "Springfield IL 62701"}));
  const Made made = make_pdf(s, 1, labels);
  const Pdf pdf = read_pdf(made.bytes);
  EXPECT_TRUE(made.cuts.empty());
  for (int i = 0; i < 30; ++i) {
    // i % 3 is the column and i / 3, in whole numbers, the row: label 4 is in column 1, row 1, at
    // x 2.9375 in, y 1.5 in.
    const Box label{(0.15625 + (i % 3) * 2.78125) * IN, (0.5 + i / 3) * IN, 2.625 * IN, IN};
    EXPECT_EQ(text_in(pdf, 0, label), "Ann Q" + std::to_string(100 + i) + " 1234 Extraordinarily Long Road Springfield IL 62701");
    for (const Word& w : pdf.words)
      if (label.meets(w.box)) {
        // A word that touches the label must lie wholly within it, so one running over an edge
        // fails here.
        EXPECT_TRUE(label.holds(w.box)) << w.text;
      }
  }
  // An equivalent is its template: Avery 5260 is the same as 5160.
  const SheetFound same = sheet_find("avery 5260", nullptr, &db);
  ASSERT_NE(same.sheet, nullptr);
  EXPECT_NEAR(same.sheet->pitch_x, 2.78125 * IN, 0.01);
}

}  // namespace
