/*
 * Builds small JPEG byte strings from a few marker pieces and compares what readJpegSegments says
 * of them with a table of answers and with what SDL_image says of the same bytes. Each case goes
 * to SDL_image through a probe file and to the reader straight from memory. Two more tests check
 * that the segments found point into the caller's buffer and that the signature check needs three
 * bytes.
 */
#include "show/jpeg_markers.h"

#include "support/sdl_fixture.h"

#include <SDL_image.h>
#include <gtest/gtest.h>

#include <fstream>
#include <string>

namespace {

// Takes numbers rather than a string literal, so that zero bytes stay in the string.
std::string bytes(std::initializer_list<int> list) {
  std::string s;
  for (int b : list)
    s += static_cast<char>(b);
  return s;
}

const std::string soi = bytes({0xFF, 0xD8});
// A segment's length counts its own two bytes but not the marker: 6 here leaves the four of JFIF,
// and 5 in app1 leaves three.
const std::string app0 = bytes({0xFF, 0xE0, 0x00, 0x06, 'J', 'F', 'I', 'F'});
const std::string app1 = bytes({0xFF, 0xE1, 0x00, 0x05, 'E', 'x', 0});
// The length of 8 covers itself and six header bytes; the last two bytes stand for scan data. The
// first four bytes are thus marker and length, where the cut-short cases cut.
const std::string sos = bytes({0xFF, 0xDA, 0x00, 0x08, 1, 1, 0, 0, 63, 0, 0x12, 0x34});

// Whether SDL_image takes the data for a JPEG, read from a file as IMG_Load reads it (its
// detection seeks, and a file lets it seek past the end where memory does not).
bool sdlImageSaysJpeg(const testing_support::TempDir &dir, const std::string &data) {
  std::string path = dir.path() + "/probe";
  // The stream is a temporary, closed at the end of this statement, so the bytes are in the file
  // before SDL opens it.
  std::ofstream(path, std::ios::binary | std::ios::trunc) << data;
  SDL_RWops *rw = SDL_RWFromFile(path.c_str(), "rb");
  int is = IMG_isJPG(rw);
  SDL_RWclose(rw);
  return is != 0;
}

TEST(JpegMarkersTest, TakesForAJpegExactlyWhatSdlImageTakes) {
  testing_support::TempDir dir;
  struct Case {
    const char *name;
    std::string data;
    bool jpeg;
    // Counts the segments before the scan header; markers without a length are left out. It is
    // compared only where the data passes for a JPEG.
    size_t segments;
  } cases[] = {
      {"segments up to the scan", soi + app0 + app1 + sos, true, 2},
      {"fill bytes before a marker", soi + bytes({0xFF, 0xFF}) + app0 + sos, true, 1},
      {"markers without a length", soi + bytes({0xFF, 0xD0, 0xFF, 0xD8}) + app0 + sos, true, 1},
      {"end of image before any scan", soi + app0 + bytes({0xFF, 0xD9}), true, 1},
      {"scan header cut short after its length", soi + app0 + sos.substr(0, 4), true, 1},
      {"scan header cut inside its length", soi + app0 + sos.substr(0, 3), false, 0},
      {"stray bytes between segments", soi + app0 + bytes({0x00, 0x11}) + sos, false, 0},
      {"length below two", soi + bytes({0xFF, 0xE0, 0x00, 0x01, 0x00}) + sos, false, 0},
      {"length of zero", soi + bytes({0xFF, 0xE0, 0x00, 0x00}) + sos, false, 0},
      {"segment running past the end", soi + app0.substr(0, 6), false, 0},
      {"segment ending exactly at the end", soi + app0, false, 0},
      {"nothing after the start of image", soi, false, 0},
      {"no start of image", app0 + sos, false, 0},
      {"empty", "", false, 0},
  };
  for (const Case &c : cases) {
    std::vector<JpegSegment> segments;
    const unsigned char *data = reinterpret_cast<const unsigned char *>(c.data.data());
    bool jpeg = readJpegSegments(data, c.data.size(), &segments);
    EXPECT_EQ(sdlImageSaysJpeg(dir, c.data), jpeg) << c.name;
    EXPECT_EQ(c.jpeg, jpeg) << c.name;
    if (jpeg) {
      EXPECT_EQ(c.segments, segments.size()) << c.name;
    }
  }
}

TEST(JpegMarkersTest, SegmentsPointAtTheirPayload) {
  std::string data = soi + app0 + app1 + sos;
  const unsigned char *start = reinterpret_cast<const unsigned char *>(data.data());
  std::vector<JpegSegment> segments;
  ASSERT_TRUE(readJpegSegments(start, data.size(), &segments));
  ASSERT_EQ(2u, segments.size());
  EXPECT_EQ(0xE0, segments[0].marker);
  EXPECT_EQ(std::string("JFIF"),
            std::string(reinterpret_cast<const char *>(segments[0].payload), segments[0].size));
  EXPECT_EQ(0xE1, segments[1].marker);
  // APP1's payload starts at byte 14: 2 for the start of image, 8 for APP0, then 4 for its own
  // marker and length.
  EXPECT_EQ(start + 2 + app0.size() + 4, segments[1].payload);
  EXPECT_EQ(3u, segments[1].size);
}

TEST(JpegMarkersTest, SignatureIsTheFirstThreeBytes) {
  struct Case {
    std::string data;
    bool jpeg;
  } cases[] = {
      {bytes({0xFF, 0xD8, 0xFF}), true},
      {bytes({0xFF, 0xD8, 0xFF, 0xE0}), true},
      {bytes({0xFF, 0xD8, 0x00}), false},
      {bytes({0xFF, 0xD8}), false},
      {"GIF89a", false},
  };
  for (const Case &c : cases)
    EXPECT_EQ(c.jpeg, hasJpegSignature(reinterpret_cast<const unsigned char *>(c.data.data()),
                                       c.data.size()))
        << c.data.size() << " bytes";
}

} // namespace
