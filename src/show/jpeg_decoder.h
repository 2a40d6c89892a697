// JPEG pictures decoded by libjpeg-turbo straight into the prepared 32-bit layout, at a reduced
// DCT scale whenever the picture is going to be shrunk anyway.
#pragma once

#include <SDL.h>

#include <cstddef>

// A decoding scale num/denom.
struct DctScale {
  int num;
  int denom;
};

// The side length a scale gives, rounded up as libjpeg-turbo does.
int scaledSide(int side, DctScale scale);

// The smallest of 1/1, 1/2, 1/4 and 1/8 that still gives at least targetW x targetH. The other
// eighths libjpeg-turbo offers (3/8, 5/8 ...) decode more slowly than the next larger power of
// two, so they are not worth the smaller picture.
DctScale chooseDctScale(int w, int h, int targetW, int targetH);

class JpegDecoder {
public:
  JpegDecoder();
  ~JpegDecoder();
  JpegDecoder(const JpegDecoder &) = delete;
  JpegDecoder &operator=(const JpegDecoder &) = delete;

  // Reads the size of the picture; false when the header is unreadable or its colours cannot
  // be decoded to RGB (CMYK and YCCK pictures).
  bool readHeader(const unsigned char *data, size_t size, int *w, int *h);

  // The picture at scale in a new prepared surface; nullptr on a decoding error. Damage that
  // libjpeg only warns about (a truncated file, corrupt data it decodes around) still gives the
  // picture, as it does for SDL_image.
  SDL_Surface *decode(const unsigned char *data, size_t size, DctScale scale);
  // The same for data whose header readHeader has already read as w x h.
  SDL_Surface *decode(const unsigned char *data, size_t size, int w, int h, DctScale scale);
  // The same in 24 bits, three bytes a pixel in the order of the 32-bit surface's first three,
  // for a picture that is resampled next: a quarter less memory while it is at its decoded
  // size. nullptr on a decoding error, and on machines whose byte order resample's 24-bit
  // reading does not know.
  SDL_Surface *decodePacked(const unsigned char *data, size_t size, int w, int h, DctScale scale);

  // The size of a CMYK or YCCK picture; false for every other and for an unreadable header.
  bool readCmykHeader(const unsigned char *data, size_t size, int *w, int *h);
  // Its samples at scale, as stored (YCCK is turned into CMYK), in a new prepared surface
  // whose four bytes a pixel are C, M, Y and K until cmykToRgb converts them; nullptr on a
  // decoding error or when no surface can be allocated.
  SDL_Surface *decodeCmyk(const unsigned char *data, size_t size, int w, int h, DctScale scale);

private:
  // The size and TurboJPEG's colour space of any picture it can read the header of.
  bool readAnyHeader(const unsigned char *data, size_t size, int *w, int *h, int *colorspace);
  // The picture at scale in a new prepared surface, in TurboJPEG's pixelFormat.
  SDL_Surface *decodeAs(const unsigned char *data, size_t size, int w, int h, DctScale scale,
                        int pixelFormat);
  bool failedForGood(int result);
  void *handle_;
};
