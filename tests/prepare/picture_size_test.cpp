#include "prepare/picture_size.h"

#include "hostile_files.h"
#include "support/sdl_fixture.h"

#include <gtest/gtest.h>

#include <fstream>

namespace {

using hostile::be32;
using hostile::le16;

std::string le32(uint32_t v) { return le16(v & 0xffff) + le16(v >> 16); }

struct Case {
  const char *what;
  std::string bytes;
  bool known;
  uint64_t pixels;
};

TEST(PictureSize, ReadsWhatTheHeaderClaims) {
  std::string gifHead = "GIF89a" + le16(10) + le16(10) + std::string("\0\0\0", 3);
  std::string jpeg = jpeg_fixture::compress(40, 30);
  const Case cases[] = {
      {"baseline JPEG", jpeg, true, 40 * 30},
      {"JPEG behind an Exif segment", jpeg_fixture::withSegment(jpeg, jpeg_fixture::exifSegment(6)),
       true, 40 * 30},
      {"progressive header bomb", hostile::headerBombJpeg(), true, 65000ull * 65000},
      {"JPEG without a frame", std::string("\xFF\xD8\xFF\xD9", 4) + std::string(12, '\0'), false,
       0},
      {"PNG", hostile::endlessWarningPng(), true, 16},
      {"GIF screen", gifHead + "\x3b" + std::string(12, '\0'), true, 100},
      {"GIF first image larger than its screen, behind an extension",
       gifHead + std::string("\x21\xf9\x04\x01\0\0\0\0", 8) + "\x2c" + le16(0) + le16(0) +
           le16(30000) + le16(20000) + std::string("\0\x02", 2),
       true, 30000ull * 20000},
      {"BMP stored top down", "BM" + std::string(12, '\0') + le32(40) + le32(7) + le32(-5), true,
       35},
      {"BMP core header", "BM" + std::string(12, '\0') + le32(12) + le16(9) + le16(4), true, 36},
      {"PPM with a comment", "P6\n# made by hand\n12 7\n255\n" + std::string(8, '\0'), true, 84},
      {"PCX",
       std::string("\x0a\x05\x01\x08", 4) + le16(2) + le16(3) + le16(11) + le16(5) +
           std::string(20, '\0'),
       true, 30},
      {"XCF", std::string("gimp xcf file\0", 14) + be32(300) + be32(200) + std::string(8, '\0'),
       true, 60000},
      {"WebP with an extended header",
       "RIFF" + le32(30) + "WEBPVP8X" + le32(10) + le32(0) + le16(99) + std::string(1, '\0') +
           le16(49) + std::string(3, '\0'),
       true, 5000},
      {"text", "just some words, no picture", false, 0},
      {"PNG cut before its size", std::string("\x89PNG\r\n\x1a\n", 8) + "\0\0\0", false, 0},
  };
  testing_support::TempDir dir;
  for (const Case &c : cases) {
    std::string path = dir.path() + "/picture";
    std::ofstream(path, std::ios::binary | std::ios::trunc) << c.bytes;
    uint64_t pixels = 0;
    EXPECT_EQ(c.known, prepare::readClaimedPixels(path.c_str(), &pixels)) << c.what;
    if (c.known) {
      EXPECT_EQ(c.pixels, pixels) << c.what;
    }
  }
  uint64_t pixels = 0;
  EXPECT_FALSE(prepare::readClaimedPixels((dir.path() + "/missing").c_str(), &pixels));
}

} // namespace
