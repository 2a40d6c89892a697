#include "state/pacing.h"

int64_t plannedDelay(const Pacing &pacing, int delay) {
  return pacing.schedule.active() ? pacing.schedule.nextSpan() : delay;
}
