#include "show/jxl_decoder.h"

#include "show/pixel_convert.h"

#include <jxl/decode.h>
#include <jxl/version.h>

#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

namespace {

struct DecoderFreer {
  void operator()(JxlDecoder *d) const { JxlDecoderDestroy(d); }
};
struct SurfaceFreer {
  void operator()(SDL_Surface *s) const { SDL_FreeSurface(s); }
};

// libjxl reports a failed allocation as any other error; its allocations go through here so
// that the reason can tell the two apart.
struct Memory {
  bool ranOut = false;
};

void *allocate(void *opaque, size_t size) {
  void *p = std::malloc(size);
  if (!p && size > 0)
    static_cast<Memory *>(opaque)->ranOut = true;
  return p;
}

void release(void *, void *address) { std::free(address); }

// The colour-profile calls lost their unused pixel-format argument in libjxl 0.9.
#if JPEGXL_NUMERIC_VERSION >= JPEGXL_COMPUTE_NUMERIC_VERSION(0, 9, 0)
#define ZV_JXL_NO_FORMAT
#else
#define ZV_JXL_NO_FORMAT nullptr,
#endif

bool dataEncoding(const JxlDecoder *dec, JxlColorEncoding *encoding) {
  return JxlDecoderGetColorAsEncodedProfile(dec, ZV_JXL_NO_FORMAT JXL_COLOR_PROFILE_TARGET_DATA,
                                            encoding) == JXL_DEC_SUCCESS;
}

std::vector<unsigned char> dataIcc(const JxlDecoder *dec) {
  std::vector<unsigned char> icc;
  size_t size = 0;
  if (JxlDecoderGetICCProfileSize(dec, ZV_JXL_NO_FORMAT JXL_COLOR_PROFILE_TARGET_DATA, &size) !=
          JXL_DEC_SUCCESS ||
      size == 0)
    return icc;
  icc.resize(size);
  if (JxlDecoderGetColorAsICCProfile(dec, ZV_JXL_NO_FORMAT JXL_COLOR_PROFILE_TARGET_DATA,
                                     icc.data(), size) != JXL_DEC_SUCCESS)
    icc.clear();
  return icc;
}

#undef ZV_JXL_NO_FORMAT

JxlColorEncoding srgbEncoding(bool grey) {
  JxlColorEncoding c;
  std::memset(&c, 0, sizeof c);
  c.color_space = grey ? JXL_COLOR_SPACE_GRAY : JXL_COLOR_SPACE_RGB;
  c.white_point = JXL_WHITE_POINT_D65;
  c.primaries = JXL_PRIMARIES_SRGB;
  c.transfer_function = JXL_TRANSFER_FUNCTION_SRGB;
  c.rendering_intent = JXL_RENDERING_INTENT_RELATIVE;
  return c;
}

// A grey's white point does not matter: it comes out as grey RGB, and the conversion maps
// white to white.
bool isSrgb(const JxlColorEncoding &c) {
  if (c.transfer_function != JXL_TRANSFER_FUNCTION_SRGB)
    return false;
  return c.color_space == JXL_COLOR_SPACE_GRAY ||
         (c.color_space == JXL_COLOR_SPACE_RGB && c.primaries == JXL_PRIMARIES_SRGB &&
          c.white_point == JXL_WHITE_POINT_D65);
}

// The profile of the pixels libjxl is going to give, empty for sRGB. A lossy picture is stored
// in libjxl's own colour space, which it converts to sRGB as well as to anything else; left to
// itself it would choose linear sRGB for a picture that came with an ICC profile, which eight
// bits a channel cannot hold without banding in the shadows.
std::vector<unsigned char> pixelProfile(JxlDecoder *dec, const JxlBasicInfo &info) {
  if (!info.uses_original_profile) {
    JxlColorEncoding srgb = srgbEncoding(info.num_color_channels == 1);
    JxlDecoderSetPreferredColorProfile(dec, &srgb);
  }
  JxlColorEncoding encoding;
  if (dataEncoding(dec, &encoding) && isSrgb(encoding))
    return {};
  return dataIcc(dec);
}

// SDL 1.2 keeps a surface's pitch in 16 bits, its sides in 16-bit rectangles, and works out
// the size of its pixels as an int.
bool fitsASurface(uint64_t w, uint64_t h) {
  return w > 0 && h > 0 && w * 4 <= 0xFFFF && h <= 0xFFFF && w * 4 * h <= INT_MAX;
}

struct Target {
  SDL_Surface *surface;
  int channels;
  bool premultiplied;
};

// One stripe of libjxl's RGB or RGBA into the prepared layout.
void copyStripe(void *opaque, size_t x, size_t y, size_t count, const void *pixels) {
  const Target *t = static_cast<const Target *>(opaque);
  SDL_Surface *s = t->surface;
  if (y >= size_t(s->h) || x >= size_t(s->w))
    return;
  if (count > size_t(s->w) - x)
    count = size_t(s->w) - x;
  packRow(static_cast<const unsigned char *>(pixels), t->channels, t->premultiplied,
          reinterpret_cast<Uint32 *>(static_cast<uint8_t *>(s->pixels) + y * s->pitch) + x, count);
}

bool fail(const char *reason) {
  SDL_SetError("%s", reason);
  return false;
}

} // namespace

bool isJxl(const unsigned char *data, size_t size) {
  static const unsigned char box[12] = {0, 0, 0, 12, 'J', 'X', 'L', ' ', 0x0D, 0x0A, 0x87, 0x0A};
  return (size >= 2 && data[0] == 0xFF && data[1] == 0x0A) ||
         (size >= sizeof box && std::memcmp(data, box, sizeof box) == 0);
}

// libjxl has no reduced decode worth its cost, so the picture is decoded at its full size and
// the loader resamples it.
bool decodeJxl(const unsigned char *data, size_t size, DecodedPicture *out) {
  if (!isJxl(data, size))
    return fail("Not a JPEG XL file");
  Memory memory;
  JxlMemoryManager manager = {&memory, allocate, release};
  std::unique_ptr<JxlDecoder, DecoderFreer> dec(JxlDecoderCreate(&manager));
  if (!dec)
    return fail("Out of memory");
  if (JxlDecoderSubscribeEvents(dec.get(), JXL_DEC_BASIC_INFO | JXL_DEC_COLOR_ENCODING |
                                               JXL_DEC_FULL_IMAGE) != JXL_DEC_SUCCESS ||
      JxlDecoderSetInput(dec.get(), data, size) != JXL_DEC_SUCCESS)
    return fail(memory.ranOut ? "Out of memory" : "The JPEG XL decoder could not start");
  // All of the file is given at once, so a decoder that asks for more has come to the end of
  // a file cut short. The input is closed only then, so that a last box that runs to the end
  // of the file may end there; after that libjxl reports missing bytes as an error.
  bool closed = false;
  JxlBasicInfo info;
  std::memset(&info, 0, sizeof info);
  std::unique_ptr<SDL_Surface, SurfaceFreer> surface;
  Target target{nullptr, 3, false};
  std::vector<unsigned char> icc;
  for (;;) {
    switch (JxlDecoderProcessInput(dec.get())) {
    case JXL_DEC_BASIC_INFO:
      if (JxlDecoderGetBasicInfo(dec.get(), &info) != JXL_DEC_SUCCESS)
        return fail("The JPEG XL file is damaged");
      if (!pictureFits(info.xsize, info.ysize))
        return false;
      if (!fitsASurface(info.xsize, info.ysize)) {
        SDL_SetError("The JPEG XL picture is too large (%u x %u)", unsigned(info.xsize),
                     unsigned(info.ysize));
        return false;
      }
      surface.reset(createPreparedSurface(int(info.xsize), int(info.ysize)));
      if (!surface)
        return fail("Out of memory");
      target = Target{surface.get(), info.alpha_bits > 0 ? 4 : 3, info.alpha_premultiplied != 0};
      break;
    case JXL_DEC_COLOR_ENCODING:
      icc = pixelProfile(dec.get(), info);
      break;
    case JXL_DEC_NEED_IMAGE_OUT_BUFFER: {
      JxlPixelFormat format = {uint32_t(target.channels), JXL_TYPE_UINT8, JXL_NATIVE_ENDIAN, 0};
      if (!surface ||
          JxlDecoderSetImageOutCallback(dec.get(), &format, copyStripe, &target) != JXL_DEC_SUCCESS)
        return fail("The JPEG XL file has no picture the show can use");
      break;
    }
    case JXL_DEC_FULL_IMAGE:
      // The first frame of an animation is all the show uses of it.
      out->surface = surface.release();
      out->orientation = 1;
      out->icc.swap(icc);
      out->width = 0;
      out->height = 0;
      return true;
    case JXL_DEC_NEED_MORE_INPUT:
      if (closed)
        return fail("The JPEG XL file is cut short");
      JxlDecoderCloseInput(dec.get());
      closed = true;
      break;
    default:
      return fail(memory.ranOut ? "Out of memory"
                  : closed      ? "The JPEG XL file is cut short"
                                : "The JPEG XL file is damaged");
    }
  }
}
