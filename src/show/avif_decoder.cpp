/*
 * Recognises AVIF data in memory and decodes its first picture through libavif into an SDL
 * surface. decodeAvif parses, checks the size, converts the YUV planes straight into a prepared
 * surface, and only then fills in the result. The pixels are not turned here: the transforms
 * become one EXIF orientation number, found by multiplying small matrices. A failure in decodeAvif
 * returns before the result is touched.
 */
#include "show/avif_decoder.h"

#include "show/colour_profile.h"
#include "show/pixel_convert.h"

#include <avif/avif.h>

#include <cstring>
#include <memory>

namespace {

struct DecoderCloser {
  void operator()(avifDecoder *d) const { avifDecoderDestroy(d); }
};

bool fail(avifResult result) {
  if (result == AVIF_RESULT_OUT_OF_MEMORY)
    SDL_SetError("Out of memory");
  else
    SDL_SetError("%s", avifResultToString(result));
  return false;
}

// The turns and mirrors of EXIF's orientations as matrices on (x, y), y downwards: 1 to 8.
struct Matrix {
  int a, b, c, d;
};
const Matrix orientations[8] = {
    {1, 0, 0, 1}, {-1, 0, 0, 1}, {-1, 0, 0, -1}, {1, 0, 0, -1},
    {0, 1, 1, 0}, {0, -1, 1, 0}, {0, -1, -1, 0}, {0, 1, -1, 0},
};

// The product applies n first and m second, so the order of the arguments matters.
Matrix times(const Matrix &m, const Matrix &n) {
  return {m.a * n.a + m.b * n.c, m.a * n.b + m.b * n.d, m.c * n.a + m.d * n.c,
          m.c * n.b + m.d * n.d};
}

std::vector<unsigned char> profileOf(const avifImage *image) {
  if (image->icc.size > 0)
    return std::vector<unsigned char>(image->icc.data, image->icc.data + image->icc.size);
  float primaries[8];
  avifColorPrimariesGetValues(image->colorPrimaries, primaries);
  double xy[8];
  for (int i = 0; i < 8; ++i)
    xy[i] = primaries[i];
  return profileForCodePoints(image->colorPrimaries, image->transferCharacteristics, xy);
}

} // namespace

int orientationOfTransforms(int angle, int mirror) {
  // Quarter turns anticlockwise: none, 8, 3 and 6.
  static const int turns[4] = {1, 8, 3, 6};
  Matrix m = orientations[turns[angle & 3] - 1];
  // Example: angle 1 and mirror 0 start from orientation 8, {0, 1, -1, 0}; multiplied by {1, 0, 0,
  // -1} that gives {0, 1, 1, 0}, which is orientation 5. The eight matrices are closed under
  // multiplication, so the search below finds a match.
  if (mirror == 0 || mirror == 1)
    m = times(orientations[mirror == 0 ? 3 : 1], m);
  for (int o = 0; o < 8; ++o)
    if (std::memcmp(&orientations[o], &m, sizeof m) == 0)
      return o + 1;
  return 1;
}

bool isAvif(const unsigned char *data, size_t size) {
  // The box type is at bytes 4 to 7 and the brand at 8 to 11, hence at least 12 bytes.
  return size >= 12 && std::memcmp(data + 4, "ftyp", 4) == 0 &&
         (std::memcmp(data + 8, "avif", 4) == 0 || std::memcmp(data + 8, "avis", 4) == 0);
}

bool decodeAvif(const unsigned char *data, size_t size, DecodedPicture *out) {
  std::unique_ptr<avifDecoder, DecoderCloser> decoder(avifDecoderCreate());
  if (!decoder) {
    SDL_SetError("Out of memory");
    return false;
  }
  // One picture a worker, side by side with the others.
  decoder->maxThreads = 1;
  // Files that leave out a box the format asks for are still shown, as libheif shows them.
  decoder->strictFlags = AVIF_STRICT_DISABLED;
  decoder->ignoreExif = AVIF_TRUE;
  decoder->ignoreXMP = AVIF_TRUE;
  // libavif reads from data in place, so the buffer must outlive the decoder.
  avifResult result = avifDecoderSetIOMemory(decoder.get(), data, size);
  if (result == AVIF_RESULT_OK)
    result = avifDecoderParse(decoder.get());
  if (result == AVIF_RESULT_OK)
    result = avifDecoderNextImage(decoder.get());
  if (result != AVIF_RESULT_OK)
    return fail(result);
  const avifImage *image = decoder->image;
  if (!pictureFits(image->width, image->height))
    return false;
  // 16383 pixels of four bytes make 65532 bytes a row, which still fits SDL's 16-bit pitch.
  if (image->width == 0 || image->height == 0 || image->width > 0x3FFF || image->height > 0xFFFF) {
    SDL_SetError("The AVIF picture is too large (%u x %u)", image->width, image->height);
    return false;
  }
  SDL_Surface *surface = createPreparedSurface(int(image->width), int(image->height));
  if (!surface) {
    SDL_SetError("Out of memory");
    return false;
  }
  avifRGBImage rgb;
  avifRGBImageSetDefaults(&rgb, image);
  // Premultiplied is the picture over black; the prepared layout ignores the alpha byte.
  rgb.format = SDL_BYTEORDER == SDL_LIL_ENDIAN ? AVIF_RGB_FORMAT_BGRA : AVIF_RGB_FORMAT_ARGB;
  rgb.depth = 8;
  rgb.alphaPremultiplied = AVIF_TRUE;
  rgb.pixels = static_cast<uint8_t *>(surface->pixels);
  rgb.rowBytes = static_cast<uint32_t>(surface->pitch);
  result = avifImageYUVToRGB(image, &rgb);
  if (result != AVIF_RESULT_OK) {
    // Nothing else owns the surface yet.
    SDL_FreeSurface(surface);
    return fail(result);
  }
  // irot and imir mean something only when their flag is set; a mirror of -1 tells
  // orientationOfTransforms that there is none.
  int angle = (image->transformFlags & AVIF_TRANSFORM_IROT) ? image->irot.angle : 0;
#if AVIF_VERSION_MAJOR >= 1
  // libavif 1.0 renamed imir's mode to axis, with the same meaning.
  int mirror = (image->transformFlags & AVIF_TRANSFORM_IMIR) ? image->imir.axis : -1;
#else
  int mirror = (image->transformFlags & AVIF_TRANSFORM_IMIR) ? image->imir.mode : -1;
#endif
  // From here on the caller owns the surface. The profile is copied out while the decoder, which
  // owns image, is still alive.
  out->surface = surface;
  out->orientation = orientationOfTransforms(angle, mirror);
  out->icc = profileOf(image);
  return true;
}
