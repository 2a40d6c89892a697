/*
 * Checks how raw photographs are recognised by name, measured by the pixels they claim and decoded
 * into 32-bit surfaces. writeDng makes a DNG in a temporary directory and returns its bytes, which
 * decode passes to decodeRawFile through an open stream; the size claims are instead read by path
 * from files in that directory. Colours show which source the decoder used and how it was turned:
 * quarter samples the middle of a quadrant and near compares it within a tolerance. The last tests
 * give FIFOs, cut files and oversized headers, which must be refused without blocking or printing.
 */
#include "show/raw_decoder.h"

#include "prepare/hostile_files.h"
#include "show/changing_path.h"
#include "show/decoded_fixture.h"
#include "show/jpeg_fixture.h"
#include "show/orientation.h"
#include "support/files.h"
#include "support/sdl_fixture.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace {

using jpeg_fixture::quadrantColors;
using jpeg_fixture::Rgb;
using testing_support::CapturedStream;
using testing_support::TempDir;

// The fixture writer the end-to-end tests use too, run by Debian's own python3.
std::string writeDng(const TempDir &dir, const std::string &name, int w, int h,
                     const std::vector<std::string> &options = {}) {
  std::string path = dir.path() + "/" + name;
  std::vector<std::string> args = {"/usr/bin/python3", ZV_SOURCE_DIR "/tests/e2e/dng.py", path,
                                   std::to_string(w), std::to_string(h)};
  args.insert(args.end(), options.begin(), options.end());
  // args must be complete before this point: argv holds pointers into its strings, and a later
  // insert could move them. execv also needs the list to end in a null pointer.
  std::vector<char *> argv;
  for (std::string &a : args)
    argv.push_back(&a[0]);
  argv.push_back(nullptr);
  pid_t child = fork();
  if (child == 0) {
    execv(argv[0], argv.data());
    // Reached only if execv failed. _exit ends the child without flushing stdio buffers copied
    // from the parent or running its exit handlers, and 127 makes the check below fail.
    _exit(127);
  }
  int status = -1;
  EXPECT_TRUE(child > 0 && waitpid(child, &status, 0) == child && WIFEXITED(status) &&
              WEXITSTATUS(status) == 0)
      << "dng.py did not write " << path;
  return testing_support::readFile(path);
}

std::string colourOption(const Rgb &c) {
  return std::to_string(c.r) + "," + std::to_string(c.g) + "," + std::to_string(c.b);
}

// The quadrant colours of jpeg_fixture, as the raw image's quarters.
std::string quadrantsOption() {
  std::string s;
  for (const Rgb &c : quadrantColors)
    s += (s.empty() ? "" : "/") + colourOption(c);
  return s;
}

// A binary PPM of jpeg_fixture's quadrants.
std::string quadrantsPpm(int w, int h) {
  std::vector<unsigned char> rgb = jpeg_fixture::quadrants(w, h);
  return "P6\n" + std::to_string(w) + " " + std::to_string(h) + "\n255\n" +
         std::string(rgb.begin(), rgb.end());
}

std::string writeFile(const TempDir &dir, const std::string &name, const std::string &content) {
  dir.writeFile(name, content);
  return dir.path() + "/" + name;
}

ScaleSettings screen(int w, int h) {
  ScaleSettings s;
  s.width = w;
  s.height = h;
  return s;
}

using decoded_fixture::Decoded;

// The file as the loader decodes it: from an open file.
void decode(const std::string &file, const ScaleSettings &scale, Decoded *d) {
  decoded_fixture::decodeWith(
      [&scale](const unsigned char *data, size_t size, DecodedPicture *picture) {
        // An empty input passes the write check, since 0 bytes are asked for and 0 written, so the
        // decoder itself has to refuse it.
        FILE *stream = std::tmpfile();
        if (!stream || std::fwrite(data, 1, size, stream) != size) {
          ADD_FAILURE() << "no temporary file for the picture";
          if (stream)
            std::fclose(stream);
          return false;
        }
        // The write left the position at the end. Rewinding also meets C's rule that a stream be
        // repositioned between writing and reading.
        std::rewind(stream);
        bool ok = decodeRawFile(stream, scale, picture);
        std::fclose(stream);
        return ok;
      },
      file, d);
}

// For 32-bit surfaces only, since it reads a whole Uint32; SDL_GetRGB then applies the surface's
// own masks.
Rgb pixelAt(SDL_Surface *s, int x, int y) {
  Uint32 v = static_cast<Uint32 *>(s->pixels)[y * s->pitch / 4 + x];
  Uint8 r, g, b;
  SDL_GetRGB(v, s->format, &r, &g, &b);
  return Rgb{r, g, b};
}

::testing::AssertionResult near(const Rgb &want, const Rgb &got, int tolerance) {
  if (std::abs(want.r - got.r) <= tolerance && std::abs(want.g - got.g) <= tolerance &&
      std::abs(want.b - got.b) <= tolerance)
    return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "expected " << colourOption(want) << " (within "
                                       << tolerance << "), got " << colourOption(got);
}

// The middles of the top left, top right, bottom left and bottom right quarters.
Rgb quarter(SDL_Surface *s, int q) {
  // q % 2 picks the column and q / 2 the row. On a 320 x 240 surface quarter 3 is sampled at 80 +
  // 160, 60 + 120, that is 240, 180, well away from the borders where JPEG colours blend.
  return pixelAt(s, s->w / 4 + (q % 2) * s->w / 2, s->h / 4 + (q / 2) * s->h / 2);
}

TEST(RawDecoderTest, KnowsRawFilesByTheirExtensionInAnyCase) {
  struct Case {
    const char *path;
    bool raw;
  } cases[] = {
      {"a.dng", true},   {"b.CR2", true},         {"c.cr3", true},      {"d.Nef", true},
      {"e.nrw", true},   {"f.ARW", true},         {"g.srw", true},      {"h.orf", true},
      {"i.RAF", true},   {"j.rw2", true},         {"k.pef", true},      {"dir/x.y.dng", true},
      {"a.jpg", false},  {"a.tif", false},        {"a.dng.jpg", false}, {"dng", false},
      {"a.dngx", false}, {"folder.dng/a", false}, {"a.", false},        {"", false},
  };
  for (const Case &c : cases)
    EXPECT_EQ(c.raw, isRawName(c.path)) << c.path;
}

// A 640 x 480 raw of one colour with a 320 x 240 JPEG preview of quadrants: which of them the
// decoder takes shows in the colours.
TEST(RawDecoderTest, TakesThePreviewWhenItCoversTheShownSizeAndTheRawOtherwise) {
  TempDir dir;
  const Rgb rawColour{90, 140, 200};
  std::string preview = writeFile(dir, "p.jpg", jpeg_fixture::compress(320, 240));
  std::string dng =
      writeDng(dir, "p.dng", 640, 480, {"--colour", colourOption(rawColour), "--preview", preview});
  // Each cell of this grid is 320 x 240, exactly the preview's size, so the preview still
  // suffices.
  ScaleSettings grid = screen(640, 480);
  grid.cols = grid.rows = 2;
  ScaleSettings fit = screen(800, 600);
  fit.fit = true;
  // 320 x 240 fitted into 300 x 300 becomes 300 x 225: the whole preview is enough, but half of
  // it, 160 x 120, would have to be enlarged.
  ScaleSettings fitSmall = screen(300, 300);
  fitSmall.fit = true;
  struct Case {
    const char *what;
    ScaleSettings scale;
    bool preview;
    // The two sizes differ when the decoder reduces: the raw is developed at half size, and a JPEG
    // preview may be decoded smaller, yet the picture's width and height keep the unreduced size.
    int surfaceW, surfaceH; // what was decoded
    int fullW, fullH;       // the size the loader scales it as
  } cases[] = {
      {"the preview's own size", screen(320, 240), true, 320, 240, 320, 240},
      {"half the preview's size", screen(160, 120), true, 160, 120, 320, 240},
      {"a quarter of it", screen(80, 60), true, 80, 60, 320, 240},
      {"a 2 x 2 grid of its cells", grid, true, 320, 240, 320, 240},
      {"-fit into a smaller box", fitSmall, true, 320, 240, 320, 240},
      {"larger than the preview", screen(640, 480), false, 320, 240, 640, 480},
      {"one side larger", screen(200, 300), false, 320, 240, 640, 480},
      {"-fit into a larger box", fit, false, 320, 240, 640, 480},
  };
  for (const Case &c : cases) {
    Decoded d;
    decode(dng, c.scale, &d);
    ASSERT_TRUE(d.ok) << c.what << ": " << d.error;
    SDL_Surface *s = d.picture.surface;
    EXPECT_EQ(32, s->format->BitsPerPixel) << c.what;
    EXPECT_EQ(0x00ff0000u, s->format->Rmask) << c.what;
    EXPECT_EQ(c.surfaceW, s->w) << c.what;
    EXPECT_EQ(c.surfaceH, s->h) << c.what;
    EXPECT_EQ(c.fullW, d.picture.width) << c.what;
    EXPECT_EQ(c.fullH, d.picture.height) << c.what;
    EXPECT_EQ(1, d.picture.orientation) << c.what;
    EXPECT_TRUE(d.picture.icc.empty()) << c.what;
    // The raw has one colour in all four quarters, so a wrong choice of source fails here even
    // where both give a 320 x 240 surface. The tolerance of 12 leaves room for JPEG loss.
    for (int q = 0; q < 4; ++q)
      EXPECT_TRUE(near(c.preview ? quadrantColors[q] : rawColour, quarter(s, q), 12))
          << c.what << ", quarter " << q;
  }
}

TEST(RawDecoderTest, CopiesABitmapPreviewAsItIs) {
  TempDir dir;
  std::string preview = writeFile(dir, "p.ppm", quadrantsPpm(300, 200));
  std::string dng = writeDng(dir, "p.dng", 640, 480, {"--preview", preview});
  Decoded d;
  // Half the preview's size is asked for, yet 300 x 200 must come out: unlike a JPEG preview, a
  // bitmap is not reduced while decoding. No lossy step lies between, hence the tolerance of 0
  // below.
  decode(dng, screen(150, 100), &d);
  ASSERT_TRUE(d.ok) << d.error;
  ASSERT_EQ(300, d.picture.surface->w);
  ASSERT_EQ(200, d.picture.surface->h);
  for (int q = 0; q < 4; ++q)
    EXPECT_TRUE(near(quadrantColors[q], quarter(d.picture.surface, q), 0)) << "quarter " << q;
}

TEST(RawDecoderTest, DevelopsTheRawImageInTheColoursItWasMadeOf) {
  TempDir dir;
  struct Case {
    Rgb colour;
    int bits;
    int noise;
  } cases[] = {
      {{200, 100, 50}, 16, 0},
      {{10, 220, 128}, 16, 0},
      {{255, 255, 255}, 16, 0},
      {{0, 0, 0}, 16, 0},
      {{128, 128, 128}, 8, 0},
      {{30, 200, 90}, 8, 0},
      // The noise is even around the colour, so a block keeps the colour on average.
      {{60, 120, 180}, 16, 300},
  };
  for (const Case &c : cases) {
    std::string what = colourOption(c.colour) + " at " + std::to_string(c.bits) + " bits";
    std::string dng = writeDng(dir, "c.dng", 96, 64,
                               {"--colour", colourOption(c.colour), "--bits",
                                std::to_string(c.bits), "--noise", std::to_string(c.noise)});
    Decoded d;
    // This DNG was given no preview, so the raw image is developed, and 96 x 64 samples give 48 x
    // 32 pixels.
    decode(dng, screen(640, 480), &d);
    ASSERT_TRUE(d.ok) << what << ": " << d.error;
    ASSERT_EQ(48, d.picture.surface->w) << what;
    ASSERT_EQ(32, d.picture.surface->h) << what;
    int sum[3] = {0, 0, 0};
    // A 16 x 16 block from the middle holds 256 pixels, the divisor below. Averaging evens out the
    // noise, so the limit of 2 serves the noisy case too.
    for (int y = 8; y < 24; ++y)
      for (int x = 16; x < 32; ++x) {
        Rgb p = pixelAt(d.picture.surface, x, y);
        sum[0] += p.r, sum[1] += p.g, sum[2] += p.b;
      }
    Rgb mean{Uint8(sum[0] / 256), Uint8(sum[1] / 256), Uint8(sum[2] / 256)};
    EXPECT_TRUE(near(c.colour, mean, 2)) << what;
    // A single corner pixel shows whether the border is developed like the middle. It is not
    // averaged, so the noisy case gets a limit of 20.
    EXPECT_TRUE(near(c.colour, pixelAt(d.picture.surface, 0, 0), c.noise ? 20 : 2)) << what;
  }
}

// Stored quarters 0 to 3 (top left, top right, bottom left, bottom right) as they stand upright.
TEST(RawDecoderTest, OrientationTurnsEitherPathUprightAsTheLoaderWill) {
  TempDir dir;
  std::string preview = writeFile(dir, "p.jpg", jpeg_fixture::compress(320, 240));
  struct Case {
    int orientation;
    // For 6, {2, 0, 3, 1} means that the stored bottom left quarter ends up top left and the
    // stored top left one top right, a quarter turn clockwise.
    int upright[4]; // the stored quarter in each upright quarter
  } cases[] = {{1, {0, 1, 2, 3}}, {3, {3, 2, 1, 0}}, {6, {2, 0, 3, 1}}, {8, {1, 3, 0, 2}}};
  for (const Case &c : cases) {
    // For 6 and 8 the sides trade places, so a 64 x 48 raw developed at half size stands 24 x 32.
    // The screen is given for the upright picture, so the preview case then asks for 120 x 160.
    bool swap = swapsSides(c.orientation);
    std::string o = std::to_string(c.orientation);
    // The raw path: LibRaw has turned the picture already.
    std::string raw =
        writeDng(dir, "r.dng", 64, 48, {"--orientation", o, "--colour", quadrantsOption()});
    // The preview path: the preview is stored as the camera held it, the raw behind it grey.
    std::string withPreview =
        writeDng(dir, "p.dng", 640, 480, {"--orientation", o, "--preview", preview});
    struct Path {
      const char *name;
      const std::string &file;
      ScaleSettings scale;
      int orientation; // what the decoder leaves to the loader
      int uprightW, uprightH;
      int tolerance;
    } paths[] = {
        {"raw", raw, screen(640, 480), 1, swap ? 24 : 32, swap ? 32 : 24, 2},
        {"preview", withPreview, swap ? screen(120, 160) : screen(160, 120), c.orientation,
         swap ? 120 : 160, swap ? 160 : 120, 12},
    };
    for (const Path &p : paths) {
      std::string what = std::string(p.name) + " path, orientation " + o;
      Decoded d;
      decode(p.file, p.scale, &d);
      ASSERT_TRUE(d.ok) << what << ": " << d.error;
      EXPECT_EQ(p.orientation, d.picture.orientation) << what;
      SDL_Surface *upright = orientSurface(d.picture.surface, d.picture.orientation);
      // When orientSurface returns null, the decoded surface is checked as it is. Only a surface
      // it returned is freed below.
      SDL_Surface *s = upright ? upright : d.picture.surface;
      EXPECT_EQ(p.uprightW, s->w) << what;
      EXPECT_EQ(p.uprightH, s->h) << what;
      for (int q = 0; q < 4; ++q)
        EXPECT_TRUE(near(quadrantColors[c.upright[q]], quarter(s, q), p.tolerance))
            << what << ", upright quarter " << q;
      if (upright)
        SDL_FreeSurface(upright);
    }
  }
}

std::string randomBytes(size_t n, unsigned seed) {
  std::mt19937 rng(seed);
  std::string s(n, '\0');
  for (char &c : s)
    c = char(rng() & 0xff);
  return s;
}

TEST(RawDecoderTest, ClaimsTheLargerOfTheRawImageAndItsLargestPreview) {
  TempDir dir;
  std::string preview = writeFile(dir, "p.jpg", jpeg_fixture::compress(320, 240));
  writeDng(dir, "large.dng", 640, 480, {"--preview", preview});
  writeDng(dir, "small.dng", 64, 48, {"--preview", preview});
  std::string plain = writeDng(dir, "plain.dng", 64, 48);
  writeFile(dir, "huge.dng", hostile::dngClaiming(plain, 60000, 50000));
  struct Case {
    const char *name;
    // 60000 x 50000 is 3,000,000,000, too large for a 32-bit int, hence the ull in the table and
    // the 64-bit count.
    uint64_t pixels;
  } cases[] = {
      {"large.dng", 640 * 480},
      {"small.dng", 320 * 240},
      {"plain.dng", 64 * 48},
      // What a worker refuses before LibRaw refuses it itself.
      {"huge.dng", 60000ull * 50000},
  };
  for (const Case &c : cases) {
    uint64_t pixels = 0;
    EXPECT_TRUE(rawClaimedPixels((dir.path() + "/" + c.name).c_str(), &pixels)) << c.name;
    EXPECT_EQ(c.pixels, pixels) << c.name;
  }
  writeFile(dir, "random.dng", randomBytes(65536, 1));
  writeFile(dir, "empty.dng", "");
  // A FIFO without a writer blocks a plain open for reading, so the call must refuse it without
  // waiting, or the test would hang.
  ASSERT_EQ(0, mkfifo((dir.path() + "/fifo.dng").c_str(), 0600));
  for (const char *name : {"random.dng", "empty.dng", "missing.dng", "fifo.dng"}) {
    uint64_t pixels = 0;
    EXPECT_FALSE(rawClaimedPixels((dir.path() + "/" + name).c_str(), &pixels)) << name;
  }
}

// A raw file swapped for a FIFO between a look at its name and an open of it.
TEST(RawDecoderTest, ClaimsAreNeverReadFromAFifoThatTookTheFilesPlace) {
  using testing_support::ChangingPath;
  TempDir dir;
  std::string dng = writeDng(dir, "plain.dng", 64, 48);
  std::string path = dir.path() + "/turning.dng";
  ChangingPath changing(path, dng, {ChangingPath::file, ChangingPath::fifo});
  for (int i = 0; i < 3000 && !changing.blocked(); ++i) {
    uint64_t pixels = 0;
    // False is fine, as the path may be the FIFO at that moment, but true must come with the real
    // file's count.
    if (rawClaimedPixels(path.c_str(), &pixels)) {
      EXPECT_EQ(64u * 48, pixels);
    }
    changing.returned();
  }
  EXPECT_FALSE(changing.blocked());
}

TEST(RawDecoderTest, DamagedFilesFailWithAReasonAndWriteNothing) {
  TempDir dir;
  std::string jpeg = jpeg_fixture::compress(320, 240);
  std::string preview = writeFile(dir, "p.jpg", jpeg);
  std::string plain = writeDng(dir, "plain.dng", 64, 48);
  std::string withPreview = writeDng(dir, "p.dng", 640, 480, {"--preview", preview});
  // The search skips the JPEG's two-byte start marker, so previewAt lies 2 bytes into the preview.
  // Adding half the JPEG's length still lands inside it.
  size_t previewAt = withPreview.find(jpeg.substr(2));
  ASSERT_NE(std::string::npos, previewAt);
  // The screen chooses the path under test: 320 x 240 is covered by the preview, 640 x 480 needs
  // the raw. The TIFF header put before random bytes contains zeros, so its string is built with
  // an explicit length of 8.
  struct Case {
    const char *what;
    std::string file;
    ScaleSettings scale;
  } cases[] = {
      {"empty", "", screen(640, 480)},
      {"the TIFF header alone", plain.substr(0, 8), screen(640, 480)},
      {"cut in the directory", plain.substr(0, 100), screen(640, 480)},
      {"cut in the raw samples", plain.substr(0, plain.size() / 2), screen(640, 480)},
      {"cut in the preview", withPreview.substr(0, previewAt + jpeg.size() / 2), screen(320, 240)},
      {"cut in the raw behind a preview too small",
       withPreview.substr(0, withPreview.size() - 1000), screen(640, 480)},
      {"random bytes", randomBytes(65536, 2), screen(640, 480)},
      {"random bytes after a TIFF header",
       std::string("II*\0\x08\0\0\0", 8) + randomBytes(65536, 3), screen(640, 480)},
      {"a header claiming 100000 x 100000", hostile::dngClaiming(plain, 100000, 100000),
       screen(640, 480)},
      {"a header claiming 60000 x 50000", hostile::dngClaiming(plain, 60000, 50000),
       screen(640, 480)},
  };
  for (const Case &c : cases) {
    // The capture has to start before decode, so that anything printed by the decoder or a library
    // under it lands in err; the reason belongs in d.error alone.
    CapturedStream err(STDERR_FILENO);
    Decoded d;
    decode(c.file, c.scale, &d);
    EXPECT_FALSE(d.ok) << c.what;
    EXPECT_EQ(nullptr, d.picture.surface) << c.what;
    EXPECT_NE("", d.error) << c.what;
    EXPECT_EQ("", err.text()) << c.what;
  }
}

} // namespace
