// When the pictures are due and what was asked of the next one: the last display, the rate,
// the skips and advances the keys requested, and what the log records of each display.
#pragma once

#include "platform/frame_rate.h"

#include <SDL.h>

#include <cstdint>

struct Pacing {
  // -fps: while it is active, displays are due by this schedule instead of delay ms after the
  // last one. The delay keys and tap tempo stop it.
  platform::FrameSchedule schedule;
  int nextPic = 0;
  int changeDirCount = 0;
  int reverseSkips = 0;
  Sint32 lastShowTicks = 0;
  int sleep = 0;
  int paused = 0;
  // Displays made since start-up: a pass of the walk that adds none showed nothing.
  long displays = 0;
};

// How long after the previous display the one being made was planned: the span the rate gives
// it while there is a rate, delay otherwise.
int64_t plannedDelay(const Pacing &pacing, int delay);

// Whether a request made during a wait ends it: a folder jump, a forced advance or a reverse
// skip.
inline bool skipRequested(const Pacing &p) {
  return p.changeDirCount > 0 || p.nextPic > 0 || p.reverseSkips > 0;
}
