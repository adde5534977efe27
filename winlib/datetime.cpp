// Today's date and the time of day as text, read from the clock at every
// call, and two small string helpers shared by the library and the program.
#include <array>
#include <cstdio>
#include <cstring>

#include "platform/platform.h"
#include "winlib/winlib_private.h"

namespace {

// Each result stays valid until the next call of the same operation.
char date_buffer[20];
char time_buffer[20];

constexpr std::array<const char*, 13> MONTH_NAMES = {
    "",     "January", "February",  "March",   "April",    "May",     "June",
    "July", "August",  "September", "October", "November", "December"};

const char* month_name(int month) {
  return (month >= 1 && month <= 12) ? MONTH_NAMES[static_cast<size_t>(month)] : MONTH_NAMES[0];
}

}  // namespace

// ================================================================ date and time

char* date_text(int format) {
  int year, month, day;
  plat_get_date(&year, &month, &day);
  char full_year[12];
  std::snprintf(full_year, sizeof full_year, "%u", static_cast<unsigned>(year));
  // The short year is the full one from its third digit on.
  const char* short_year = full_year + (std::strlen(full_year) > 2 ? 2 : std::strlen(full_year));
  const unsigned m = static_cast<unsigned>(month), d = static_cast<unsigned>(day);
  switch (format) {
    case 0:
      std::snprintf(date_buffer, sizeof date_buffer, "%s %u, %s", month_name(month), d, full_year);
      break;
    case 1:
      std::snprintf(date_buffer, sizeof date_buffer, "%u %.3s %s", d, month_name(month), short_year);
      break;
    case 2:
      std::snprintf(date_buffer, sizeof date_buffer, "%u-%u-%s", m, d, short_year);
      break;
    case 3:
      std::snprintf(date_buffer, sizeof date_buffer, "%u/%u/%s", m, d, short_year);
      break;
    default:
      std::snprintf(date_buffer, sizeof date_buffer, "%u/%u/%s", d, m, short_year);
      break;
  }
  return date_buffer;
}

char* time_text(int format) {
  int hour, minute, second, hundredths;
  plat_get_time(&hour, &minute, &second, &hundredths);
  const unsigned h = static_cast<unsigned>(hour), mi = static_cast<unsigned>(minute);
  const unsigned s = static_cast<unsigned>(second), hs = static_cast<unsigned>(hundredths);
  // 0 stays 0 and noon stays 12 on the twelve-hour forms.
  const unsigned h12 = hour > 12 ? h - 12 : h;
  const bool pm = hour > 11;
  switch (format) {
    case 0:
      std::snprintf(time_buffer, sizeof time_buffer, "%02u:%02u:%02u.%02u", h, mi, s, hs);
      break;
    case 1:
      std::snprintf(time_buffer, sizeof time_buffer, "%02u:%02u:%02u", h, mi, s);
      break;
    case 2:
      std::snprintf(time_buffer, sizeof time_buffer, "%u:%02u %cM", h12, mi, pm ? 'P' : 'A');
      break;
    case 3:
      std::snprintf(time_buffer, sizeof time_buffer, "%u:%02u%c", h12, mi, pm ? 'p' : 'a');
      break;
    default:
      std::snprintf(time_buffer, sizeof time_buffer, "%u:%02u", h12, mi);
      break;
  }
  return time_buffer;
}

void date_reset() {
  std::memset(date_buffer, 0, sizeof date_buffer);
  std::memset(time_buffer, 0, sizeof time_buffer);
}

// ================================================================ strings

char* txt_trim_right(char* s) {
  size_t n = std::strlen(s);
  while (n > 0 && s[n - 1] == ' ') --n;
  s[n] = '\0';
  return s;
}

int txt_replace_char(char* s, int from, int to) {
  int replaced = 0;
  for (; *s; ++s) {
    // Bytes 80h-FFh compare as negative values, as a signed char widens.
    if (static_cast<signed char>(*s) == from) {
      *s = static_cast<char>(to);
      ++replaced;
    }
  }
  return replaced;
}
