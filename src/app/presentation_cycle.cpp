#include "app/presentation_cycle.h"

#include "app/event_loop.h"
#include "app/read_ahead.h"
#include "collection/iterators.h"
#include "input/tap_tempo.h"
#include "platform/clock.h"
#include "show/caption.h"
#include "show/display.h"
#include "show/palette.h"
#include "showlog/show_log.h"
#include "state/show_state.h"

#include <algorithm>
#include <climits>
#include <cstdint>

namespace {

Sint32 ticksNow() { return static_cast<Sint32>(platform::getTicks()); }

bool skipRequested() {
  return state.changeDirCount > 0 || state.nextPic > 0 || state.reverseSkips > 0;
}

// One pending reverse skip: the walker moves instead of the picture being shown.
bool takeReverseSkip() {
  if (state.reverseSkips <= 0)
    return false;
  --state.reverseSkips;
  if (state.walker)
    state.walker->next();
  return true;
}

// The pause holds the prepared picture; false when a reverse skip dropped it.
bool holdWhilePaused() {
  if (!state.pause || state.nextPic > 0)
    return true;
  Sint32 start = ticksNow();
  while (state.pause && state.nextPic <= 0) {
    platform::delay(1);
    pollEvents();
    if (takeReverseSkip())
      return false;
  }
  state.paused = ticksNow() - start;
  return true;
}

enum class AfterWait { show, skipWithFade, drop };

// What the requests made during the wait leave of the display: a reverse skip drops the
// picture, the pause holds it, a jump to the next folder skips the display but not the fade.
AfterWait checkpoint() {
  if (takeReverseSkip() || !holdWhilePaused())
    return AfterWait::drop;
  return state.changeDirCount > 0 ? AfterWait::skipWithFade : AfterWait::show;
}

// The time from the last display to when the next one is due: by the rate while there is one,
// which keeps late displays from moving the later ones.
int dueSpan() {
  if (!state.schedule.active())
    return state.delay;
  int64_t span = state.schedule.nextDue() - state.lastShowTicks;
  return static_cast<int>(std::clamp<int64_t>(span, INT_MIN, INT_MAX));
}

void recordDisplay(const Display &d) {
  Sint32 now = ticksNow();
  if (state.tapList)
    state.tapList->push(now - state.lastShowTicks);
  writeShowRecord(displayRecord(now, d.path));
  updateCaption();
  // A display the pause held or a key hurried starts the rate afresh from here.
  state.schedule.displayedAt(now, state.paused != 0 || state.nextPic > 0);
  state.lastShowTicks = now;
  ++state.displays;
  if (state.nextPic > 0)
    --state.nextPic;
}

// The wait, the checkpoint and the display of a drawn picture. Returns whether the fade may
// run afterwards.
bool presentWhenDue(Display *d) {
  // The f key sets a new video mode from inside the waits, and SDL may free the old screen
  // surface with it: the prepared picture goes onto the screen that is there now.
  int modeSets = state.videoModeSets;
  state.sleep = waitUntilDue(dueSpan());
  switch (checkpoint()) {
  case AfterWait::drop:
    return false;
  case AfterWait::skipWithFade:
    return true;
  case AfterWait::show:
    break;
  }
  if (state.videoModeSets != modeSets && !redrawDisplay(d))
    return true;
  presentDisplay(*d);
  recordDisplay(*d);
  return true;
}

} // namespace

int waitUntilDue(int span) {
  Sint32 start = ticksNow();
  // In 64 bits: any delay is accepted, and a delay near the ends of the int range must not
  // turn a long wait into none (or the other way round).
  int64_t remaining = int64_t{state.lastShowTicks} + span - start;
  if (remaining <= 0)
    return static_cast<int>(std::max<int64_t>(remaining, INT_MIN));
  do {
    platform::delay(static_cast<Uint32>(remaining < 5 ? remaining : 5));
    pollEvents();
    if (skipRequested())
      return ticksNow() - start;
    remaining = int64_t{state.lastShowTicks} + span - ticksNow();
  } while (remaining > 0);
  return ticksNow() - start;
}

void showPicture(const char *path) {
  state.paused = 0;
  if (state.changeDirCount > 0 || takeReverseSkip())
    return;
  Display display;
  Prepared prepared = prepareDisplay(path, takePicture(path), &display);
  bool fade = prepared == Prepared::notDrawn;
  if (prepared == Prepared::drawn)
    fade = presentWhenDue(&display);
  if (fade && !state.nofade)
    fadePalette(state.screen, &display.palette);
  releaseDisplay(&display);
}
