#include "show/jpeg_markers.h"

bool hasJpegSignature(const unsigned char *data, size_t size) {
  return size >= 3 && data[0] == 0xFF && data[1] == 0xD8 && data[2] == 0xFF;
}

bool readJpegSegments(const unsigned char *data, size_t size, std::vector<JpegSegment> *segments) {
  segments->clear();
  if (size < 2 || data[0] != 0xFF || data[1] != 0xD8)
    return false;
  size_t pos = 2;
  for (;;) {
    if (size - pos < 2 || data[pos] != 0xFF)
      return false;
    unsigned char marker = data[pos + 1];
    if (marker == 0xFF) { // fill byte ahead of a marker
      ++pos;
      continue;
    }
    pos += 2;
    if (marker == 0xD9)
      return true;
    if (marker >= 0xD0 && marker <= 0xD8)
      continue; // markers without a length
    if (size - pos < 2)
      return false;
    size_t length = (size_t(data[pos]) << 8) | data[pos + 1];
    // SDL_image is convinced once it reaches the scan, however much of it follows.
    if (marker == 0xDA)
      return true;
    if (length < 2 || length > size - pos)
      return false;
    segments->push_back({marker, data + pos + 2, length - 2});
    pos += length;
  }
}
