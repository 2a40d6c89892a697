/*
 * Checks the JPEG decoder: the choice of a reduced scale, the pixels it delivers, its behaviour on
 * damaged data and the files it refuses. The scale is chosen from the picture's and the target's
 * size and then handed to the decoder, which returns a surface the caller frees. Test pictures are
 * compressed in memory with four coloured quadrants, so that position and channel order can be
 * checked by colour. SDL_image serves as the reference for which damaged files still open.
 */
#include "show/jpeg_decoder.h"

#include "show/jpeg_fixture.h"
#include "show/pixel_convert.h"
#include "support/sdl_fixture.h"

#include <SDL_image.h>
#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

// Views the string's bytes without copying, so the string must outlive the use and stay unchanged.
const unsigned char *bytesOf(const std::string &s) {
  return reinterpret_cast<const unsigned char *>(s.data());
}

// Both sides must cover the target: 4000 x 3000 for 1 x 1000 stops at 1/2, as 1/4 would be 750
// high. Scaled sides round up, so 5119 / 8 counts as 640 and allows 1/8, while 5112 / 8 = 639
// falls short and needs 1/4.
TEST(JpegDecoderTest, ChoosesTheSmallestScaleThatStillCoversTheTarget) {
  struct Case {
    int w, h, targetW, targetH, denom;
  } cases[] = {
      {6000, 4000, 640, 480, 8},
      {4000, 3000, 640, 480, 4},
      {1920, 1080, 640, 480, 2},
      {6000, 4000, 1920, 1080, 2},
      {4000, 3000, 1920, 1080, 2},
      {640, 480, 640, 480, 1},
      {320, 240, 640, 480, 1},
      {4000, 3000, 1, 1000, 2},
      {4000, 3000, 1000, 1, 4},
      {5120, 3840, 640, 480, 8},
      {5119, 3839, 640, 480, 8},
      {5112, 3840, 640, 480, 4},
      {9, 9, 2, 2, 8},
      {1, 1, 1, 1, 8},
      {211, 237, 211, 237, 1},
  };
  for (const Case &c : cases) {
    DctScale s = chooseDctScale(c.w, c.h, c.targetW, c.targetH);
    EXPECT_EQ(1, s.num);
    EXPECT_EQ(c.denom, s.denom) << c.w << "x" << c.h << " into " << c.targetW << "x" << c.targetH;
  }
  // Never below the target, and the next smaller scale would be.
  for (int w = 1; w <= 2000; w += 37)
    for (int t = 1; t <= w + 50; t += 23) {
      // The height is three times the width and the target is square, so the width alone decides.
      DctScale s = chooseDctScale(w, 3 * w, t, t);
      // A picture smaller than the target cannot cover it and must keep its full size, hence the
      // smaller of the two as the bound.
      ASSERT_GE(scaledSide(w, s), t < w ? t : w) << w << " into " << t;
      if (s.denom < 8 && t <= w) {
        // For w = 38 and t = 24 the scale stays 1/1, because half of it, 19, would be too narrow.
        ASSERT_LT(scaledSide(w, DctScale{1, s.denom * 2}), t) << w << " into " << t;
      }
    }
}

TEST(JpegDecoderTest, DecodesAtTheScaleIntoThePreparedLayout) {
  std::string jpeg = jpeg_fixture::compress(131, 67);
  // One decoder serves all four scales, so nothing of one decoding may carry over into the next.
  JpegDecoder decoder;
  for (int denom : {1, 2, 4, 8}) {
    DctScale s{1, denom};
    SDL_Surface *picture = decoder.decode(bytesOf(jpeg), jpeg.size(), s);
    ASSERT_NE(nullptr, picture) << "1/" << denom;
    // At 1/8 the sides 131 and 67 round up to 17 and 9.
    EXPECT_EQ(scaledSide(131, s), picture->w) << "1/" << denom;
    EXPECT_EQ(scaledSide(67, s), picture->h) << "1/" << denom;
    EXPECT_EQ(32, picture->format->BitsPerPixel);
    EXPECT_EQ(preparedRedMask, picture->format->Rmask);
    EXPECT_EQ(preparedBlueMask, picture->format->Bmask);
    // The middle of each quadrant keeps its colour.
    for (int q = 0; q < 4; ++q) {
      // q % 2 picks the column and q / 2 the row. At 17 x 9, quadrant 3 is sampled at x = 4 + 8 =
      // 12 and y = 2 + 4 = 6.
      int x = picture->w / 4 + (q % 2) * picture->w / 2;
      int y = picture->h / 4 + (q / 2) * picture->h / 2;
      Uint32 v = static_cast<Uint32 *>(picture->pixels)[y * picture->pitch / 4 + x];
      Uint8 r, g, b;
      SDL_GetRGB(v, picture->format, &r, &g, &b);
      const jpeg_fixture::Rgb &want = jpeg_fixture::quadrantColors[q];
      // The tolerance allows for the loss of JPEG compression.
      EXPECT_NEAR(want.r, r, 12) << "1/" << denom << " quadrant " << q;
      EXPECT_NEAR(want.g, g, 12) << "1/" << denom << " quadrant " << q;
      EXPECT_NEAR(want.b, b, 12) << "1/" << denom << " quadrant " << q;
    }
    SDL_FreeSurface(picture);
  }
}

#if SDL_BYTEORDER == SDL_LIL_ENDIAN
// The 24-bit decoding resample reads as the 32-bit one: the same first three bytes of every
// pixel, where the 32-bit one's fourth is always 0xff.
TEST(JpegDecoderTest, ThePackedDecodingIsTheFullOneLessItsFourthByte) {
  std::string jpeg = jpeg_fixture::compress(131, 67);
  JpegDecoder decoder;
  for (int denom : {1, 2, 8}) {
    DctScale s{1, denom};
    SDL_Surface *wide = decoder.decode(bytesOf(jpeg), jpeg.size(), 131, 67, s);
    SDL_Surface *packed = decoder.decodePacked(bytesOf(jpeg), jpeg.size(), 131, 67, s);
    ASSERT_NE(nullptr, wide);
    ASSERT_NE(nullptr, packed);
    ASSERT_EQ(24, packed->format->BitsPerPixel);
    ASSERT_EQ(wide->w, packed->w);
    ASSERT_EQ(wide->h, packed->h);
    // Counts the pixels that differ, so that a mismatch gives one failure and not one for each
    // pixel.
    int differ = 0;
    for (int y = 0; y < wide->h; ++y)
      for (int x = 0; x < wide->w; ++x) {
        // Each surface is walked with its own pitch, since rows of 3-byte and 4-byte pixels differ
        // in length.
        const Uint8 *w4 = static_cast<Uint8 *>(wide->pixels) + y * wide->pitch + 4 * x;
        const Uint8 *p3 = static_cast<Uint8 *>(packed->pixels) + y * packed->pitch + 3 * x;
        differ += std::memcmp(w4, p3, 3) != 0 || w4[3] != 0xff;
      }
    EXPECT_EQ(0, differ) << "1/" << denom;
    SDL_FreeSurface(wide);
    SDL_FreeSurface(packed);
  }
}
#endif

// Damaged files decode exactly when SDL_image's loader still gives a picture: libjpeg's
// warnings are no failure, its errors are, even when a warning came first.
TEST(JpegDecoderTest, DecodesDamagedFilesExactlyWhenSdlImageDoes) {
  testing_support::TempDir dir;
  std::string good = jpeg_fixture::compress(64, 48);
  // The start of scan marker separates the header from the compressed picture, and the cuts below
  // are measured from it.
  size_t scan = good.find("\xFF\xDA");
  ASSERT_NE(std::string::npos, scan);
  std::string jfif3 = good;
  // Two bytes of start marker, two of APP0 marker, two of length and the five of "JFIF" with its
  // zero put the major version at index 11.
  jfif3[11] = 3; // JFIF major version 3: libjpeg warns and reads on
  // Replaces the end of image marker, the last two bytes, so the error comes after the version
  // warning.
  std::string unknownMarker = jfif3.substr(0, jfif3.size() - 2) + "\xFF\x3A";
  struct Case {
    const char *name;
    std::string data;
    bool decodes;
  } cases[] = {
      {"intact", good, true},
      {"cut short in the scan", good.substr(0, (scan + good.size()) / 2), true},
      {"unknown JFIF version (a warning)", jfif3, true},
      {"warning, then an unknown marker (an error)", unknownMarker, false},
      {"cut short in the header", good.substr(0, scan - 30), false},
      {"progressive", jpeg_fixture::compress(64, 48, TJSAMP_420, TJFLAG_PROGRESSIVE), true},
      {"grayscale", jpeg_fixture::compress(64, 48, TJSAMP_GRAY), true},
      {"4:4:4", jpeg_fixture::compress(64, 48, TJSAMP_444), true},
  };
  // Shared by the cases on purpose: files that decode follow ones that fail, so the decoder must
  // recover from an error.
  JpegDecoder decoder;
  for (const Case &c : cases) {
    // The reference below loads at full size, while this decodes at half. Success is compared, not
    // pixels.
    SDL_Surface *picture = decoder.decode(bytesOf(c.data), c.data.size(), DctScale{1, 2});
    EXPECT_EQ(c.decodes, picture != nullptr) << c.name;
    std::string path = dir.path() + "/damaged.jpg";
    jpeg_fixture::write(path, c.data);
    SDL_Surface *reference = IMG_Load(path.c_str());
    EXPECT_EQ(reference != nullptr, picture != nullptr) << c.name;
    // SDL_FreeSurface accepts null, so the failing cases need no branch.
    SDL_FreeSurface(reference);
    SDL_FreeSurface(picture);
  }
}

TEST(JpegDecoderTest, HeaderGivesTheSizeAndRefusesWhatCannotBecomeRgb) {
  JpegDecoder decoder;
  std::string rgb = jpeg_fixture::compress(70, 30);
  int w = 0, h = 0;
  EXPECT_TRUE(decoder.readHeader(bytesOf(rgb), rgb.size(), &w, &h));
  EXPECT_EQ(70, w);
  EXPECT_EQ(30, h);
  std::string ycck = jpeg_fixture::compress(70, 30, TJSAMP_444, 0, TJPF_CMYK);
  // The fixture returns an empty string when compression fails, and refusing that would prove
  // nothing about CMYK.
  ASSERT_FALSE(ycck.empty());
  EXPECT_FALSE(decoder.readHeader(bytesOf(ycck), ycck.size(), &w, &h));
  // Decoding refuses the file by itself too, with null, and does not depend on the caller having
  // read the header.
  EXPECT_EQ(nullptr, decoder.decode(bytesOf(ycck), ycck.size(), DctScale{1, 1}));
  std::string text = "not a picture at all";
  EXPECT_FALSE(decoder.readHeader(bytesOf(text), text.size(), &w, &h));
}

} // namespace
