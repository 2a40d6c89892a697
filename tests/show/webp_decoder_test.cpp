/*
 * Makes small WebP files with the external convert tool and runs them through isExtendedWebp and
 * decodeWebp. The first test checks which kinds of file the decoder claims and what size, colour
 * and ICC profile come out; the second checks that broken data is refused with an SDL error set.
 * The pictures live in a temporary folder and are read into memory first, since the decoder takes
 * bytes and a length.
 */
#include "show/webp_decoder.h"

#include "show/decoded_fixture.h"
#include "support/files.h"
#include "support/sdl_fixture.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace {

using decoded_fixture::expectRgb;
using testing_support::readBytes;
using testing_support::TempDir;

using testing_support::runQuietly;

TEST(WebpDecoderTest, LosslessExtendedAndAnimatedFilesAreDecodedPlainOnesLeftToSdlImage) {
  TempDir dir;
  std::string p = dir.path();
  std::string icc = p + "/p3.icc";
  // The profile has to exist before convert can embed it, and its bytes are compared with the
  // decoded ones further down.
  ASSERT_TRUE(runQuietly("python3 " ZV_SOURCE_DIR "/tests/e2e/icc_profiles.py display-p3 " + icc));
  ASSERT_TRUE(runQuietly("convert -size 20x10 xc:'rgb(200,60,30)' -define webp:lossless=true " + p +
                         "/lossless.webp"));
  ASSERT_TRUE(
      runQuietly("convert -size 20x10 xc:'rgba(255,255,255,0.5)' -define webp:lossless=true " + p +
                 "/alpha.webp"));
  ASSERT_TRUE(runQuietly("convert -size 20x10 xc:'rgb(200,60,30)' -profile " + icc +
                         " -quality 90 " + p + "/profile.webp"));
  ASSERT_TRUE(
      runQuietly("convert -size 20x10 xc:red -size 20x10 xc:blue -loop 0 " + p + "/animated.webp"));
  ASSERT_TRUE(runQuietly("convert -size 20x10 xc:red -quality 90 " + p + "/plain.webp"));
  // Expected colour of the pixel at 10,5: white at half opacity is 255 * 0.5 = 127.5, so 128, and
  // the red then blue animation gives its first frame.
  struct Case {
    const char *file;
    int r, g, b;
    bool profile;
  } cases[] = {
      {"lossless", 200, 60, 30, false},
      {"alpha", 128, 128, 128, false},
      {"profile", 200, 60, 30, true},
      {"animated", 255, 0, 0, false},
  };
  for (const Case &c : cases) {
    std::vector<unsigned char> data = readBytes(p + "/" + c.file + ".webp");
    ASSERT_TRUE(isExtendedWebp(data.data(), data.size())) << c.file;
    DecodedPicture d;
    ASSERT_TRUE(decodeWebp(data.data(), data.size(), &d)) << c.file << ": " << SDL_GetError();
    EXPECT_EQ(20, d.surface->w) << c.file;
    EXPECT_EQ(10, d.surface->h) << c.file;
    // Lossy coding moves the colour a little; the profile's conversion is the loader's.
    if (c.profile) {
      EXPECT_EQ(readBytes(icc), d.icc);
    } else {
      EXPECT_TRUE(d.icc.empty()) << c.file;
      expectRgb(d.surface, 10, 5, c.r, c.g, c.b, c.file, 2);
    }
    // The decoded surface belongs to the caller, so each round frees its own.
    SDL_FreeSurface(d.surface);
  }
  std::vector<unsigned char> plain = readBytes(p + "/plain.webp");
  EXPECT_FALSE(isExtendedWebp(plain.data(), plain.size()));
}

TEST(WebpDecoderTest, DamagedFilesFailWithAReason) {
  TempDir dir;
  ASSERT_TRUE(runQuietly("convert -size 64x64 plasma:fractal -define webp:lossless=true " +
                         dir.path() + "/g.webp"));
  std::vector<unsigned char> good = readBytes(dir.path() + "/g.webp");
  ASSERT_GT(good.size(), 100u);
  // Keeps the 12-byte RIFF header and the 8-byte chunk header, then adds 500 bytes that are the
  // same on each run.
  std::vector<unsigned char> noise(good.begin(), good.begin() + 20);
  for (int i = 0; i < 500; ++i)
    noise.push_back(static_cast<unsigned char>(i * 7919 % 251));
  std::vector<unsigned char> cases[] = {
      {good.begin(), good.begin() + 16},
      {good.begin(), good.begin() + static_cast<long>(good.size() / 2)},
      noise,
  };
  for (const std::vector<unsigned char> &data : cases) {
    // Clears the previous case's message, which would otherwise pass for this one's.
    SDL_ClearError();
    DecodedPicture d;
    EXPECT_FALSE(decodeWebp(data.data(), data.size(), &d)) << data.size() << " bytes";
    EXPECT_STRNE("", SDL_GetError());
  }
}

} // namespace
