// What the decoders of the formats SDL_image does not read (HEIF and AVIF, JPEG XL, camera raw)
// hand to the loader: the picture in the prepared layout, at least as large as it is going to
// be shown or at its own size, still in the orientation it was stored in and in the colours of
// its own profile. The loader scales it, turns it upright and converts its colours.
#pragma once

#include "show/scale_settings.h"

#include <SDL.h>

#include <cstddef>
#include <vector>

struct DecodedPicture {
  SDL_Surface *surface = nullptr; // the prepared layout (createPreparedSurface); the caller's
  int orientation = 1;            // EXIF's 1 to 8, still to be applied
  std::vector<unsigned char> icc; // the embedded ICC profile; empty for sRGB
  // The size the scaling rule sees, in the stored orientation, when the surface is a reduced
  // decode of a larger picture (a JPEG preview at a DCT scale): the picture is then shown at
  // the size its full decode would be. 0 x 0 for the surface's own size.
  int width = 0;
  int height = 0;
};

// The size a picture stored as w x h is shown at under scale once orientation turns it
// upright, given back in the stored orientation (so w x h when it is not scaled at all).
void shownSize(int w, int h, int orientation, const ScaleSettings &scale, int *shownW, int *shownH);
