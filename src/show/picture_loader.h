// Loading a picture file and scaling it to the size the show draws it at: the requested screen
// size in single-picture mode (only when both dimensions differ), a grid cell otherwise. With
// -fit the picture keeps its proportions instead: as large as it fits the screen or the cell,
// centred in a black frame of that size.
//
// JPEG files (known by their content) are decoded by libjpeg-turbo straight into 32 bits, at a
// half, a quarter or an eighth of their size when that still covers the target, resampled to
// it and turned upright by their EXIF orientation; the scaling rule sees the upright size. The
// result has the very size the picture would get from IMG_Load and zoomSurface. CMYK and YCCK
// JPEGs are decoded to their inks and turned into colours. HEIF and AVIF (by content), JPEG XL
// (by content) and camera raw files (by name) go to decoders of their own and are scaled the
// same way. Everything else, and every JPEG this way cannot read, goes through IMG_Load.
//
// A picture SDL 1.2 cannot hold (16384 pixels wide or more, 65536 high or more, at the size it
// would be decoded at) is refused with its size; SDL_image's formats are measured by their
// headers before SDL_image reads them.
//
// A picture with an embedded ICC profile (JPEG, PNG, TIFF, WebP, HEIF, JPEG XL) is converted
// from it to sRGB once it has its shown size; a picture without one is taken for sRGB.
#pragma once

#include "show/jpeg_decoder.h"
#include "show/scale_settings.h"

#include <SDL.h>

// The picture scaled by scale, ready for the palette step; nullptr after "Couldn't load %s:
// %s\n" on standard error. A failed zoom leaves the picture at its own size, silently.
SDL_Surface *loadScaledPicture(const char *path, const ScaleSettings &scale);

// The scale a JPEG stored as w x h with the given EXIF orientation is decoded at for the
// screen, grid and -fit of scale: the smallest that still covers the size it is shown at.
DctScale jpegDecodeScale(int w, int h, int orientation, const ScaleSettings &scale);
