// The process-wide show state: every setting, request and handle through which the parts of
// the show talk to each other. It exists once, as `state`.
#pragma once

#include "platform/frame_rate.h"

#include <SDL.h>

#include <cstdint>
#include <cstdio>
#include <string>

class DelayMedianList;
class EntryIterator;

// Every member starts at its value at program load; start-up assigns the rest.
struct ShowState {
  // Settings.
  int delay = 0;
  int delayStep = 0;
  bool pause = false;
  bool recDir = false;
  int nofade = 0;
  int speedy = 0;
  int flip = 0;
  int desired_bpp = 0;
  Uint32 video_flags = 0;
  const char *filefilter = nullptr;
  int width = 0;
  int height = 0;
  std::string rootDir;
  Uint32 initFlags = 0;
  // -fit: pictures keep their proportions, framed in black, instead of being stretched.
  bool fit = false;
  // -fps: while it is active, displays are due by this schedule instead of delay ms after the
  // last one. The delay keys and tap tempo stop it.
  platform::FrameSchedule schedule;
  // -workers: processes that prepare pictures ahead; negative for the default the machine
  // suggests, 0 to prepare each picture in the show's own process at its turn.
  int workers = -1;

  // Pacing, skip requests and display bookkeeping.
  int nextPic = 0;
  int changeDirCount = 0;
  int reverseSkips = 0;
  Sint32 lastShowTicks = 0;
  int sleep = 0;
  int paused = 0;
  DelayMedianList *tapList = nullptr;
  // Displays made since start-up: a pass of the walk that adds none showed nothing.
  long displays = 0;

  // Grid.
  int cols = 0;
  int rows = 0;
  int cellIndex = 0;
  int fillOrder = 0;
  int layoutMode = 0;
  double gap = 0.01;
  bool clearScreen = false;

  // Handles.
  FILE *showLog = nullptr;
  SDL_Surface *screen = nullptr;
  EntryIterator *walker = nullptr;
  SDL_CD *cdrom = nullptr;
  Uint8 *iconMask = nullptr;
  // Counts the video modes set since start-up: SDL may reuse or free the screen surface on a
  // new mode, so a picture prepared before one is drawn again after it.
  int videoModeSets = 0;
};

extern ShowState state;

extern const char *const version;

// The values every variable holds when the program is loaded.
void resetToStaticValues();

// The values start-up assigns before anything reads them (the settings' defaults).
void assignStartupValues();

// How long after the previous display the one being made was planned: the span the rate gives
// it while there is a rate, delay otherwise.
int64_t plannedDelay();

// CTRL and ALT as the key bindings and the grid test them: either key of the pair.
constexpr Uint32 ctrlMask = 0x00C0;
constexpr Uint32 altMask = 0x0300;
