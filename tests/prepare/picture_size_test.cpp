#include "prepare/picture_size.h"

#include "hostile_files.h"
#include "support/sdl_fixture.h"

#include <gtest/gtest.h>

#include <fstream>

namespace {

using hostile::be32;
using hostile::box;
using hostile::fullBox;
using hostile::heif;
using hostile::ispe;
using hostile::jxlCodestream;
using hostile::largeBox;
using hostile::le16;

std::string le32(uint32_t v) { return le16(v & 0xffff) + le16(v >> 16); }

const std::string jxlSignature("\0\0\0\x0cJXL \r\n\x87\n", 12);
const std::string jxlFtyp = box("ftyp", std::string("jxl \0\0\0\0jxl ", 12));

std::string jxlContainer(const std::string &boxes) { return jxlSignature + jxlFtyp + boxes; }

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
      {"JPEG XL codestream as cjxl writes it",
       std::string("\xff\x0a\x72\x17\x03\x01\xc5\x85\x08\x02\x01\x00\x48\x00", 14), true,
       1001 * 751},
      {"JPEG XL codestream of eighths, the width from the aspect ratio", jxlCodestream(64, 48, 3),
       true, 64 * 48},
      {"JPEG XL codestream of eighths, the width given", jxlCodestream(256, 8), true, 256 * 8},
      {"JPEG XL codestream of 12:10", jxlCodestream(0, 500, 2), true, 600 * 500},
      {"JPEG XL codestream of 16:9, not in eighths", jxlCodestream(0, 1081, 5), true,
       1921ull * 1081},
      {"JPEG XL codestream, the width given", jxlCodestream(100003, 3), true, 300009},
      {"JPEG XL codestream claiming 2^30 x 2^30", jxlCodestream(1u << 30, 1u << 30), true,
       1ull << 60},
      {"JPEG XL container with a jxlc box", jxlContainer(box("jxlc", jxlCodestream(33, 17))), true,
       561},
      {"JPEG XL container whose jxlc box runs to the end of the file",
       jxlContainer(be32(0) + "jxlc" + jxlCodestream(40000, 30000)), true, 40000ull * 30000},
      {"JPEG XL container whose jxlc box has a 64-bit size",
       jxlContainer(largeBox("jxlc", jxlCodestream(5000, 7))), true, 35000},
      {"JPEG XL container whose jxlc box claims more than the file holds",
       jxlContainer(be32(1000000) + "jxlc" + jxlCodestream(640, 480)), true, 640 * 480},
      {"JPEG XL container, the size header split over jxlp boxes with Exif between",
       jxlContainer(box("jxll", "\x0a") + box("jxlp", be32(0) + jxlCodestream(1920, 1080).substr(0, 3)) +
                    box("Exif", be32(0) + "II*") +
                    box("jxlp", be32(0x80000001) + jxlCodestream(1920, 1080).substr(3))),
       true, 1920 * 1080},
      {"JPEG XL container without a codestream", jxlContainer(box("Exif", be32(0) + "II*")), false,
       0},
      {"JPEG XL container cut in the size header",
       jxlContainer(box("jxlc", jxlCodestream(1u << 30, 1u << 30).substr(0, 4))), false, 0},
      {"JPEG XL container with a box too small for its header",
       jxlContainer(be32(4) + "jxlc" + jxlCodestream(64, 64)), false, 0},
      {"HEIC with a thumbnail",
       heif("heic", fullBox("colr", "nclx") + ispe(4032, 3024) + box("hvcC", "") + ispe(320, 240)),
       true, 4032 * 3024},
      {"AVIF", heif("avif", box("av1C", "\x81") + ispe(64, 48)), true, 3072},
      {"AVIF sequence", heif("avis", ispe(33, 17)), true, 561},
      {"HEIF claiming 60000 x 60000", heif("mif1", ispe(60000, 60000)), true, 3600000000ull},
      {"HEIF whose meta box has a 64-bit size", heif("heix", ispe(300, 200), true), true, 60000},
      {"HEIF cut before its image extent",
       [] {
         std::string file = heif("heic", ispe(640, 480));
         return file.substr(0, file.find("ispe") - 4);
       }(),
       false, 0},
      {"HEIF cut in its image extent",
       [] {
         std::string file = heif("heic", ispe(640, 480));
         return file.substr(0, file.find("ispe") + 12);
       }(),
       false, 0},
      {"HEIF whose properties hold no image extent", heif("heic", box("colr", "nclx")), false, 0},
      {"a brand libheif does not read", heif("qt  ", ispe(640, 480)), false, 0},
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
