/*
 * Holds the one global show state and two ways of setting it. resetToStaticValues() replaces the
 * whole record, while assignStartupValues() writes just the fields it lists and leaves others,
 * such as the schedule, as they are.
 */
#include "state/show_state.h"

ShowState state;

const char *const version = "1.0 beta 4.05";

void resetToStaticValues() { state = ShowState{}; }

void assignStartupValues() {
  state.speedy = 0;
  state.flip = 0;
  state.nofade = 1;
  state.tapList = nullptr;
  state.delay = 150;
  state.delayStep = 10;
  state.width = 640;
  state.height = 480;
  state.desired_bpp = 0;
  state.video_flags = 0;
  state.rootDir = ".";
  state.cols = 1;
  state.rows = 1;
  state.pause = false;
  state.recDir = true;
  state.changeDirCount = 0;
  state.nextPic = 0;
  state.reverseSkips = 0;
  state.clearScreen = false;
  state.cellIndex = -1;
  state.fillOrder = 2;
  state.layoutMode = 0;
}

int64_t plannedDelay() { return state.schedule.active() ? state.schedule.nextSpan() : state.delay; }
