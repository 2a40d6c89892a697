// HEIF pictures (HEIC from phones, AVIF) by libheif, whose decoders for HEVC and AV1 are
// plugins of their own on newer Debian releases.
#pragma once

#include "show/decoded_picture.h"

#include <cstddef>

// The file starts with an ftyp box of a HEIF brand, still picture or sequence.
bool isHeif(const unsigned char *data, size_t size);

// The primary picture of the file, turned and mirrored as the file itself asks: by its irot
// and imir properties (libheif applies them, and the EXIF orientation that phones write
// beside them is not applied again), else by its EXIF orientation. Composited over
// black when it has alpha, with its colour profile: the embedded ICC profile, or one made from
// the primaries the file names when they are not sRGB's. false with SDL's error set otherwise.
bool decodeHeif(const unsigned char *data, size_t size, DecodedPicture *out);
