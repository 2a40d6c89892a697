#include "prepare/decode_cost.h"

#include "show/decoded_picture.h"
#include "show/jpeg_decoder.h"
#include "show/picture_loader.h"

#include <algorithm>
#include <climits>

namespace prepare {

namespace {

struct FormatCost {
  // Nanoseconds a pixel on one core, decoding and scaling to the screen together, as
  // measured on the development machine (bench/formats, bench/workers) and rounded up.
  double nanosecondsPerPixel;
  // Bytes a pixel at the peak of decoding at full size, beyond the prepared picture.
  double bytesPerPixel;
  // Whether the loader reads the whole file into memory first.
  bool readWhole;
};

FormatCost costOf(PictureFormat format) {
  switch (format) {
  case PictureFormat::jpeg:
    return {6, 4, true};
  case PictureFormat::png:
    return {25, 8, false};
  case PictureFormat::xpm:
    return {60, 8, false};
  case PictureFormat::webp:
    return {25, 8, true};
  case PictureFormat::avif:
    return {30, 12, true};
  case PictureFormat::heif:
    return {130, 12, true};
  case PictureFormat::jxl:
    return {50, 20, true};
  case PictureFormat::raw:
    return {150, 12, false};
  default: // SDL_image's other formats: a decoded copy and one converted to 32 bits
    return {20, 8, false};
  }
}

// How many times the measured time a picture is given: room for a machine busy with other
// work, slower cores, and every worker decoding at once.
constexpr double timeMargin = 6;

// A file nobody could read the size of: what a decoder might make of its bytes.
constexpr uint64_t unknownBytesPerFileByte = 8;
constexpr uint64_t unknownFloor = uint64_t{16} << 20;

} // namespace

DecodeCost decodeCost(const ClaimedSize *size, uint64_t fileBytes, const ScaleSettings &scale,
                      int longestSeconds, uint64_t ceiling) {
  DecodeCost cost;
  cost.timeLimitSeconds = longestSeconds;
  if (!size || size->format == PictureFormat::unknown || size->width == 0 || size->height == 0) {
    cost.memoryBytes =
        std::min(ceiling, std::max(unknownFloor, fileBytes * unknownBytesPerFileByte));
    return cost;
  }
  FormatCost format = costOf(size->format);
  double pixels = static_cast<double>(size->width) * static_cast<double>(size->height);
  double seconds = pixels * format.nanosecondsPerPixel * timeMargin / 1e9;
  cost.timeLimitSeconds =
      seconds >= longestSeconds ? longestSeconds : std::max(1, static_cast<int>(seconds + 0.999));

  // The prepared picture's own size, and at full size what is decoded; a JPEG is decoded at the
  // DCT scale that covers the screen.
  int w = static_cast<int>(std::min<uint64_t>(size->width, INT_MAX));
  int h = static_cast<int>(std::min<uint64_t>(size->height, INT_MAX));
  int shownW = 0, shownH = 0;
  shownSize(w, h, 1, scale, &shownW, &shownH);
  double shown = static_cast<double>(std::max(shownW, 0)) * std::max(shownH, 0) * 4;
  double decoded = pixels;
  double bytesPerPixel = format.bytesPerPixel;
  if (size->format == PictureFormat::jpeg) {
    DctScale dct = jpegDecodeScale(w, h, 1, scale);
    int decodedW = scaledSide(w, dct), decodedH = scaledSide(h, dct);
    decoded = static_cast<double>(decodedW) * decodedH;
    // Decoded in three bytes a pixel when it is resampled afterwards.
    if (decodedW != shownW || decodedH != shownH)
      bytesPerPixel = 3;
  }
  // Scaled, turned upright and framed: as many as two copies of the prepared picture at once,
  // but for a JPEG, whose decoded pixels are gone by the time a second copy is made.
  double copies = size->format == PictureFormat::jpeg ? 1 : 2;
  double bytes = decoded * bytesPerPixel + copies * shown +
                 (format.readWhole ? static_cast<double>(fileBytes) : 0);
  cost.memoryBytes =
      bytes >= static_cast<double>(UINT64_MAX / 2) ? UINT64_MAX / 2 : static_cast<uint64_t>(bytes);
  return cost;
}

} // namespace prepare
