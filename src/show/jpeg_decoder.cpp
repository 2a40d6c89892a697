/*
 * Turns JPEG data in memory into SDL surfaces through one TurboJPEG handle that lives as long as
 * the decoder. A caller reads the header first, picks a scale from the size it gives, then decodes
 * the same data with that size. RGB and CMYK pictures share one header reader and one decoding
 * routine and differ in the colour spaces they accept and the pixel format they ask for. Every
 * TurboJPEG result goes through one check, which may replace the handle between calls.
 */
#include "show/jpeg_decoder.h"

#include "show/pixel_convert.h"

#include <turbojpeg.h>

#include <cstring>

int scaledSide(int side, DctScale scale) {
  // Adding denom - 1 rounds up: 1001 at 1/8 gives 1008 / 8 = 126. The product is taken in long
  // long so that a large side cannot overflow int.
  return static_cast<int>((static_cast<long long>(side) * scale.num + scale.denom - 1) /
                          scale.denom);
}

DctScale chooseDctScale(int w, int h, int targetW, int targetH) {
  DctScale chosen{1, 1};
  // Both sides must reach the target. 4000 x 3000 for 1000 x 700 passes at 1/2 and at 1/4 (1000 x
  // 750) but not at 1/8 (500 wide), so 1/4 is chosen. A target larger than the picture leaves 1/1.
  for (int denom = 2; denom <= 8; denom *= 2) {
    DctScale s{1, denom};
    if (scaledSide(w, s) < targetW || scaledSide(h, s) < targetH)
      break;
    chosen = s;
  }
  return chosen;
}

JpegDecoder::JpegDecoder() : handle_(tjInitDecompress()) {}

JpegDecoder::~JpegDecoder() {
  if (handle_)
    tjDestroy(handle_);
}

// TurboJPEG reports any failure after a warning as a warning too, so a warning code alone does
// not tell a decoded picture from a broken one; the text of libjpeg's message does. These are
// the beginnings of all of libjpeg's warnings.
static bool isLibjpegWarning(const char *message) {
  static const char *const warnings[] = {
      "Corrupt JPEG data:",
      "Premature end of JPEG file",
      "Unknown Adobe color transform code",
      "Inconsistent progression sequence",
      "Warning: unknown JFIF revision number",
      "Invalid SOS parameters for sequential JPEG",
      "Application transferred too many scanlines",
  };
  // Only the beginnings are compared, because libjpeg fills numbers into the rest of some
  // messages.
  for (const char *w : warnings)
    if (std::strncmp(message, w, std::strlen(w)) == 0)
      return true;
  return false;
}

bool JpegDecoder::failedForGood(int result) {
  if (result == 0)
    return false;
  // The code and the text are read before the handle they belong to is destroyed.
  bool failed =
      tjGetErrorCode(handle_) != TJERR_WARNING || !isLibjpegWarning(tjGetErrorStr2(handle_));
  // After an error in the header TurboJPEG leaves the decompressor halfway through it, and the
  // next header read on the same handle goes wrong; a fresh handle starts clean.
  tjDestroy(handle_);
  // This can leave handle_ null, which is why the reading and decoding calls test it first.
  handle_ = tjInitDecompress();
  return failed;
}

bool JpegDecoder::readHeader(const unsigned char *data, size_t size, int *w, int *h) {
  int colorspace = 0;
  return readAnyHeader(data, size, w, h, &colorspace) && colorspace != TJCS_CMYK &&
         colorspace != TJCS_YCCK;
}

bool JpegDecoder::readAnyHeader(const unsigned char *data, size_t size, int *w, int *h,
                                int *colorspace) {
  if (!handle_)
    return false;
  int subsampling = 0;
  int result = tjDecompressHeader3(handle_, data, static_cast<unsigned long>(size), w, h,
                                   &subsampling, colorspace);
  return !failedForGood(result) && *w > 0 && *h > 0;
}

SDL_Surface *JpegDecoder::decode(const unsigned char *data, size_t size, DctScale scale) {
  int w = 0;
  int h = 0;
  if (!readHeader(data, size, &w, &h))
    return nullptr;
  return decode(data, size, w, h, scale);
}

SDL_Surface *JpegDecoder::decode(const unsigned char *data, size_t size, int w, int h,
                                 DctScale scale) {
#if SDL_BYTEORDER == SDL_LIL_ENDIAN
  // Read as a 32-bit word, either format has red in bits 16 to 23, green in 8 to 15 and blue in 0
  // to 7.
  return decodeAs(data, size, w, h, scale, TJPF_BGRX);
#else
  return decodeAs(data, size, w, h, scale, TJPF_XRGB);
#endif
}

SDL_Surface *JpegDecoder::decodePacked(const unsigned char *data, size_t size, int w, int h,
                                       DctScale scale) {
#if SDL_BYTEORDER == SDL_LIL_ENDIAN
  return decodeAs(data, size, w, h, scale, TJPF_BGR);
#else
  (void)data, (void)size, (void)w, (void)h, (void)scale;
  return nullptr;
#endif
}

SDL_Surface *JpegDecoder::decodeAs(const unsigned char *data, size_t size, int w, int h,
                                   DctScale scale, int pixelFormat) {
  if (!handle_)
    return nullptr;
  // TurboJPEG is given no scale, only this size, and takes the largest scale that fits inside it.
  // w and h must therefore be the header's own, and rounding down here would make it choose a
  // smaller scale.
  int outW = scaledSide(w, scale);
  int outH = scaledSide(h, scale);
  SDL_Surface *out =
      pixelFormat == TJPF_BGR
          ? (pictureFits(outW, outH)
                 ? SDL_CreateRGBSurface(SDL_SWSURFACE, outW, outH, 24, preparedRedMask,
                                        preparedGreenMask, preparedBlueMask, 0)
                 : nullptr)
          : createPreparedSurface(outW, outH);
  if (!out)
    return nullptr;
  int result = tjDecompress2(handle_, data, static_cast<unsigned long>(size),
                             static_cast<unsigned char *>(out->pixels), outW, out->pitch, outH,
                             pixelFormat, 0);
  if (failedForGood(result)) {
    SDL_FreeSurface(out);
    return nullptr;
  }
  return out;
}

bool JpegDecoder::readCmykHeader(const unsigned char *data, size_t size, int *w, int *h) {
  int colorspace = 0;
  return readAnyHeader(data, size, w, h, &colorspace) &&
         (colorspace == TJCS_CMYK || colorspace == TJCS_YCCK);
}

SDL_Surface *JpegDecoder::decodeCmyk(const unsigned char *data, size_t size, int w, int h,
                                     DctScale scale) {
  return decodeAs(data, size, w, h, scale, TJPF_CMYK);
}
