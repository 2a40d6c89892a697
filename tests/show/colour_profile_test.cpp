/*
 * Checks the conversion of SDL surfaces to sRGB in place, from an ICC profile, from primaries or
 * from CMYK inks. LittleCMS makes the test profiles in memory, and saved turns them into the bytes
 * that convertToSrgb takes. Expected colours come either from LittleCMS's own transform of one
 * colour, through reference, or from fixed numbers in the tests. A surface is made, filled,
 * converted, read back and freed within one loop turn or test, so nothing is carried from one case
 * to the next.
 */
#include "show/colour_profile.h"

#include "show/pixel_convert.h"

#include <gtest/gtest.h>
#include <lcms2.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

// Takes over the profile and closes it, also when saving fails, so a caller can pass a freshly
// created one straight in. The first call with a null buffer only asks for the size, the second
// writes the bytes. A null profile or a failed size query gives an empty vector.
std::vector<unsigned char> saved(cmsHPROFILE profile) {
  cmsUInt32Number size = 0;
  std::vector<unsigned char> bytes;
  if (profile && cmsSaveProfileToMem(profile, nullptr, &size)) {
    bytes.resize(size);
    cmsSaveProfileToMem(profile, bytes.data(), &size);
  }
  if (profile)
    cmsCloseProfile(profile);
  return bytes;
}

// One curve serves all three channels, and it is freed here because LittleCMS stores its own copy
// in the profile. The caller must close the profile returned, which saved does.
cmsHPROFILE rgbProfile(const cmsCIExyYTRIPLE &primaries, double gamma) {
  cmsCIExyY white{0.3127, 0.3290, 1.0};
  cmsToneCurve *curve = cmsBuildGamma(nullptr, gamma);
  cmsToneCurve *curves[3] = {curve, curve, curve};
  cmsHPROFILE p = cmsCreateRGBProfile(&white, &primaries, curves);
  cmsFreeToneCurve(curve);
  return p;
}

const cmsCIExyYTRIPLE adobePrimaries{{0.64, 0.33, 1}, {0.21, 0.71, 1}, {0.15, 0.06, 1}};

std::vector<unsigned char> adobeRgb() { return saved(rgbProfile(adobePrimaries, 563 / 256.0)); }

// What LittleCMS itself makes of one colour from the profile, as the reference.
void reference(const std::vector<unsigned char> &icc, const unsigned char in[3],
               unsigned char out[3]) {
  cmsHPROFILE from = cmsOpenProfileFromMem(icc.data(), static_cast<cmsUInt32Number>(icc.size()));
  cmsHPROFILE to = cmsCreate_sRGBProfile();
  cmsHTRANSFORM t = cmsCreateTransform(from, TYPE_RGB_8, to, TYPE_RGB_8, INTENT_PERCEPTUAL, 0);
  cmsDoTransform(t, in, out, 1);
  cmsDeleteTransform(t);
  cmsCloseProfile(from);
  cmsCloseProfile(to);
}

struct Layout {
  const char *name;
  int bpp;
  Uint32 r, g, b, a;
};

// Every byte order the loader's pictures come in: the prepared layout, SDL_image's 24-bit and
// 32-bit ones with alpha, and the other way round.
const Layout layouts[] = {
    {"prepared", 32, preparedRedMask, preparedGreenMask, preparedBlueMask, 0},
    {"RGB bytes", 24, 0x0000ff, 0x00ff00, 0xff0000, 0},
    {"BGR bytes", 24, 0xff0000, 0x00ff00, 0x0000ff, 0},
    {"RGBA bytes", 32, 0x000000ff, 0x0000ff00, 0x00ff0000, 0xff000000},
    {"ARGB bytes", 32, 0x0000ff00, 0x00ff0000, 0xff000000, 0x000000ff},
};

TEST(ColourProfileTest, AProfilesColoursBecomeSrgbsInEveryLayout) {
  std::vector<unsigned char> icc = adobeRgb();
  ASSERT_FALSE(icc.empty());
  const unsigned char orange[3] = {173, 61, 37};
  unsigned char want[3];
  reference(icc, orange, want);
  // Adobe RGB's numbers shown as they are look washed out; the conversion must move them.
  ASSERT_GT(want[0], 190);
  for (const Layout &l : layouts) {
    // Seven pixels of 24 bits take 21 bytes, which SDL pads to a pitch of 24, so a conversion that
    // ignores the pitch would go wrong from the second row on.
    SDL_Surface *s = SDL_CreateRGBSurface(SDL_SWSURFACE, 7, 3, l.bpp, l.r, l.g, l.b, l.a);
    ASSERT_NE(nullptr, s);
    Uint32 pixel = SDL_MapRGBA(s->format, orange[0], orange[1], orange[2], 99);
    SDL_FillRect(s, nullptr, pixel);
    convertToSrgb(s, icc);
    for (int y = 0; y < s->h; ++y)
      for (int x = 0; x < s->w; ++x) {
        Uint32 v = 0;
        // Only the pixel's own bytes are copied into the zeroed value: a 32-bit read of a 24-bit
        // pixel would take in a byte of its neighbour.
        std::memcpy(&v, static_cast<Uint8 *>(s->pixels) + y * s->pitch + x * (l.bpp / 8),
                    l.bpp / 8);
        Uint8 r, g, b, a;
        SDL_GetRGBA(v, s->format, &r, &g, &b, &a);
        ASSERT_NEAR(want[0], r, 1) << l.name;
        ASSERT_NEAR(want[1], g, 1) << l.name;
        ASSERT_NEAR(want[2], b, 1) << l.name;
        if (l.a) {
          ASSERT_EQ(99, a) << l.name << ": alpha is not the profile's";
        }
      }
    SDL_FreeSurface(s);
  }
}

TEST(ColourProfileTest, APaletteIsConvertedInsteadOfItsPixels) {
  std::vector<unsigned char> icc = adobeRgb();
  SDL_Surface *s = SDL_CreateRGBSurface(SDL_SWSURFACE, 4, 4, 8, 0, 0, 0, 0);
  ASSERT_NE(nullptr, s);
  SDL_Color colours[2] = {{173, 61, 37, 0}, {0, 0, 0, 0}};
  SDL_SetColors(s, colours, 0, 2);
  // Every pixel gets index 0. The conversion must change the colour in palette entry 0 and leave
  // the index, checked at the end, as it is.
  SDL_FillRect(s, nullptr, 0);
  convertToSrgb(s, icc);
  const unsigned char in[3] = {173, 61, 37};
  unsigned char want[3];
  reference(icc, in, want);
  const SDL_Color &c = s->format->palette->colors[0];
  EXPECT_NEAR(want[0], c.r, 1);
  EXPECT_NEAR(want[1], c.g, 1);
  EXPECT_NEAR(want[2], c.b, 1);
  EXPECT_EQ(0, static_cast<Uint8 *>(s->pixels)[0]);
  SDL_FreeSurface(s);
}

TEST(ColourProfileTest, PicturesThatAreSrgbAlreadyOrWhoseProfileIsUnusableAreUntouched) {
  cmsHPROFILE lab = cmsCreateLab4Profile(nullptr);
  std::vector<unsigned char> adobe = adobeRgb();
  std::vector<unsigned char> cut(adobe.begin(), adobe.begin() + adobe.size() / 2);
  struct Case {
    const char *name;
    std::vector<unsigned char> icc;
  } cases[] = {
      {"no profile", {}},
      {"sRGB's own", saved(cmsCreate_sRGBProfile())},
      {"garbage", std::vector<unsigned char>(600, 0x5a)},
      {"cut short", cut},
      {"a Lab profile", saved(lab)},
  };
  for (const Case &c : cases) {
    SDL_Surface *s = createPreparedSurface(5, 5);
    ASSERT_NE(nullptr, s);
    // 37 is odd, so the pattern runs through all 256 byte values before it repeats, and it fills
    // the unused fourth byte and any row padding too. The comparison below covers them all, so
    // even a stray write there shows.
    for (int i = 0; i < s->pitch * s->h; ++i)
      static_cast<Uint8 *>(s->pixels)[i] = static_cast<Uint8>(i * 37);
    std::vector<Uint8> before(static_cast<Uint8 *>(s->pixels),
                              static_cast<Uint8 *>(s->pixels) + s->pitch * s->h);
    convertToSrgb(s, c.icc);
    EXPECT_EQ(0, std::memcmp(before.data(), s->pixels, before.size())) << c.name;
    SDL_FreeSurface(s);
  }
}

TEST(ColourProfileTest, AGreyProfileKeepsGreyPicturesGrey) {
  cmsToneCurve *linear = cmsBuildGamma(nullptr, 1.0);
  std::vector<unsigned char> icc = saved(cmsCreateGrayProfile(cmsD50_xyY(), linear));
  cmsFreeToneCurve(linear);
  SDL_Surface *s = createPreparedSurface(2, 1);
  ASSERT_NE(nullptr, s);
  SDL_FillRect(s, nullptr, SDL_MapRGB(s->format, 64, 64, 64));
  convertToSrgb(s, icc);
  Uint8 r, g, b;
  SDL_GetRGB(static_cast<Uint32 *>(s->pixels)[1], s->format, &r, &g, &b);
  // A linear 25 % grey is sRGB's 137.
  EXPECT_NEAR(137, r, 2);
  EXPECT_EQ(r, g);
  EXPECT_EQ(r, b);
  SDL_FreeSurface(s);
}

TEST(ColourProfileTest, PrimariesMakeAProfileUnlessTheyAreSrgbs) {
  const double srgb[8] = {0.64, 0.33, 0.30, 0.60, 0.15, 0.06, 0.3127, 0.3290};
  const double p3[8] = {0.680, 0.320, 0.265, 0.690, 0.150, 0.060, 0.3127, 0.3290};
  // This differs from p3 only in blue's y of 0, and xyY cannot be turned into XYZ with y = 0,
  // since that divides by y. The sRGB primaries give an empty result only with the sRGB transfer;
  // with a linear one a profile is still needed.
  const double broken[8] = {0.680, 0.320, 0.265, 0.690, 0.150, 0.0, 0.3127, 0.3290};
  EXPECT_TRUE(profileFromPrimaries(srgb, Transfer::srgb).empty());
  EXPECT_TRUE(profileFromPrimaries(broken, Transfer::srgb).empty());
  EXPECT_FALSE(profileFromPrimaries(srgb, Transfer::linear).empty());
  std::vector<unsigned char> icc = profileFromPrimaries(p3, Transfer::srgb);
  ASSERT_FALSE(icc.empty());
  // P3's orange, which ImageMagick gives for sRGB's (200, 60, 30) through a P3 profile.
  SDL_Surface *s = createPreparedSurface(1, 1);
  SDL_FillRect(s, nullptr, SDL_MapRGB(s->format, 184, 70, 43));
  convertToSrgb(s, icc);
  Uint8 r, g, b;
  SDL_GetRGB(*static_cast<Uint32 *>(s->pixels), s->format, &r, &g, &b);
  EXPECT_NEAR(200, r, 2);
  EXPECT_NEAR(60, g, 2);
  EXPECT_NEAR(30, b, 2);
  SDL_FreeSurface(s);
}

// Each channel is the paper left by its ink times that left by black. For the plain green channel
// 255 - 179 = 76, and 76 * (255 - 55) / 255 is 59.6, or 60. Inverted values already hold what is
// left, so 76 * 200 / 255 gives the same.
TEST(ColourProfileTest, CmykInksBecomeColoursEitherWayRound) {
  struct Case {
    const char *name;
    unsigned char c, m, y, k;
    bool inverted;
    unsigned char r, g, b;
  } cases[] = {
      // sRGB (200, 60, 30) as plain CMYK: C 0, M 0.7, Y 0.85, K 0.216.
      {"plain", 0, 179, 217, 55, false, 200, 60, 30},
      {"Adobe's inverted", 255, 76, 38, 200, true, 200, 60, 30},
      {"no ink", 0, 0, 0, 0, false, 255, 255, 255},
      {"full black", 255, 255, 255, 0, true, 0, 0, 0},
  };
  for (const Case &c : cases) {
    SDL_Surface *s = createPreparedSurface(3, 2);
    ASSERT_NE(nullptr, s);
    for (int y = 0; y < s->h; ++y)
      for (int x = 0; x < s->w; ++x) {
        Uint8 *p = static_cast<Uint8 *>(s->pixels) + y * s->pitch + x * 4;
        p[0] = c.c, p[1] = c.m, p[2] = c.y, p[3] = c.k;
      }
    cmykToRgb(s, c.inverted, {});
    Uint8 r, g, b;
    // Index pitch / 4 + 2 is the last pixel of the second row, so the conversion has to reach the
    // end of the surface.
    SDL_GetRGB(static_cast<Uint32 *>(s->pixels)[s->pitch / 4 + 2], s->format, &r, &g, &b);
    EXPECT_NEAR(c.r, r, 1) << c.name;
    EXPECT_NEAR(c.g, g, 1) << c.name;
    EXPECT_NEAR(c.b, b, 1) << c.name;
    SDL_FreeSurface(s);
  }
}

} // namespace
