/*
 * Chooses among three sources of the planned span, the first active one winning.
 */
#include "state/pacing.h"

int64_t plannedDelay(const Pacing &pacing, int delay) {
  if (pacing.times.active)
    return pacing.times.span;
  return pacing.schedule.active() ? pacing.schedule.nextSpan() : delay;
}
