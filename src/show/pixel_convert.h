// The 32-bit pixel layout pictures are prepared in, and the fast conversion of 24-bit pictures
// into it.
#pragma once

#include <SDL.h>

#include <cstddef>

// The layout of a typical 32-bit X11 screen: blits onto such a screen are plain copies, and
// zoomSurface keeps a 32-bit source's masks for its result.
constexpr Uint32 preparedRedMask = 0x00ff0000;
constexpr Uint32 preparedGreenMask = 0x0000ff00;
constexpr Uint32 preparedBlueMask = 0x000000ff;

// The largest picture SDL 1.2 holds: SDL_CreateRGBSurface refuses a surface 16384 pixels wide
// or 65536 high, on classic SDL and on the compatibility library alike, and SDL_image then says
// "Out of memory" (or, reading a GIF, crashes).
constexpr int widestPicture = 16383;
constexpr int tallestPicture = 65535;

// Whether a w x h picture can be held; when it cannot, SDL's error names the side that is too
// long ("is 16384 pixels wide, more than the 16383 a picture can have here").
bool pictureFits(long long w, long long h);

// A w x h software surface in the prepared layout; nullptr when it cannot be allocated (SDL's
// error as pictureFits sets it for a picture too large to hold).
SDL_Surface *createPreparedSurface(int w, int h);

// Where in the bytes of a pixel of bytesPerPixel the channel of mask lies, in memory order; -1
// when it is not a whole byte.
int byteOfMask(Uint32 mask, int bytesPerPixel);

// n pixels of 8-bit samples as decoders give them (channels 1 for grey, 3 for RGB, 4 for RGBA)
// into a row of the prepared layout. Alpha that is not premultiplied is composited over
// black, the way the show draws every picture on its black screen.
void packRow(const unsigned char *samples, int channels, bool premultiplied, Uint32 *row, size_t n);

// A copy of a 24-bit picture in the prepared layout, made row by row. nullptr, leaving the
// picture to zoomSurface's own conversion, when it is not 24-bit with one byte per colour or
// carries a colour key or surface alpha (which zoomSurface turns into transparency).
SDL_Surface *convertTo32(SDL_Surface *picture);
