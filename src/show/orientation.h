// EXIF orientation: how a camera says its picture is to be turned to stand upright, and the
// turning itself.
#pragma once

#include "show/jpeg_markers.h"

#include <SDL.h>

#include <cstddef>
#include <vector>

// The orientation tag (0x0112) of IFD0 in an APP1 payload ("Exif\0\0", then a TIFF header in
// either byte order); 1, upright, when the payload is not Exif, is cut short or holds anything
// but 1 to 8. Never reads outside the payload.
int readExifOrientation(const unsigned char *payload, size_t size);

// The orientation of the first Exif APP1 segment, 1 when there is none.
int orientationOf(const std::vector<JpegSegment> &segments);

// Orientations 5 to 8 turn the picture by a quarter: its width becomes its height.
bool swapsSides(int orientation);

// A copy of picture turned upright (same pixel format, palette, colour key and alpha), or
// nullptr for orientation 1 or when no surface can be allocated.
SDL_Surface *orientSurface(SDL_Surface *picture, int orientation);
