// One display: a picture loaded, given its colours, placed in its cell and drawn into the
// back of the screen, then made visible. Nothing here waits or polls: when the picture is
// made visible is the show loop's business.
#pragma once

#include "show/palette.h"

#include <SDL.h>

struct GridState;

struct Display {
  const char *path = nullptr;
  SDL_Surface *picture = nullptr;
  PaletteTables palette;
  // Where the picture goes, and the part of the screen the blit covered.
  SDL_Rect place{};
  SDL_Rect area{};
  bool fullUpdate = false;
};

enum class Prepared {
  drawn,
  // The picture could not be loaded or converted: no display and no fade.
  dropped,
  // The picture is ready but could not be drawn: no display, but the fade runs.
  notDrawn,
};

// Draws picture, loaded and scaled for path, into the back of screen by the grid (its cell,
// fill order and clear request, which it uses up) and -speedy; the display takes the picture
// over. nullptr is a picture whose failure has been reported. Failures are reported on
// standard error.
Prepared prepareDisplay(SDL_Surface *screen, GridState &grid, bool speedy, const char *path,
                        SDL_Surface *picture, Display *display);

// Draws the prepared picture again onto screen, which a new video mode replaced, with the
// picture's colours; the whole screen is then updated. false when the blit fails.
bool redrawDisplay(SDL_Surface *screen, Display *display);

// Makes the drawn picture visible: a flip with -flip, else an update of what changed.
void presentDisplay(SDL_Surface *screen, bool flip, const Display &display);
// The part of screen that presentDisplay makes visible.
SDL_Rect presentedArea(const SDL_Surface *screen, bool flip, const Display &display);

void releaseDisplay(Display *display);
