// The WebP files SDL_image 1.2 cannot read: lossless ones, and the extended form that every
// WebP with a colour profile, alpha or animation is written in. Plain lossy files stay with
// SDL_image, which reads them as it always has.
#pragma once

#include "show/decoded_picture.h"

#include <cstddef>

// A RIFF WEBP file whose first chunk is VP8L or VP8X.
bool isExtendedWebp(const unsigned char *data, size_t size);

// The picture (of an animation its first frame, on the canvas as the file composes it) over
// black where it is transparent, with the ICCP chunk's profile. false with SDL's error set.
bool decodeWebp(const unsigned char *data, size_t size, DecodedPicture *out);
