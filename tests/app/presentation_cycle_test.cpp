#include "app/presentation_cycle.h"

#include "show/picture_loader.h"
#include "state/show_state.h"
#include "support/files.h"
#include "support/sdl_fixture.h"
#include "support/stand_in_walker.h"
#include "support/virtual_clock.h"

#include <gtest/gtest.h>

#include <climits>
#include <memory>
#include <string>

namespace {

using testing_support::CapturedStream;
using testing_support::TempDir;
using testing_support::VirtualClock;

class PresentationTest : public testing_support::SdlTest {
protected:
  void SetUp() override {
    SdlTest::SetUp();
    openScreen();
    clock = std::make_unique<VirtualClock>(1000);
    state.lastShowTicks = 1000;
    state.walker = &walker;
    picture = makePicture("pic.bmp", 640, 480, 200, 40, 40);
  }
  void TearDown() override {
    state.walker = nullptr;
    clock.reset();
    SdlTest::TearDown();
  }
  std::string makePicture(const std::string &name, int w, int h, Uint8 r, Uint8 g, Uint8 b) {
    std::string path = dir.path() + "/" + name;
    testing_support::writeBmp(path, w, h, r, g, b);
    return path;
  }
  void show(const std::string &path, int nofade = 1, int speedy = 0) {
    state.nofade = nofade;
    state.speedy = speedy;
    showPicture(path.c_str());
  }
  std::string record(int showtime, int planned, int planned2, int sleep, int paused, int nextPic,
                     const std::string &path) {
    return " showtime=\"" + std::to_string(showtime) + "\" showtime_planned=\"" +
           std::to_string(planned) + "\" showtime_planned2=\"" + std::to_string(planned2) +
           "\" sleep=\"" + std::to_string(sleep) + "\" paused=\"" + std::to_string(paused) +
           "\" nextPic=\"" + std::to_string(nextPic) + "\"/>\n<img file=\"" + path + "\"";
  }

  TempDir dir;
  std::unique_ptr<VirtualClock> clock;
  testing_support::StandInWalker walker;
  std::string picture;
};

TEST_F(PresentationTest, ReadyEarlyIsShownWhenDueWithPollsAtMostFiveMsApart) {
  show(picture);
  EXPECT_EQ(1150u, clock->now());
  EXPECT_EQ(1150, state.lastShowTicks);
  EXPECT_EQ(150, state.sleep);
  EXPECT_EQ(30, clock->delayCalls());
  EXPECT_EQ(record(150, 150, 150, 150, 0, 0, picture), logText());
}

TEST_F(PresentationTest, LatePictureIsShownAtOnceWithItsLateness) {
  state.lastShowTicks = 800;
  show(picture);
  EXPECT_EQ(0, clock->delayCalls());
  EXPECT_EQ(-50, state.sleep);
  EXPECT_EQ(record(200, 150, 150, -50, 0, 0, picture), logText());
}

TEST_F(PresentationTest, ForcedAdvanceEndsTheWaitAtTheNextSlice) {
  clock->at(1042, [] { state.nextPic = 1; });
  show(picture);
  EXPECT_EQ(1045u, clock->now());
  EXPECT_EQ(0, state.nextPic);
  EXPECT_EQ(record(45, 45, 45, 45, 0, 1, picture), logText());
}

TEST_F(PresentationTest, PauseHoldsThePreparedPicture) {
  state.pause = true;
  clock->at(1500, [] { state.pause = false; });
  show(picture);
  EXPECT_EQ(350, state.paused);
  EXPECT_EQ(record(500, 500, 500, 150, 350, 0, picture), logText());
}

TEST_F(PresentationTest, PauseIsNotTakenWhileAnAdvanceIsPending) {
  state.pause = true;
  state.nextPic = 1;
  show(picture);
  EXPECT_EQ(0, state.paused);
  EXPECT_TRUE(state.pause);
  EXPECT_EQ(0, state.nextPic);
}

TEST_F(PresentationTest, ReverseSkipDuringThePauseDropsThePicture) {
  state.pause = true;
  clock->at(1300, [] { state.reverseSkips = 1; });
  show(picture);
  EXPECT_EQ(1, walker.nextCalls);
  EXPECT_EQ(0, state.reverseSkips);
  EXPECT_TRUE(state.pause);
  EXPECT_EQ(1000, state.lastShowTicks);
  EXPECT_EQ("", logText());
}

TEST_F(PresentationTest, WaysOutSkipTheDisplayAndFadeAsTheyShould) {
  struct Case {
    const char *name;
    int atStart; // 1: changeDir pending, 2: reverse skip pending, 0: none
    int duringWait;
    bool loaded, faded;
    int nextCalls;
  } cases[] = {
      {"changeDir before loading", 1, 0, false, false, 0},
      {"reverse skip before loading", 2, 0, false, false, 1},
      {"changeDir during the wait", 0, 1, true, true, 0},
      {"reverse skip during the wait", 0, 2, true, false, 1},
  };
  for (const Case &c : cases) {
    state.changeDirCount = c.atStart == 1;
    state.reverseSkips = c.atStart == 2;
    walker.nextCalls = 0;
    if (c.duringWait == 1)
      clock->at(clock->now() + 20, [] { state.changeDirCount = 1; });
    if (c.duringWait == 2)
      clock->at(clock->now() + 20, [] { state.reverseSkips = 1; });
    CapturedStream out(1);
    show(picture, 0);
    std::string text = out.text();
    EXPECT_EQ(c.loaded, text.find("(image surface located in system memory)") != std::string::npos)
        << c.name;
    EXPECT_EQ(c.faded, text.find("testwin: fading over") != std::string::npos) << c.name;
    EXPECT_EQ(c.nextCalls, walker.nextCalls) << c.name;
    EXPECT_EQ(1000, state.lastShowTicks) << c.name;
    EXPECT_EQ("", logText()) << c.name;
    state.changeDirCount = 0;
    state.reverseSkips = 0;
  }
}

TEST_F(PresentationTest, UnreadableFileIsReportedAndLeavesTheShowAsItWas) {
  std::string missing = dir.path() + "/missing.jpg";
  CapturedStream err(2);
  show(missing);
  EXPECT_EQ("Couldn't load " + missing + ": Couldn't open " + missing + "\n", err.text());
  EXPECT_EQ(1000, state.lastShowTicks);
  EXPECT_EQ(0, clock->delayCalls());
  EXPECT_EQ("", logText());
}

TEST_F(PresentationTest, SinglePictureIsStretchedOnlyWhenBothSidesDiffer) {
  struct Case {
    int w, h, outW, outH;
  } cases[] = {
      {640, 480, 640, 480}, {640, 400, 640, 400},  {500, 480, 500, 480},
      {320, 240, 640, 480}, {1000, 100, 640, 480},
  };
  for (const Case &c : cases) {
    std::string path = makePicture("s.bmp", c.w, c.h, 1, 2, 3);
    SDL_Surface *s = loadScaledPicture(path.c_str());
    ASSERT_NE(nullptr, s);
    EXPECT_EQ(c.outW, s->w) << c.w << "x" << c.h;
    EXPECT_EQ(c.outH, s->h) << c.w << "x" << c.h;
    SDL_FreeSurface(s);
  }
}

TEST_F(PresentationTest, GridCellScalingUsesTheCellFactors) {
  state.cols = 3;
  state.rows = 2;
  std::string path = makePicture("g.bmp", 800, 600, 1, 2, 3);
  SDL_Surface *s = loadScaledPicture(path.c_str());
  ASSERT_NE(nullptr, s);
  EXPECT_NEAR(211, s->w, 1);
  EXPECT_NEAR(237, s->h, 1);
  SDL_FreeSurface(s);
}

TEST_F(PresentationTest, ClearRequestBlanksTheWholeScreenBeforeTheBlit) {
  SDL_FillRect(state.screen, nullptr, SDL_MapRGB(state.screen->format, 255, 255, 255));
  state.clearScreen = true;
  std::string small = makePicture("small.bmp", 640, 100, 255, 255, 255);
  show(small);
  EXPECT_FALSE(state.clearScreen);
  Uint8 *pixels = static_cast<Uint8 *>(state.screen->pixels);
  Uint8 black = static_cast<Uint8>(SDL_MapRGB(state.screen->format, 0, 0, 0));
  EXPECT_EQ(black, pixels[300 * state.screen->pitch + 10]);
  EXPECT_NE(black, pixels[50 * state.screen->pitch + 10]);
}

TEST_F(PresentationTest, SpeedyConvertsToTheDisplayFormat) {
  CapturedStream err(2);
  show(picture, 1, 1);
  EXPECT_EQ("Converting picture\n", err.text());
  EXPECT_EQ(record(150, 150, 150, 150, 0, 0, picture), logText());
}

TEST_F(PresentationTest, NewVideoModeDuringTheWaitGetsThePreparedPicture) {
  // What the f key does from inside the wait: the screen the cycle started with is gone.
  clock->at(1050, [] {
    ++state.videoModeSets;
    state.screen = SDL_SetVideoMode(800, 600, 32, 0);
    ASSERT_NE(nullptr, state.screen);
  });
  std::string exact = makePicture("exact.bmp", 640, 480, 192, 32, 64);
  std::string printed;
  {
    CapturedStream out(1);
    show(exact, 0);
    printed = out.text();
  }
  ASSERT_EQ(800, state.screen->w);
  Uint32 *row = reinterpret_cast<Uint32 *>(static_cast<Uint8 *>(state.screen->pixels) +
                                           10 * state.screen->pitch);
  EXPECT_EQ(SDL_MapRGB(state.screen->format, 192, 32, 64), row[10]);
  EXPECT_EQ(0u, row[700]);
  EXPECT_EQ(record(150, 150, 150, 150, 0, 0, exact), logText());
  EXPECT_NE(std::string::npos, printed.find("testwin: fading over"));
}

TEST_F(PresentationTest, DelaysAtTheEndsOfTheIntRangeNeitherWrapNorOverflow) {
  clock->at(1020, [] { state.nextPic = 1; });
  EXPECT_EQ(20, waitUntilDue(INT_MAX));
  state.nextPic = 0;
  EXPECT_EQ(INT_MIN, waitUntilDue(INT_MIN));
}

TEST_F(PresentationTest, WaitUntilDueMeasuresFromTheLastDisplay) {
  state.lastShowTicks = 900;
  EXPECT_EQ(50, waitUntilDue(150));
  EXPECT_EQ(1050u, clock->now());
  EXPECT_EQ(-110, waitUntilDue(40));
  // A pending advance still costs one slice before it is noticed.
  state.nextPic = 1;
  state.lastShowTicks = 1050;
  EXPECT_EQ(5, waitUntilDue(150));
}

} // namespace
