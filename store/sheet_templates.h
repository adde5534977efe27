// Every sheet there is to print on, by name: the built-in sheets (and the
// products they stand for), the built-in envelopes, a settings file's own
// sheets, and the label-template database installed on the system (XML
// files of templates by brand and part, read with libxml2).
//
// Names are matched whatever their case, blanks and hyphens: "Avery 5160",
// "avery-5160" and "AVERY5160" are one sheet.  A product name means the
// database's template where the database has it, else the built-in sheet
// that stands for it.
#pragma once
#include <string>
#include <vector>

#include "store/sheet_labels.h"

struct LabelSettings;

// One template of the database, usable or not.
struct SheetTemplate {
  std::string brand;        // "Avery"
  std::string name;         // brand and part: "Avery 5160"
  std::string description;  // "Address Labels"
  std::string paper;        // "US Letter", "A4", or the page's size
  std::string refused;      // "" when usable, else why not ("round labels")
  std::string file;         // the file it came from
  std::string equiv;        // the part it is the same as, "" when its own
  LabelSheet sheet{};       // its geometry, when usable
};

struct SheetDatabase {
  std::vector<std::string> dirs;        // where it was looked for, the user's first
  std::vector<SheetTemplate> templates; // in the order of the files and their entries
  std::vector<std::string> problems;    // each file that could not be read, once
};

// $KOLVEN_TEMPLATE_PATH (directories separated by colons) when set, else
// $XDG_DATA_HOME/libglabels-3.0/templates (~/.local/share by default) and
// /usr/share/libglabels-3.0/templates.
std::vector<std::string> sheet_database_dirs();
// Reads every template file of the directories (the first one's templates
// and paper sizes win over later ones of the same name).  A directory that
// is not there is no problem: the database is simply not installed.
void sheet_database_load(SheetDatabase& db, const std::vector<std::string>& dirs);

// The name made for matching: ASCII letters in lower case, blanks and
// hyphens left out.
std::string sheet_name_key(const std::string& name);
// The product a built-in sheet stands for ("Avery 5160" for letter-3x10),
// or "" when none.
const char* sheet_builtin_product(const char* name);

// Where a name was found.
struct SheetFound {
  const LabelSheet* sheet;   // null when not found or refused
  const SheetTemplate* from; // the database's template, when it came from there
  std::string refused;       // why a template of that name cannot be used
};
// Looks the name up among the built-in sheets and envelopes, the settings'
// own sheets, then the database (db may be null: not consulted), then the
// built-in sheets' product names.
SheetFound sheet_find(const char* name, const LabelSettings* settings, const SheetDatabase* db);
// Whether the name is one that lookup finds without the database (a
// built-in sheet, envelope or own sheet, not a product name).
bool sheet_known_without_database(const char* name, const LabelSettings* settings);
