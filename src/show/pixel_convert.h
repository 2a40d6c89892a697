// The 32-bit pixel layout pictures are prepared in, and the fast conversion of 24-bit pictures
// into it.
#pragma once

#include <SDL.h>

// The layout of a typical 32-bit X11 screen: blits onto such a screen are plain copies, and
// zoomSurface keeps a 32-bit source's masks for its result.
constexpr Uint32 preparedRedMask = 0x00ff0000;
constexpr Uint32 preparedGreenMask = 0x0000ff00;
constexpr Uint32 preparedBlueMask = 0x000000ff;

// A w x h software surface in the prepared layout; nullptr when it cannot be allocated.
SDL_Surface *createPreparedSurface(int w, int h);

// A copy of a 24-bit picture in the prepared layout, made row by row. nullptr, leaving the
// picture to zoomSurface's own conversion, when it is not 24-bit with one byte per colour or
// carries a colour key or surface alpha (which zoomSurface turns into transparency).
SDL_Surface *convertTo32(SDL_Surface *picture);
