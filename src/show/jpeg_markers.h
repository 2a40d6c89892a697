// The marker segments at the head of a JPEG file, up to its first scan.
#pragma once

#include <cstddef>
#include <vector>

struct JpegSegment {
  unsigned char marker;         // the byte after 0xFF: 0xE1 for APP1, say
  const unsigned char *payload; // the bytes after the length field
  size_t size;
};

// The file starts FF D8 FF, the way every JPEG does whatever its extension.
bool hasJpegSignature(const unsigned char *data, size_t size);

// Walks the segments from the start of image to the first scan (or an end of image) the way
// SDL_image's JPEG detection does, into segments. false when that detection would not take the
// data for a JPEG: a byte outside a segment that starts no marker, a length below 2, or a
// segment running past the end of the data.
bool readJpegSegments(const unsigned char *data, size_t size, std::vector<JpegSegment> *segments);
