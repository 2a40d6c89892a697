/*
 * Checks the blend from an old picture to a new one at three levels: the pixel mixing of
 * blendSurfaces on plain surfaces, the weight from 0 to 256 that crossfadeWeight derives from the
 * time, and the Crossfade object on a screen. Its order of calls is keepOld while the old content
 * is still there, drawing the new picture, begin with the area it covers, any number of show
 * calls, then finish or cancel. Colours to compare with are mostly read back through SDL, since a
 * 15 or 16-bit format stores them rounded.
 */
#include "show/crossfade.h"

#include "support/sdl_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <string>

namespace {

struct Format {
  const char *name;
  int bpp;
  Uint32 r, g, b, a;
};

// The layouts a screen of 15 bits or more comes in, both channel orders of the deep ones.
const Format formats[] = {
    {"32 xRGB", 32, 0xFF0000, 0x00FF00, 0x0000FF, 0},
    {"32 xBGR", 32, 0x0000FF, 0x00FF00, 0xFF0000, 0},
    {"32 ARGB", 32, 0x00FF0000, 0x0000FF00, 0x000000FF, 0xFF000000},
    {"24 RGB", 24, 0xFF0000, 0x00FF00, 0x0000FF, 0},
    {"24 BGR", 24, 0x0000FF, 0x00FF00, 0xFF0000, 0},
    {"16 565", 16, 0xF800, 0x07E0, 0x001F, 0},
    {"15 555", 15, 0x7C00, 0x03E0, 0x001F, 0},
};

// Null is reported here but still returned, so callers assert on the pointer before using it; they
// also free the surface. Alpha is 255 and matters only to a format with an alpha mask.
SDL_Surface *filled(const Format &f, int w, int h, Uint8 r, Uint8 g, Uint8 b) {
  SDL_Surface *s = SDL_CreateRGBSurface(SDL_SWSURFACE, w, h, f.bpp, f.r, f.g, f.b, f.a);
  EXPECT_NE(nullptr, s) << f.name << ": " << SDL_GetError();
  if (s)
    SDL_FillRect(s, nullptr, SDL_MapRGBA(s->format, r, g, b, 255));
  return s;
}

// Returns the raw value as SDL_MapRGB would build it. Three-byte pixels have no integer type, so
// they are put together by hand, lowest byte first on a little-endian machine: bytes 16, 40, 200
// give 0xC82810.
Uint32 pixel(const SDL_Surface *s, int x, int y) {
  const Uint8 *p =
      static_cast<const Uint8 *>(s->pixels) + y * s->pitch + x * s->format->BytesPerPixel;
  switch (s->format->BytesPerPixel) {
  case 2:
    return *reinterpret_cast<const Uint16 *>(p);
  case 3:
    return SDL_BYTEORDER == SDL_LIL_ENDIAN ? p[0] | p[1] << 8 | p[2] << 16
                                           : p[2] | p[1] << 8 | p[0] << 16;
  default:
    return *reinterpret_cast<const Uint32 *>(p);
  }
}

SDL_Color colourAt(const SDL_Surface *s, int x, int y) {
  SDL_Color c{};
  SDL_GetRGB(pixel(s, x, y), s->format, &c.r, &c.g, &c.b);
  return c;
}

std::string text(const SDL_Color &c) {
  return std::to_string(c.r) + "," + std::to_string(c.g) + "," + std::to_string(c.b);
}

bool same(const SDL_Color &a, const SDL_Color &b) { return a.r == b.r && a.g == b.g && a.b == b.b; }

// Each channel strictly between the two ends, and within what the format can tell apart of
// the exact midpoint.
::testing::AssertionResult halfway(const SDL_Color &got, const SDL_Color &from, const SDL_Color &to,
                                   int precision) {
  const Uint8 g[] = {got.r, got.g, got.b}, f[] = {from.r, from.g, from.b}, t[] = {to.r, to.g, to.b};
  for (int c = 0; c < 3; ++c) {
    int lo = std::min(f[c], t[c]), hi = std::max(f[c], t[c]);
    bool between = lo == hi ? g[c] == lo : g[c] > lo && g[c] < hi;
    // The comparison is doubled to stay in whole numbers. From 200 to 24 the midpoint is 112: a
    // channel of 112 gives 224 - 24 - 200 = 0, and a precision of 8 allows 104 to 120.
    if (!between || std::abs(2 * g[c] - lo - hi) > 2 * precision)
      return ::testing::AssertionFailure()
             << text(got) << " is not halfway from " << text(from) << " to " << text(to);
  }
  return ::testing::AssertionSuccess();
}

class BlendTest : public testing_support::SdlTest {};

TEST_F(BlendTest, EveryFormatBlendsInsideTheAreaOnlyFromTheOldToTheNew) {
  const SDL_Rect area = {3, 2, 9, 5};
  for (const Format &f : formats) {
    SDL_Surface *from = filled(f, 16, 10, 200, 40, 16);
    SDL_Surface *to = filled(f, 16, 10, 24, 232, 160);
    SDL_Surface *dst = filled(f, 16, 10, 1, 2, 3);
    ASSERT_TRUE(from && to && dst);
    SDL_Color old = colourAt(from, 0, 0), fresh = colourAt(to, 0, 0),
              untouched = colourAt(dst, 0, 0);
    // With 5 bits a channel moves in steps of about 8, so a 15 or 16-bit result can be that far
    // from the exact midpoint.
    int precision = f.bpp < 24 ? 8 : 1;

    // At weights 0 and 256 the raw pixels must equal one of the sources exactly, without any
    // rounding loss.
    blendSurfaces(from, to, 0, dst, area);
    EXPECT_EQ(pixel(from, 5, 4), pixel(dst, 5, 4)) << f.name << " weight 0";
    blendSurfaces(from, to, 256, dst, area);
    EXPECT_EQ(pixel(to, 5, 4), pixel(dst, 5, 4)) << f.name << " weight 256";
    blendSurfaces(from, to, 128, dst, area);
    for (int y = 0; y < 10; ++y)
      for (int x = 0; x < 16; ++x) {
        bool inside = x >= area.x && x < area.x + area.w && y >= area.y && y < area.y + area.h;
        SDL_Color got = colourAt(dst, x, y);
        if (inside)
          ASSERT_TRUE(halfway(got, old, fresh, precision)) << f.name << " at " << x << "," << y;
        else
          ASSERT_TRUE(same(untouched, got))
              << f.name << " at " << x << "," << y << ": " << text(got);
      }
    SDL_FreeSurface(from);
    SDL_FreeSurface(to);
    SDL_FreeSurface(dst);
  }
}

TEST_F(BlendTest, TheBlendMovesSteadilyTowardsTheNewPicture) {
  for (const Format &f : formats) {
    SDL_Surface *from = filled(f, 4, 1, 0, 0, 0);
    SDL_Surface *to = filled(f, 4, 1, 255, 255, 255);
    SDL_Surface *dst = filled(f, 4, 1, 0, 0, 0);
    ASSERT_TRUE(from && to && dst);
    int last = -1;
    for (int weight = 0; weight <= 256; weight += 16) {
      blendSurfaces(from, to, weight, dst, SDL_Rect{0, 0, 4, 1});
      SDL_Color c = colourAt(dst, 1, 0);
      ASSERT_GE(c.g, last) << f.name << " weight " << weight;
      // Red and blue have the same width in each format listed, so a grey blend must keep them
      // equal; green may differ, as it has 6 bits in 565.
      ASSERT_EQ(c.r, c.b) << f.name << " weight " << weight;
      last = c.g;
    }
    EXPECT_EQ(255, last) << f.name;
    SDL_FreeSurface(from);
    SDL_FreeSurface(to);
    SDL_FreeSurface(dst);
  }
}

// The weight is the elapsed share of 256, rounded down: 250 of 500 gives 128, and 499 * 256 / 500
// = 255.5 gives 255, so 256 comes only at the end. In the widest case the product 2^31 * 256 is
// 2^39, too much for 32 bits.
TEST(CrossfadeWeightTest, FollowsTheTimeFromTheOldToTheNew) {
  struct Case {
    int64_t begin, end, now;
    int weight;
  } cases[] = {
      {1000, 1500, 900, 0},
      {1000, 1500, 1000, 0},
      {1000, 1500, 1250, 128},
      {1000, 1500, 1499, 255},
      {1000, 1500, 1500, 256},
      {1000, 1500, 9000, 256},
      // Nothing left to blend over: the new picture at once.
      {1000, 1000, 1000, 256},
      {1000, 900, 950, 256},
      // Far apart in ticks: no overflow on the way.
      {INT_MIN, INT_MAX, 0, 128},
  };
  for (const Case &c : cases)
    EXPECT_EQ(c.weight, crossfadeWeight(c.begin, c.end, c.now))
        << c.begin << ".." << c.end << " at " << c.now;
}

class CrossfadeTest : public testing_support::SdlTest {
protected:
  // Looked up on each call, because a test may open another screen and a kept pointer would then
  // be out of date.
  SDL_Surface *screen() { return state.screen.surface; }
  void fill(const SDL_Rect *area, Uint8 r, Uint8 g, Uint8 b) {
    SDL_Rect a =
        area ? *area
             : SDL_Rect{0, 0, static_cast<Uint16>(screen()->w), static_cast<Uint16>(screen()->h)};
    SDL_FillRect(screen(), &a, SDL_MapRGB(screen()->format, r, g, b));
  }
  SDL_Color at(int x, int y) { return colourAt(screen(), x, y); }
};

TEST_F(CrossfadeTest, OnlyScreensOfFifteenBitsOrMoreWithOneBufferFit) {
  EXPECT_FALSE(crossfadeFits(nullptr));
  openScreen(64, 48, 8);
  EXPECT_FALSE(crossfadeFits(screen()));
  for (const Format &f : formats) {
    SDL_Surface *s = filled(f, 4, 4, 0, 0, 0);
    ASSERT_NE(nullptr, s);
    EXPECT_TRUE(crossfadeFits(s)) << f.name;
    // No driver here grants a second buffer: the flag as a driver that does sets it.
    s->flags |= SDL_DOUBLEBUF;
    EXPECT_FALSE(crossfadeFits(s)) << f.name;
    SDL_FreeSurface(s);
  }
}

// The cycle of one picture on a real screen: the old content kept, the new picture drawn into
// its cell, the blend between them there and nowhere else, then the new picture alone.
TEST_F(CrossfadeTest, APictureBlendsInOverItsCellAndEndsAlone) {
  const SDL_Rect cell = {16, 8, 24, 20};
  // The dummy driver of the compatibility library has no 15-bit screen.
  for (int bpp : {16, 24, 32}) {
    openScreen(64, 48, bpp);
    fill(nullptr, 240, 16, 16);
    SDL_Rect left = {0, 0, 16, 48};
    fill(&left, 16, 16, 240); // an older picture in the next cell
    SDL_Color red = at(30, 20), blue = at(2, 20);
    Crossfade blend;
    ASSERT_TRUE(blend.keepOld(screen()));
    fill(&cell, 16, 240, 16);
    SDL_Color green = at(30, 20);
    ASSERT_TRUE(blend.begin(screen(), cell));
    EXPECT_TRUE(blend.active());
    blend.show(screen(), 128);
    // The cell covers x 16 to 39 and y 8 to 27. The probes take a point inside, its first pixel,
    // the first column to its right and the next cell.
    EXPECT_TRUE(halfway(at(30, 20), red, green, bpp < 24 ? 8 : 1)) << bpp;
    EXPECT_TRUE(halfway(at(16, 8), red, green, bpp < 24 ? 8 : 1)) << bpp;
    EXPECT_TRUE(same(red, at(40, 20))) << bpp << ": " << text(at(40, 20));
    EXPECT_TRUE(same(blue, at(2, 20))) << bpp << ": " << text(at(2, 20));
    // Each step blends from the old content kept, not from the last step's mix.
    blend.show(screen(), 32);
    // At 32 of 256 an eighth of the way is done: red about 212, green about 44. Starting from the
    // half mix of 128 each would give about 114 and 142, and the check would fail.
    SDL_Color early = at(30, 20);
    EXPECT_GT(early.r, early.g) << bpp << ": " << text(early);
    blend.finish(screen());
    EXPECT_FALSE(blend.active());
    EXPECT_TRUE(same(green, at(30, 20))) << bpp << ": " << text(at(30, 20));
    EXPECT_TRUE(same(green, at(39, 27))) << bpp << ": " << text(at(39, 27));
    EXPECT_TRUE(same(red, at(40, 28))) << bpp << ": " << text(at(40, 28));
  }
}

// A folder jump or a reverse skip mid-blend: the screen is left as a picture that is never
// displayed leaves it, the new picture in the back of the screen.
TEST_F(CrossfadeTest, ACancelledBlendLeavesTheNewPictureInTheBackAsACutDoes) {
  openScreen(64, 48, 32);
  fill(nullptr, 240, 16, 16);
  Crossfade blend;
  ASSERT_TRUE(blend.keepOld(screen()));
  SDL_Rect cell = {0, 0, 32, 48};
  fill(&cell, 16, 240, 16);
  SDL_Color green = at(10, 10), red = at(50, 10);
  ASSERT_TRUE(blend.begin(screen(), cell));
  // Weight 100 leaves a mix on the screen, so cancel has to put the new picture back.
  blend.show(screen(), 100);
  blend.cancel(screen());
  EXPECT_FALSE(blend.active());
  EXPECT_TRUE(same(green, at(10, 10))) << text(at(10, 10));
  EXPECT_TRUE(same(red, at(50, 10))) << text(at(50, 10));
}

TEST_F(CrossfadeTest, AnAreaReachingPastTheScreenIsCutToIt) {
  openScreen(64, 48, 32);
  fill(nullptr, 0, 0, 0);
  Crossfade blend;
  ASSERT_TRUE(blend.keepOld(screen()));
  fill(nullptr, 255, 255, 255);
  // The screen ends at 64 x 48, so 24 x 18 pixels of the area remain, and (63, 47) is the last of
  // them. (39, 29) lies just outside and keeps the new white during the blend.
  ASSERT_TRUE(blend.begin(screen(), SDL_Rect{40, 30, 200, 200}));
  blend.show(screen(), 128);
  EXPECT_TRUE(halfway(at(63, 47), SDL_Color{0, 0, 0, 0}, SDL_Color{255, 255, 255, 0}, 1));
  EXPECT_EQ(255, at(39, 29).r);
  blend.finish(screen());
  EXPECT_EQ(255, at(63, 47).r);
}

// begin fails without kept content, and also when the screen has another size than the one kept.
TEST_F(CrossfadeTest, ABlendNeedsTheScreenItKept) {
  openScreen(64, 48, 32);
  Crossfade blend;
  EXPECT_FALSE(blend.begin(screen(), SDL_Rect{0, 0, 8, 8}));
  ASSERT_TRUE(blend.keepOld(screen()));
  openScreen(80, 60, 32);
  EXPECT_FALSE(blend.begin(screen(), SDL_Rect{0, 0, 8, 8}));
  EXPECT_FALSE(blend.active());
}

} // namespace
