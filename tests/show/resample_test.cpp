#include "show/resample.h"

#include "show/pixel_convert.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace {

Uint32 &at(SDL_Surface *s, int x, int y) {
  return reinterpret_cast<Uint32 *>(static_cast<Uint8 *>(s->pixels) + y * s->pitch)[x];
}

// The ramps' value at index i of n: climbing from 0 to 255, or falling from 255 when down.
double ramp(int i, int n, bool down) {
  double v = n > 1 ? 255.0 * i / (n - 1) : 0.0;
  return down ? 255.0 - v : v;
}

// Red climbs along x, green falls along y, blue and the fourth byte stay put: every lane of the
// pixel has its own pattern, so a channel leaking into its neighbour shows.
SDL_Surface *ramps(int w, int h) {
  SDL_Surface *s = createPreparedSurface(w, h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      Uint32 r = static_cast<Uint32>(std::lround(ramp(x, w, false)));
      Uint32 g = static_cast<Uint32>(std::lround(ramp(y, h, true)));
      at(s, x, y) = 0xA5000000u | (r << 16) | (g << 8) | 0x3C;
    }
  return s;
}

// The bilinear value of a ramp at output index i, pixel centres aligned.
double expected(int sourceSize, int size, int i, bool down) {
  double pos = (i + 0.5) * sourceSize / size - 0.5;
  pos = std::fmax(0.0, std::fmin(pos, sourceSize - 1.0));
  int first = static_cast<int>(pos);
  int second = first + 1 < sourceSize ? first + 1 : first;
  double t = pos - first;
  return ramp(first, sourceSize, down) * (1 - t) + ramp(second, sourceSize, down) * t;
}

TEST(ResampleTest, GivesTheExactSizeWithEachChannelInterpolatedOnItsOwn) {
  struct Case {
    int sw, sh, w, h;
  } cases[] = {{960, 540, 640, 480}, {240, 135, 211, 237}, {3, 2, 7, 5},  {1, 1, 4, 3},
               {5, 5, 1, 1},         {300, 1, 2, 1},       {17, 9, 17, 9}};
  for (const Case &c : cases) {
    SDL_Surface *in = ramps(c.sw, c.sh);
    SDL_Surface *out = resample(in, c.w, c.h);
    ASSERT_NE(nullptr, out);
    ASSERT_EQ(c.w, out->w);
    ASSERT_EQ(c.h, out->h);
    EXPECT_EQ(in->format->Rmask, out->format->Rmask);
    EXPECT_EQ(in->format->Amask, out->format->Amask);
    for (int y = 0; y < c.h; ++y)
      for (int x = 0; x < c.w; ++x) {
        Uint32 p = at(out, x, y);
        std::string where = std::to_string(c.sw) + "x" + std::to_string(c.sh) + " into " +
                            std::to_string(c.w) + "x" + std::to_string(c.h) + " at " +
                            std::to_string(x) + "," + std::to_string(y);
        ASSERT_NEAR(expected(c.sw, c.w, x, false), (p >> 16) & 0xff, 1.5) << where;
        ASSERT_NEAR(expected(c.sh, c.h, y, true), (p >> 8) & 0xff, 1.5) << where;
        ASSERT_EQ(0x3Cu, p & 0xff) << where;
        ASSERT_EQ(0xA5u, p >> 24) << where;
      }
    SDL_FreeSurface(out);
    SDL_FreeSurface(in);
  }
}

TEST(ResampleTest, KeepsTheSizeItIsGivenPixelForPixel) {
  SDL_Surface *in = ramps(33, 21);
  SDL_Surface *out = resample(in, 33, 21);
  ASSERT_NE(nullptr, out);
  for (int y = 0; y < 21; ++y)
    for (int x = 0; x < 33; ++x)
      ASSERT_EQ(at(in, x, y), at(out, x, y)) << x << "," << y;
  SDL_FreeSurface(out);
  SDL_FreeSurface(in);
}

TEST(ResampleTest, RefusesWhatIsNeitherThirtyTwoNorTwentyFourBit) {
  for (int bpp : {8, 15, 16}) {
    SDL_Surface *in = SDL_CreateRGBSurface(SDL_SWSURFACE, 8, 8, bpp, 0, 0, 0, 0);
    EXPECT_EQ(nullptr, resample(in, 4, 4)) << bpp;
    SDL_FreeSurface(in);
  }
}

#if SDL_BYTEORDER == SDL_LIL_ENDIAN
// A JPEG that is resampled is decoded in 24 bits: what comes out must be the very picture its
// 32-bit decoding (fourth byte 0xff) gave.
TEST(ResampleTest, ATwentyFourBitPictureGivesWhatItsThirtyTwoBitTwinGives) {
  struct Case {
    int w, h, toW, toH;
  } cases[] = {{64, 48, 17, 13}, {3000, 2, 1920, 1}, {7, 5, 31, 29}, {1, 9, 4, 2}, {9, 1, 3, 1}};
  for (const Case &c : cases) {
    SDL_Surface *wide = ramps(c.w, c.h);
    SDL_Surface *packed = SDL_CreateRGBSurface(SDL_SWSURFACE, c.w, c.h, 24, preparedRedMask,
                                               preparedGreenMask, preparedBlueMask, 0);
    for (int y = 0; y < c.h; ++y)
      for (int x = 0; x < c.w; ++x) {
        Uint32 &p = at(wide, x, y);
        // What the decoder's four-byte pixels carry in their fourth byte.
        p |= 0xff000000u;
        Uint8 *q = static_cast<Uint8 *>(packed->pixels) + y * packed->pitch + 3 * x;
        q[0] = Uint8(p), q[1] = Uint8(p >> 8), q[2] = Uint8(p >> 16);
      }
    SDL_Surface *fromWide = resample(wide, c.toW, c.toH);
    SDL_Surface *fromPacked = resample(packed, c.toW, c.toH);
    std::string what = std::to_string(c.w) + "x" + std::to_string(c.h) + " to " +
                       std::to_string(c.toW) + "x" + std::to_string(c.toH);
    ASSERT_NE(nullptr, fromWide) << what;
    ASSERT_NE(nullptr, fromPacked) << what;
    EXPECT_EQ(fromWide->format->Rmask, fromPacked->format->Rmask) << what;
    EXPECT_EQ(fromWide->format->BitsPerPixel, fromPacked->format->BitsPerPixel) << what;
    int differ = 0;
    for (int y = 0; y < c.toH; ++y)
      for (int x = 0; x < c.toW; ++x)
        differ += at(fromWide, x, y) != at(fromPacked, x, y);
    EXPECT_EQ(0, differ) << what;
    for (SDL_Surface *s : {wide, packed, fromWide, fromPacked})
      SDL_FreeSurface(s);
  }
}
#endif

} // namespace
