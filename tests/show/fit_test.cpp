/*
 * Checks the arithmetic that centres a picture in a box, the size of that box for a window or a
 * grid cell, and the copying of a picture into a black frame. Placement is tested with a fixed
 * table, then with generated sizes against rules stated in whole numbers. The box is compared with
 * the size SDL_gfx computes for a stretched picture. The frame tests read raw pixels back through
 * two small helpers, one for 32-bit surfaces and one for palette surfaces.
 */
#include "show/fit.h"

#include "platform/random.h"

#include <SDL_rotozoom.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace {

// In the first row the width is the limit: 640 * 4000 / 6000 is 426.67, rounded to 427, and (480 -
// 427) / 2 starts the picture 26 pixels down.
TEST(FitTest, PlacesPicturesOfEveryShapeInEveryBox) {
  struct Case {
    int w, h, boxW, boxH;
    FitRect expected;
  } cases[] = {
      {6000, 4000, 640, 480, {0, 26, 640, 427}},     // 3:2 photo, wider than the window
      {4000, 6000, 1920, 1080, {600, 0, 720, 1080}}, // portrait on a 16:9 screen
      {500, 500, 640, 480, {80, 0, 480, 480}},       // square, shrunk
      {1, 1, 640, 480, {80, 0, 480, 480}},           // tiny, enlarged
      {32, 24, 640, 480, {0, 0, 640, 480}},          // same shape, enlarged to fill
      {640, 480, 640, 480, {0, 0, 640, 480}},        // already the window's size
      {640, 400, 640, 480, {0, 40, 640, 400}},       // same width: centred, not stretched
      {20000, 10, 640, 480, {0, 239, 640, 1}},       // huge strip: never thinner than 1
      {10, 20000, 640, 480, {319, 0, 1, 480}},       //
      {800, 600, 211, 238, {0, 40, 211, 158}},       // a 3 x 2 cell
      {3000, 4000, 211, 238, {16, 0, 179, 238}},     // portrait in that cell
      {1920, 1080, 1, 1, {0, 0, 1, 1}},              // a one-pixel cell
  };
  for (const Case &c : cases) {
    FitRect r = fitInto(c.w, c.h, c.boxW, c.boxH);
    SCOPED_TRACE(testing::Message() << c.w << "x" << c.h << " into " << c.boxW << "x" << c.boxH);
    EXPECT_EQ(c.expected.x, r.x);
    EXPECT_EQ(c.expected.y, r.y);
    EXPECT_EQ(c.expected.w, r.w);
    EXPECT_EQ(c.expected.h, r.h);
  }
}

TEST(FitTest, KeepsProportionsFillsOneSideAndCentres) {
  platform::Random random(7);
  for (int i = 0; i < 20000; ++i) {
    int w = 1 + random.next() % 9000, h = 1 + random.next() % 9000;
    int boxW = 1 + random.next() % 2000, boxH = 1 + random.next() % 2000;
    FitRect r = fitInto(w, h, boxW, boxH);
    SCOPED_TRACE(testing::Message() << w << "x" << h << " into " << boxW << "x" << boxH);
    // ASSERT leaves the test at the first bad case, so one mistake is not reported thousands of
    // times.
    ASSERT_TRUE(r.w == boxW || r.h == boxH);
    ASSERT_LE(r.w, boxW);
    ASSERT_LE(r.h, boxH);
    ASSERT_GE(r.w, 1);
    ASSERT_GE(r.h, 1);
    // The free side is the picture's proportion of the filled one, rounded to the nearest
    // pixel (or 1 pixel where that would be none).
    if (r.h == boxH && r.w != boxW && r.w > 1) {
      // Half a pixel of error at most, multiplied out to stay in whole numbers. For 3000 x 4000
      // into 211 x 238 the exact width is 178.5; 179 gives 2 * (716000 - 714000) = 4000, just
      // within h.
      ASSERT_LE(std::llabs(2 * (int64_t{r.w} * h - int64_t{w} * boxH)), h);
    }
    if (r.w == boxW && r.h != boxH && r.h > 1) {
      ASSERT_LE(std::llabs(2 * (int64_t{r.h} * w - int64_t{h} * boxW)), w);
    }
    // Integer division leaves the odd pixel on the right or at the bottom: a spare 53 splits into
    // 26 and 27.
    ASSERT_EQ((boxW - r.w) / 2, r.x);
    ASSERT_EQ((boxH - r.h) / 2, r.y);
  }
}

TEST(FitTest, BoxIsTheWindowOrTheCellAStretchedPictureFills) {
  int w = 0, h = 0;
  // With a single cell the gap is not taken off, so the box is the full window.
  ASSERT_TRUE(fitBox(640, 480, 1, 1, 0.01, &w, &h));
  EXPECT_EQ(640, w);
  EXPECT_EQ(480, h);
  struct Grid {
    int cols, rows;
    double gap;
  } grids[] = {{3, 2, 0.01}, {9, 9, 0.01}, {1, 4, 0.0}, {2, 2, 0.25}, {7, 3, 0.035}};
  for (const Grid &g : grids) {
    ASSERT_TRUE(fitBox(1920, 1080, g.cols, g.rows, g.gap, &w, &h));
    for (int pw : {800, 1921, 6000}) {
      int zw = 0, zh = 0;
      // The picture's own size cancels out: for 3 x 2 and a gap of 0.01 the width comes to 1920 *
      // 0.99 / 3 = 633.6 before rounding, whatever pw is. An odd pw is harmless, since pw / 2 is
      // truncated alike in the size and in the factor.
      zoomSurfaceSize(pw, pw / 2, (1.0 - g.gap) / g.cols * (1920.0 / pw),
                      (1.0 - g.gap) / g.rows * (1080.0 / (pw / 2)), &zw, &zh);
      EXPECT_EQ(zw, w) << g.cols << "x" << g.rows << " picture " << pw;
      EXPECT_EQ(zh, h) << g.cols << "x" << g.rows << " picture " << pw;
    }
  }
  // A gap of 1.0 leaves cells of no width, which must be reported as failure.
  EXPECT_FALSE(fitBox(640, 480, 2, 2, 1.0, &w, &h));
}

// Needs a 32-bit surface and a position inside it. The pitch counts bytes, so the row is found on
// a byte pointer before the cast.
Uint32 pixel32(const SDL_Surface *s, int x, int y) {
  return *reinterpret_cast<const Uint32 *>(static_cast<const Uint8 *>(s->pixels) + y * s->pitch +
                                           x * 4);
}

Uint8 pixel8(const SDL_Surface *s, int x, int y) {
  return static_cast<const Uint8 *>(s->pixels)[y * s->pitch + x];
}

TEST(FitTest, FrameHoldsThePictureUnchangedInOpaqueBlack) {
  // Alpha included: a half transparent pixel stays half transparent, the margins are opaque.
  SDL_Surface *picture =
      SDL_CreateRGBSurface(SDL_SWSURFACE, 3, 2, 32, 0x00FF0000, 0x0000FF00, 0x000000FF, 0xFF000000);
  ASSERT_NE(nullptr, picture);
  // Six different values, so that a shifted or swapped copy shows.
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 3; ++x)
      *reinterpret_cast<Uint32 *>(static_cast<Uint8 *>(picture->pixels) + y * picture->pitch +
                                  x * 4) = 0x80102030u + static_cast<Uint32>(y * 3 + x);
  FitRect place{1, 2, 3, 2};
  SDL_Surface *frame = frameInBlack(picture, 5, 6, place);
  ASSERT_NE(nullptr, frame);
  EXPECT_EQ(5, frame->w);
  EXPECT_EQ(6, frame->h);
  EXPECT_EQ(picture->format->Amask, frame->format->Amask);
  EXPECT_EQ(picture->flags & SDL_SRCALPHA, frame->flags & SDL_SRCALPHA);
  for (int y = 0; y < 6; ++y) {
    for (int x = 0; x < 5; ++x) {
      bool inside = x >= 1 && x < 4 && y >= 2 && y < 4;
      // Inside, the picture's pixel number is added back: at (2, 3) it is 1 * 3 + 1 = 4, so
      // 0x80102034.
      Uint32 expected =
          inside ? 0x80102030u + static_cast<Uint32>((y - 2) * 3 + x - 1) : 0xFF000000u;
      EXPECT_EQ(expected, pixel32(frame, x, y)) << x << "," << y;
    }
  }
  SDL_FreeSurface(frame);
  SDL_FreeSurface(picture);
}

// Colour 1 (10, 0, 0) has to count as darker than colour 2 (5, 5, 5), although its largest channel
// is higher.
TEST(FitTest, PaletteFrameUsesTheDarkestColourThatIsNotTransparent) {
  SDL_Surface *picture = SDL_CreateRGBSurface(SDL_SWSURFACE, 2, 1, 8, 0, 0, 0, 0);
  ASSERT_NE(nullptr, picture);
  SDL_Color colours[4] = {{200, 200, 200, 0}, {10, 0, 0, 0}, {5, 5, 5, 0}, {90, 90, 90, 0}};
  SDL_SetPalette(picture, SDL_LOGPAL, colours, 0, 4);
  // Makes the four colours above the whole palette; the other entries of an 8-bit surface would
  // otherwise belong to it too.
  picture->format->palette->ncolors = 4;
  static_cast<Uint8 *>(picture->pixels)[0] = 3;
  static_cast<Uint8 *>(picture->pixels)[1] = 0;
  struct Case {
    bool keyed;
    Uint32 key;
    Uint8 margin;
  } cases[] = {{false, 0, 1}, {true, 1, 2}, {true, 3, 1}};
  for (const Case &c : cases) {
    SDL_SetColorKey(picture, c.keyed ? SDL_SRCCOLORKEY : 0, c.key);
    // The 2 x 1 picture fills the width and lands in row 1, so rows 0 and 2 are margin.
    SDL_Surface *frame = frameInBlack(picture, 2, 3, fitInto(2, 1, 2, 3));
    ASSERT_NE(nullptr, frame);
    EXPECT_EQ(c.keyed, (frame->flags & SDL_SRCCOLORKEY) != 0);
    EXPECT_EQ(0, std::memcmp(picture->format->palette->colors, frame->format->palette->colors,
                             4 * sizeof(SDL_Color)));
    EXPECT_EQ(c.margin, pixel8(frame, 0, 0)) << "key " << c.key;
    EXPECT_EQ(c.margin, pixel8(frame, 1, 2)) << "key " << c.key;
    // Indices are copied as they are, even 3 when that is the transparent one.
    EXPECT_EQ(3, pixel8(frame, 0, 1));
    EXPECT_EQ(0, pixel8(frame, 1, 1));
    SDL_FreeSurface(frame);
  }
  SDL_FreeSurface(picture);
}

} // namespace
