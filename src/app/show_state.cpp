/*
 * Defines the one global state and two functions that overwrite it in place. resetToStaticValues
 * writes every field, assignStartupValues only some, so calling them in that order gives defaults
 * free of earlier values.
 */
#include "app/show_state.h"

ShowState state = {};

const char* const version = "1.0 beta 4.05";

void resetToStaticValues() {
  state.delay = 0;
  state.delayStep = 0;
  state.pause = false;
  state.recDir = false;
  state.nofade = 0;
  state.speedy = 0;
  state.flip = 0;
  state.desired_bpp = 0;
  state.video_flags = 0;
  state.filefilter = nullptr;
  state.width = 0;
  state.height = 0;
  state.rootDir.clear();
  state.initFlags = 0;
  state.nextPic = 0;
  state.changeDirCount = 0;
  state.reverseSkips = 0;
  state.lastShowTicks = 0;
  state.sleep = 0;
  state.paused = 0;
  state.tapList = nullptr;
  state.cols = 0;
  state.rows = 0;
  state.cellIndex = 0;
  state.fillOrder = 0;
  state.layoutMode = 0;
  // Not the 0 that the empty initialiser gives; assignStartupValues leaves gap alone, so 0.01
  // survives it.
  state.gap = 0.01;
  state.clearScreen = false;
  // The handles are only set to null: nothing is closed or freed here.
  state.showLog = nullptr;
  state.screen = nullptr;
  state.walker = nullptr;
  state.cdrom = nullptr;
  state.iconMask = nullptr;
}

// Leaves filefilter, initFlags, the tick and sleep fields and every handle but tapList as they
// were.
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
