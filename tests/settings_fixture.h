// For the settings file's tests: a text read as the settings file, and its
// messages as a program shows them.
#pragma once
#include <string>
#include <vector>

#include "store/settings.h"

namespace settings_test {

inline SettingsFile parsed(const std::string& text) {
  static SettingsFile file;
  settings_parse(text.data(), text.size(), file);
  return file;
}

inline std::vector<std::string> messages(const SettingsFile& f) {
  std::vector<std::string> out;
  for (int i = 0; i < f.message_count; ++i) {
    char text[SETTINGS_MESSAGE_SIZE + 24];
    settings_message_text(f.messages[i], text, sizeof text);
    out.push_back(text);
  }
  return out;
}

}  // namespace settings_test
