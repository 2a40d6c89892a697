/*
 * Checks loadIcon against files made for each test: the colour key and one-bit mask it derives
 * from an 8-bit picture, and the message it gives for a file it refuses. The top left pixel
 * decides what is transparent. The caller owns both results and releases the mask with free and
 * the surface with SDL_FreeSurface.
 */
#include "app/icon.h"

#include "support/files.h"
#include "support/sdl_fixture.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>
#include <string>

namespace {

using testing_support::CapturedStream;
using testing_support::TempDir;

class IconTest : public ::testing::Test {
protected:
  // An 8-bit BMP whose pixel (x, y) has the index pixel(x, y).
  template <typename Pixel> std::string write8(const char *name, int w, int h, Pixel pixel) {
    SDL_Surface *s = SDL_CreateRGBSurface(SDL_SWSURFACE, w, h, 8, 0, 0, 0, 0);
    SDL_Color colors[4] = {{10, 20, 30, 0}, {200, 0, 0, 0}, {0, 200, 0, 0}, {0, 0, 200, 0}};
    SDL_SetColors(s, colors, 0, 4);
    // Rows are stepped by pitch, which may exceed the width because SDL pads rows.
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x)
        static_cast<Uint8 *>(s->pixels)[y * s->pitch + x] = static_cast<Uint8>(pixel(x, y));
    std::string path = dir.path() + "/" + name;
    SDL_SaveBMP(s, path.c_str());
    SDL_FreeSurface(s);
    return path;
  }
  std::string write24(const char *name, int w, int h) {
    std::string path = dir.path() + "/" + name;
    testing_support::writeBmp(path, w, h, 0, 0, 0);
    return path;
  }
  TempDir dir;
};

TEST_F(IconTest, MaskIsOpaqueExactlyWhereTheIndexDiffersFromTheTopLeft) {
  std::string path =
      write8("icon.bmp", 32, 32, [](int x, int y) { return (x + y) % 3 == 0 ? 0 : 2; });
  Uint8 *mask = reinterpret_cast<Uint8 *>(1);
  CapturedStream out(1);
  SDL_Surface *icon = loadIcon(path.c_str(), &mask);
  ASSERT_NE(nullptr, icon);
  ASSERT_NE(nullptr, mask);
  EXPECT_EQ("Transparent pixel of icon: (10,20,30)\n", out.text());
  EXPECT_TRUE(icon->flags & SDL_SRCCOLORKEY);
  EXPECT_EQ(0u, icon->format->colorkey);
  // One bit a pixel, the leftmost in the highest bit: pixel 10 is in byte 1 at bit 7 - 2 = 5, and
  // is opaque, as 10 % 3 is 1 and its index 2 differs from the 0 at the top left.
  for (int i = 0; i < 32 * 32; ++i) {
    int x = i % 32, y = i / 32;
    bool opaque = (mask[i / 8] >> (7 - i % 8)) & 1;
    EXPECT_EQ((x + y) % 3 != 0, opaque) << "pixel " << x << "," << y;
  }
  std::free(mask);
  SDL_FreeSurface(icon);
}

TEST_F(IconTest, OneColourIconIsFullyTransparent) {
  std::string path = write8("flat.bmp", 16, 8, [](int, int) { return 3; });
  Uint8 *mask = nullptr;
  CapturedStream out(1);
  SDL_Surface *icon = loadIcon(path.c_str(), &mask);
  ASSERT_NE(nullptr, icon);
  EXPECT_EQ("Transparent pixel of icon: (0,0,200)\n", out.text());
  // 16 x 8 pixels at one bit each make 16 bytes, all 0 because each pixel has the index of the top
  // left one.
  for (int i = 0; i < 16; ++i)
    EXPECT_EQ(0, mask[i]);
  std::free(mask);
  SDL_FreeSurface(icon);
}

TEST_F(IconTest, UnsuitableFilesAreReportedInTheOrderOfTheChecks) {
  std::string missing = dir.path() + "/icon_zelvaro.bmp";
  // Reading a FIFO would wait for a writer that never comes.
  std::string fifo = dir.path() + "/fifo.bmp";
  ASSERT_EQ(0, mkfifo(fifo.c_str(), 0600));
  // The 30 pixel wide file fails on two counts, no palette and a bad width, and the width is what
  // gets reported, so that check comes first.
  struct Case {
    std::string path;
    std::string message;
  } cases[] = {
      {write24("true32.bmp", 32, 32), "Icon must have a palette!\n"},
      {write24("true30.bmp", 30, 32), "Icon width must be a multiple of 8!\n"},
      {write8("odd.bmp", 12, 8, [](int, int) { return 0; }),
       "Icon width must be a multiple of 8!\n"},
      {missing, "Couldn't load " + missing + ": Couldn't open " + missing + "\n"},
      {fifo, "Couldn't load " + fifo + ": Not a regular file\n"},
      {dir.path(), "Couldn't load " + dir.path() + ": Not a regular file\n"},
      {"/dev/null", "Couldn't load /dev/null: Not a regular file\n"},
  };
  for (const Case &c : cases) {
    // Not null beforehand, so the check below proves that loadIcon itself clears the mask when it
    // fails.
    Uint8 *mask = reinterpret_cast<Uint8 *>(1);
    CapturedStream err(2);
    EXPECT_EQ(nullptr, loadIcon(c.path.c_str(), &mask)) << c.path;
    EXPECT_EQ(nullptr, mask);
    EXPECT_EQ(c.message, err.text());
  }
}

} // namespace
