// libFuzzer: the settings file both programs read.  Whatever it holds, the
// messages stay printable ASCII within their room, and a sheet it names or
// defines is one that can be printed on.
#include <cstring>
#include <memory>

#include "store/settings.h"
#include "tests/fuzz/klvtool_checks.h"

namespace {

void check_sheet(const LabelSheet& s) {
  if (!std::memchr(s.name, '\0', sizeof s.name)) klv_fuzz_broken("a sheet's name", "no NUL");
  klv_fuzz_no_controls("a sheet's name", s.name);
  if (const char* why = sheet_problem(s)) klv_fuzz_broken(s.name, why);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  auto out = std::make_unique<SettingsFile>();
  settings_parse(reinterpret_cast<const char*>(data), size, *out);
  if (out->message_count < 0 || out->message_count > SETTINGS_MESSAGES_MAX)
    klv_fuzz_broken("messages", "count out of range");
  for (int i = 0; i < out->message_count; ++i) {
    const SettingsMessage& m = out->messages[i];
    if (!std::memchr(m.text, '\0', sizeof m.text)) klv_fuzz_broken("a message", "no NUL");
    for (const char* c = m.text; *c; ++c)
      if (*c < 0x20 || *c > 0x7E) klv_fuzz_broken("a message", m.text);
  }
  if (out->labels.sheet_count < 0 || out->labels.sheet_count > SETTINGS_SHEETS_MAX)
    klv_fuzz_broken("sheets", "count out of range");
  for (int i = 0; i < out->labels.sheet_count; ++i) check_sheet(out->labels.sheets[i]);
  if (out->labels.sheet_set) check_sheet(out->labels.sheet);
  return 0;
}
