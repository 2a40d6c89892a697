#include "app/read_ahead.h"

#include "loop_driver.h"

#include "app/walk_steps.h"
#include "collection/entry.h"
#include "collection/iterators.h"
#include "collection/scan.h"
#include "prepare/hostile_files.h"
#include "state/show_state.h"
#include "support/files.h"
#include "support/sdl_fixture.h"
#include "support/virtual_clock.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

using testing_support::CapturedStream;
using testing_support::CurrentFolder;
using testing_support::TempDir;
using testing_support::VirtualClock;

// A real walk that ends after a number of steps, so that a repeated or random walk ends too.
class BoundedWalk : public EntryIterator {
public:
  BoundedWalk(EntryIterator *walk, int steps) : inner(walk), left(steps) {}
  ~BoundedWalk() override { delete inner; }
  void first() override { inner->first(); }
  void next() override {
    --left;
    inner->next();
  }
  bool isDone() override { return left <= 0 || inner->isDone(); }
  Entry *currentItem() override { return left <= 0 ? nullptr : inner->currentItem(); }
  void setFlag(WalkFlags mask) override { inner->setFlag(mask); }
  void clearFlag(WalkFlags mask) override { inner->clearFlag(mask); }
  bool hasFlag(WalkFlags mask) override { return inner->hasFlag(mask); }
  bool isLeaf() override { return inner->isLeaf(); }
  EntryIterator *clone(platform::Random *random) const override {
    return new BoundedWalk(inner->clone(random), left);
  }

private:
  EntryIterator *inner;
  int left;
};

struct Key {
  uint32_t tick;
  SDLKey sym;
  Uint32 mod;
};

// What one show made: standard output, standard error, the log and the screen at the end.
struct ShowRun {
  std::string out, err, log, screen;
  int misses = 0;
  size_t peakBytes = 0;
};

ReadAheadLimits testLimits(int workers, int seconds = 10) {
  ReadAheadLimits limits = defaultReadAheadLimits(workers, uint64_t{4} << 30, 640, 480);
  limits.pool.executable = ZV_PROGRAM;
  limits.pool.timeLimitSeconds = seconds;
  return limits;
}

class ReadAheadTest : public testing_support::SdlTest {
protected:
  void SetUp() override {
    SdlTest::SetUp();
    openScreen();
    Uint8 shade = 10;
    for (const char *name :
         {"a.bmp", "b/c.bmp", "b/d.bmp", "b/x/y.bmp", "e.bmp", "f/g.bmp", "f/h.bmp"}) {
      dir.writeFile(name, "");
      testing_support::writeBmp(dir.path() + "/" + name, 64 + shade, 48, shade, 255 - shade, 90);
      shade = static_cast<Uint8>(shade + 30);
    }
    dir.writeFile("b/notes.bmp", "not a picture");
  }

  // Plays steps turns of the tree from the current folder, with workers (0: in the show's own
  // process), pressing keys at their ticks of the virtual clock.
  ShowRun play(int workers, const std::vector<Key> &keys, int steps = 14,
               std::function<void(VirtualClock &)> more = nullptr) {
    newShow();
    state.screen.surface = SDL_GetVideoSurface();
    state.pacing.lastShowTicks = 1000;
    state.settings.speedy = speedy;
    CurrentFolder inside(dir.path());
    VirtualClock clock(1000);
    for (const Key &k : keys)
      clock.at(k.tick, [k] {
        testing_support::pushKey(SDL_KEYDOWN, k.sym, k.mod);
        testing_support::pushKey(SDL_KEYUP, k.sym, k.mod);
      });
    if (more)
      more(clock);
    FolderEntry root(".");
    scanFolder(root);
    root.sort();
    BoundedWalk walk(root.createIterator(NoFlags, &show.walkRandom), steps);
    show.walker = &walk;
    if (workers > 0) {
      ReadAheadLimits limits = testLimits(workers);
      if (adjust)
        adjust(limits);
      readAhead = startReadAhead(limits);
      EXPECT_TRUE(readAhead);
      show.readAhead = readAhead.get();
    }
    show.walkRandom.seed(42);
    state.grid.random.seed(42);
    ShowRun run;
    {
      CapturedStream err(2);
      CapturedStream out(1);
      app_test::runToEnd(show, sequenceStep(walk));
      run.out = out.text();
      run.err = err.text();
    }
    run.misses = readAhead ? readAhead->misses() : 0;
    run.peakBytes = readAhead ? readAhead->peakBytes() : 0;
    stopReadAhead();
    show.walker = nullptr;
    run.log = logText();
    SDL_Surface *s = SDL_GetVideoSurface();
    run.screen.assign(static_cast<const char *>(s->pixels), static_cast<size_t>(s->pitch) * s->h);
    return run;
  }

  // A show of its own for each run, logging into a fresh file.
  void newShow() {
    state = testing_support::startupShowState();
    if (logFile)
      std::fclose(logFile);
    logFile = std::tmpfile();
    showLog.attach(logFile);
  }
  void stopReadAhead() {
    show.readAhead = nullptr;
    readAhead.reset();
  }
  bool readAheadHolds(const char *path) { return show.readAhead && show.readAhead->holds(path); }

  ShowLog showLog;
  Show show{state, showLog};
  std::unique_ptr<ReadAhead> readAhead;
  TempDir dir;
  int speedy = 0;
  std::function<void(ReadAheadLimits &)> adjust;
};

TEST_F(ReadAheadTest, EveryWalkShowsPrintsAndLogsWhatItDoesWithoutWorkers) {
  struct Case {
    const char *walk;
    std::vector<Key> keys;
    int speedy = 0;
  } cases[] = {
      {"forward", {}},
      {"forward, converted to the screen's format", {}, 1},
      {"backward from the start", {{1000, SDLK_LEFT, 0}}},
      {"turned mid-way", {{1350, SDLK_LEFT, 0}}},
      {"jumped to the next folder", {{1350, SDLK_RIGHT, 0}}},
      {"repeated", {{1200, SDLK_r, 0}}},
      {"random", {{1200, SDLK_r, KMOD_LCTRL}}},
      {"started again", {{1500, SDLK_HOME, KMOD_LCTRL}}},
      {"grid of three", {{1350, SDLK_3, 0}}},
      {"grid of two in the next layout", {{1350, SDLK_2, 0}, {1500, SDLK_BACKSPACE, 0}}},
      {"rows and gap", {{1350, SDLK_2, KMOD_LCTRL}, {1650, SDLK_b, KMOD_LCTRL}}},
      {"full screen and back", {{1350, SDLK_f, 0}, {1800, SDLK_f, 0}}},
      {"paused and forced on", {{1200, SDLK_p, 0}, {1600, SDLK_RETURN, 0}, {1700, SDLK_p, 0}}},
  };
  for (const Case &c : cases) {
    speedy = c.speedy;
    ShowRun alone = play(0, c.keys);
    ShowRun ahead = play(3, c.keys);
    EXPECT_NE(std::string::npos, alone.out.find(" entry: ")) << c.walk;
    EXPECT_EQ(alone.out, ahead.out) << c.walk;
    EXPECT_EQ(alone.err, ahead.err) << c.walk;
    EXPECT_EQ(alone.log, ahead.log) << c.walk;
    EXPECT_TRUE(alone.screen == ahead.screen) << c.walk << ": the screens differ";
    // The start, and one turn after each key that changed what comes next.
    EXPECT_LE(ahead.misses, 1 + static_cast<int>(c.keys.size())) << c.walk;
  }
}

// Every picture here is prepared at the window's size, so the budget, not the depth, has to
// stop the read-ahead: pictures still in the workers count against it too.
TEST(ReadAheadLimitsTest, TheMemoryBudgetIsSharedBetweenTheShowWaitingPicturesAndDecoding) {
  const uint64_t mb = uint64_t{1} << 20;
  const uint64_t screen = uint64_t{1920} * 1080 * 4;
  struct Case {
    const char *what;
    uint64_t budget, showBytes;
    uint64_t memory, poolBudget, pixelBudget;
  } cases[] = {
      // An eighth of 16 GB, of which the waiting pictures' 30 screens take far less than half.
      {"the default", 0, 30 * mb, 2048 * mb, 2018 * mb, 30 * screen},
      {"-memory 256", 256 * mb, 30 * mb, 256 * mb, 226 * mb, 113 * mb},
      // Less than the show itself: nothing is prepared ahead, each picture alone at its turn.
      {"-memory 16", 16 * mb, 30 * mb, 16 * mb, 1, 0},
  };
  for (const Case &c : cases) {
    ReadAheadLimits limits =
        defaultReadAheadLimits(15, uint64_t{16} << 30, 1920, 1080, c.budget, c.showBytes);
    EXPECT_EQ(c.memory, limits.memory) << c.what;
    EXPECT_EQ(c.poolBudget, limits.pool.memoryBudget) << c.what;
    EXPECT_EQ(c.pixelBudget, limits.pixelBudget) << c.what;
    EXPECT_EQ(30, limits.depth) << c.what;
  }
}

TEST_F(ReadAheadTest, PreparedPixelsStayWithinTheBudget) {
  const size_t picture = size_t{640} * 480 * 4;
  for (size_t budgetPictures : {size_t{1}, size_t{2}, size_t{12}}) {
    adjust = [&](ReadAheadLimits &limits) {
      limits.depth = 12;
      limits.pixelBudget = budgetPictures * picture;
    };
    // While the first picture is on the screen, the workers have time to finish all they
    // were given.
    auto settle = [this](VirtualClock &clock) {
      clock.at(1050, [this] {
        auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(300);
        while (std::chrono::steady_clock::now() < until) {
          if (show.readAhead)
            show.readAhead->service(0);
          usleep(1000);
        }
      });
    };
    ShowRun alone = play(0, {}, 14, settle);
    ShowRun ahead = play(3, {}, 14, settle);
    EXPECT_EQ(alone.log, ahead.log) << budgetPictures;
    EXPECT_GE(ahead.peakBytes, picture) << budgetPictures;
    // What waits for its turn, and the picture on the screen.
    EXPECT_LE(ahead.peakBytes, budgetPictures * picture + picture)
        << "budget of " << budgetPictures << " pictures";
  }
}

TEST_F(ReadAheadTest, AHostileFileIsReportedOnceAtItsTurnAndTheShowGoesOn) {
  dir.writeFile("b/crash.xpm", hostile::crashingXpm());
  dir.writeFile("b/endless.gif", hostile::endlessGif());
  dir.writeFile("b/warnings.png", hostile::endlessWarningPng());
  dir.writeFile("e0.jpg", hostile::headerBombJpeg());
  hostile::letWorkersCrashQuickly();
  ReadAheadLimits limits = testLimits(2, 1);
  limits.pool.memoryLimit = uint64_t{256} << 20;
  newShow();
  ShowRun run;
  {
    CurrentFolder inside(dir.path());
    VirtualClock clock(1000);
    state.screen.surface = SDL_GetVideoSurface();
    state.pacing.lastShowTicks = 1000;
    FolderEntry root(".");
    scanFolder(root);
    root.sort();
    std::unique_ptr<EntryIterator> walk{root.createIterator(NoFlags, &show.walkRandom)};
    show.walker = walk.get();
    readAhead = startReadAhead(limits);
    ASSERT_TRUE(readAhead);
    show.readAhead = readAhead.get();
    CapturedStream err(2);
    CapturedStream out(1);
    app_test::runToEnd(show, sequenceStep(*walk));
    run.out = out.text();
    run.err = err.text();
    stopReadAhead();
    show.walker = nullptr;
  }
  run.log = logText();
  bool warningsEnd = hostile::loadingEnds(dir.path() + "/b/warnings.png");
  const char *expected[] = {
      "Couldn't load ./b/crash.xpm: crashed while decoding\n",
      "Couldn't load ./b/endless.gif: took longer than 1 s\n",
      warningsEnd ? "Couldn't load ./b/warnings.png: Error reading the PNG file.\n"
                  : "Couldn't load ./b/warnings.png: took longer than 1 s\n",
      "Couldn't load ./e0.jpg: needs more than 256 MB\n",
  };
  size_t from = 0;
  for (const char *line : expected) {
    size_t at = run.err.find(line, from);
    ASSERT_NE(std::string::npos, at) << line << " missing or out of order in\n"
                                     << run.err.substr(0, 3000);
    EXPECT_TRUE(at == 0 || run.err[at - 1] == '\n') << line << " does not start a line";
    EXPECT_EQ(std::string::npos, run.err.find(line, at + 1)) << line << " twice";
    from = at;
  }
  for (const char *shown : {"./a.bmp", "./b/x/y.bmp", "./e.bmp", "./f/h.bmp"})
    EXPECT_NE(std::string::npos, run.log.find(std::string("file=\"") + shown + "\"")) << shown;
}

TEST_F(ReadAheadTest, APictureIsNeverAheadTwiceAndTheWalkRoundEmptyFoldersStaysCheap) {
  // One picture beside 500 nested empty folders: the copy of the walk comes round to the
  // picture that is ahead already after each step, and waits there.
  std::string deep = "solo";
  for (int i = 0; i < 500; ++i)
    deep += "/d";
  dir.writeFile(deep + "/.keep", "");
  std::remove((dir.path() + "/" + deep + "/.keep").c_str());
  testing_support::writeBmp(dir.path() + "/solo/one.bmp", 64, 48, 200, 10, 10);
  newShow();
  state.screen.surface = SDL_GetVideoSurface();
  state.pacing.lastShowTicks = 1000;
  CurrentFolder inside(dir.path() + "/solo");
  VirtualClock clock(1000);
  FolderEntry root(".");
  scanFolder(root);
  root.sort();
  const int turns = 10;
  BoundedWalk walk(root.createIterator(Repeat, &show.walkRandom), turns);
  show.walker = &walk;
  readAhead = startReadAhead(testLimits(8));
  ASSERT_TRUE(readAhead);
  show.readAhead = readAhead.get();
  {
    CapturedStream err(2);
    CapturedStream out(1);
    app_test::runToEnd(show, sequenceStep(walk));
  }
  int submitted = readAhead->submitted();
  stopReadAhead();
  show.walker = nullptr;
  std::string log = logText();
  size_t shown = 0;
  for (size_t at = log.find("file=\"./one.bmp\""); at != std::string::npos;
       at = log.find("file=\"./one.bmp\"", at + 1))
    ++shown;
  EXPECT_EQ(size_t{turns}, shown);
  // One for each turn and the one ahead, where sixteen places ahead were filled with it before.
  EXPECT_LE(submitted, turns + 1);
}

TEST_F(ReadAheadTest, APictureChangedOrRemovedAfterItWasPreparedIsPreparedAgainAtItsTurn) {
  std::string removed = "./b/c.bmp";
  std::string changed = "./b/d.bmp";
  // While a.bmp waits for its turn, the next two are prepared, then one goes and the other
  // turns into text: at their turns they are what the files are then, as without workers.
  auto meddle = [&](VirtualClock &clock) {
    clock.at(1050, [&] {
      auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
      while ((!readAheadHolds(removed.c_str()) || !readAheadHolds(changed.c_str())) &&
             std::chrono::steady_clock::now() < until) {
        show.readAhead->service(0);
        usleep(1000);
      }
      EXPECT_TRUE(readAheadHolds(removed.c_str()) && readAheadHolds(changed.c_str()));
      std::remove(removed.c_str());
      std::FILE *f = std::fopen(changed.c_str(), "w");
      std::fputs("not a picture any more", f);
      std::fclose(f);
    });
  };
  ShowRun run = play(2, {}, 4, meddle);
  // SDL's own words for a file that is gone differ between the implementations.
  size_t gone = run.err.find('\n');
  ASSERT_NE(std::string::npos, gone) << run.err;
  EXPECT_EQ(0u, run.err.rfind("Couldn't load ./b/c.bmp: ", 0)) << run.err;
  EXPECT_EQ("Couldn't load ./b/d.bmp: Unsupported image format\n"
            "Couldn't load ./b/notes.bmp: Unsupported image format\n",
            run.err.substr(gone + 1));
  EXPECT_EQ(std::string::npos, run.log.find("file=\"./b/c.bmp\""));
  EXPECT_EQ(std::string::npos, run.log.find("file=\"./b/d.bmp\""));
}

} // namespace
