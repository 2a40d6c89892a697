// Bilinear resampling of 32-bit pictures to an exact size: what zoomSurface's smoothing does,
// for a fraction of its cost per output pixel, which dominates once a JPEG has been decoded
// at a reduced scale.
#pragma once

#include <SDL.h>

// A new w x h surface with the picture's pixel format, each pixel interpolated from the four
// nearest source pixels (pixel centres aligned); every byte of a pixel is treated alike, so
// any layout of four 8-bit channels works. nullptr when the picture is not 32-bit or no
// surface can be allocated.
SDL_Surface *resample(SDL_Surface *picture, int w, int h);
