/*
 * Checks that loadCheckedPicture turns away pictures whose claimed size needs more memory than the
 * limit, and still loads an ordinary one. Each case is written to a file and loaded with
 * descriptor 2 captured, then judged by the returned surface and by what was printed.
 */
#include "prepare/checked_load.h"

#include "hostile_files.h"
#include "support/files.h"
#include "support/sdl_fixture.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <fstream>
#include <string>

namespace {

using testing_support::CapturedStream;
using testing_support::TempDir;

// A TGA of 26 bytes whose header claims 16383 x 11000 pixels: 720 MB of pixels for a decoder.
std::string tgaBomb() {
  std::string tga(18, '\0');
  tga[2] = 2; // uncompressed true colour
  // Sides are stored low byte first: 16383 is 0x3fff, written as ff 3f, and 11000 is 0x2af8,
  // written as f8 2a.
  tga[12] = char(16383 & 0xff), tga[13] = char(16383 >> 8);
  tga[14] = char(11000 & 0xff), tga[15] = char(11000 >> 8);
  tga[16] = 24;
  return tga + std::string(8, '\0');
}

class CheckedLoadTest : public testing_support::SdlTest {};

TEST_F(CheckedLoadTest, AHeaderClaimingMoreThanTheLimitIsRefusedBeforeAnyDecoderRuns) {
  TempDir dir;
  ScaleSettings scale;
  scale.width = 64, scale.height = 48;
  struct Case {
    const char *name;
    std::string bytes;
    uint64_t limitMb;
    bool loads;
    const char *said;
  } cases[] = {
      {"bomb.tga", tgaBomb(), 256, false, "needs more than 256 MB"},
      {"bomb.jpg", hostile::headerBombJpeg(), 1024, false, "needs more than 1024 MB"},
      {"cut.xpm", hostile::crashingXpm().substr(0, 30), 256, false, nullptr},
      {"small.jpg", jpeg_fixture::compress(32, 24), 256, true, nullptr},
  };
  for (const Case &c : cases) {
    std::string path = dir.path() + "/" + c.name;
    std::ofstream(path, std::ios::binary | std::ios::trunc) << c.bytes;
    CapturedStream err(2);
    SDL_Surface *got = prepare::loadCheckedPicture(path.c_str(), scale, c.limitMb << 20);
    std::string text = err.text();
    EXPECT_EQ(c.loads, got != nullptr) << c.name << ": " << text;
    if (got)
      SDL_FreeSurface(got);
    // The whole output has to match, so a further warning from a decoder would fail the case too.
    // The cut XPM may fail with other words, but not for its size.
    if (c.said) {
      EXPECT_EQ("Couldn't load " + path + ": " + c.said + "\n", text) << c.name;
    } else if (!c.loads) {
      EXPECT_EQ(std::string::npos, text.find("needs more than")) << c.name;
    }
  }
}

} // namespace
