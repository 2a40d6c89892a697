/*
 * Checks decodeAvif on pictures made while the tests run: convert, avifenc, ffmpeg and python3
 * write files into a temporary directory, which are read into memory and decoded from there. These
 * tools must be installed, and each step that fails ends its test. Most tests start from one
 * picture with a different colour in each corner, so that any turn, mirror or swapped channel
 * shows at a few sampled pixels. A decoded surface belongs to the test, which frees it.
 */
#include "show/avif_decoder.h"

#include "show/decoded_fixture.h"
#include "show/heif_decoder.h"
#include "show/orientation.h"
#include "support/files.h"
#include "support/sdl_fixture.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

using decoded_fixture::expectRgb;
using decoded_fixture::rgbAt;
using testing_support::readBytes;
using testing_support::runQuietly;
using testing_support::TempDir;

// The directory is a member, so each test gets its own and file names can be used again between
// tests.
class AvifDecoderTest : public testing_support::SdlTest {
protected:
  // A 64 x 48 PNG with a quarter of its own colour in each corner.
  std::string quarters() {
    // Red fills the whole picture and the others are laid over it: lime top right, blue bottom
    // left, white bottom right. PNG24 asks for plain RGB, where convert might otherwise choose a
    // palette for so few colours.
    std::string png = dir.path() + "/quarters.png";
    runQuietly("convert -size 64x48 xc:red -size 32x24 xc:lime -geometry +32+0 -composite "
               "-size 32x24 xc:blue -geometry +0+24 -composite -size 32x24 xc:white -geometry "
               "+32+24 -composite PNG24:" +
               png);
    return png;
  }
  TempDir dir;
};

TEST_F(AvifDecoderTest, ThePixelsComeInTheirOwnColoursOverBlack) {
  std::string p = dir.path();
  // The low quantizer limits keep the loss small enough for the colours to be compared, and speed
  // 10 keeps the encoding quick.
  ASSERT_TRUE(runQuietly("avifenc -s 10 --min 0 --max 4 " + quarters() + " " + p + "/q.avif"));
  ASSERT_TRUE(runQuietly("convert -size 32x32 xc:'rgba(255,255,255,0.5)' PNG32:" + p + "/a.png"));
  ASSERT_TRUE(runQuietly("avifenc -s 10 " + p + "/a.png " + p + "/a.avif"));
  std::vector<unsigned char> q = readBytes(p + "/q.avif");
  ASSERT_TRUE(isAvif(q.data(), q.size()));
  DecodedPicture d;
  ASSERT_TRUE(decodeAvif(q.data(), q.size(), &d)) << SDL_GetError();
  EXPECT_EQ(64, d.surface->w);
  EXPECT_EQ(48, d.surface->h);
  EXPECT_EQ(1, d.orientation);
  EXPECT_TRUE(d.icc.empty());
  // The points lie well inside their quarters, as chroma may blend across the borders at x 32 and
  // y 24.
  expectRgb(d.surface, 8, 8, 255, 0, 0, "top left");
  expectRgb(d.surface, 56, 8, 0, 255, 0, "top right");
  expectRgb(d.surface, 8, 40, 0, 0, 255, "bottom left");
  expectRgb(d.surface, 56, 40, 255, 255, 255, "bottom right");
  SDL_FreeSurface(d.surface);
  std::vector<unsigned char> a = readBytes(p + "/a.avif");
  DecodedPicture alpha;
  ASSERT_TRUE(decodeAvif(a.data(), a.size(), &alpha)) << SDL_GetError();
  // Half of 255 over black, rounded to 128. White at full strength would mean the alpha was
  // ignored.
  expectRgb(alpha.surface, 16, 16, 128, 128, 128, "half transparent white");
  SDL_FreeSurface(alpha.surface);
}

// libheif turns and mirrors the picture itself; the orientation given back must do the same.
TEST_F(AvifDecoderTest, EveryTurnAndMirrorStandsAsLibheifShowsIt) {
  std::string png = quarters();
  for (int angle = 0; angle < 4; ++angle)
    for (int mirror = -1; mirror <= 1; ++mirror) {
      std::string what = "irot " + std::to_string(angle) + ", imir " + std::to_string(mirror);
      std::string file = dir.path() + "/t.avif";
      std::string options = " --irot " + std::to_string(angle) +
                            (mirror >= 0 ? " --imir " + std::to_string(mirror) : "");
      ASSERT_TRUE(runQuietly("avifenc -s 10 --min 0 --max 4" + options + " " + png + " " + file));
      std::vector<unsigned char> data = readBytes(file);
      DecodedPicture mine, libheifs;
      ASSERT_TRUE(decodeAvif(data.data(), data.size(), &mine)) << what;
      ASSERT_TRUE(decodeHeif(data.data(), data.size(), &libheifs)) << what;
      EXPECT_EQ(orientationOfTransforms(angle, mirror), mine.orientation) << what;
      SDL_Surface *upright = orientSurface(mine.surface, mine.orientation);
      // A null result is taken as nothing to turn, and the decoded surface is used as it is. A
      // turned picture is a surface of its own, which is why both are freed below.
      SDL_Surface *shown = upright ? upright : mine.surface;
      ASSERT_EQ(libheifs.surface->w, shown->w) << what;
      ASSERT_EQ(libheifs.surface->h, shown->h) << what;
      for (int corner = 0; corner < 4; ++corner) {
        // Bit 0 of the corner picks the right side and bit 1 the bottom, each point 3 pixels in
        // from its edges.
        int x = corner % 2 ? shown->w - 4 : 3, y = corner / 2 ? shown->h - 4 : 3;
        Uint8 r, g, b;
        // The expected colour is read from libheif's picture, so no table of turned corners is
        // needed.
        rgbAt(libheifs.surface, x, y, &r, &g, &b);
        expectRgb(shown, x, y, r, g, b, what + ", corner " + std::to_string(corner));
      }
      if (upright)
        SDL_FreeSurface(upright);
      SDL_FreeSurface(mine.surface);
      SDL_FreeSurface(libheifs.surface);
    }
}

TEST_F(AvifDecoderTest, TheProfileIsTheEmbeddedOneOrMadeFromTheNamedPrimaries) {
  std::string p = dir.path();
  std::string png = quarters();
  // ZV_SOURCE_DIR is a string literal joined to its neighbours by the compiler, so the script is
  // found from whatever directory the test runs in.
  ASSERT_TRUE(runQuietly("python3 " ZV_SOURCE_DIR "/tests/e2e/icc_profiles.py display-p3 " + p +
                         "/p3.icc"));
  ASSERT_TRUE(runQuietly("convert " + png + " -profile " + p + "/p3.icc " + p + "/p3.png"));
  ASSERT_TRUE(runQuietly("avifenc -s 10 " + p + "/p3.png " + p + "/icc.avif"));
  // Display P3's primaries by their number with sRGB's transfer, and sRGB's own numbers.
  ASSERT_TRUE(runQuietly("avifenc -s 10 --cicp 12/13/6 " + png + " " + p + "/p3-cicp.avif"));
  ASSERT_TRUE(runQuietly("avifenc -s 10 --cicp 1/13/6 " + png + " " + p + "/srgb-cicp.avif"));
  // Numbers naming sRGB itself call for no profile, so the result must then be empty.
  struct Case {
    const char *file;
    bool profile;
  } cases[] = {{"/icc.avif", true}, {"/p3-cicp.avif", true}, {"/srgb-cicp.avif", false}};
  for (const Case &c : cases) {
    std::vector<unsigned char> data = readBytes(p + c.file);
    DecodedPicture d;
    ASSERT_TRUE(decodeAvif(data.data(), data.size(), &d)) << c.file << ": " << SDL_GetError();
    EXPECT_EQ(c.profile, !d.icc.empty()) << c.file;
    // An embedded profile has to come back byte for byte. For one made from the primaries only its
    // presence is checked.
    if (std::string(c.file) == "/icc.avif") {
      EXPECT_EQ(readBytes(p + "/p3.icc"), d.icc);
    }
    SDL_FreeSurface(d.surface);
  }
}

TEST_F(AvifDecoderTest, OfASequenceTheFirstFrameAndDamagedFilesFailWithAReason) {
  std::string p = dir.path();
  // Red frames come first and blue ones after, so a decoder that took a later frame would give
  // blue.
  ASSERT_TRUE(runQuietly(
      "ffmpeg -loglevel error -f lavfi -i color=c=red:s=32x32:d=0.2 -f lavfi -i "
      "color=c=blue:s=32x32:d=0.2 -filter_complex [0][1]concat=n=2:v=1 -pix_fmt yuv420p " +
      p + "/frames.y4m"));
  ASSERT_TRUE(runQuietly("avifenc " + p + "/frames.y4m " + p + "/frames.avif"));
  std::vector<unsigned char> frames = readBytes(p + "/frames.avif");
  DecodedPicture first;
  ASSERT_TRUE(decodeAvif(frames.data(), frames.size(), &first)) << SDL_GetError();
  expectRgb(first.surface, 16, 16, 255, 0, 0, "the first frame");
  SDL_FreeSurface(first.surface);

  ASSERT_TRUE(runQuietly("avifenc -s 10 " + quarters() + " " + p + "/good.avif"));
  std::vector<unsigned char> good = readBytes(p + "/good.avif");
  // Guards the iterator arithmetic below, which needs at least 40 bytes from the front and 30 from
  // the end.
  ASSERT_GT(good.size(), 100u);
  // A genuine beginning followed by nonsense, to get past a check of the first bytes. The formula
  // gives 0, 138, 25 and so on, the same in every run.
  std::vector<unsigned char> noise(good.begin(), good.begin() + 32);
  for (int i = 0; i < 2000; ++i)
    noise.push_back(static_cast<unsigned char>(i * 7919 % 251));
  std::vector<unsigned char> cases[] = {
      {good.begin(), good.begin() + 40},
      {good.begin(), good.end() - 30},
      noise,
  };
  for (const std::vector<unsigned char> &data : cases) {
    // Clears what an earlier decode may have left, so that the message found below must come from
    // this one.
    SDL_ClearError();
    DecodedPicture d;
    EXPECT_FALSE(decodeAvif(data.data(), data.size(), &d)) << data.size() << " bytes";
    // Nothing is left to free after a failure, so callers need not look at the surface.
    EXPECT_EQ(nullptr, d.surface);
    EXPECT_STRNE("", SDL_GetError());
  }
}

} // namespace
