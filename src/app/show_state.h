// The process-wide show state: every setting, request and handle through which the parts of
// the show talk to each other. It exists once, as `state`.
#pragma once

#include <SDL.h>

#include <cstdio>
#include <string>

class DelayMedianList;
class EntryIterator;

struct ShowState {
  // Settings.
  int delay;
  int delayStep;
  bool pause;
  bool recDir;
  int nofade;
  int speedy;
  int flip;
  int desired_bpp;
  Uint32 video_flags;
  const char* filefilter;
  int width;
  int height;
  std::string rootDir;
  Uint32 initFlags;

  // Pacing, skip requests and display bookkeeping.
  int nextPic;
  int changeDirCount;
  int reverseSkips;
  Sint32 lastShowTicks;
  int sleep;
  int paused;
  DelayMedianList* tapList;

  // Grid.
  int cols;
  int rows;
  int cellIndex;
  int fillOrder;
  int layoutMode;
  double gap;
  bool clearScreen;

  // Handles.
  FILE* showLog;
  SDL_Surface* screen;
  EntryIterator* walker;
  SDL_CD* cdrom;
  Uint8* iconMask;
};

extern ShowState state;

extern const char* const version;

// The values every variable holds when the program is loaded.
void resetToStaticValues();

// The values start-up assigns before anything reads them (the settings' defaults).
void assignStartupValues();

// CTRL and ALT as the key bindings and the grid test them: either key of the pair.
constexpr Uint32 ctrlMask = 0x00C0;
constexpr Uint32 altMask = 0x0300;
