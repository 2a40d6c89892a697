/*
 * Checks convertTo32 from both sides: 24-bit surfaces must come back as 32-bit ones with the same
 * colours and no alpha mask, and surfaces it does not take must yield null. The tests build their
 * input in memory, so the expected colour of a pixel is known without an image file.
 */
#include "show/pixel_convert.h"

#include <SDL.h>
#include <gtest/gtest.h>

namespace {

// The sum wraps modulo 256: x 4, y 2, c 2 gives 377, stored as 121. The steps differ per axis and
// channel, so swapped channels or shifted rows change the values.
Uint8 channel(int x, int y, int c) { return static_cast<Uint8>(40 * x + 17 * y + 90 * c + 3); }

TEST(PixelConvertTest, TwentyFourBitPicturesOfBothByteOrdersKeepTheirColours) {
  struct Case {
    const char *name;
    Uint32 r, g, b;
  } cases[] = {
      {"JPEG and PNG from SDL_image", 0x0000ff, 0x00ff00, 0xff0000},
      {"BMP and TGA from SDL_image", 0xff0000, 0x00ff00, 0x0000ff},
  };
  for (const Case &c : cases) {
    // An odd width makes SDL pad every row, which the conversion must step over.
    SDL_Surface *in = SDL_CreateRGBSurface(SDL_SWSURFACE, 5, 3, 24, c.r, c.g, c.b, 0);
    ASSERT_NE(nullptr, in);
    for (int y = 0; y < in->h; ++y)
      for (int x = 0; x < in->w; ++x) {
        Uint32 v = SDL_MapRGB(in->format, channel(x, y, 0), channel(x, y, 1), channel(x, y, 2));
        Uint8 *p = static_cast<Uint8 *>(in->pixels) + y * in->pitch + x * 3;
        // Low byte first on little-endian, high byte first on big-endian, as SDL reads a 24-bit
        // pixel.
        for (int i = 0; i < 3; ++i)
          p[i] = static_cast<Uint8>(v >> (SDL_BYTEORDER == SDL_LIL_ENDIAN ? 8 * i : 16 - 8 * i));
      }
    SDL_Surface *out = convertTo32(in);
    ASSERT_NE(nullptr, out) << c.name;
    EXPECT_EQ(32, out->format->BitsPerPixel) << c.name;
    EXPECT_EQ(preparedRedMask, out->format->Rmask) << c.name;
    EXPECT_EQ(0u, out->format->Amask) << c.name;
    for (int y = 0; y < out->h; ++y)
      for (int x = 0; x < out->w; ++x) {
        // pitch counts bytes, so it is divided by 4 to index whole pixels.
        Uint32 v = static_cast<Uint32 *>(out->pixels)[y * out->pitch / 4 + x];
        Uint8 r, g, b;
        SDL_GetRGB(v, out->format, &r, &g, &b);
        EXPECT_EQ(channel(x, y, 0), r) << c.name << " at " << x << "," << y;
        EXPECT_EQ(channel(x, y, 1), g) << c.name << " at " << x << "," << y;
        EXPECT_EQ(channel(x, y, 2), b) << c.name << " at " << x << "," << y;
      }
    SDL_FreeSurface(out);
    SDL_FreeSurface(in);
  }
}

TEST(PixelConvertTest, LeavesToZoomSurfaceWhatItCannotCopyExactly) {
  struct Case {
    const char *name;
    int bpp;
    Uint32 r, g, b;
    Uint32 colorKey; // 0: none
  } cases[] = {
      {"palette", 8, 0, 0, 0, 0},
      {"16-bit", 16, 0xf800, 0x07e0, 0x001f, 0},
      {"already 32-bit", 32, 0xff0000, 0xff00, 0xff, 0},
      {"24-bit with a colour key, which zoomSurface makes transparent", 24, 0xff, 0xff00, 0xff0000,
       0x123456},
  };
  for (const Case &c : cases) {
    SDL_Surface *in = SDL_CreateRGBSurface(SDL_SWSURFACE, 4, 4, c.bpp, c.r, c.g, c.b, 0);
    ASSERT_NE(nullptr, in) << c.name;
    if (c.colorKey)
      SDL_SetColorKey(in, SDL_SRCCOLORKEY, c.colorKey);
    SDL_Surface *out = convertTo32(in);
    EXPECT_EQ(nullptr, out) << c.name;
    // out is null when the test passes, which SDL_FreeSurface accepts.
    SDL_FreeSurface(out);
    SDL_FreeSurface(in);
  }
}

} // namespace
