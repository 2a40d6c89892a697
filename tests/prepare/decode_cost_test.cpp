#include "prepare/decode_cost.h"

#include <gtest/gtest.h>

namespace {

using prepare::ClaimedSize;
using prepare::decodeCost;
using prepare::PictureFormat;

constexpr uint64_t mb = uint64_t{1} << 20;

ScaleSettings screen(int w, int h) {
  ScaleSettings scale;
  scale.width = w;
  scale.height = h;
  return scale;
}

TEST(DecodeCostTest, TheTimeLimitFollowsTheClaimedSizeBetweenASecondAndTheLongest) {
  struct Case {
    const char *what;
    PictureFormat format;
    uint64_t w, h;
    int seconds;
  } cases[] = {
      {"a cut PNG's few pixels", PictureFormat::png, 64, 48, 1},
      {"a looping GIF's few pixels", PictureFormat::gif, 4, 4, 1},
      {"a 24-megapixel JPEG", PictureFormat::jpeg, 6000, 4000, 1},
      {"a 12-megapixel PNG", PictureFormat::png, 4000, 3000, 2},
      {"a 100-megapixel PNG", PictureFormat::png, 10000, 10000, 10},
      {"a 24-megapixel AVIF", PictureFormat::avif, 6000, 4000, 5},
      {"a 24-megapixel HEIC, slow to decode", PictureFormat::heif, 6000, 4000, 10},
      {"a header bomb", PictureFormat::jpeg, 65535, 65535, 10},
      {"a claim of no pixels", PictureFormat::png, 0, 10, 10},
  };
  for (const Case &c : cases) {
    ClaimedSize size{c.format, c.w, c.h};
    EXPECT_EQ(c.seconds, decodeCost(&size, 1000, screen(1920, 1080), 10, 512 * mb).timeLimitSeconds)
        << c.what;
  }
  // Without a size the longest, whatever the file.
  EXPECT_EQ(10, decodeCost(nullptr, 60, screen(640, 480), 10, 512 * mb).timeLimitSeconds);
  ClaimedSize unknown;
  EXPECT_EQ(7, decodeCost(&unknown, 60, screen(640, 480), 7, 512 * mb).timeLimitSeconds);
}

TEST(DecodeCostTest, TheMemoryIsThatOfThePicturesDecodedAtTheScaleTheyAreDecodedAt) {
  ClaimedSize photo{PictureFormat::jpeg, 6000, 4000};
  uint64_t file = 8 * mb;
  // Into 1920 x 1080 a 6000 x 4000 JPEG is decoded at half its size, into 640 x 480 at an
  // eighth, in 3 bytes a pixel since it is resampled: the file read whole, the decoded pixels,
  // the prepared picture.
  uint64_t half = decodeCost(&photo, file, screen(1920, 1080), 10, 512 * mb).memoryBytes;
  EXPECT_EQ(file + 3000 * 2000 * 3 + 1920 * 1080 * 4, half);
  uint64_t eighth = decodeCost(&photo, file, screen(640, 480), 10, 512 * mb).memoryBytes;
  EXPECT_EQ(file + 750 * 500 * 3 + 640 * 480 * 4, eighth);
  // Decoded at the very size it is shown at, it is decoded in 4 bytes a pixel.
  ClaimedSize exact{PictureFormat::jpeg, 1280, 960};
  EXPECT_EQ(file + 2 * 640 * 480 * 4,
            decodeCost(&exact, file, screen(640, 480), 10, 512 * mb).memoryBytes);
  // SDL_image decodes at full size and converts: a PNG of the same size costs far more.
  ClaimedSize png{PictureFormat::png, 6000, 4000};
  EXPECT_GT(decodeCost(&png, file, screen(1920, 1080), 10, 512 * mb).memoryBytes, 4 * half);
  // A file nobody knows the size of: eight times its bytes, at least 16 MB, at most the
  // ceiling.
  EXPECT_EQ(16 * mb, decodeCost(nullptr, 1000, screen(640, 480), 10, 512 * mb).memoryBytes);
  EXPECT_EQ(80 * mb, decodeCost(nullptr, 10 * mb, screen(640, 480), 10, 512 * mb).memoryBytes);
  EXPECT_EQ(512 * mb, decodeCost(nullptr, 100 * mb, screen(640, 480), 10, 512 * mb).memoryBytes);
  // A header bomb's claim does not overflow.
  ClaimedSize bomb{PictureFormat::png, uint64_t{1} << 40, uint64_t{1} << 40};
  EXPECT_GT(decodeCost(&bomb, 100, screen(640, 480), 10, 512 * mb).memoryBytes, uint64_t{1} << 50);
}

} // namespace
