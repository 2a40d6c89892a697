/*
 * Checks the decoding of HEIC and AVIF data into a surface, an orientation and a colour profile.
 * The tests write small pictures with command line tools (convert, heif-enc, avifenc, ffmpeg and a
 * Python script), read the encoded bytes back and decode them from memory, so those tools must be
 * installed. Colours are sampled well inside flat areas, because the encoding is lossy. The caller
 * owns the decoded surface and frees it.
 */
#include "show/heif_decoder.h"

#include "show/decoded_fixture.h"
#include "show/orientation.h"
#include "support/files.h"
#include "support/sdl_fixture.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

using decoded_fixture::expectRgb;
using testing_support::readBytes;
using testing_support::TempDir;

using testing_support::runQuietly;

// Gives each test a directory of its own for the files the tools write.
class HeifDecoderTest : public testing_support::SdlTest {
protected:
  // A 64 x 48 PNG: red on the left, blue on the right.
  std::string halves() {
    // The tool's result is not checked here: if the PNG is not written, the caller's next command
    // has no input and its ASSERT fails.
    std::string png = dir.path() + "/halves.png";
    runQuietly("convert -size 64x48 xc:red -size 32x48 xc:blue -geometry +32+0 -composite PNG24:" +
               png);
    return png;
  }
  TempDir dir;
};

TEST_F(HeifDecoderTest, HeicAndAvifGiveTheirPixelsInTheirOwnColours) {
  std::string png = halves();
  struct Case {
    const char *name;
    std::string command;
  } cases[] = {
      {"HEIC", "heif-enc -q 95 " + png + " -o " + dir.path() + "/p.heic"},
      {"AVIF", "avifenc -s 10 --min 0 --max 4 " + png + " " + dir.path() + "/p.avif"},
  };
  for (const Case &c : cases) {
    ASSERT_TRUE(runQuietly(c.command));
    std::vector<unsigned char> data =
        readBytes(dir.path() + (std::string(c.name) == "HEIC" ? "/p.heic" : "/p.avif"));
    // The type check must accept the same bytes the decoder is then given.
    ASSERT_TRUE(isHeif(data.data(), data.size())) << c.name;
    DecodedPicture d;
    ASSERT_TRUE(decodeHeif(data.data(), data.size(), &d)) << c.name << ": " << SDL_GetError();
    ASSERT_NE(nullptr, d.surface);
    EXPECT_EQ(64, d.surface->w) << c.name;
    EXPECT_EQ(48, d.surface->h) << c.name;
    // Orientation 1 means upright: nothing is left for the caller to turn.
    EXPECT_EQ(1, d.orientation) << c.name;
    EXPECT_TRUE(d.icc.empty()) << c.name;
    // x = 8 and x = 56 are 24 pixels from the colour edge at 32, out of reach of the blur that
    // compression leaves there.
    expectRgb(d.surface, 8, 24, 255, 0, 0, c.name);
    expectRgb(d.surface, 56, 24, 0, 0, 255, c.name);
    SDL_FreeSurface(d.surface);
  }
}

// Red comes first and blue second in both files, so blue in the result would mean that the wrong
// picture or frame was taken.
TEST_F(HeifDecoderTest, OfSeveralPicturesOrAnAnimationThePrimaryOneIsShown) {
  std::string p = dir.path();
  ASSERT_TRUE(runQuietly("convert -size 32x32 xc:red PNG24:" + p + "/red.png"));
  ASSERT_TRUE(runQuietly("convert -size 32x32 xc:blue PNG24:" + p + "/blue.png"));
  // heif-enc makes the first of its pictures the primary one.
  ASSERT_TRUE(
      runQuietly("heif-enc -q 90 " + p + "/red.png " + p + "/blue.png -o " + p + "/two.heic"));
  // avifenc writes an animation's first frame as the primary picture, beside the sequence.
  ASSERT_TRUE(runQuietly(
      "ffmpeg -loglevel error -f lavfi -i color=c=red:s=32x32:d=0.2 -f lavfi -i "
      "color=c=blue:s=32x32:d=0.2 -filter_complex [0][1]concat=n=2:v=1 -pix_fmt yuv420p " +
      p + "/frames.y4m"));
  ASSERT_TRUE(runQuietly("avifenc " + p + "/frames.y4m " + p + "/frames.avif"));
  for (const char *name : {"/two.heic", "/frames.avif"}) {
    std::vector<unsigned char> data = readBytes(p + name);
    DecodedPicture d;
    ASSERT_TRUE(decodeHeif(data.data(), data.size(), &d)) << name << ": " << SDL_GetError();
    expectRgb(d.surface, 16, 16, 255, 0, 0, name);
    SDL_FreeSurface(d.surface);
  }
}

TEST_F(HeifDecoderTest, TransparencyIsOverBlack) {
  std::string png = dir.path() + "/alpha.png";
  // PNG32 forces an alpha channel into the file, which the encoder then has to carry over.
  ASSERT_TRUE(runQuietly("convert -size 32x32 xc:'rgba(255,255,255,0.5)' PNG32:" + png));
  ASSERT_TRUE(runQuietly("heif-enc -q 95 " + png + " -o " + dir.path() + "/a.heic"));
  std::vector<unsigned char> data = readBytes(dir.path() + "/a.heic");
  DecodedPicture d;
  ASSERT_TRUE(decodeHeif(data.data(), data.size(), &d)) << SDL_GetError();
  // White at half opacity over black is 255 * 0.5 = 127.5, about 128. Ignoring alpha would give
  // 255.
  expectRgb(d.surface, 16, 16, 128, 128, 128, "half transparent white");
  SDL_FreeSurface(d.surface);
}

// heif-enc keeps a JPEG's EXIF orientation; newer ones turn it into irot as well. Either way
// the picture must stand upright once, not twice or never.
TEST_F(HeifDecoderTest, AnExifOrientationIsAppliedOnceWhateverTheEncoderWrote) {
  std::string png = halves();
  std::string jpeg = dir.path() + "/halves.jpg";
  ASSERT_TRUE(runQuietly("convert " + png + " -quality 95 " + jpeg));
  std::string bytes = testing_support::readFile(jpeg);
  // Exif with orientation 6 only: turn a quarter clockwise.
  std::string tiff =
      std::string("II*\0\x08\0\0\0\x01\0\x12\x01\x03\0\x01\0\0\0\x06\0\0\0\0\0\0\0", 26);
  // The length is passed because the text contains zero bytes; without it the string would end at
  // the first one.
  std::string app1 = std::string("Exif\0\0", 6) + tiff;
  // A JPEG segment's length counts its own two bytes but not the marker: 6 + 26 + 2 = 34, stored
  // high byte first as 0x00 0x22.
  std::string segment = std::string("\xff\xe1", 2) + char((app1.size() + 2) >> 8) +
                        char((app1.size() + 2) & 0xff) + app1;
  {
    FILE *f = std::fopen(jpeg.c_str(), "wb");
    ASSERT_NE(nullptr, f);
    // The first two bytes are the start of image marker, which must stay in front; the Exif
    // segment goes directly behind it.
    std::string turned = bytes.substr(0, 2) + segment + bytes.substr(2);
    std::fwrite(turned.data(), 1, turned.size(), f);
    // Closing writes out what is still buffered, before heif-enc opens the file.
    std::fclose(f);
  }
  ASSERT_TRUE(runQuietly("heif-enc -q 95 " + jpeg + " -o " + dir.path() + "/turned.heic"));
  std::vector<unsigned char> data = readBytes(dir.path() + "/turned.heic");
  DecodedPicture d;
  ASSERT_TRUE(decodeHeif(data.data(), data.size(), &d)) << SDL_GetError();
  SDL_Surface *upright = d.surface;
  // The decoder may have turned the picture already or may report the turn in orientation. A null
  // result keeps the decoded surface; otherwise the turned one is separate and the decoded one is
  // freed here.
  if (SDL_Surface *turned = orientSurface(d.surface, d.orientation)) {
    SDL_FreeSurface(d.surface);
    upright = turned;
  }
  // One quarter turn makes 64 x 48 into 48 x 64, and clockwise the red left half becomes the top.
  // Two turns or none would give 64 x 48 again.
  ASSERT_EQ(48, upright->w);
  ASSERT_EQ(64, upright->h);
  expectRgb(upright, 24, 8, 255, 0, 0, "top");
  expectRgb(upright, 24, 56, 0, 0, 255, "bottom");
  SDL_FreeSurface(upright);
}

TEST_F(HeifDecoderTest, TheProfileIsTheEmbeddedOneOrMadeFromTheNamedPrimaries) {
  std::string png = halves();
  std::string icc = dir.path() + "/p3.icc";
  ASSERT_TRUE(runQuietly("python3 " ZV_SOURCE_DIR "/tests/e2e/icc_profiles.py display-p3 " + icc));
  // The same profile file is attached to the PNG and read below for comparison, so the embedded
  // bytes are known exactly.
  ASSERT_TRUE(runQuietly("convert " + png + " -profile " + icc + " " + dir.path() + "/p3.png"));
  ASSERT_TRUE(
      runQuietly("heif-enc -q 95 " + dir.path() + "/p3.png -o " + dir.path() + "/icc.heic"));
  // Display P3's primaries by their number, with sRGB's transfer.
  ASSERT_TRUE(runQuietly("avifenc -s 10 --cicp 12/13/6 " + png + " " + dir.path() + "/nclx.avif"));
  std::vector<unsigned char> profile = readBytes(icc);
  for (const char *name : {"/icc.heic", "/nclx.avif"}) {
    std::vector<unsigned char> data = readBytes(dir.path() + name);
    DecodedPicture d;
    ASSERT_TRUE(decodeHeif(data.data(), data.size(), &d)) << name << ": " << SDL_GetError();
    ASSERT_FALSE(d.icc.empty()) << name;
    // An embedded profile must come through byte for byte. The AVIF file names its primaries by
    // number, so its profile is built by the decoder, and the test asks no more than that there is
    // one.
    if (std::string(name) == "/icc.heic") {
      EXPECT_EQ(profile, d.icc);
    }
    SDL_FreeSurface(d.surface);
  }
}

TEST_F(HeifDecoderTest, DamagedFilesFailWithAReason) {
  ASSERT_TRUE(runQuietly("heif-enc -q 50 " + halves() + " -o " + dir.path() + "/good.heic"));
  std::vector<unsigned char> good = readBytes(dir.path() + "/good.heic");
  // The cuts below count up to 120 bytes back from the end and 60 from the start; a shorter file
  // would put them out of range.
  ASSERT_GT(good.size(), 200u);
  // Keeps the genuine start, so the data looks like HEIF until the noise begins. The noise follows
  // a formula and is the same in each run.
  std::vector<unsigned char> noise(good.begin(), good.begin() + 32);
  for (int i = 0; i < 2000; ++i)
    noise.push_back(static_cast<unsigned char>(i * 7919 % 251));
  // XOR with a value other than zero changes each of the last 120 bytes, while the size and the
  // boxes in front stay as they were.
  std::vector<unsigned char> garbledData = good;
  for (size_t i = garbledData.size() - 120; i < garbledData.size(); ++i)
    garbledData[i] ^= 0x5a;
  struct Case {
    const char *name;
    std::vector<unsigned char> data;
  } cases[] = {
      {"cut in the boxes", {good.begin(), good.begin() + 60}},
      {"cut in the picture", {good.begin(), good.end() - 100}},
      {"noise after the file type", noise},
      {"only the file type", {good.begin(), good.begin() + 24}},
  };
  for (const Case &c : cases) {
    // Cleared so that the message found below must come from this decoding and not from an earlier
    // case.
    SDL_ClearError();
    DecodedPicture d;
    EXPECT_FALSE(decodeHeif(c.data.data(), c.data.size(), &d)) << c.name;
    // A failed decoding leaves no surface behind, so there is nothing to free.
    EXPECT_EQ(nullptr, d.surface) << c.name;
    EXPECT_STRNE("", SDL_GetError()) << c.name;
  }
  // Damage inside the coded picture may decode to a damaged picture: either way, no crash.
  DecodedPicture d;
  if (decodeHeif(garbledData.data(), garbledData.size(), &d))
    SDL_FreeSurface(d.surface);
}

} // namespace
