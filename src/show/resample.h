// Bilinear resampling of 32-bit pictures to an exact size: what zoomSurface's smoothing does,
// for a fraction of its cost per output pixel, which dominates once a JPEG has been decoded
// at a reduced scale.
#pragma once

#include <SDL.h>

// A new w x h surface with the picture's pixel format, each pixel interpolated from the four
// nearest source pixels (pixel centres aligned); every byte of a pixel is treated alike, so
// any layout of four 8-bit channels works. A 24-bit picture (on a little-endian machine) gives
// the 32-bit one its 32-bit twin with a fourth byte of 0xff would, pixel for pixel, from a
// quarter less memory. nullptr for other pictures or when no surface can be allocated.
SDL_Surface *resample(SDL_Surface *picture, int w, int h);
