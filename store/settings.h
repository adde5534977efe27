// The settings file, kolven.conf, shared by kolven and klvtool: the label
// sheet to print on, the printer's correction, and sheets of the user's own.
//
//   [labels]
//   sheet = letter-3x10          ; or a4-3x7, a4-3x8, or a [sheet NAME] below
//   offset-x = 0.5               ; mm, right is +
//   offset-y = -1                ; mm, down is +
//   scale-x = 100                ; percent
//   scale-y = 100.4
//
//   [envelope]                   ; for sheet = env-10, env-monarch, env-dl, env-c5
//   return-1 = Ann Lee           ; up to five lines of the sender, UTF-8
//   address-x = 100              ; mm: the address block's top left corner
//   address-y = 55
//   font-size = 12               ; pt
//
//   [sheet shipping-2x5]         ; lengths in mm, or with "in" in inches
//   page-width = 8.5in
//   ...
//
// A line that is not understood is reported with its number and its
// setting ignored; nothing in the file can stop a program from starting.
#pragma once
#include <cstddef>
#include <cstdint>

#include "store/envelope.h"
#include "store/sheet_labels.h"

constexpr int SETTINGS_SHEETS_MAX = 16;
constexpr int SETTINGS_MESSAGES_MAX = 16;
constexpr int SETTINGS_MESSAGE_SIZE = 160;
constexpr int SETTINGS_PATH_SIZE = 4096;
// A settings file is a few lines; anything bigger is not one.
constexpr size_t SETTINGS_FILE_MAX = 64 * 1024;
// The printer correction's bounds: a shift beyond them is a wrong sheet,
// not a printer's error.
constexpr double SETTINGS_OFFSET_MAX_MM = 25.0;
constexpr double SETTINGS_SCALE_MIN_PCT = 90.0, SETTINGS_SCALE_MAX_PCT = 110.0;

struct LabelSettings {
  bool sheet_set;              // [labels] sheet named a sheet that can be printed on
  LabelSheet sheet;            // that sheet
  SheetCorrection correction;  // SHEET_NO_CORRECTION unless the file says otherwise
  int sheet_count;         // sheets of the file's own [sheet NAME] sections
  LabelSheet sheets[SETTINGS_SHEETS_MAX];
  EnvelopeSettings envelope;   // [envelope]
};

struct SettingsMessage {
  int32_t line;                       // 0: about the file as a whole
  char text[SETTINGS_MESSAGE_SIZE];   // printable ASCII
};

struct SettingsFile {
  char path[SETTINGS_PATH_SIZE];      // "" when no home or config directory is known
  bool found;                         // the file exists
  LabelSettings labels;
  int message_count;
  int32_t messages_more;              // reported problems beyond those kept
  SettingsMessage messages[SETTINGS_MESSAGES_MAX];
};

// $XDG_CONFIG_HOME/kolven/kolven.conf, or ~/.config/kolven/kolven.conf (a
// relative XDG_CONFIG_HOME is ignored, as the base directory rules say);
// "" when neither is known.
void settings_path(char* buf, size_t size);
// Reads the file at path; a missing file is no settings and no message.
void settings_read(const char* path, SettingsFile& out);
// Reads settings from text (the file's bytes).
void settings_parse(const char* text, size_t size, SettingsFile& out);
// A built-in sheet or one of the file's own, by name; null when none.
const LabelSheet* settings_find_sheet(const LabelSettings& labels, const char* name);
// "line 3: ..." or the file's own message, for a program's messages.
void settings_message_text(const SettingsMessage& m, char* buf, size_t size);
