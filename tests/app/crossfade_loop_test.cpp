// Crossfades in the presentation cycle, on the virtual clock and a 32-bit dummy screen: when
// the blend begins and ends, what it leaves on the screen, and what the requests made during
// it do. The screen is read at chosen ticks from inside the waits.
#include "app/presentation_cycle.h"

#include "walk_fixture.h"

#include "support/files.h"
#include "support/sdl_fixture.h"
#include "support/stand_in_walker.h"
#include "support/virtual_clock.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

namespace {

using testing_support::TempDir;

class CrossfadeLoopTest : public app_test::ShowTest {
protected:
  void SetUp() override {
    ShowTest::SetUp();
    openScreen(640, 480, 32);
    show.walker = &walker;
    state.settings.nofade = 1;
    state.settings.delay = 1000;
    state.settings.crossfade = 500;
    red = dir.path() + "/red.bmp";
    testing_support::writeBmp(red, 640, 480, 240, 0, 0);
    // The picture before: blue all over.
    SDL_FillRect(screen(), nullptr, SDL_MapRGB(screen()->format, 0, 0, 240));
  }
  void TearDown() override {
    show.walker = nullptr;
    ShowTest::TearDown();
  }
  SDL_Surface *screen() { return state.screen.surface; }
  SDL_Color colourAt(int x, int y) {
    SDL_Surface *s = screen();
    Uint32 p = static_cast<const Uint32 *>(s->pixels)[y * s->pitch / 4 + x];
    SDL_Color c{};
    SDL_GetRGB(p, s->format, &c.r, &c.g, &c.b);
    return c;
  }
  // How red (0 to 240) the screen is at (x, y) at each of the ticks, read during the show.
  void sampleAt(std::initializer_list<uint32_t> ticks, int x = 320, int y = 240) {
    for (uint32_t t : ticks)
      clock->at(t, [this, t, x, y] { redAt[t] = colourAt(x, y).r; });
  }
  void showRed() { app_test::runToEnd(show, pictureStep(red)); }
  std::string record(int showtime, int planned, int sleep, int paused, int nextPic) {
    return app_test::recordText(showtime, planned, planned, sleep, paused, nextPic, red);
  }

  TempDir dir;
  testing_support::StandInWalker walker;
  std::string red;
  std::map<uint32_t, int> redAt;
};

TEST_F(CrossfadeLoopTest, BlendsInDuringTheLastMsAndIsAloneWhenDue) {
  sampleAt({1400, 1499, 1625, 1750, 1875, 1990});
  showRed();
  EXPECT_EQ(2000u, clock->now());
  EXPECT_EQ(0, redAt[1400]);
  EXPECT_EQ(0, redAt[1499]);
  EXPECT_NEAR(60, redAt[1625], 8);
  EXPECT_NEAR(120, redAt[1750], 8);
  EXPECT_NEAR(180, redAt[1875], 8);
  EXPECT_LT(redAt[1875], redAt[1990]);
  EXPECT_GT(240, redAt[1990]);
  SDL_Color c = colourAt(320, 240);
  EXPECT_EQ(240, c.r);
  EXPECT_EQ(0, c.b);
  // The times of the display are those of a cut.
  EXPECT_EQ(1000, state.pacing.sleep);
  EXPECT_EQ(record(1000, 1000, 1000, 0, 0), logText());
}

TEST_F(CrossfadeLoopTest, TakesAStepAtLeastSixtyTimesASecond) {
  for (uint32_t t = 1500; t < 2000; ++t)
    clock->at(t, [this, t] { redAt[t] = colourAt(320, 240).r; });
  showRed();
  int steps = 0, last = 0;
  for (const auto &[tick, value] : redAt) {
    ASSERT_GE(value, last) << "at " << tick;
    steps += value != last;
    last = value;
  }
  EXPECT_GE(steps, 30);
}

TEST_F(CrossfadeLoopTest, ABlendLongerThanTheTimeLeftIsCutToIt) {
  struct Case {
    const char *name;
    int delay, crossfade;
    uint32_t ready; // when the picture is ready, after the last display at 1000
    uint32_t halfway, due;
  } cases[] = {
      {"longer than the planned time", 300, 5000, 1000, 1150, 1300},
      {"ready late", 1000, 800, 1400, 1700, 2000},
  };
  for (const Case &c : cases) {
    redAt.clear();
    SDL_FillRect(screen(), nullptr, SDL_MapRGB(screen()->format, 0, 0, 240));
    state.pacing.lastShowTicks = static_cast<Sint32>(clock->now());
    uint32_t origin = clock->now() - 1000;
    state.settings.delay = c.delay;
    state.settings.crossfade = c.crossfade;
    clock->advance(c.ready - 1000);
    sampleAt({origin + c.ready + 5, origin + c.halfway});
    showRed();
    EXPECT_EQ(origin + c.due, clock->now()) << c.name;
    EXPECT_GT(40, redAt[origin + c.ready + 5]) << c.name;
    EXPECT_NEAR(120, redAt[origin + c.halfway], 10) << c.name;
    EXPECT_EQ(240, colourAt(320, 240).r) << c.name;
  }
}

TEST_F(CrossfadeLoopTest, AForcedAdvanceEndsItWithTheNewPictureAlone) {
  clock->at(1700, [&] { state.pacing.nextPic = 1; });
  showRed();
  EXPECT_GE(1705u, clock->now());
  EXPECT_EQ(240, colourAt(320, 240).r);
  EXPECT_EQ(0, colourAt(320, 240).b);
  EXPECT_EQ(record(static_cast<int>(clock->now()) - 1000, static_cast<int>(clock->now()) - 1000,
                   static_cast<int>(clock->now()) - 1000, 0, 1),
            logText());
}

// Both leave the screen as a picture that is never displayed does (it stays in the back), and
// record nothing.
TEST_F(CrossfadeLoopTest, AJumpOrAReverseSkipEndsItWithoutADisplay) {
  for (bool jump : {true, false}) {
    walker.nextCalls = 0;
    state.pacing.lastShowTicks = static_cast<Sint32>(clock->now());
    uint32_t mid = clock->now() + 700;
    clock->at(mid, [&] {
      if (jump)
        state.pacing.changeDirCount = 1;
      else
        state.pacing.reverseSkips = 1;
    });
    showRed();
    EXPECT_GE(mid + 5, clock->now()) << jump;
    EXPECT_EQ("", logText()) << jump;
    EXPECT_EQ(jump ? 0 : 1, walker.nextCalls) << jump;
    EXPECT_EQ(240, colourAt(320, 240).r) << jump;
    state.pacing.changeDirCount = 0;
  }
}

TEST_F(CrossfadeLoopTest, ThePauseHoldsTheBlendAndTheDisplayWaitsForTheRelease) {
  clock->at(1700, [&] { state.settings.pause = true; });
  clock->at(2500, [&] { state.settings.pause = false; });
  sampleAt({1710, 1990, 2400});
  showRed();
  EXPECT_EQ(2500u, clock->now());
  EXPECT_LT(0, redAt[1710]);
  EXPECT_GT(240, redAt[1710]);
  EXPECT_EQ(redAt[1710], redAt[1990]);
  EXPECT_EQ(redAt[1710], redAt[2400]);
  EXPECT_EQ(240, colourAt(320, 240).r);
  EXPECT_EQ(record(1500, 1500, 1000, 500, 0), logText());
}

TEST_F(CrossfadeLoopTest, ANewVideoModeEndsTheBlendAndTheDisplayComesWhenDue) {
  clock->at(1700, [&] {
    ++state.screen.videoModeSets;
    state.screen.surface = SDL_SetVideoMode(800, 600, 32, 0);
    ASSERT_NE(nullptr, state.screen.surface);
  });
  showRed();
  EXPECT_EQ(2000u, clock->now());
  ASSERT_EQ(800, screen()->w);
  EXPECT_EQ(240, colourAt(320, 240).r);
  EXPECT_EQ(record(1000, 1000, 1000, 0, 0), logText());
}

TEST_F(CrossfadeLoopTest, AGridCellBlendsInItsOwnPlace) {
  state.grid.cols = state.grid.rows = 2;
  state.grid.cellIndex = 0;
  // Wherever the cell lands, the blend is inside it: one of the four middles blends, the
  // others keep the old blue.
  const int middles[][2] = {{160, 120}, {480, 120}, {160, 360}, {480, 360}};
  for (int i = 0; i < 4; ++i)
    clock->at(1750, [this, i, &middles] {
      redAt[i] = colourAt(middles[i][0], middles[i][1]).r;
      redAt[10 + i] = colourAt(middles[i][0], middles[i][1]).b;
    });
  showRed();
  int blending = 0;
  for (int i = 0; i < 4; ++i) {
    if (redAt[i] == 0) {
      EXPECT_EQ(240, redAt[10 + i]) << "cell " << i;
      continue;
    }
    ++blending;
    EXPECT_NEAR(120, redAt[i], 8) << "cell " << i;
  }
  EXPECT_EQ(1, blending);
}

// The picture is drawn into the back of the screen before the wait, as without -crossfade, and
// stays there unmixed.
TEST_F(CrossfadeLoopTest, APaletteScreenCuts) {
  openScreen(640, 480, 8);
  SDL_FillRect(screen(), nullptr, 0);
  const Uint8 *pixels = static_cast<const Uint8 *>(screen()->pixels);
  for (uint32_t t : {1001u, 1600u, 1900u})
    clock->at(t, [&, t] { redAt[t] = pixels[240 * screen()->pitch + 320]; });
  showRed();
  Uint8 drawn = pixels[240 * screen()->pitch + 320];
  EXPECT_NE(0, drawn);
  for (uint32_t t : {1001u, 1600u, 1900u})
    EXPECT_EQ(drawn, redAt[t]) << "at " << t;
  EXPECT_EQ(record(1000, 1000, 1000, 0, 0), logText());
}

} // namespace
