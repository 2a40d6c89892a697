// Loading a picture file and scaling it to the size the show draws it at: the requested screen
// size in single-picture mode (only when both dimensions differ), a grid cell otherwise.
#pragma once

#include <SDL.h>

// The picture ready for the palette step; nullptr after "Couldn't load %s: %s\n" on standard
// error. A failed zoom leaves the picture at its own size, silently.
SDL_Surface* loadScaledPicture(const char* path);
