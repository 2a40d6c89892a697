// Any bytes as the head of a JPEG file. Each segment found is copied into a buffer of its own
// size, so that AddressSanitizer sees a read past its end. Beyond not crashing, leaking or
// stalling: the segments lie in order inside the data behind their markers and lengths; the
// EXIF orientation is 1 to 8 and the one of the first Exif segment; a profile is a plausible
// one, joined from the chunks; the Adobe transform is the last whole Adobe segment's. The
// bytes also make a small surface that a turn and its inverse give back unchanged.
#include "fuzz_checks.h"
#include "show/embedded_profile.h"
#include "show/jpeg_markers.h"
#include "show/orientation.h"

#include <SDL.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

using fuzz::require;

namespace {

// A payload of exactly its size on the heap.
struct Copy {
  std::unique_ptr<unsigned char[]> bytes;
  size_t size;
};

Copy copyOf(const unsigned char *data, size_t size) {
  Copy c{std::unique_ptr<unsigned char[]>(new unsigned char[size]), size};
  if (size > 0)
    std::memcpy(c.bytes.get(), data, size);
  return c;
}

void checkSegments(const uint8_t *data, size_t size, const std::vector<JpegSegment> &segments) {
  const unsigned char *next = data + 2;
  for (const JpegSegment &s : segments) {
    size_t at = size_t(s.payload - data);
    std::string where = "segment " + std::to_string(s.marker) + " at " + std::to_string(at);
    require(s.payload >= next + 4 && at <= size && s.size <= size - at,
            "a segment outside the data or out of order", where);
    require(s.payload[-4] == 0xFF && s.payload[-3] == s.marker &&
                size_t(s.payload[-2] << 8 | s.payload[-1]) == s.size + 2,
            "a segment not behind its marker and length", where);
    next = s.payload + s.size;
  }
}

// The inverse of each orientation: 6 and 8 turn by a quarter either way, the rest mirror or
// turn by a half.
const int inverse[9] = {0, 1, 2, 3, 4, 5, 8, 7, 6};

void checkTurns(const uint8_t *data, size_t size) {
  if (size < 4)
    return;
  static const int depths[4] = {8, 16, 24, 32};
  int w = 1 + data[0] % 13, h = 1 + data[1] % 11, bpp = depths[data[2] % 4];
  int orientation = 1 + data[3] % 8;
  SDL_Surface *picture = SDL_CreateRGBSurface(SDL_SWSURFACE, w, h, bpp, 0, 0, 0, 0);
  require(picture != nullptr, "no surface", std::to_string(bpp));
  auto *pixels = static_cast<unsigned char *>(picture->pixels);
  for (int i = 0; i < picture->pitch * h; ++i)
    pixels[i] = uint8_t((size > 4 ? data[4 + i % (size - 4)] : 0) ^ (i * 7));
  SDL_Surface *turned = orientSurface(picture, orientation);
  std::string what = std::to_string(w) + "x" + std::to_string(h) + " at " + std::to_string(bpp) +
                     " bits, orientation " + std::to_string(orientation);
  if (orientation == 1) {
    require(turned == nullptr, "a copy for the upright orientation", what);
    SDL_FreeSurface(picture);
    return;
  }
  require(turned != nullptr, "no turned surface", what);
  bool swap = swapsSides(orientation);
  require(turned->w == (swap ? h : w) && turned->h == (swap ? w : h), "turned to a wrong size",
          what);
  SDL_Surface *back = orientSurface(turned, inverse[orientation]);
  bool same = back && back->w == w && back->h == h;
  for (int y = 0; same && y < h; ++y)
    same = std::memcmp(static_cast<unsigned char *>(back->pixels) + y * back->pitch,
                       pixels + y * picture->pitch, size_t(w) * (bpp / 8)) == 0;
  require(same, "a turn that its inverse does not undo", what);
  SDL_FreeSurface(back);
  SDL_FreeSurface(turned);
  SDL_FreeSurface(picture);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  std::vector<JpegSegment> found = {{0, nullptr, 0}};
  bool jpeg = readJpegSegments(data, size, &found);
  for (const JpegSegment &s : found)
    require(s.payload != nullptr, "a segment left from before", jpeg ? "a JPEG" : "no JPEG");
  checkSegments(data, size, found);

  std::vector<Copy> copies;
  std::vector<JpegSegment> segments;
  for (const JpegSegment &s : found) {
    copies.push_back(copyOf(s.payload, s.size));
    segments.push_back({s.marker, copies.back().bytes.get(), s.size});
  }

  int orientation = orientationOf(segments);
  int firstExif = 1;
  for (const JpegSegment &s : segments) {
    if (s.marker == 0xE1 && s.size >= 6 && std::memcmp(s.payload, "Exif\0\0", 6) == 0) {
      firstExif = readExifOrientation(s.payload, s.size);
      break;
    }
  }
  require(orientation >= 1 && orientation <= 8 && orientation == firstExif,
          "an orientation that is not the first Exif segment's", std::to_string(orientation));
  // The whole input as an APP1 payload.
  Copy whole = copyOf(data, size);
  int direct = readExifOrientation(whole.bytes.get(), whole.size);
  require(direct >= 1 && direct <= 8, "an orientation outside 1 to 8", std::to_string(direct));

  std::vector<unsigned char> icc = {1, 2, 3};
  if (jpegProfile(segments, &icc)) {
    require(plausibleProfile(icc.data(), icc.size()), "a profile that is not plausible",
            std::to_string(icc.size()) + " bytes");
    size_t chunks = 0;
    for (const JpegSegment &s : segments)
      if (s.marker == 0xE2 && s.size >= 14 && std::memcmp(s.payload, "ICC_PROFILE", 12) == 0)
        chunks += s.size - 14;
    require(chunks == icc.size(), "a profile that is not its chunks joined",
            std::to_string(icc.size()) + " of " + std::to_string(chunks) + " bytes");
  } else {
    require(icc.empty(), "a refused profile left behind", std::to_string(icc.size()) + " bytes");
  }

  int transform = -1;
  int last = -1;
  for (const JpegSegment &s : segments)
    if (s.marker == 0xEE && s.size >= 12 && std::memcmp(s.payload, "Adobe", 5) == 0)
      last = s.payload[11];
  bool adobe = jpegAdobeTransform(segments, &transform);
  require(adobe == (last >= 0) && transform == last,
          "an Adobe transform that is not the last whole segment's", std::to_string(transform));

  checkTurns(data, size);
  return 0;
}
