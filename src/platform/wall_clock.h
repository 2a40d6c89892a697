// The wall clock with milliseconds: calendar seconds and the milliseconds of the same instant.
#pragma once

#include <ctime>

namespace platform {

struct WallTime {
  time_t time;            // seconds since 1970-01-01 00:00 UTC
  unsigned short millitm; // 0 to 999
};

void wallClockNow(WallTime *now);

} // namespace platform
