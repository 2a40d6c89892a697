/*
 * Runs the cycle that loads one picture, waits until it is due and displays it, and checks it
 * against a virtual clock, the screen's pixels and the text of the log. A test sets the shared
 * state, plans changes or key presses at given ticks, then runs the step to its end, so that the
 * planned changes strike inside the wait. The tests start with the last display at tick 1000 and a
 * delay of 150 ms, which makes 1150 the due time unless they change either. The later tests put a
 * frame rate in place of the delay and count due times from a display zero.
 */
#include "app/presentation_cycle.h"

#include "walk_fixture.h"

#include "platform/frame_rate.h"
#include "show/picture_loader.h"
#include "state/show_state.h"
#include "support/files.h"
#include "support/sdl_fixture.h"
#include "support/stand_in_walker.h"
#include "support/virtual_clock.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

namespace {

using testing_support::CapturedStream;
using testing_support::openError;
using testing_support::TempDir;

class PresentationTest : public app_test::ShowTest {
protected:
  void SetUp() override {
    ShowTest::SetUp();
    show.walker = &walker;
    picture = makePicture("pic.bmp", 640, 480, 200, 40, 40);
  }
  void TearDown() override {
    // The show holds a plain pointer to this fixture's walker, so it is cleared before the base
    // class takes the show down.
    show.walker = nullptr;
    ShowTest::TearDown();
  }
  std::string makePicture(const std::string &name, int w, int h, Uint8 r, Uint8 g, Uint8 b) {
    std::string path = dir.path() + "/" + name;
    testing_support::writeBmp(path, w, h, r, g, b);
    return path;
  }
  // Fading is off by default, so tests that look for the fade message pass 0 for nofade. Both
  // settings stay in the state after the call.
  void showPicture(const std::string &path, int nofade = 1, int speedy = 0) {
    state.settings.nofade = nofade;
    state.settings.speedy = speedy;
    app_test::runToEnd(show, pictureStep(path));
  }
  // The result is the time waited in ms, or a negative number for how late the due time was
  // already.
  int waitUntilDue(int span) { return app_test::runToEnd(show, dueWaitStep(span)); }
  SDL_Surface *loadScaledPicture(const char *path) {
    // The leading :: is needed: without it the name would find this member and not the loader. The
    // caller owns the surface and frees it.
    return ::loadScaledPicture(path, scaleSettingsOf(state.settings, state.grid));
  }
  std::string record(int showtime, int planned, int planned2, int sleep, int paused, int nextPic,
                     const std::string &path) {
    return app_test::recordText(showtime, planned, planned2, sleep, paused, nextPic, path);
  }

  TempDir dir;
  testing_support::StandInWalker walker;
  std::string picture;
};

TEST_F(PresentationTest, ReadyEarlyIsShownWhenDueWithPollsAtMostFiveMsApart) {
  showPicture(picture);
  EXPECT_EQ(1150u, clock->now());
  EXPECT_EQ(1150, state.pacing.lastShowTicks);
  EXPECT_EQ(150, state.pacing.sleep);
  // 150 ms in 30 delays makes slices of 5 ms.
  EXPECT_EQ(30, clock->delayCalls());
  EXPECT_EQ(record(150, 150, 150, 150, 0, 0, picture), logText());
}

TEST_F(PresentationTest, LatePictureIsShownAtOnceWithItsLateness) {
  // Due at 800 + 150 = 950 with the clock at 1000, so the picture is 50 ms late. Its sleep is
  // logged as -50, and the showtime of 200 runs from 800 to 1000.
  state.pacing.lastShowTicks = 800;
  showPicture(picture);
  EXPECT_EQ(0, clock->delayCalls());
  EXPECT_EQ(-50, state.pacing.sleep);
  EXPECT_EQ(record(200, 150, 150, -50, 0, 0, picture), logText());
}

TEST_F(PresentationTest, ForcedAdvanceEndsTheWaitAtTheNextSlice) {
  // The slices end at 1040 and 1045, so a request made at 1042 is noticed at 1045. The display
  // uses the request up, yet the record still shows it as 1.
  clock->at(1042, [&] { state.pacing.nextPic = 1; });
  showPicture(picture);
  EXPECT_EQ(1045u, clock->now());
  EXPECT_EQ(0, state.pacing.nextPic);
  EXPECT_EQ(record(45, 45, 45, 45, 0, 1, picture), logText());
}

TEST_F(PresentationTest, PauseHoldsThePreparedPicture) {
  state.settings.pause = true;
  // The picture waits for its due time first, until 1150, and the pause holds it from there to
  // 1500. That gives a sleep of 150 and a paused time of 350, and both count in the planned time
  // of 500.
  clock->at(1500, [&] { state.settings.pause = false; });
  showPicture(picture);
  EXPECT_EQ(350, state.pacing.paused);
  EXPECT_EQ(record(500, 500, 500, 150, 350, 0, picture), logText());
}

// The pending advance gets one picture through while the pause stays on for the next. The request
// is used up by it.
TEST_F(PresentationTest, PauseIsNotTakenWhileAnAdvanceIsPending) {
  state.settings.pause = true;
  state.pacing.nextPic = 1;
  showPicture(picture);
  EXPECT_EQ(0, state.pacing.paused);
  EXPECT_TRUE(state.settings.pause);
  EXPECT_EQ(0, state.pacing.nextPic);
}

TEST_F(PresentationTest, ReverseSkipDuringThePauseDropsThePicture) {
  state.settings.pause = true;
  // At 1300 the due time has passed and the pause is holding the picture. The skip moves the
  // walker on once and is used up; as nothing is displayed, the last display stays at 1000 and the
  // log stays empty.
  clock->at(1300, [&] { state.pacing.reverseSkips = 1; });
  showPicture(picture);
  EXPECT_EQ(1, walker.nextCalls);
  EXPECT_EQ(0, state.pacing.reverseSkips);
  EXPECT_TRUE(state.settings.pause);
  EXPECT_EQ(1000, state.pacing.lastShowTicks);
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
  // The two requests differ in what they leave behind: a reverse skip asks the walker for one more
  // entry and doesn't fade, while a change of directory during the wait fades without touching the
  // walker. A request pending at the start keeps the picture from being loaded at all.
  for (const Case &c : cases) {
    state.pacing.changeDirCount = c.atStart == 1;
    state.pacing.reverseSkips = c.atStart == 2;
    walker.nextCalls = 0;
    // The time is relative because the clock isn't set back between cases. The changes must still
    // fall before 1150, or there would be no wait left to interrupt.
    if (c.duringWait == 1)
      clock->at(clock->now() + 20, [&] { state.pacing.changeDirCount = 1; });
    if (c.duringWait == 2)
      clock->at(clock->now() + 20, [&] { state.pacing.reverseSkips = 1; });
    CapturedStream out(1);
    showPicture(picture, 0);
    std::string text = out.text();
    EXPECT_EQ(c.loaded, text.find("(image surface located in system memory)") != std::string::npos)
        << c.name;
    EXPECT_EQ(c.faded, text.find("testwin: fading over") != std::string::npos) << c.name;
    EXPECT_EQ(c.nextCalls, walker.nextCalls) << c.name;
    EXPECT_EQ(1000, state.pacing.lastShowTicks) << c.name;
    EXPECT_EQ("", logText()) << c.name;
    state.pacing.changeDirCount = 0;
    state.pacing.reverseSkips = 0;
  }
}

TEST_F(PresentationTest, UnreadableFileIsReportedAndLeavesTheShowAsItWas) {
  std::string missing = dir.path() + "/missing.jpg";
  CapturedStream err(2);
  showPicture(missing);
  EXPECT_EQ("Couldn't load " + missing + ": " + openError(missing) + "\n", err.text());
  EXPECT_EQ(1000, state.pacing.lastShowTicks);
  // A failed load ends the cycle before the wait, so a bad file costs no time.
  EXPECT_EQ(0, clock->delayCalls());
  EXPECT_EQ("", logText());
}

TEST_F(PresentationTest, SinglePictureIsStretchedOnlyWhenBothSidesDiffer) {
  struct Case {
    // The screen is 640 by 480. A picture that matches it in one side, such as 640 by 400, keeps
    // its size; 1000 by 100 matches in neither and is stretched to the full screen without regard
    // to its proportions.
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
  state.grid.cols = 3;
  state.grid.rows = 2;
  std::string path = makePicture("g.bmp", 800, 600, 1, 2, 3);
  SDL_Surface *s = loadScaledPicture(path.c_str());
  ASSERT_NE(nullptr, s);
  // Width and height are scaled by separate factors, so 800 by 600 doesn't keep its shape. The
  // result is a little smaller than an even share of the screen, which would be 213 by 240.
  EXPECT_NEAR(211, s->w, 1);
  EXPECT_NEAR(237, s->h, 1);
  SDL_FreeSurface(s);
}

TEST_F(PresentationTest, ClearRequestBlanksTheWholeScreenBeforeTheBlit) {
  SDL_FillRect(state.screen.surface, nullptr,
               SDL_MapRGB(state.screen.surface->format, 255, 255, 255));
  state.grid.clearScreen = true;
  // This picture is as wide as the screen, so it isn't stretched and covers just the top 100 rows.
  std::string small = makePicture("small.bmp", 640, 100, 255, 255, 255);
  showPicture(small);
  EXPECT_FALSE(state.grid.clearScreen);
  Uint8 *pixels = static_cast<Uint8 *>(state.screen.surface->pixels);
  Uint8 black = static_cast<Uint8>(SDL_MapRGB(state.screen.surface->format, 0, 0, 0));
  // Row 300 lies below the picture, so it turns from white to black only through the clearing. Row
  // 50 lies inside it and would be black if the clearing came after the blit.
  EXPECT_EQ(black, pixels[300 * state.screen.surface->pitch + 10]);
  EXPECT_NE(black, pixels[50 * state.screen.surface->pitch + 10]);
}

TEST_F(PresentationTest, SpeedyConvertsToTheDisplayFormat) {
  CapturedStream err(2);
  showPicture(picture, 1, 1);
  EXPECT_EQ("Converting picture\n", err.text());
  // The conversion leaves the timing alone: the record equals that of a picture shown without it.
  EXPECT_EQ(record(150, 150, 150, 150, 0, 0, picture), logText());
}

// SDL_gfx keeps two rows below a zoomed picture, which the compatibility library copies and
// converts with the picture unless told its size; a grid cell then gets a black line under it.
TEST_F(PresentationTest, AZoomedPictureCoversItsCellAndNothingBelowIt) {
  std::string red = makePicture("red.bmp", 640, 480, 200, 40, 40);
  for (int speedy : {0, 1}) {
    // A fresh screen filled with white for both rounds makes a stray black line visible, and 32
    // bits let the pixels be read as Uint32 below.
    openScreen(640, 480, 32);
    Uint32 white = SDL_MapRGB(state.screen.surface->format, 255, 255, 255);
    SDL_FillRect(state.screen.surface, nullptr, white);
    state.grid.cols = state.grid.rows = 2;
    state.grid.cellIndex = 0;
    CapturedStream err(2);
    showPicture(red, 1, speedy);
    int black = 0;
    int redPixels = 0;
    for (int y = 0; y < state.screen.surface->h; ++y) {
      const Uint32 *row = reinterpret_cast<const Uint32 *>(
          static_cast<const Uint8 *>(state.screen.surface->pixels) +
          y * state.screen.surface->pitch);
      for (int x = 0; x < state.screen.surface->w; ++x) {
        black += row[x] == SDL_MapRGB(state.screen.surface->format, 0, 0, 0);
        redPixels += row[x] == SDL_MapRGB(state.screen.surface->format, 200, 40, 40);
      }
    }
    EXPECT_EQ(0, black) << "speedy " << speedy;
    // A cell is 320 by 240. The bound of 300 by 230 leaves room for a picture slightly smaller
    // than its cell, but fails if the picture is missing or much too small.
    EXPECT_GT(redPixels, 300 * 230) << "speedy " << speedy;
  }
}

TEST_F(PresentationTest, NewVideoModeDuringTheWaitGetsThePreparedPicture) {
  // What the f key does from inside the wait: the screen the cycle started with is gone.
  clock->at(1050, [&] {
    ++state.screen.videoModeSets;
    state.screen.surface = SDL_SetVideoMode(800, 600, 32, 0);
    ASSERT_NE(nullptr, state.screen.surface);
  });
  std::string exact = makePicture("exact.bmp", 640, 480, 192, 32, 64);
  std::string printed;
  {
    CapturedStream out(1);
    showPicture(exact, 0);
    printed = out.text();
  }
  ASSERT_EQ(800, state.screen.surface->w);
  Uint32 *row = reinterpret_cast<Uint32 *>(static_cast<Uint8 *>(state.screen.surface->pixels) +
                                           10 * state.screen.surface->pitch);
  // Pixel 10 lies inside the picture and must have its exact colour in the new screen's format.
  // Pixel 700 lies to the right of its 640 columns, which shows that the picture was not scaled
  // again for the wider screen.
  EXPECT_EQ(SDL_MapRGB(state.screen.surface->format, 192, 32, 64), row[10]);
  EXPECT_EQ(0u, row[700]);
  EXPECT_EQ(record(150, 150, 150, 150, 0, 0, exact), logText());
  EXPECT_NE(std::string::npos, printed.find("testwin: fading over"));
}

TEST_F(PresentationTest, DelaysAtTheEndsOfTheIntRangeNeitherWrapNorOverflow) {
  clock->at(1020, [&] { state.pacing.nextPic = 1; });
  // 1000 + INT_MAX doesn't fit an int; a wrapped due time would lie in the past and end the wait
  // at once. Here the wait goes on until the advance at 1020 ends it.
  EXPECT_EQ(20, waitUntilDue(INT_MAX));
  state.pacing.nextPic = 0;
  // With the clock at 1020 the true lateness is INT_MIN - 20, which an int can't hold, so the
  // result stops at INT_MIN.
  EXPECT_EQ(INT_MIN, waitUntilDue(INT_MIN));
}

TEST_F(PresentationTest, WaitUntilDueMeasuresFromTheLastDisplay) {
  state.pacing.lastShowTicks = 900;
  // Due at 900 + 150 = 1050, 50 ms from now. The next call is due at 900 + 40 = 940, which the
  // clock at 1050 has passed by 110.
  EXPECT_EQ(50, waitUntilDue(150));
  EXPECT_EQ(1050u, clock->now());
  EXPECT_EQ(-110, waitUntilDue(40));
  // A pending advance still costs one slice before it is noticed.
  state.pacing.nextPic = 1;
  state.pacing.lastShowTicks = 1050;
  EXPECT_EQ(5, waitUntilDue(150));
}

// One number attribute of every display record in a log, in order.
std::vector<int64_t> attributeValues(const std::string &log, const std::string &name) {
  std::vector<int64_t> values;
  // The space before the name and the =" after it make the match exact, so showtime doesn't also
  // find showtime_planned or showtime_planned2.
  std::string key = " " + name + "=\"";
  for (size_t at = log.find(key); at != std::string::npos; at = log.find(key, at + 1))
    values.push_back(std::stoll(log.substr(at + key.size())));
  return values;
}

platform::FrameRate rateOf(const char *text) {
  platform::FrameRate rate;
  // This is an EXPECT because an ASSERT can't be used in a function that returns a value. The test
  // goes on with whatever the rate then holds.
  EXPECT_TRUE(platform::parseFrameRate(text, &rate)) << text;
  return rate;
}

class RateTest : public PresentationTest {
protected:
  // Starts a rate with display 0 now.
  void startRate(const char *text) {
    // The last display and the schedule must start from the same tick, or the first logged span
    // would not agree with the first due time.
    state.pacing.lastShowTicks = static_cast<Sint32>(clock->now());
    state.pacing.schedule.start(rateOf(text), state.pacing.lastShowTicks);
    origin = clock->now();
  }
  // The exact due time of display n of the schedule begun at origin, in ms.
  double exactDue(int n, const char *text) const {
    platform::FrameRate rate = rateOf(text);
    // Computed from n in one go rather than by adding periods, so rounding errors can't build up
    // over hundreds of displays. At 24 a second, display 1 is due at origin + 41.67.
    return origin + n * 1000.0 * rate.den / rate.num;
  }
  uint32_t origin = 0;
};

TEST_F(RateTest, HundredsOfDisplaysKeepTimeWithTheClock) {
  for (const char *rate : {"24", "25", "29.97", "30000/1001"}) {
    // The rates share one log, so the records of earlier rates are cut off by position.
    size_t logStart = logText().size();
    startRate(rate);
    const int displays = 360;
    for (int n = 1; n <= displays; ++n) {
      showPicture(picture);
      double exact = exactDue(n, rate);
      // A display falls on its exact due time rounded down to a whole ms. The 1e-9 allows for
      // floating-point error when the due time is itself a whole number.
      ASSERT_LE(clock->now(), exact + 1e-9) << rate << " display " << n;
      ASSERT_GT(clock->now(), exact - 1.0) << rate << " display " << n;
    }
    std::string log = logText().substr(logStart);
    std::vector<int64_t> planned = attributeValues(log, "showtime_planned");
    std::vector<int64_t> shown = attributeValues(log, "showtime");
    ASSERT_EQ(static_cast<size_t>(displays), planned.size()) << rate;
    int64_t plannedTotal = 0, shownTotal = 0;
    for (int n = 0; n < displays; ++n) {
      plannedTotal += planned[n];
      shownTotal += shown[n];
      // Each span is the period rounded down or up, as the schedule falls.
      double period = exactDue(1, rate) - origin;
      ASSERT_TRUE(planned[n] == std::floor(period) || planned[n] == std::ceil(period))
          << rate << " display " << n + 1 << " planned " << planned[n];
      ASSERT_EQ(shown[n], planned[n]) << rate << " display " << n + 1;
    }
    // The rounded spans must add up to the whole run without drift: 360 displays at 24 a second
    // take 15000 ms, although the single spans are 41 or 42.
    EXPECT_EQ(static_cast<int64_t>(std::floor(exactDue(displays, rate) - origin)), plannedTotal)
        << rate;
    EXPECT_EQ(int64_t{clock->now() - origin}, shownTotal) << rate;
  }
}

TEST_F(RateTest, PlannedSpansAlternateAt24) {
  startRate("24");
  for (int n = 0; n < 6; ++n)
    showPicture(picture);
  // The due times are 41, 83, 125, 166, 208 and 250 ms after the start, each multiple of 41.67
  // rounded down; these are the differences between them.
  EXPECT_EQ((std::vector<int64_t>{41, 42, 42, 41, 42, 42}),
            attributeValues(logText(), "showtime_planned"));
}

TEST_F(RateTest, LateDisplaysDoNotPushTheLaterOnesBack) {
  startRate("24");
  // How long the preparation of display n takes: 60 ms for the 5th (18 ms late), 100 ms for
  // the 10th (past the due time of the 11th as well), nothing otherwise.
  auto preparation = [](int n) { return n == 5 ? 60 : n == 10 ? 100 : 0; };
  for (int n = 1; n <= 40; ++n) {
    clock->advance(preparation(n));
    uint32_t ready = clock->now();
    showPicture(picture);
    // The integer division comes before the addition and rounds down as the schedule does: display
    // 5 is due at 1000 + 208.
    uint32_t due = origin + n * 1000 / 24;
    EXPECT_EQ(std::max(ready, due), clock->now()) << "display " << n;
  }
  std::vector<int64_t> sleeps = attributeValues(logText(), "sleep");
  // Index 4 is the 5th display: the 4th came at 1166, 60 ms of preparation lead to 1226, and it
  // was due at 1208. The 6th is due at 1250 and so waits 24 ms.
  EXPECT_EQ(-18, sleeps[4]);
  EXPECT_EQ(24, sleeps[5]);
  EXPECT_EQ(-59, sleeps[9]);  // due at 1416, ready at 1475
  EXPECT_EQ(-17, sleeps[10]); // due at 1458: shown at once after the 10th
  EXPECT_EQ(25, sleeps[11]);  // on time again at 1500
  std::vector<int64_t> planned = attributeValues(logText(), "showtime_planned");
  int64_t total = 0;
  for (int64_t p : planned)
    total += p;
  // Planned spans run between due times and not between actual displays, so the late ones leave
  // the sum at 1666.
  EXPECT_EQ(40 * 1000 / 24, total);
}

TEST_F(RateTest, PauseAndForcedDisplaysStartTheRateAfresh) {
  startRate("25");
  showPicture(picture); // 1040
  state.settings.pause = true;
  clock->at(1300, [&] { state.settings.pause = false; });
  // The planned span is 260, the 40 of the rate plus 220 of pause. The rate then counts from 1300,
  // which puts the next display at 1340.
  showPicture(picture); // due 1080, held until 1300
  EXPECT_EQ(1300u, clock->now());
  showPicture(picture);
  EXPECT_EQ(1340u, clock->now());
  clock->at(1352, [&] { state.pacing.nextPic = 1; });
  showPicture(picture);
  uint32_t forced = clock->now();
  // The advance at 1352 must beat the regular due time of 1380. The exact tick depends on the
  // slices of the wait, so it is read from the clock and the figures below build on it.
  EXPECT_GT(1380u, forced);
  showPicture(picture);
  EXPECT_EQ(forced + 40, clock->now());
  std::string log = logText();
  EXPECT_EQ((std::vector<int64_t>{40, 260, 40, forced - 1340, 40}),
            attributeValues(log, "showtime_planned"));
  EXPECT_EQ((std::vector<int64_t>{0, 220, 0, 0, 0}), attributeValues(log, "paused"));
}

TEST_F(RateTest, TheFirstDisplayAfterARequestedRestartIsDisplayZero) {
  startRate("24");
  showPicture(picture);
  state.pacing.schedule.restartAtNextDisplay();
  clock->advance(500); // a long scan
  showPicture(picture);
  uint32_t restarted = clock->now();
  // The picture is ready at 1541 and appears at once as the new display zero. Without the restart,
  // the displays due at 1083, 1125 and so on would be overdue and follow each other without a
  // wait.
  EXPECT_EQ(origin + 41 + 500, restarted);
  showPicture(picture);
  EXPECT_EQ(restarted + 41, clock->now());
}

TEST_F(RateTest, ADelayKeyLeavesTheRateForTheDelayItSets) {
  startRate("24");
  // A known delay close to the rate's period makes the key's effect checkable: PLUS takes 10 ms
  // off and leaves 32.
  state.settings.delay = 42;
  showPicture(picture);
  clock->at(clock->now() + 10, [] { testing_support::pushKey(SDL_KEYDOWN, SDLK_PLUS); });
  CapturedStream out(1);
  showPicture(picture); // the key changes the pace from the next picture on
  uint32_t last = clock->now();
  showPicture(picture);
  EXPECT_FALSE(state.pacing.schedule.active());
  EXPECT_EQ(32, state.settings.delay);
  // With the schedule inactive, the due time is again the last display plus the delay.
  EXPECT_EQ(last + 32, clock->now());
  EXPECT_NE(std::string::npos, out.text().find("PLUS -> speed up: delay = 32 ms"));
}

} // namespace
