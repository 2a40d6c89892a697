// The ICC colour profile a picture file carries, found and returned as bytes: from a JPEG's
// APP2 segments, and by content from a PNG's iCCP chunk, a TIFF's InterColorProfile tag or a
// WebP's ICCP chunk. Also the Adobe APP14 transform of a JPEG, which tells how its components
// are stored. A profile is returned only when it looks like one: at least 128 bytes, the size
// in its header equal to its length, "acsp" at offset 36, and no more than maxEmbeddedProfile.
#pragma once

#include "show/jpeg_markers.h"

#include <cstddef>
#include <cstdio>
#include <vector>

// The largest profile taken from any file; a larger one counts as damage.
constexpr size_t maxEmbeddedProfile = 8 * 1024 * 1024;

// Whether the bytes look like an ICC profile, by the rule above.
bool plausibleProfile(const unsigned char *data, size_t size);

// The APP2 "ICC_PROFILE\0" chunks of the segments (each: its sequence number from 1, the count
// of chunks, its data), joined in sequence order into *icc. false, *icc left empty, when there
// are none, when one is cut short, missing or duplicated, when they disagree on the count, or
// when the result is not a plausible profile.
bool jpegProfile(const std::vector<JpegSegment> &segments, std::vector<unsigned char> *icc);

// Whether the segments hold an Adobe APP14 segment ("Adobe", version, flags0, flags1 and the
// transform byte), and that transform in *transform: 0 for CMYK or RGB as they are, 1 for
// YCbCr, 2 for YCCK. As libjpeg reads them, a shorter "Adobe" segment does not count and the
// last one that counts wins. *transform is left alone when it returns false. A JPEG with an
// Adobe segment and four components stores its CMYK inverted.
bool jpegAdobeTransform(const std::vector<JpegSegment> &segments, int *transform);

// The profile embedded in the file, by its content: a PNG's iCCP chunk ahead of the first IDAT,
// a classic TIFF's InterColorProfile tag (34675) in IFD0, a WebP's ICCP chunk announced by its
// VP8X chunk. false, *icc left empty, for any other file, a file without a profile, any damage
// on the way to it, and a profile that is not plausible. Reads only headers on the way, with
// every offset checked against the file's size; the image data is skipped, not read. Starts
// at the beginning of the file and leaves its position there again.
bool fileProfile(FILE *file, std::vector<unsigned char> *icc);
