// Envelopes read back from the real PDF: each envelope's page (its size,
// landscape), the recipient's words inside the address block where the
// postal conventions put it, the return lines in the corner, one page per
// address; the address first when the block is short; the [envelope]
// section of the settings file.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "store/envelope.h"
#include "store/settings.h"
#include "store/sheet_labels.h"
#include "tests/pdf_fixture.h"
#include "tests/settings_fixture.h"
#include "tests/print_fixture.h"

namespace {

using namespace pdf_test;

constexpr double IN = 72.0, MM = 72.0 / 25.4;

// The envelopes as the conventions place their blocks, in points: the
// USPS's OCR read area right of 3/4 in before the centre and below the
// middle; DIN 680's window 90 x 45 mm, 20 mm from the left.
struct Expected {
  const char* name;
  double w, h;      // the page: the envelope, long edge across
  Box block;
  const char* media;
};
const Expected ENVELOPES[] = {
    {"env-10", 9.5 * IN, 4.125 * IN, {4.0 * IN, 2.0625 * IN, 5.0 * IN, 1.4375 * IN}, "na_number-10_4.125x9.5in"},
    {"env-monarch", 7.5 * IN, 3.875 * IN, {3.0 * IN, 1.9375 * IN, 4.0 * IN, 1.3125 * IN}, "na_monarch_3.875x7.5in"},
    {"env-dl", 220 * MM, 110 * MM, {20 * MM, 50 * MM, 90 * MM, 45 * MM}, "iso_dl_110x220mm"},
    {"env-c5", 229 * MM, 162 * MM, {20 * MM, 50 * MM, 90 * MM, 45 * MM}, "iso_c5_162x229mm"},
};

AddressRecord record_of(const TestAddress& a) {
  AddressRecord r = stored_record(a);
  rec_prepare_for_print(r);
  return r;
}

// An address of four lines (five with the phone).
TestAddress person(const char* first, const char* last) {
  TestAddress a = full_address();
  a.salutation = a.job_title = a.company = "";
  a.first_name = first;
  a.last_name = last;
  a.city = "Springfield";
  a.state = "IL";
  a.zip = "62701";
  return a;
}

EnvelopeSettings with_return(std::initializer_list<const char*> lines) {
  EnvelopeSettings e{};
  for (const char* l : lines) std::snprintf(e.return_line[e.return_count++], LABEL_LINE_SIZE, "%s", l);
  return e;
}

struct Made {
  std::string bytes;
  std::vector<SheetCut> cuts;
};

Made make_envelopes(const LabelSheet& envelope, const EnvelopeSettings& settings,
                    const std::vector<AddressRecord>& records, bool phone = false, bool no_return = false) {
  Made m;
  SheetPdf pdf;
  char why[128];
  EXPECT_TRUE(sheet_pdf_begin(pdf, envelope, SHEET_NO_CORRECTION, 1, "env", into_string, &m.bytes, why, sizeof why));
  for (size_t i = 0; i < records.size(); ++i)
    envelope_pdf_page(pdf, settings, records[i], false, phone, no_return, static_cast<int32_t>(i + 1));
  EXPECT_TRUE(sheet_pdf_end(pdf, why, sizeof why)) << why;
  m.cuts = pdf.cuts;
  return m;
}

TEST(Envelopes, EachEnvelopeIsALandscapePageWithTheAddressInItsBlockAndTheReturnInTheCorner) {
  const EnvelopeSettings settings = with_return({"Kim Sender", "9 Side Street", "Smalltown ST 00001"});
  for (const Expected& x : ENVELOPES) {
    SCOPED_TRACE(x.name);
    const LabelSheet* e = envelope_builtin_find(x.name);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(sheet_problem(*e), nullptr);
    char media[48];
    sheet_media_name(*e, media, sizeof media);
    EXPECT_STREQ(media, x.media);
    const Made made = make_envelopes(*e, settings, {record_of(person("Ann", "Alpha")), record_of(person("Bo", "Beta")),
                                                     record_of(person("Cy", "Gamma"))});
    EXPECT_TRUE(made.cuts.empty());
    const Pdf pdf = read_pdf(made.bytes);
    ASSERT_TRUE(pdf.ok);
    ASSERT_EQ(pdf.pages.size(), 3u);  // one page an address
    const char* last[] = {"Alpha", "Beta", "Gamma"};
    const Box corner{0, 0, x.w / 2, x.block.y};
    for (int p = 0; p < 3; ++p) {
      EXPECT_NEAR(pdf.pages[p].w, x.w, 0.05);
      EXPECT_NEAR(pdf.pages[p].h, x.h, 0.05);
      EXPECT_EQ(text_in(pdf, p, x.block), std::string(p == 0 ? "Ann" : p == 1 ? "Bo" : "Cy") + " " + last[p] +
                                               " 1 Main Street Springfield IL 62701");
      EXPECT_EQ(text_in(pdf, p, corner), "Kim Sender 9 Side Street Smalltown ST 00001");
      // Every word lies wholly inside the block or the corner, and at the
      // largest size: the 12 pt address above the 10 pt return lines.
      for (const Word& w : pdf.words) {
        if (w.page != p) continue;
        EXPECT_TRUE(x.block.holds(w.box) || corner.holds(w.box)) << w.text;
      }
      const Box name = pdf.find(last[p]).at(0).box, sender = pdf.find("Sender").at(p).box;
      EXPECT_GT(name.h, sender.h * 1.1);
      // The US envelopes' address within the USPS's OCR read area.
      if (x.media[0] == 'n') {
        const Box read_area{0.5 * IN, x.h - 2.75 * IN, x.w - IN, 2.125 * IN};
        for (const Word& w : pdf.words)
          if (w.page == p && x.block.holds(w.box)) {
            EXPECT_TRUE(read_area.holds(w.box)) << w.text;
          }
      }
    }
  }
}

TEST(Envelopes, NoReturnAddressWhenNoneIsSetOrItIsLeftOffAndATooLongOneIsCutAndToldOnce) {
  const LabelSheet& e = *envelope_builtin_find("env-monarch");
  const std::vector<AddressRecord> two = {record_of(person("Ann", "Alpha")), record_of(person("Bo", "Beta"))};
  for (const Made& made : {make_envelopes(e, EnvelopeSettings{}, two), make_envelopes(e, with_return({"Kim"}), two, false, true)}) {
    const Pdf pdf = read_pdf(made.bytes);
    EXPECT_EQ(pdf.text(0), "Ann Alpha 1 Main Street Springfield IL 62701");
    EXPECT_TRUE(made.cuts.empty());
  }
  // A return line wider than half the envelope is cut on every envelope,
  // and noted once, as record 0.
  const std::string wide = "Kimberly Sender-Featherstonehaugh, Chief Executive Officer";
  const Made made = make_envelopes(e, with_return({wide.c_str()}), two);
  const Pdf pdf = read_pdf(made.bytes);
  ASSERT_EQ(made.cuts.size(), 1u);
  EXPECT_EQ(made.cuts[0].record, 0);
  EXPECT_EQ(std::string(made.cuts[0].text), wide);
  EXPECT_LT(std::string(made.cuts[0].printed).size(), wide.size());
  for (int p = 0; p < 2; ++p)
    EXPECT_EQ(text_in(pdf, p, {0, 0, e.page_w / 2, e.top}).substr(0, 8), "Kimberly");

  // A block moved up beside the corner leaves it room for three lines at
  // 8 pt: the first three are printed, the last two told as left off.
  LabelSheet high = *envelope_builtin_find("env-10");
  high.top = 25 * MM;
  const Made squeezed =
      make_envelopes(high, with_return({"Kim Sender", "Sales", "9 Side Street", "Smalltown ST 00001", "USA"}), two);
  EXPECT_EQ(text_in(read_pdf(squeezed.bytes), 0, {0, 0, high.page_w / 2, high.top}), "Kim Sender Sales 9 Side Street");
  std::vector<int> off;
  for (const SheetCut& cut : squeezed.cuts) {
    EXPECT_EQ(cut.record, 0);
    EXPECT_TRUE(cut.left_off);
    EXPECT_FALSE(cut.unmailable);
    off.push_back(cut.line);
  }
  EXPECT_EQ(off, (std::vector<int>{4, 5}));
}

TEST(Envelopes, AShortBlockDropsThePhoneThenTheJobTitleThenTheCompanyBeforeAnyLineOfTheAddress) {
  TestAddress a = person("Ann", "Alpha");
  a.job_title = "Manager";
  a.company = "Acme";
  LabelSheet e = *envelope_builtin_find("env-10");
  struct Case {
    double block_h;  // points: lines at 8 pt take 9.6 each
    std::string shown;
    std::vector<int> left_off;
    bool mailable = true;
  } cases[] = {
      {1.4375 * IN, "Ann Alpha Manager Acme 1 Main Street Springfield IL 62701 Phone: (555) 123-4567", {}},
      {50, "Ann Alpha Manager Acme 1 Main Street Springfield IL 62701", {6}},
      {40, "Ann Alpha Acme 1 Main Street Springfield IL 62701", {2, 6}},
      {30, "Ann Alpha 1 Main Street Springfield IL 62701", {2, 3, 6}},
      // Not even the address: the city line goes too, and is told so.
      {20, "Ann Alpha 1 Main Street", {2, 3, 5, 6}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.block_h);
    e.label_h = c.block_h;
    const Made made = make_envelopes(e, EnvelopeSettings{}, {record_of(a)}, true);
    const Pdf pdf = read_pdf(made.bytes);
    const Box block{e.left, e.top, e.label_w, e.label_h};
    EXPECT_EQ(text_in(pdf, 0, block), c.shown);
    for (const Word& w : pdf.words) EXPECT_TRUE(block.holds(w.box)) << w.text;
    std::vector<int> off;
    for (const SheetCut& cut : made.cuts) {
      EXPECT_TRUE(cut.left_off);
      EXPECT_EQ(cut.unmailable, !c.mailable);
      off.push_back(cut.line);
    }
    EXPECT_EQ(off, c.left_off);
  }
}

// ================================================================ the settings file

using settings_test::messages;
using settings_test::parsed;

TEST(Envelopes, TheEnvelopeSectionGivesTheReturnLinesTheAddressPlaceAndSize) {
  const SettingsFile f = parsed(
      "[labels]\nsheet = Env-DL\n"
      "[envelope]\nreturn-1 = Jürgen Groß\nreturn-3 = 10115 Berlin ✓\nreturn-2 =\n"
      "address-x = 110\naddress-y = 40mm\nfont-size = 14\n");
  EXPECT_EQ(messages(f), std::vector<std::string>{});
  ASSERT_TRUE(f.labels.sheet_set);
  EXPECT_STREQ(f.labels.sheet.name, "env-dl");
  const EnvelopeSettings& e = f.labels.envelope;
  ASSERT_EQ(e.return_count, 2);  // an empty line is none
  EXPECT_STREQ(e.return_line[0], "J\x81rgen Gro\xE1");  // code page 437's u umlaut and sharp s
  EXPECT_STREQ(e.return_line[1], "10115 Berlin ?");       // no letter for the check mark
  EXPECT_DOUBLE_EQ(e.font_pt, 14);
  EXPECT_NEAR(f.labels.sheet.left, 110 * MM, 1e-9);
  EXPECT_NEAR(f.labels.sheet.top, 40 * MM, 1e-9);

  // The moved block is where the address lands.
  const Made made = make_envelopes(f.labels.sheet, e, {record_of(person("Ann", "Alpha"))});
  const Pdf pdf = read_pdf(made.bytes);
  EXPECT_EQ(text_in(pdf, 0, {110 * MM, 40 * MM, 90 * MM, 45 * MM}), "Ann Alpha 1 Main Street Springfield IL 62701");
  EXPECT_EQ(text_in(pdf, 0, {0, 0, 110 * MM, 40 * MM}), "Jürgen Groß 10115 Berlin ?");

  struct Case {
    std::string text;
    std::vector<std::string> told;
  } cases[] = {
      {"[envelope]\naddress-x = -3\nfont-size = 40\nreturn-6 = x\nreturn-1 = " + std::string(70, 'a') + "\n",
       {"line 2: address-x: \"-3\" is not a number of mm from 0 to 500",
        "line 3: font-size: \"40\" is not a size of 8 to 24 pt", "line 4: unknown setting \"return-6\" in [envelope]",
        "line 5: return-1: longer than 63 characters; cut"}},
      {"[labels]\nsheet = env-10\n[envelope]\naddress-x = 200\n",
       {"line 4: address-x, address-y: the address block (127 x 37 mm) would leave the envelope (241 x 105 mm); "
        "not moved"}},
      {"[sheet env-c5]\nrows = 2\n", {"line 2: [sheet env-c5]: a built-in sheet cannot be changed"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const SettingsFile g = parsed(c.text);
    EXPECT_EQ(messages(g), c.told);
  }
  // The block that would leave the envelope stays where the convention has it.
  EXPECT_NEAR(parsed(cases[1].text).labels.sheet.left, 4.0 * IN, 1e-9);
}

}  // namespace
