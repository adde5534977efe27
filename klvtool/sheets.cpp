// klvtool sheets: every sheet there is to print on, filtered by words; and
// the lookup of a sheet by name that klvtool labels uses.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "store/envelope.h"
#include "store/settings.h"
#include "store/sheet_labels.h"
#include "store/sheet_templates.h"
#include "klvtool/klvtool.h"

namespace {

constexpr double MM = SHEET_PT_PER_MM;

// Goes to stderr, so the list on stdout stays clean for a caller that reads it; klv_find_sheet and
// klv_run_sheets both call this right after loading.
void tell_database(const SheetDatabase& db) {
  for (const std::string& p : db.problems) std::fprintf(stderr, "klvtool: template file %s\n", klv_shown(p).c_str());
}

// Millimetres with one decimal, a point whatever the locale.
std::string mm(double pt) {
  // Rounding once to whole tenths lets a carry reach the millimetres: 9.96 mm becomes 100 tenths
  // and prints as "10.0".
  const long t = std::lround(pt / MM * 10);
  return std::to_string(t / 10) + "." + std::to_string(std::labs(t) % 10);
}

std::string paper_of(const LabelSheet& s) {
  constexpr struct {
    const char* name;
    const char* paper;
  } ENVELOPES[] = {{"env-10", "#10 envelope"}, {"env-monarch", "Monarch envelope"}, {"env-dl", "DL envelope"},
                   {"env-c5", "C5 envelope"}};
  // Envelopes are told by their exact name before the page size is looked at; any other sheet
  // falls through to the size tests.
  for (const auto& e : ENVELOPES)
    if (std::strcmp(s.name, e.name) == 0) return e.paper;
  // Both sides must be within 0.72 pt of the nominal size, in this orientation: a 792 x 612 page
  // is not US Letter here and is given in millimetres.
  if (std::fabs(s.page_w - 612) < 0.72 && std::fabs(s.page_h - 792) < 0.72) return "US Letter";
  if (std::fabs(s.page_w - 210 * MM) < 0.72 && std::fabs(s.page_h - 297 * MM) < 0.72) return "A4";
  return mm(s.page_w) + " x " + mm(s.page_h) + " mm";
}

// One line of the list, and what its words are matched against.
struct Row {
  std::string name, paper, label, count, about;
  // Borrowed, not copied: the sheet handed to row_of must outlive the row.
  const LabelSheet* sheet;   // null: not usable here
  // Set for rows from template files only; empty for the others.
  std::string file;
};

std::string geometry(const LabelSheet& s) {
  std::string g = "page " + mm(s.page_w) + " x " + mm(s.page_h) + " mm, labels " + mm(s.label_w) + " x " +
                  mm(s.label_h) + " mm";
  // A sheet may have more than one grid of labels; each adds its own columns, rows, origin and
  // pitch.
  for (int i = 0; i < sheet_grid_count(s); ++i) {
    const SheetGrid d = sheet_grid(s, i);
    g += "; " + std::to_string(d.columns) + " x " + std::to_string(d.rows) + " from " + mm(d.left) + ", " +
         mm(d.top) + " mm, pitch " + mm(d.pitch_x) + " x " + mm(d.pitch_y) + " mm";
  }
  if (s.has_margin) g += "; text inset " + mm(s.margin) + " mm";
  char media[48];
  sheet_media_name(s, media, sizeof media);
  return g + "; medium " + media;
}

Row row_of(const LabelSheet& s, const std::string& about) {
  const bool envelope = s.kind == SHEET_ENVELOPE;
  return {s.name, paper_of(s), (envelope ? "block " : "") + mm(s.label_w) + " x " + mm(s.label_h) + " mm",
          std::to_string(sheet_label_count(s)), about, &s, {}};
}

// Each word must occur somewhere in the name, paper or description, in any order; no words match
// all rows. Both sides pass through sheet_name_key, so they are compared in the same form. Label
// size, count and the reason for a refusal are not searched.
bool matches(const Row& r, const std::vector<std::string>& words) {
  const std::string text = sheet_name_key(r.name + " " + r.paper + " " + r.about);
  for (const std::string& w : words)
    if (text.find(sheet_name_key(w)) == std::string::npos) return false;
  return true;
}

}  // namespace

void klv_read_settings(SettingsFile& settings) {
  char path[SETTINGS_PATH_SIZE];
  settings_path(path, sizeof path);
  settings_read(path, settings);
  const std::string shown_path = klv_shown(path);
  for (int i = 0; i < settings.message_count; ++i) {
    const SettingsMessage& m = settings.messages[i];
    // Only a message tied to a line says that something was ignored; one without a line number
    // concerns the file and is printed as it stands.
    if (m.line > 0)
      std::fprintf(stderr, "klvtool: %s:%ld: %s; ignored\n", shown_path.c_str(), static_cast<long>(m.line),
                   klv_shown(m.text).c_str());
    else
      std::fprintf(stderr, "klvtool: %s: %s\n", shown_path.c_str(), klv_shown(m.text).c_str());
  }
  if (settings.messages_more > 0)
    std::fprintf(stderr, "klvtool: %s: and %ld more\n", shown_path.c_str(), static_cast<long>(settings.messages_more));
}

// On false, why holds the message and out is untouched; on true, out is the caller's own copy and
// why is untouched.
bool klv_find_sheet(const std::string& name, const SettingsFile& settings, LabelSheet& out, std::string& why) {
  SheetDatabase db;
  // Template files are read only when the name cannot be settled without them; otherwise
  // sheet_find gets an empty database.
  if (!sheet_known_without_database(name.c_str(), &settings.labels)) {
    sheet_database_load(db, sheet_database_dirs());
    tell_database(db);
  }
  const SheetFound found = sheet_find(name.c_str(), &settings.labels, &db);
  if (!found.sheet) {
    // A sheet that was found but refused gives its own reason, rather than the claim that there is
    // none.
    why = !found.refused.empty() ? klv_shown(found.refused)
                                 : "no sheet " + klv_shown(name) + " (klvtool sheets lists the sheets there are)";
    return false;
  }
  // The copy is needed twice over: db ends with this function, and the address placement below
  // must change this sheet alone, not the shared one.
  out = *found.sheet;
  if (out.kind == SHEET_ENVELOPE) {
    char text[160];
    // A failed placement is only a warning: the envelope is still returned and the result is still
    // true.
    if (!envelope_place_address(out, settings.labels.envelope, text, sizeof text))
      std::fprintf(stderr, "klvtool: %s: [envelope] address-x, address-y: %s; not moved\n",
                   klv_shown(settings.path).c_str(), text);
  }
  return true;
}

int klv_run_sheets(const std::vector<std::string>& words, bool verbose, bool names_only) {
  static SettingsFile settings;
  klv_read_settings(settings);
  SheetDatabase db;
  sheet_database_load(db, sheet_database_dirs());
  tell_database(db);

  // Rows point into settings and db, so neither may be reloaded or changed until the printing is
  // done.
  std::vector<Row> rows;
  for (int i = 0; i < sheet_builtin_count(); ++i) {
    const LabelSheet& s = sheet_builtin(i);
    const std::string product = sheet_builtin_product(s.name);
    rows.push_back(row_of(s, "built in" + (product.empty() ? "" : ", the layout of " + product)));
  }
  for (int i = 0; i < envelope_builtin_count(); ++i)
    rows.push_back(row_of(envelope_builtin(i), "built-in envelope, one address a page"));
  for (int i = 0; i < settings.labels.sheet_count; ++i)
    rows.push_back(row_of(settings.labels.sheets[i], "of the settings file"));
  // t must stay a reference: the row keeps the address of t.sheet, which would dangle if t were a
  // copy.
  for (const SheetTemplate& t : db.templates) {
    std::string about = t.description;
    if (!t.equiv.empty()) about += (about.empty() ? "" : " ") + std::string("(the same as ") + t.equiv + ")";
    // A refused template is listed too, with the reason in the label column, "-" as its count and
    // a null sheet.
    Row r = t.refused.empty() ? row_of(t.sheet, about) : Row{t.name, t.paper, "not usable here: " + t.refused, "-",
                                                              about, nullptr, {}};
    r.file = t.file;
    rows.push_back(r);
  }
  // The starting widths are the lengths of the headings NAME, PAPER and LABEL, so a column is
  // never narrower than its heading.
  size_t width = 4, paper = 5, label = 5;
  // Points into rows, which must not grow from here on.
  std::vector<const Row*> shown;
  for (const Row& r : rows) {
    if (!matches(r, words) || (names_only && !r.sheet)) continue;
    shown.push_back(&r);
    width = std::max(width, r.name.size());
    paper = std::max(paper, r.paper.size());
    // Refusal reasons sit in label but are left out of the width, or one long reason would push
    // the later columns apart on all lines.
    if (r.sheet) label = std::max(label, r.label.size());
  }
  // Returns before the test for an empty list: with names only, no match prints nothing and still
  // exits with KLV_EXIT_OK.
  if (names_only) {
    for (const Row* r : shown) std::printf("%s\n", r->name.c_str());
    return KLV_EXIT_OK;
  }
  if (shown.empty()) {
    std::fprintf(stderr, "klvtool: no sheet holds %s\n", klv_shown(klv_join(words, " ")).c_str());
    return KLV_EXIT_LOSS;
  }
  std::printf("%-*s  %-*s  %-*s  %5s  %s\n", static_cast<int>(width), "NAME", static_cast<int>(paper), "PAPER",
              static_cast<int>(label), "LABEL", "COUNT", "ABOUT");
  for (const Row* r : shown) {
    if (!r->sheet) {
      // The reason is printed unpadded and runs on over the count column, so the "-" is not shown.
      std::printf("%-*s  %-*s  %s  %s\n", static_cast<int>(width), r->name.c_str(), static_cast<int>(paper),
                  r->paper.c_str(), r->label.c_str(), r->about.c_str());
      continue;
    }
    std::printf("%-*s  %-*s  %-*s  %5s  %s\n", static_cast<int>(width), r->name.c_str(), static_cast<int>(paper),
                r->paper.c_str(), static_cast<int>(label), r->label.c_str(), r->count.c_str(), r->about.c_str());
    if (verbose) std::printf("    %s%s%s\n", geometry(*r->sheet).c_str(), r->file.empty() ? "" : "; from ",
                             r->file.c_str());
  }
  return KLV_EXIT_OK;
}
