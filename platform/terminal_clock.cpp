// The real program's clock: local date and time, with hundredths.
#include <ctime>

#include "platform/platform.h"

namespace {

std::tm local_now(long* ns) {
  timespec ts;
  clock_gettime(CLOCK_REALTIME, &ts);
  std::tm t{};
  localtime_r(&ts.tv_sec, &t);
  if (ns) *ns = ts.tv_nsec;
  return t;
}

}  // namespace

void plat_get_date(int* year, int* month, int* day) {
  std::tm t = local_now(nullptr);
  *year = t.tm_year + 1900;
  *month = t.tm_mon + 1;
  *day = t.tm_mday;
}

void plat_get_time(int* hour, int* minute, int* second, int* hundredths) {
  long ns = 0;
  std::tm t = local_now(&ns);
  *hour = t.tm_hour;
  *minute = t.tm_min;
  // A leap second shows as :59 held, as the DOS clock has no :60.
  *second = t.tm_sec > 59 ? 59 : t.tm_sec;
  *hundredths = static_cast<int>(ns / 10000000);
}

int plat_ms_to_next_second() {
  timespec ts;
  clock_gettime(CLOCK_REALTIME, &ts);
  return 1000 - static_cast<int>(ts.tv_nsec / 1000000);
}
