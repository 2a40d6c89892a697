/*
 * One reading of the real-time clock fills both fields, nanoseconds cut down to whole
 * milliseconds.
 */
#include "platform/wall_clock.h"

namespace platform {

void wallClockNow(WallTime *now) {
  timespec ts{};
  clock_gettime(CLOCK_REALTIME, &ts);
  now->time = ts.tv_sec;
  now->millitm = static_cast<unsigned short>(ts.tv_nsec / 1000000);
}

} // namespace platform
