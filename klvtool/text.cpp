// The small text helpers every reader and the record builder share: blanks,
// ASCII case, digits.  Contact files bring their own white space and case;
// these take it off the same way wherever a value is read.
#include "platform/ascii.h"
#include "klvtool/klvtool.h"

std::string klv_trim(std::string_view s, std::string_view blanks) {
  size_t b = s.find_first_not_of(blanks);
  if (b == std::string_view::npos) return "";
  return std::string(s.substr(b, s.find_last_not_of(blanks) - b + 1));
}

std::string klv_trim_end(std::string s) {
  s.resize(s.find_last_not_of(' ') + 1);  // npos + 1: none is left
  return s;
}

std::string klv_ascii_lower(std::string s) {
  for (char& c : s) c = static_cast<char>(ascii_lower(static_cast<unsigned char>(c)));
  return s;
}

std::string klv_join(const std::vector<std::string>& parts, const char* sep) {
  std::string out;
  for (const std::string& p : parts) {
    if (p.empty()) continue;
    if (!out.empty()) out += sep;
    out += p;
  }
  return out;
}

bool klv_all_digits(std::string_view s) {
  if (s.empty()) return false;
  for (char c : s)
    if (c < '0' || c > '9') return false;
  return true;
}
