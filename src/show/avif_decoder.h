// AVIF pictures by libavif, with dav1d: on the same files it decodes in about half the time
// libheif takes, whose own conversion from YUV is the slow part.
#pragma once

#include "show/decoded_picture.h"

#include <cstddef>

// The file starts with an ftyp box whose major brand is avif or avis.
bool isAvif(const unsigned char *data, size_t size);

// The picture (of a sequence its first frame) composited over black where it has alpha, in its
// stored orientation with the orientation its irot and imir properties give still to apply,
// and its colour profile: the embedded ICC profile, or one made from the primaries it names
// when they are not sRGB's. false with SDL's error set otherwise.
bool decodeAvif(const unsigned char *data, size_t size, DecodedPicture *out);

// The EXIF orientation that does what the irot angle (in quarter turns anticlockwise) and then,
// when mirror is 0 or 1, the imir mode (0 exchanges top and bottom, 1 left and right) do.
int orientationOfTransforms(int angle, int mirror);
