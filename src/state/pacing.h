// When the pictures are due and what was asked of the next one: the last display, the rate,
// the skips and advances the keys requested, and what the log records of each display.
#pragma once

#include "platform/frame_rate.h"

#include <SDL.h>

#include <cstdint>

// The show times that pictures of a list or a replay bring with them. While the picture on the
// screen has one, the next display is due that long after the due time of the last one, so that
// a late display does not move the later ones.
struct PictureTimes {
  bool active = false;
  int64_t due = 0; // in ms of the tick count
  int span = 0;    // the planned span, the show time of the picture on the screen
  // The picture displayed at ticks asked to stay span ms (below 0: it takes the delay). A
  // display that the pause held or a key hurried, or the first on the chain, counts from ticks.
  void displayedAt(int64_t ticks, int showTime, bool newStart) {
    if (showTime < 0) {
      active = false;
      return;
    }
    due = (active && !newStart ? due : ticks) + showTime;
    span = showTime;
    active = true;
  }
};

struct Pacing {
  // -fps: while it is active, displays are due by this schedule instead of delay ms after the
  // last one. The delay keys and tap tempo stop it.
  platform::FrameSchedule schedule;
  // Ahead of the schedule and the delay while the picture on the screen has a time of its own.
  PictureTimes times;
  int nextPic = 0;
  int changeDirCount = 0;
  int reverseSkips = 0;
  Sint32 lastShowTicks = 0;
  int sleep = 0;
  int paused = 0;
  // Displays made since start-up: a pass of the walk that adds none showed nothing.
  long displays = 0;
};

// How long after the previous display the one being made was planned: the show time of the
// picture before it when it had one, else the span the rate gives it while there is a rate,
// else delay.
int64_t plannedDelay(const Pacing &pacing, int delay);

// Whether a request made during a wait ends it: a folder jump, a forced advance or a reverse
// skip.
inline bool skipRequested(const Pacing &p) {
  return p.changeDirCount > 0 || p.nextPic > 0 || p.reverseSkips > 0;
}
