#include "prepare/worker_pool.h"

#include "hostile_files.h"
#include "show/picture_loader.h"
#include "state/show_state.h"
#include "support/files.h"
#include "support/sdl_fixture.h"

#include <SDL.h>
#include <SDL_image.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <numeric>
#include <vector>

namespace {

using prepare::Outcome;
using prepare::PoolLimits;
using prepare::PreparedPicture;
using prepare::WorkerPool;
using testing_support::CapturedStream;
using testing_support::runQuietly;
using testing_support::TempDir;

// The memory limit is given in MB and shifted to bytes: 256 << 20 is 268435456. The messages name
// the same figure, as in "needs more than 256 MB".
PoolLimits testLimits(int workers, int seconds = 10, uint64_t memoryMb = 256) {
  PoolLimits limits;
  limits.workers = workers;
  limits.timeLimitSeconds = seconds;
  limits.memoryLimit = memoryMb << 20;
  limits.executable = ZV_PROGRAM;
  return limits;
}

// The pool makes progress while service() is being called, so waiting means calling it in turns.
// After 60 s, well beyond the longest time limit used here, the loop gives up and takes whatever
// is there; callers check for null before using it.
std::unique_ptr<PreparedPicture> waitFor(WorkerPool &pool, int id) {
  auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (!pool.isDone(id) && std::chrono::steady_clock::now() < until)
    pool.service(50);
  return pool.take(id);
}

std::string reportOf(const PreparedPicture &picture) {
  // Descriptor 2 is captured, so the text compared is what a user would see on standard error.
  CapturedStream err(2);
  picture.report();
  return err.text();
}

int count(const std::string &text, const std::string &what) {
  int n = 0;
  // The search resumes one character after each match, so overlapping matches count too.
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
    ++n;
  return n;
}

void writeFile(const std::string &path, const std::string &bytes) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

// A picture in bpp bits; with a palette of its own and a colour key when bpp is 8.
void writeBmp(const std::string &path, int w, int h, int bpp) {
  SDL_Surface *s = SDL_CreateRGBSurface(SDL_SWSURFACE, w, h, bpp, 0, 0, 0, 0);
  if (bpp == 8) {
    // Three colours are enough, as the rows below cycle through indices 0 to 2.
    SDL_Color colors[3] = {{200, 10, 10, 0}, {10, 200, 10, 0}, {10, 10, 200, 0}};
    SDL_SetColors(s, colors, 0, 3);
  }
  for (int y = 0; y < h; ++y) {
    SDL_Rect row{0, static_cast<Sint16>(y), static_cast<Uint16>(w), 1};
    // An 8-bit surface is filled with a palette index, deeper ones with a mapped colour. Rows
    // differ, so a shifted or flipped picture does not compare equal. The red value y * 5 stays
    // within a byte up to row 51; the tallest such picture here has 48 rows.
    SDL_FillRect(s, &row, bpp == 8 ? y % 3 : SDL_MapRGB(s->format, y * 5, 255 - y * 3, 90));
  }
  SDL_SaveBMP(s, path.c_str());
  SDL_FreeSurface(s);
}

// Holds the settings a picture is scaled by and a directory for its files.
class WorkerPoolTest : public ::testing::Test {
protected:
  // Worked out from state at the moment of the call, so a test changes state.grid or
  // state.settings first and calls this afterwards.
  ScaleSettings scale() const { return scaleSettingsOf(state.settings, state.grid); }
  ShowState state = testing_support::startupShowState();
  TempDir dir;
};

// A failing ASSERT leaves this helper but not the test that called it, so the caller goes on to
// its next picture.
void expectSamePicture(SDL_Surface *expected, SDL_Surface *got, const std::string &what) {
  ASSERT_NE(nullptr, expected) << what;
  ASSERT_NE(nullptr, got) << what;
  ASSERT_EQ(expected->w, got->w) << what;
  ASSERT_EQ(expected->h, got->h) << what;
  // Has to hold before the pixels are compared, since the memcmp at the end takes its length from
  // the expected pitch for both surfaces.
  ASSERT_EQ(expected->pitch, got->pitch) << what;
  const SDL_PixelFormat *e = expected->format, *g = got->format;
  EXPECT_EQ(e->BitsPerPixel, g->BitsPerPixel) << what;
  EXPECT_EQ(e->Rmask, g->Rmask) << what;
  EXPECT_EQ(e->Gmask, g->Gmask) << what;
  EXPECT_EQ(e->Bmask, g->Bmask) << what;
  EXPECT_EQ(e->Amask, g->Amask) << what;
  // Just the colour key and alpha flags are compared, as they change how the surface is drawn; the
  // remaining flags may differ.
  EXPECT_EQ(expected->flags & (SDL_SRCCOLORKEY | SDL_SRCALPHA),
            got->flags & (SDL_SRCCOLORKEY | SDL_SRCALPHA))
      << what;
  EXPECT_EQ(e->colorkey, g->colorkey) << what;
  // Settles that both or neither have a palette before either one is read.
  ASSERT_EQ(e->palette != nullptr, g->palette != nullptr) << what;
  if (e->palette) {
    ASSERT_EQ(e->palette->ncolors, g->palette->ncolors) << what;
    EXPECT_EQ(0, std::memcmp(e->palette->colors, g->palette->colors,
                             e->palette->ncolors * sizeof(SDL_Color)))
        << what;
  }
  // Covers whole rows, including any padding between the width and the pitch. The cast comes first
  // so that the product is computed in size_t.
  EXPECT_EQ(0, std::memcmp(expected->pixels, got->pixels,
                           static_cast<size_t>(expected->pitch) * expected->h))
      << what << ": the pixels differ";
}

TEST_F(WorkerPoolTest, PreparesThePicturesTheLoaderMakesInProcess) {
  const std::string d = dir.path();
  writeBmp(d + "/true.bmp", 64, 48, 24);
  writeBmp(d + "/palette.bmp", 30, 20, 8);
  std::string photo = jpeg_fixture::compress(96, 64);
  // The same JPEG data as plain.jpg behind an Exif segment with the value 6, so the two files
  // differ in nothing but that segment.
  writeFile(d + "/photo.jpg", jpeg_fixture::withSegment(photo, jpeg_fixture::exifSegment(6)));
  writeFile(d + "/plain.jpg", photo);
  // Four-channel data, which has to be converted to RGB on the way.
  writeFile(d + "/cmyk.jpg", jpeg_fixture::compress(96, 64, TJSAMP_444, 0, TJPF_CMYK));
  // The formats with decoders of their own, and a JPEG with a colour profile to convert from.
  ASSERT_TRUE(runQuietly("python3 " ZV_SOURCE_DIR "/tests/e2e/icc_profiles.py adobe-rgb " + d +
                         "/adobe.icc"));
  ASSERT_TRUE(
      runQuietly("convert " + d + "/plain.jpg -profile " + d + "/adobe.icc " + d + "/adobe.jpg"));
  ASSERT_TRUE(runQuietly("convert " + d + "/plain.jpg " + d + "/photo.png"));
  ASSERT_TRUE(runQuietly("heif-enc -q 80 " + d + "/photo.jpg -o " + d + "/photo.heic"));
  ASSERT_TRUE(runQuietly("avifenc -s 10 " + d + "/photo.png " + d + "/photo.avif"));
  ASSERT_TRUE(runQuietly("cjxl -d 1 " + d + "/photo.png " + d + "/photo.jxl"));
  ASSERT_TRUE(
      runQuietly("convert " + d + "/photo.png -define webp:lossless=true " + d + "/photo.webp"));
  ASSERT_TRUE(runQuietly("python3 " ZV_SOURCE_DIR "/tests/e2e/dng.py " + d +
                         "/photo.dng 96 64 --preview " + d + "/plain.jpg --orientation 6"));
  // The grid, fit and gap decide the scale; the file name alone does not tell two cases apart, as
  // photo.jpg appears with several grids. The 1.5 gap covers the case of a gap larger than a cell.
  struct Case {
    const char *file;
    int cols, rows;
    bool fit;
    double gap;
  } cases[] = {{"true.bmp", 1, 1, false, 0.01},   {"palette.bmp", 1, 1, false, 0.01},
               {"photo.jpg", 1, 1, false, 0.01},  {"photo.jpg", 3, 2, false, 0.01},
               {"true.bmp", 4, 4, false, 0.01},   {"photo.jpg", 1, 1, true, 0.01},
               {"palette.bmp", 3, 2, true, 0.01}, {"photo.jpg", 2, 2, false, 1.5},
               {"cmyk.jpg", 1, 1, false, 0.01},   {"adobe.jpg", 3, 2, false, 0.01},
               {"photo.heic", 1, 1, false, 0.01}, {"photo.heic", 3, 2, true, 0.01},
               {"photo.avif", 1, 1, false, 0.01}, {"photo.jxl", 1, 1, false, 0.01},
               {"photo.webp", 1, 1, false, 0.01}, {"photo.dng", 1, 1, false, 0.01},
               {"photo.dng", 9, 9, true, 0.01},   {"photo.dng", 2, 2, false, 1.5}};
  WorkerPool pool(testLimits(2));
  std::string error;
  ASSERT_TRUE(pool.start(&error)) << error;
  std::vector<int> ids;
  // Everything is submitted before anything is collected, so the two workers overlap and may
  // finish in another order than the ids. Each submission carries the settings in force at that
  // moment, which the next round changes.
  for (const Case &c : cases) {
    state.grid.cols = c.cols, state.grid.rows = c.rows, state.settings.fit = c.fit;
    state.grid.gap = c.gap;
    ids.push_back(pool.submit(dir.path() + "/" + c.file, scale()));
  }
  state.settings.fit = false;
  for (size_t i = 0; i < ids.size(); ++i) {
    std::string what = std::string(cases[i].file) + " in " + std::to_string(cases[i].cols) + "x" +
                       std::to_string(cases[i].rows) + (cases[i].fit ? " fitted" : "") +
                       (cases[i].gap >= 1.0 ? " with a gap of more than a cell" : "");
    auto got = waitFor(pool, ids[i]);
    ASSERT_NE(nullptr, got) << what;
    EXPECT_EQ(Outcome::Ready, got->outcome) << what << ": " << got->reason;
    // A picture that loaded well must not print anything.
    EXPECT_EQ("", reportOf(*got)) << what;
    // Puts back the settings this picture was submitted with; otherwise the in-process load would
    // be scaled for the last case in the table.
    state.grid.cols = cases[i].cols, state.grid.rows = cases[i].rows;
    state.settings.fit = cases[i].fit;
    state.grid.gap = cases[i].gap;
    SDL_Surface *expected = loadScaledPicture((dir.path() + "/" + cases[i].file).c_str(), scale());
    expectSamePicture(expected, got->surface, what);
    // This surface was loaded by the test itself, so it is released here.
    SDL_FreeSurface(expected);
  }
  // By now each result has been taken, so the pool must no longer count memory for prepared
  // pictures.
  EXPECT_EQ(0u, pool.preparedBytes());
}

TEST_F(WorkerPoolTest, ALoaderFailureBringsBackItsOwnMessageAndSdlsText) {
  std::string path = dir.path() + "/notes.jpg";
  writeFile(path, "not a picture at all");
  std::string inProcess;
  {
    // The inner block ends the capture before the pool starts, so inProcess holds the loader's own
    // output and nothing from the workers.
    CapturedStream err(2);
    EXPECT_EQ(nullptr, loadScaledPicture(path.c_str(), scale()));
    inProcess = err.text();
  }
  // Copied at once, because SDL keeps one error text that later calls may overwrite.
  std::string sdlText = SDL_GetError();
  WorkerPool pool(testLimits(1));
  std::string error;
  ASSERT_TRUE(pool.start(&error)) << error;
  auto got = waitFor(pool, pool.submit(path, scale()));
  ASSERT_NE(nullptr, got);
  EXPECT_EQ(Outcome::Failed, got->outcome);
  EXPECT_EQ(sdlText, got->error);
  // The worker's message has to match the in-process one character for character; the line below
  // it makes sure that this text is there and appears once.
  EXPECT_EQ(inProcess, reportOf(*got));
  EXPECT_EQ(1, count(inProcess, "Couldn't load " + path + ": "));
}

TEST_F(WorkerPoolTest, AHostileFileCostsItsWorkerAndTheNextPictureStillComes) {
  std::string warnings = hostile::endlessWarningPng();
  writeFile(dir.path() + "/warnings.png", warnings);
  ASSERT_TRUE(
      runQuietly("python3 " ZV_SOURCE_DIR "/tests/e2e/dng.py " + dir.path() + "/plain.dng 64 48"));
  std::string plainDng = testing_support::readFile(dir.path() + "/plain.dng");
  // Whether this PNG's loading comes to an end depends on the installed library, so it is tried
  // here and the expected outcome chosen accordingly.
  bool warningsEnd = hostile::loadingEnds(dir.path() + "/warnings.png");
  // An empty reason checks the outcome and the start of the message only. The bombs are refused
  // for their claimed sides: 60000 x 60000 is 3.6 billion pixels, far above 256 MB even at one
  // byte each.
  struct Case {
    const char *file;
    std::string bytes;
    Outcome outcome;
    const char *reason;
  } cases[] = {
      {"crash.xpm", hostile::crashingXpm(), Outcome::Crashed, "crashed while decoding"},
      {"wide.gif", hostile::crashingGif(), Outcome::Failed,
       "is 16384 pixels wide, more than the 16383 a picture can have here"},
      {"endless.gif", hostile::endlessGif(), Outcome::TimedOut, "took longer than 1 s"},
      {"warnings.png", warnings, warningsEnd ? Outcome::Failed : Outcome::TimedOut,
       warningsEnd ? "Error reading the PNG file." : "took longer than 1 s"},
      {"bomb.jpg", hostile::headerBombJpeg(), Outcome::TooLarge, "needs more than 256 MB"},
      {"bomb.heic", hostile::heif("heic", hostile::ispe(60000, 60000)), Outcome::TooLarge,
       "needs more than 256 MB"},
      {"bomb.jxl", hostile::jxlCodestream(60000, 60000), Outcome::TooLarge,
       "needs more than 256 MB"},
      {"bomb.dng", hostile::dngClaiming(plainDng, 60000, 50000), Outcome::TooLarge,
       "needs more than 256 MB"},
      // The decoders' own words for these differ between their releases.
      {"no-items.heic", hostile::heif("heic", hostile::ispe(64, 48)), Outcome::Failed, ""},
      {"cut.jxl", hostile::jxlCodestream(64, 64), Outcome::Failed, ""},
      {"cut.dng", plainDng.substr(0, plainDng.size() / 2), Outcome::Failed, ""},
  };
  writeBmp(dir.path() + "/good.bmp", 64, 48, 24);
  hostile::letWorkersCrashQuickly();
  // Two workers for eleven bad files and a limit of one second: the pool has to replace lost
  // workers several times to get through the list.
  WorkerPool pool(testLimits(2, 1));
  std::string error;
  ASSERT_TRUE(pool.start(&error)) << error;
  std::vector<int> ids;
  for (const Case &c : cases) {
    writeFile(dir.path() + "/" + c.file, c.bytes);
    ids.push_back(pool.submit(dir.path() + "/" + c.file, scale()));
  }
  // Submitted last, so it comes after the bad files in the queue and shows that the pool still
  // works.
  int good = pool.submit(dir.path() + "/good.bmp", scale());
  for (size_t i = 0; i < ids.size(); ++i) {
    auto got = waitFor(pool, ids[i]);
    ASSERT_NE(nullptr, got) << cases[i].file;
    EXPECT_EQ(cases[i].outcome, got->outcome) << cases[i].file;
    std::string said = reportOf(*got);
    std::string line = "Couldn't load " + dir.path() + "/" + cases[i].file + ": ";
    // One message per picture, even where the decoder itself printed a great deal.
    EXPECT_EQ(1, count(said, "Couldn't load ")) << said.substr(0, 2000);
    // With a reason given, the newline is part of the search, so nothing may follow the reason on
    // its line.
    EXPECT_NE(std::string::npos, said.find(line + cases[i].reason + (*cases[i].reason ? "\n" : "")))
        << said.substr(0, 2000);
    // 80 KiB, or 81920 bytes, is the most a picture's output may come to, however many warnings
    // its decoder prints.
    EXPECT_LE(said.size(), 80u * 1024) << cases[i].file << ": the output is not bounded";
  }
  auto next = waitFor(pool, good);
  ASSERT_NE(nullptr, next);
  EXPECT_EQ(Outcome::Ready, next->outcome) << next->reason;
}

TEST_F(WorkerPoolTest, ADecoderThatAllocatesPastTheLimitNeedsMoreThanIt) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "the sanitizer build's workers run without a data limit";
#endif
  // An RLE TGA of 4000 x 3000 in 32 bits: 47 KB on disk, 48 MB decoded. TGA headers are
  // not read before decoding, so only the data limit stops it.
  std::string tga = std::string("\0\0\x0a", 3) + std::string(5, '\0') + hostile::le16(0) +
                    hostile::le16(0) + hostile::le16(4000) + hostile::le16(3000) + "\x20\x28";
  // Each packet is five bytes: 0xff for a run of 127 + 1 = 128 pixels, then one pixel of four
  // bytes. 12000000 / 128 gives 93750 packets without a remainder, which is 468750 bytes of file
  // for 48000000 bytes of pixels.
  for (int i = 0; i < 4000 * 3000 / 128; ++i)
    tga += std::string("\xff\x40\x80\xc0\xff", 5);
  writeFile(dir.path() + "/big.tga", tga);
  // 32 MB lies below the 48 MB the decoded pixels take, so decoding cannot finish within the
  // limit.
  WorkerPool pool(testLimits(1, 10, 32));
  std::string error;
  ASSERT_TRUE(pool.start(&error)) << error;
  auto got = waitFor(pool, pool.submit(dir.path() + "/big.tga", scale()));
  ASSERT_NE(nullptr, got);
  EXPECT_EQ(Outcome::TooLarge, got->outcome);
  EXPECT_EQ("Couldn't load " + dir.path() + "/big.tga: needs more than 32 MB\n", reportOf(*got));
}

TEST_F(WorkerPoolTest, CancelledPicturesAreNeverHandedOver) {
  writeBmp(dir.path() + "/a.bmp", 64, 48, 24);
  writeFile(dir.path() + "/endless.gif", hostile::endlessGif());
  // With a single worker the three pictures have to go one after another, so the last can come
  // through only if the endless one does not hold the worker for good.
  WorkerPool pool(testLimits(1, 1));
  std::string error;
  ASSERT_TRUE(pool.start(&error)) << error;
  int running = pool.submit(dir.path() + "/endless.gif", scale());
  int queued = pool.submit(dir.path() + "/a.bmp", scale());
  int kept = pool.submit(dir.path() + "/a.bmp", scale());
  // No service() call comes between submitting and cancelling, so the pool has to cope with ids
  // cancelled this early.
  pool.cancel(running);
  pool.cancel(queued);
  auto got = waitFor(pool, kept);
  ASSERT_NE(nullptr, got);
  EXPECT_EQ(Outcome::Ready, got->outcome);
  // A cancelled id never becomes done and take() gives null for it; neither counts as outstanding
  // any more.
  EXPECT_FALSE(pool.isDone(running));
  EXPECT_EQ(nullptr, pool.take(queued));
  EXPECT_EQ(0, pool.outstanding());
}

TEST_F(WorkerPoolTest, AProgramThatCannotStartFailsEachPictureWithTheReason) {
  PoolLimits limits = testLimits(1);
  limits.executable = dir.path() + "/no-such-program";
  WorkerPool pool(limits);
  std::string error;
  // start() reports the failure, but the pool stays usable: pictures submitted afterwards are
  // answered with a failure instead of being left waiting.
  EXPECT_FALSE(pool.start(&error));
  EXPECT_NE(std::string::npos, error.find("no-such-program")) << error;
  // a.bmp is never written. The reason must name the program all the same, as the last check
  // requires.
  auto got = waitFor(pool, pool.submit(dir.path() + "/a.bmp", scale()));
  ASSERT_NE(nullptr, got);
  EXPECT_EQ(Outcome::Failed, got->outcome);
  EXPECT_NE(std::string::npos, reportOf(*got).find("no-such-program"));
}

// The stand-in worker's log of its pictures, in order: "start PATH" and "end PATH".
std::vector<std::string> standInLog(const std::string &path) {
  // A log that does not exist yet gives an empty list.
  std::vector<std::string> lines;
  std::ifstream in(path);
  for (std::string line; std::getline(in, line);)
    lines.push_back(line);
  return lines;
}

// The most pictures the log shows under way at once.
int mostAtOnce(const std::vector<std::string> &log) {
  int now = 0, most = 0;
  for (const std::string &line : log) {
    // rfind with position 0 matches at the start of the line only. Lines other than a start count
    // as an end, so start, start, end, start, end, end gives 2. A worker that crashes logs no end,
    // so this is meant for logs of pictures that finish.
    now += line.rfind("start ", 0) == 0 ? 1 : -1;
    most = std::max(most, now);
  }
  return most;
}

class StandInPoolTest : public WorkerPoolTest {
protected:
  // The base class is constructed first, so dir already exists when the log's path is formed from
  // it. The variable is set before a test starts a pool, so that the workers find it in their
  // environment.
  StandInPoolTest() : log(dir.path() + "/stand-in.log") {
    setenv("ZV_STAND_IN_LOG", log.c_str(), 1);
  }
  ~StandInPoolTest() override { unsetenv("ZV_STAND_IN_LOG"); }
  PoolLimits standIn(int workers) {
    PoolLimits limits = testLimits(workers);
    limits.executable = ZV_STAND_IN;
    // The budgets in the tests below are worked out from the pictures alone, so the workers
    // themselves are set to count nothing.
    limits.workerBytes = 0;
    return limits;
  }
  // A picture file for the stand-in of at least bytes bytes, which the pool, knowing nothing
  // of its format, counts at eight times its size (and never less than 16 MB).
  std::string picture(const std::string &name, const std::string &word, size_t bytes = 0) {
    std::string path = dir.path() + "/" + name;
    std::string text = word + "\n";
    text.resize(std::max(text.size(), bytes), ' ');
    writeFile(path, text);
    return path;
  }
  std::string log;
};

TEST_F(StandInPoolTest, TheBudgetHoldsPicturesBackAndOneTooLargeForItRunsAlone) {
  const size_t mb = size_t{1} << 20;
  // A 1 MB file counts as 16 MB, so a budget of 40 has room for two (32) and one of 50 for three
  // (48). A 10 MB file counts as 80 MB, more than the whole budget, and may run only with nothing
  // beside it. A budget of 0 means none, which leaves the four workers as the bound.
  struct Case {
    const char *what;
    uint64_t budgetMb;
    std::vector<size_t> fileMb; // the pool counts each at 8 x its size, at least 16 MB
    int mostAtOnce;
  } cases[] = {
      {"no budget", 0, {1, 1, 1, 1}, 4},
      {"room for two", 40, {1, 1, 1, 1}, 2},
      {"room for three", 50, {1, 1, 1, 1, 1, 1}, 3},
      {"one alone needs more than the budget", 40, {1, 10, 1, 1}, 2},
      {"each alone needs more than the budget", 40, {10, 10, 10}, 1},
  };
  for (const Case &c : cases) {
    std::remove(log.c_str());
    PoolLimits limits = standIn(4);
    limits.memoryBudget = c.budgetMb * mb;
    // 1 GiB for each picture, so the 80 MB ones are not refused as too large and the budget alone
    // decides.
    limits.memoryLimit = uint64_t{1} << 30;
    WorkerPool pool(limits);
    std::string error;
    ASSERT_TRUE(pool.start(&error)) << error;
    std::vector<int> ids;
    for (size_t i = 0; i < c.fileMb.size(); ++i)
      ids.push_back(
          pool.submit(picture("p" + std::to_string(i), "sleep 150", c.fileMb[i] * mb), scale()));
    for (int id : ids) {
      auto got = waitFor(pool, id);
      ASSERT_NE(nullptr, got) << c.what;
      EXPECT_EQ(Outcome::Ready, got->outcome) << c.what << ": " << got->reason;
    }
    std::vector<std::string> lines = standInLog(log);
    // One start and one end for each picture, which also shows that none was prepared twice.
    EXPECT_EQ(2 * c.fileMb.size(), lines.size()) << c.what;
    // An exact match: fewer at once would mean that the pool left room in the budget unused.
    EXPECT_EQ(c.mostAtOnce, mostAtOnce(lines)) << c.what;
    // A picture counted above the budget has the workers to itself.
    for (size_t i = 0; i < lines.size(); ++i) {
      // Looks for the start of p1 in the cases where it is a 10 MB file. The very next line must
      // be its own end: any other line there would be a picture that ran beside it.
      if (lines[i] != "start " + dir.path() + "/p1" || c.fileMb.size() < 2 || c.fileMb[1] < 10)
        continue;
      ASSERT_LT(i + 1, lines.size());
      EXPECT_EQ("end " + dir.path() + "/p1", lines[i + 1]) << c.what;
    }
    // The pool may not start more workers than could be busy at once, although it is allowed four.
    EXPECT_LE(pool.started(), std::max(c.mostAtOnce, 1)) << c.what;
  }
}

TEST_F(StandInPoolTest, AFileIsNeverPreparedTwiceAtOnceAndAKnownFailureNotAgainUntilItChanges) {
  std::string slow = picture("slow", "sleep 100");
  std::string crash = picture("crash", "crash");
  hostile::letWorkersCrashQuickly();
  WorkerPool pool(standIn(4));
  std::string error;
  ASSERT_TRUE(pool.start(&error)) << error;
  std::vector<int> ids;
  // Even places hold the slow file and odd ones the crashing file, which the check on i % 2 below
  // relies on.
  for (int i = 0; i < 3; ++i) {
    ids.push_back(pool.submit(slow, scale()));
    ids.push_back(pool.submit(crash, scale()));
  }
  for (size_t i = 0; i < ids.size(); ++i) {
    auto got = waitFor(pool, ids[i]);
    ASSERT_NE(nullptr, got) << i;
    if (i % 2 == 0) {
      EXPECT_EQ(Outcome::Ready, got->outcome) << got->reason;
    } else {
      EXPECT_EQ(Outcome::Crashed, got->outcome);
      // All three submissions get this message, though only the first one cost a worker.
      EXPECT_EQ("Couldn't load " + crash + ": crashed while decoding\n", reportOf(*got));
    }
  }
  std::vector<std::string> lines = standInLog(log);
  // The lines are joined without separators, which suits count(). Three submissions and a single
  // start show that the other two were answered from the remembered failure.
  EXPECT_EQ(1, count(std::accumulate(lines.begin(), lines.end(), std::string()), "start " + crash));
  // The slow one's three preparations follow one another.
  std::vector<std::string> slowLines;
  for (const std::string &line : lines)
    if (line.find(slow) != std::string::npos)
      slowLines.push_back(line.substr(0, line.find(' ')));
  // Strict alternation means that no two preparations of the file overlapped, though four workers
  // were allowed. A successful file is prepared anew for each submission; only failures are
  // remembered.
  EXPECT_EQ((std::vector<std::string>{"start", "end", "start", "end", "start", "end"}), slowLines);
  EXPECT_EQ(1u, pool.rememberedFailures());

  // Changed, the file is a picture to try again.
  picture("crash", "sleep 1");
  // The file now has other content and another length, so the remembered failure no longer applies
  // to it.
  auto again = waitFor(pool, pool.submit(crash, scale()));
  ASSERT_NE(nullptr, again);
  EXPECT_EQ(Outcome::Ready, again->outcome) << again->reason;
}

TEST_F(StandInPoolTest, AnAnswerThatDoesNotFitItsMemoryIsTheWorkersCrash) {
  hostile::letWorkersCrashQuickly();
  WorkerPool pool(standIn(1));
  std::string error;
  ASSERT_TRUE(pool.start(&error)) << error;
  // The first answer claims 2 rows of 4096 bytes, 8192 in all, in a memory of 32. The second fits,
  // 2 x 16 = 32, but its memory could still shrink while the pool reads it. Both are treated as a
  // crash and bring no surface.
  for (const char *word : {"pitch", "unsealed"}) {
    auto got = waitFor(pool, pool.submit(picture(word, word), scale()));
    ASSERT_NE(nullptr, got) << word;
    EXPECT_EQ(Outcome::Crashed, got->outcome) << word;
    EXPECT_EQ(nullptr, got->surface) << word;
  }
  auto good = waitFor(pool, pool.submit(picture("good", "sleep 1"), scale()));
  ASSERT_NE(nullptr, good);
  ASSERT_EQ(Outcome::Ready, good->outcome) << good->reason;
  EXPECT_EQ(4, good->surface->w);
}

TEST_F(StandInPoolTest, WorkersStillStartAfterTheProgramFileWasReplacedOrRemoved) {
  hostile::letWorkersCrashQuickly();
  for (bool removed : {false, true}) {
    std::string program = dir.path() + "/program";
    // The second round would otherwise copy over the replacement left by the first. cp keeps the
    // mode of an existing file, and that one was not created executable.
    std::remove(program.c_str());
    ASSERT_TRUE(runQuietly(std::string("cp ") + ZV_STAND_IN + " " + program));
    PoolLimits limits = standIn(1);
    limits.executable = program;
    WorkerPool pool(limits);
    std::string error;
    // The pool has to get hold of the program here, while the file is still the real one.
    ASSERT_TRUE(pool.start(&error)) << error << " " << program;
    // What an upgrade does: a new file in the old one's place, or none at all.
    std::remove(program.c_str());
    // The replacement is a script that is no worker, so a pool that went back to the path would
    // fail.
    if (!removed)
      writeFile(program, "#!/bin/false\n");
    // The worker dies, and the one after it is started from the program as it was.
    auto crashed = waitFor(pool, pool.submit(picture("crash", "crash"), scale()));
    ASSERT_NE(nullptr, crashed);
    EXPECT_EQ(Outcome::Crashed, crashed->outcome);
    // The only worker died with the picture before, so a Ready outcome must come from one started
    // after the file changed.
    auto got = waitFor(pool, pool.submit(picture("good", "sleep 1"), scale()));
    ASSERT_NE(nullptr, got);
    EXPECT_EQ(Outcome::Ready, got->outcome)
        << (removed ? "removed: " : "replaced: ") << got->reason;
  }
}

TEST_F(WorkerPoolTest, APictureThatNeverEndsCostsTheTimeItsSizeAllowsNotTheLongest) {
  // A 4 x 4 GIF that waits for ever for its extension's bytes: a second, not the ten allowed
  // a picture whose size nobody knows.
  writeFile(dir.path() + "/endless.gif", hostile::endlessGif());
  // The limit of ten seconds is the longest the pool may allow, not what this small picture gets.
  WorkerPool pool(testLimits(1, 10));
  std::string error;
  ASSERT_TRUE(pool.start(&error)) << error;
  auto started = std::chrono::steady_clock::now();
  auto got = waitFor(pool, pool.submit(dir.path() + "/endless.gif", scale()));
  ASSERT_NE(nullptr, got);
  EXPECT_EQ(Outcome::TimedOut, got->outcome);
  EXPECT_EQ("Couldn't load " + dir.path() + "/endless.gif: took longer than 1 s\n", reportOf(*got));
  // The bound leaves several seconds for a slow machine beyond the one allowed, yet stays below
  // ten, so a pool that waited the full limit fails.
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(8));
}

} // namespace
