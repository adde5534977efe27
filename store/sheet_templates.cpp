// The label-template database and the one lookup of a sheet by name.
//
// The database's files: paper-sizes.xml (Paper-size: id, name, pwg_size,
// width, height), and template files holding Template entries (brand,
// part, size = a paper's id or "Other" with the template's own width and
// height, equiv = the part it is the same as) with one label shape each:
// Label-rectangle (width, height, round) holding Markup-margin (size) and
// one or more Layout (nx, ny, x0, y0, dx, dy).  A length is a number with
// pt, in, mm, cm or pc after it, or none for points.
#include "store/sheet_templates.h"

#include <dirent.h>
#include <locale.h>
#include <sys/stat.h>

#include <algorithm>
#include <charconv>
#include <locale.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>

#include "store/envelope.h"
#include "store/settings.h"
#include "platform/xml_lazy.h"

namespace {

constexpr char SUBDIR[] = "libglabels-3.0/templates";
constexpr char SYSTEM_DIR[] = "/usr/share/libglabels-3.0/templates";
constexpr double ROUNDING = 1.0 * SHEET_PT_PER_MM;

// The products the built-in sheets stand for (the makers' own layouts).
constexpr struct {
  const char* sheet;
  const char* product;
} PRODUCTS[] = {{"letter-3x10", "Avery 5160"}, {"a4-3x7", "Avery L7160"}, {"a4-3x8", "Avery L7159"}};

// ================================================================ reading the XML

std::string attr(const xmlNode* n, const char* name, bool* present = nullptr) {
  for (const xmlAttr* a = n->properties; a; a = a->next) {
    if (!a->name || std::strcmp(reinterpret_cast<const char*>(a->name), name) != 0) continue;
    std::string v;
    for (const xmlNode* c = a->children; c; c = c->next)
      if (c->type == XML_TEXT_NODE && c->content) v += reinterpret_cast<const char*>(c->content);
    if (present) *present = true;
    return v;
  }
  if (present) *present = false;
  return {};
}

bool named(const xmlNode* n, const char* name) {
  return n->type == XML_ELEMENT_NODE && n->name && std::strcmp(reinterpret_cast<const char*>(n->name), name) == 0;
}

// A length in points; false for anything that is not one.
bool length_pt(const std::string& text, double* pt) {
  const char* p = text.c_str();
  const char* end = p + text.size();
  while (p < end && *p == ' ') ++p;
  // Read in the C locale whatever the user's is (the files write a point),
  // with the C library's own reading: exact, and nothing of the maths
  // library is pulled into the program for it.
  if (p == end || !((*p >= '0' && *p <= '9') || *p == '.' || *p == '-' || *p == '+')) return false;
  const locale_t c_locale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(0));
  if (!c_locale) return false;
  const std::string number(p, end);  // strtod needs the text to end in NUL
  char* stop = nullptr;
  const double v = strtod_l(number.c_str(), &stop, c_locale);
  freelocale(c_locale);
  if (stop == number.c_str() || !std::isfinite(v)) return false;
  // A decimal number only: no hexadecimal form, no "inf" or "nan".
  for (const char* c = number.c_str(); c < stop; ++c)
    if (!std::strchr("0123456789.+-eE", *c)) return false;
  std::string unit(p + (stop - number.c_str()), end);
  unit.erase(0, unit.find_first_not_of(' '));
  unit.erase(unit.find_last_not_of(' ') + 1);
  constexpr struct {
    const char* unit;
    double pt;
  } UNITS[] = {{"", 1}, {"pt", 1}, {"in", 72}, {"mm", SHEET_PT_PER_MM}, {"cm", 10 * SHEET_PT_PER_MM}, {"pc", 12}};
  for (const auto& u : UNITS)
    if (unit == u.unit) {
      *pt = v * u.pt;
      return std::fabs(*pt) < 1e6;
    }
  return false;
}

// A length attribute, or its default when absent; why says what is wrong.
bool length_of(const xmlNode* n, const char* name, double fallback, double* pt, std::string& why) {
  bool present;
  const std::string v = attr(n, name, &present);
  if (!present) {
    *pt = fallback;
    return true;
  }
  if (length_pt(v, pt)) return true;
  why = std::string(name) + " \"" + v.substr(0, 20) + "\" is not a length";
  return false;
}

bool count_of(const xmlNode* n, const char* name, int* out, std::string& why) {
  const std::string v = attr(n, name);
  int value = 0;
  const auto [rest, ec] = std::from_chars(v.data(), v.data() + v.size(), value);
  if (ec != std::errc() || rest != v.data() + v.size() || value < 1 || value > SHEET_LABELS_MAX) {
    why = std::string(name) + " \"" + v.substr(0, 20) + "\" is not a count of labels";
    return false;
  }
  *out = static_cast<int>(value);
  return true;
}

struct Paper {
  std::string name, pwg;
  double w, h;
  bool mm;  // given in millimetres (the PWG name says so)
};

std::string number_text(double v) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.4f", v);
  std::string s = buf;
  s.erase(s.find_last_not_of('0') + 1);
  if (s.back() == '.') s.pop_back();
  // snprintf follows the locale's decimal mark; the spooler's names do not.
  for (char& c : s)
    if (c == ',') c = '.';
  return s;
}

std::string size_text(double w, double h) { return number_text(std::round(w / SHEET_PT_PER_MM * 10) / 10) + " x " +
                                                   number_text(std::round(h / SHEET_PT_PER_MM * 10) / 10) + " mm"; }

void read_papers(const xmlNode* root, std::map<std::string, Paper>& papers) {
  for (const xmlNode* n = root->children; n; n = n->next) {
    if (!named(n, "Paper-size")) continue;
    const std::string id = attr(n, "id");
    Paper p;
    std::string why;
    if (id.empty() || papers.count(id) || !length_of(n, "width", -1, &p.w, why) ||
        !length_of(n, "height", -1, &p.h, why) || p.w <= 0 || p.h <= 0)
      continue;
    p.name = attr(n, "_name");
    if (p.name.empty()) p.name = attr(n, "name");
    if (p.name.empty()) p.name = id;
    p.pwg = attr(n, "pwg_size");
    p.mm = attr(n, "width").find("mm") != std::string::npos;
    papers[id] = p;
  }
}

// What a label element's shape is called when it is refused.
const char* shape_refused(const xmlNode* n) {
  constexpr struct {
    const char* element;
    const char* words;
  } SHAPES[] = {{"Label-round", "round labels"},
                {"Label-ellipse", "elliptical labels"},
                {"Label-cd", "CD labels"},
                {"Label-continuous", "continuous labels (a roll, not a sheet)"}};
  for (const auto& s : SHAPES)
    if (named(n, s.element)) return s.words;
  return nullptr;
}

// The rectangle's labels onto the sheet; why says what is wrong.
bool read_rectangle(const xmlNode* label, LabelSheet& s, std::string& why) {
  if (!length_of(label, "width", -1, &s.label_w, why) || !length_of(label, "height", -1, &s.label_h, why))
    return false;
  int grids = 0;
  for (const xmlNode* n = label->children; n; n = n->next) {
    if (named(n, "Markup-margin")) {
      double m;
      if (!length_of(n, "size", 0, &m, why)) return false;
      s.margin = std::max(0.0, m);
      s.has_margin = true;
    } else if (named(n, "Layout")) {
      if (grids >= SHEET_GRIDS_MAX) {
        why = "more than " + std::to_string(SHEET_GRIDS_MAX) + " layouts";
        return false;
      }
      SheetGrid g{};
      if (!count_of(n, "nx", &g.columns, why) || !count_of(n, "ny", &g.rows, why) ||
          !length_of(n, "x0", 0, &g.left, why) || !length_of(n, "y0", 0, &g.top, why) ||
          !length_of(n, "dx", 0, &g.pitch_x, why) || !length_of(n, "dy", 0, &g.pitch_y, why))
        return false;
      if (grids == 0) {
        s.columns = g.columns, s.rows = g.rows, s.left = g.left, s.top = g.top;
        s.pitch_x = g.pitch_x, s.pitch_y = g.pitch_y;
      } else {
        s.more[grids - 1] = g;
        s.more_grids = static_cast<int>(grids);
      }
      ++grids;
    }
  }
  if (grids == 0) {
    why = "no layout of its labels";
    return false;
  }
  return true;
}

// The page of a template: a paper of the database, or its own size.
bool read_page(const xmlNode* t, const std::map<std::string, Paper>& papers, SheetTemplate& out, std::string& why) {
  LabelSheet& s = out.sheet;
  const std::string size = attr(t, "size");
  if (size == "Other" || size.empty()) {
    if (!length_of(t, "width", -1, &s.page_w, why) || !length_of(t, "height", -1, &s.page_h, why)) return false;
    if (s.page_w <= 0 || s.page_h <= 0) {
      why = "no paper size";
      return false;
    }
    out.paper = size_text(s.page_w, s.page_h);
    return true;
  }
  const auto p = papers.find(size);
  if (p == papers.end()) {
    why = "its paper \"" + size.substr(0, 20) + "\" is not among the paper sizes";
    return false;
  }
  s.page_w = p->second.w;
  s.page_h = p->second.h;
  out.paper = p->second.name;
  // Letter and A4 keep the spooler's short names; other papers are named
  // as the PWG does: iso_a5_148x210mm.
  if (size != "A4" && size != "US-Letter" && !p->second.pwg.empty()) {
    const double unit = p->second.mm ? SHEET_PT_PER_MM : 72.0;
    const std::string media = p->second.pwg + "_" + number_text(s.page_w / unit) + "x" +
                              number_text(s.page_h / unit) + (p->second.mm ? "mm" : "in");
    std::snprintf(s.media, sizeof s.media, "%s", media.c_str());
  }
  return true;
}

SheetTemplate read_template(const xmlNode* t, const std::map<std::string, Paper>& papers, const std::string& file) {
  SheetTemplate out;
  out.brand = attr(t, "brand");
  out.name = out.brand + " " + attr(t, "part");
  out.description = attr(t, "_description");
  if (out.description.empty()) out.description = attr(t, "description");
  out.file = file;
  out.equiv = attr(t, "equiv");
  for (const xmlNode* n = t->children; n; n = n->next)
    if (named(n, "Meta") && !attr(n, "category").empty()) out.description += " [" + attr(n, "category") + "]";
  LabelSheet& s = out.sheet;
  std::snprintf(s.name, sizeof s.name, "%s", out.name.c_str());
  if (!out.equiv.empty()) return out;  // resolved once every file is read
  std::string why;
  const xmlNode* label = nullptr;
  for (const xmlNode* n = t->children; n && !label; n = n->next)
    if (n->type == XML_ELEMENT_NODE && std::strncmp(reinterpret_cast<const char*>(n->name), "Label-", 6) == 0)
      label = n;
  if (!label) {
    out.refused = "no labels";
  } else if (const char* shape = shape_refused(label)) {
    out.refused = shape;
    read_page(t, papers, out, why);
  } else if (!named(label, "Label-rectangle")) {
    out.refused = "labels of another shape";
  } else if (!read_page(t, papers, out, why) || !read_rectangle(label, s, why)) {
    out.refused = why;
  } else if (const char* problem = sheet_problem(s, ROUNDING)) {
    // The makers' figures are rounded: labels that overlap, leave the page
    // or fall short of the least sizes by less than ROUNDING are taken as
    // they are (the text's inset keeps clear of that much).
    out.refused = problem;
  }
  return out;
}

std::string last_xml_error() {
  const xmlError* e = xmlGetLastError();
  if (!e || !e->message) return "not XML";
  std::string m = e->message;
  while (!m.empty() && (m.back() == '\n' || m.back() == ' ')) m.pop_back();
  return "line " + std::to_string(e->line) + ": " + m;
}

std::vector<std::string> xml_files(const std::string& dir) {
  std::vector<std::string> files;
  DIR* d = opendir(dir.c_str());
  if (!d) return files;
  while (const dirent* e = readdir(d)) {
    const std::string name = e->d_name;
    if (name.size() > 4 && name[0] != '.' && name.compare(name.size() - 4, 4, ".xml") == 0)
      files.push_back(dir + "/" + name);
  }
  closedir(d);
  std::sort(files.begin(), files.end());
  return files;
}

// The file read with libxml2: never from the network, no entities
// substituted, its own messages kept quiet (the problems are told here).
xmlDoc* read_xml(const std::string& path, std::string& why) {
  struct stat st;
  if (stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
    why = "not an ordinary file";
    return nullptr;
  }
  xmlDoc* doc = xmlReadFile(path.c_str(), nullptr, XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING);
  if (!doc) why = last_xml_error();
  return doc;
}

}  // namespace

// ================================================================ the database

std::vector<std::string> sheet_database_dirs() {
  std::vector<std::string> dirs;
  if (const char* path = std::getenv("KOLVEN_TEMPLATE_PATH")) {
    std::string rest = path;
    for (size_t at; !rest.empty(); rest.erase(0, at == std::string::npos ? rest.size() : at + 1)) {
      at = rest.find(':');
      const std::string dir = rest.substr(0, at);
      if (!dir.empty()) dirs.push_back(dir);
    }
    return dirs;
  }
  const char* data = std::getenv("XDG_DATA_HOME");
  const char* home = std::getenv("HOME");
  if (data && data[0] == '/') dirs.push_back(std::string(data) + "/" + SUBDIR);
  else if (home && home[0] == '/') dirs.push_back(std::string(home) + "/.local/share/" + SUBDIR);
  dirs.push_back(SYSTEM_DIR);
  return dirs;
}

void sheet_database_load(SheetDatabase& db, const std::vector<std::string>& dirs) {
  db = SheetDatabase{};
  db.dirs = dirs;
  std::vector<std::string> files;
  for (const std::string& dir : dirs)
    for (const std::string& f : xml_files(dir)) files.push_back(f);
  if (files.empty()) return;
  if (!plat_xml_load()) {
    db.problems.push_back("the template database needs libxml2 (libxml2), which cannot be loaded");
    return;
  }
  // Every file read once: the paper sizes first, as templates name them.
  std::vector<xmlDoc*> docs;
  std::map<std::string, Paper> papers;
  // A folder of one's own templates without the paper sizes still knows
  // the two papers nearly all of them name.
  const Paper KNOWN[] = {{"A4", "iso_a4", 210 * SHEET_PT_PER_MM, 297 * SHEET_PT_PER_MM, true},
                         {"US Letter", "na_letter", 612, 792, false}};
  for (const std::string& f : files) {
    std::string why;
    xmlDoc* doc = read_xml(f, why);
    const xmlNode* root = doc ? xmlDocGetRootElement(doc) : nullptr;
    if (!doc) db.problems.push_back(f + ": not read (" + why + ")");
    else if (!root) db.problems.push_back(f + ": not read (empty)");
    else if (named(root, "Glabels-paper-sizes")) read_papers(root, papers);
    docs.push_back(doc);
  }
  papers.emplace("A4", KNOWN[0]);
  papers.emplace("US-Letter", KNOWN[1]);
  std::map<std::string, size_t> by_key;
  for (size_t i = 0; i < files.size(); ++i) {
    const xmlNode* root = docs[i] ? xmlDocGetRootElement(docs[i]) : nullptr;
    if (!root || named(root, "Glabels-paper-sizes") || named(root, "Glabels-categories") ||
        named(root, "Glabels-vendors"))
      continue;
    if (!named(root, "Glabels-templates")) {
      db.problems.push_back(files[i] + ": not a file of templates");
      continue;
    }
    for (const xmlNode* t = root->children; t; t = t->next) {
      if (!named(t, "Template")) continue;
      SheetTemplate entry = read_template(t, papers, files[i]);
      // The first of a name wins: the user's own before the system's.
      if (!by_key.emplace(sheet_name_key(entry.name), db.templates.size()).second) continue;
      db.templates.push_back(std::move(entry));
    }
  }
  for (xmlDoc* doc : docs)
    if (doc) xmlFreeDoc(doc);
  // An equivalent is the template of the same brand it names (which may be
  // an equivalent itself).
  for (SheetTemplate& t : db.templates) {
    if (t.equiv.empty()) continue;
    const std::string& brand = t.brand;
    const SheetTemplate* to = &t;
    for (int hops = 0; hops < 8 && to && !to->equiv.empty(); ++hops) {
      const auto it = by_key.find(sheet_name_key(brand + " " + to->equiv));
      to = it == by_key.end() ? nullptr : &db.templates[it->second];
    }
    if (!to || !to->equiv.empty()) {
      t.refused = "the same as " + t.equiv + ", which the database does not hold";
      continue;
    }
    const std::string name = t.name, file = t.file, equiv = t.equiv, description = t.description;
    t = *to;
    t.name = name, t.file = file, t.equiv = equiv;
    if (!description.empty()) t.description = description;
    std::snprintf(t.sheet.name, sizeof t.sheet.name, "%s", name.c_str());
  }
}

// ================================================================ lookup

std::string sheet_name_key(const std::string& name) {
  std::string key;
  for (char c : name) {
    if (c == ' ' || c == '-' || c == '\t') continue;
    key += (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
  }
  return key;
}

const char* sheet_builtin_product(const char* name) {
  for (const auto& p : PRODUCTS)
    if (name && std::strcmp(p.sheet, name) == 0) return p.product;
  return "";
}

namespace {

const LabelSheet* find_known(const std::string& key, const LabelSettings* settings) {
  for (int i = 0; i < sheet_builtin_count(); ++i)
    if (sheet_name_key(sheet_builtin(i).name) == key) return &sheet_builtin(i);
  for (int i = 0; i < envelope_builtin_count(); ++i)
    if (sheet_name_key(envelope_builtin(i).name) == key) return &envelope_builtin(i);
  for (int i = 0; settings && i < settings->sheet_count; ++i)
    if (sheet_name_key(settings->sheets[i].name) == key) return &settings->sheets[i];
  return nullptr;
}

}  // namespace

bool sheet_known_without_database(const char* name, const LabelSettings* settings) {
  return find_known(sheet_name_key(name ? name : ""), settings) != nullptr;
}

SheetFound sheet_find(const char* name, const LabelSettings* settings, const SheetDatabase* db) {
  const std::string key = sheet_name_key(name ? name : "");
  if (key.empty()) return {nullptr, nullptr, {}};
  if (const LabelSheet* s = find_known(key, settings)) return {s, nullptr, {}};
  for (size_t i = 0; db && i < db->templates.size(); ++i) {
    const SheetTemplate& t = db->templates[i];
    if (sheet_name_key(t.name) != key) continue;
    if (!t.refused.empty()) return {nullptr, &t, t.name + " cannot be printed on here: " + t.refused};
    return {&t.sheet, &t, {}};
  }
  for (const auto& p : PRODUCTS)
    if (sheet_name_key(p.product) == key) return {sheet_builtin_find(p.sheet), nullptr, {}};
  return {nullptr, nullptr, {}};
}
