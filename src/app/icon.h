// The window icon: an 8-bit BMP with a palette, and the mask that makes every pixel of the
// top-left pixel's colour transparent.
#pragma once

#include <SDL.h>

// Returns the icon and sets *maskOut to its mask (width x height / 8 bytes, caller frees with
// std::free); on any failure prints the reason on standard error and returns nullptr with
// *maskOut nullptr.
SDL_Surface *loadIcon(const char *path, Uint8 **maskOut);
