// The show's screen surface. SDL may reuse or free it on a new video mode, so a picture
// prepared before one is drawn again after it: modeSets counts them.
#pragma once

#include <SDL.h>

struct Screen {
  SDL_Surface *surface = nullptr;
  int videoModeSets = 0;
};
