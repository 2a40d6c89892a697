// The size a picture file claims in its header, read without decoding it, so that a picture
// too large to prepare is refused before a decoder allocates for it.
#pragma once

#include <cstdint>

namespace prepare {

// The largest width x height the header claims (for a GIF the screen or its first image,
// whichever is larger; for HEIF and AVIF the largest image extent among the item properties)
// for JPEG, PNG, GIF, BMP, PNM, PCX, XCF, WebP, JPEG XL, HEIF and AVIF files, known by their
// content, and for camera raw files, known by their names (as LibRaw reads their metadata);
// false for other files and for headers too short to tell.
bool readClaimedPixels(const char *path, uint64_t *pixels);

} // namespace prepare
