#include "input/tap_tempo.h"

#include "app/show_state.h"
#include "input/events.h"
#include "support/sdl_fixture.h"
#include "support/virtual_clock.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

using testing_support::CapturedStream;
using testing_support::pushKey;
using testing_support::SdlTest;
using testing_support::VirtualClock;

namespace {

std::vector<int32_t> entries(const DelayMedianList &list) {
  return std::vector<int32_t>(list.slots, list.slots + list.filled);
}

TEST(DelayMedianListTest, ANewListIsEmpty) {
  DelayMedianList list;
  ASSERT_NE(nullptr, list.slots);
  EXPECT_EQ(13, list.capacity);
  EXPECT_EQ(0, list.filled);
  EXPECT_EQ(0, list.writeIndex);
  EXPECT_FALSE(list.sorted);
  EXPECT_EQ(0, list.count());
}

TEST(DelayMedianListTest, PrintsTheEntriesBeforeAndAfterSorting) {
  DelayMedianList list;
  for (int32_t v : {410, 395, 402})
    list.push(v);
  CapturedStream out(1);
  EXPECT_EQ(402, list.median());
  EXPECT_EQ("DelayMedianList with 3 unsorted entries: 410, 395, 402, \n"
            "DelayMedianList with 3   sorted entries: 395, 402, 410, \n",
            out.text());
  EXPECT_TRUE(list.sorted);
  EXPECT_EQ((std::vector<int32_t>{395, 402, 410}), entries(list));
}

TEST(DelayMedianListTest, ASortedListPrintsOnlyOnce) {
  DelayMedianList list;
  for (int32_t v : {410, 395, 402})
    list.push(v);
  {
    CapturedStream quiet(1);
    list.median();
  }
  CapturedStream out(1);
  EXPECT_EQ(402, list.median());
  EXPECT_EQ("DelayMedianList with 3   sorted entries: 395, 402, 410, \n", out.text());
}

TEST(DelayMedianListTest, APushAfterTheMedianNeedsANewSort) {
  DelayMedianList list;
  for (int32_t v : {410, 395, 402})
    list.push(v);
  CapturedStream out(1);
  list.median();
  // The sort reordered the ring, so the next push lands after the sorted entries.
  EXPECT_EQ(4, list.push(100));
  EXPECT_FALSE(list.sorted);
  EXPECT_EQ(402, list.median());
  EXPECT_EQ((std::vector<int32_t>{100, 395, 402, 410}), entries(list));
}

TEST(DelayMedianListTest, OneEntryIsItsOwnMedian) {
  DelayMedianList list;
  list.push(400);
  CapturedStream out(1);
  EXPECT_EQ(400, list.median());
  EXPECT_EQ("DelayMedianList with 1 unsorted entries: 400, \n"
            "DelayMedianList with 1   sorted entries: 400, \n",
            out.text());
}

TEST(DelayMedianListTest, AnEvenCountTakesTheUpperMiddle) {
  DelayMedianList list;
  for (int32_t v : {300, 500, 400, 600})
    list.push(v);
  CapturedStream out(1);
  EXPECT_EQ(500, list.median());
}

TEST(DelayMedianListTest, TheRingKeepsTheLastThirteen) {
  DelayMedianList list;
  std::vector<int32_t> returned;
  for (int32_t v = 1; v <= 14; ++v)
    returned.push_back(list.push(v * 10));
  EXPECT_EQ((std::vector<int32_t>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 1}), returned);
  EXPECT_EQ(13, list.count());
  EXPECT_EQ((std::vector<int32_t>{140, 20, 30, 40, 50, 60, 70, 80, 90, 100, 110, 120, 130}),
            entries(list));
  CapturedStream out(1);
  EXPECT_EQ(80, list.median());
}

TEST(DelayMedianListTest, ResetEmptiesTheRing) {
  DelayMedianList list;
  for (int32_t v : {1, 2, 3})
    list.push(v);
  {
    CapturedStream quiet(1);
    list.median();
  }
  list.reset();
  EXPECT_EQ(0, list.count());
  EXPECT_EQ(0, list.writeIndex);
  EXPECT_FALSE(list.sorted);
  EXPECT_EQ(1, list.push(7));
  EXPECT_EQ((std::vector<int32_t>{7}), entries(list));
}

void expectSortedLikeStdSort(const std::vector<int32_t> &values) {
  DelayMedianList list;
  for (int32_t v : values)
    list.push(v);
  std::vector<int32_t> expected = values;
  std::sort(expected.begin(), expected.end());
  CapturedStream quiet(1);
  EXPECT_EQ(expected[expected.size() / 2], list.median());
  EXPECT_EQ(expected, entries(list)) << ::testing::PrintToString(values);
}

TEST(DelayMedianListTest, SortsAnyEntries) {
  const std::vector<std::vector<int32_t>> shapes = {
      {2, 1},
      {1, 2},
      {5, 5},
      {3, 1, 2},
      {13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1},
      {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13},
      {4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4},
      {1, 9, 1, 9, 1, 9, 1, 9, 1, 9, 1, 9, 1},
      {-5, 400, -2147483647 - 1, 2147483647, 0, 0, 13},
      {7, 1, 1, 1, 1, 1, 9},
  };
  for (const auto &values : shapes)
    expectSortedLikeStdSort(values);
  std::mt19937 random(20240601);
  for (int round = 0; round < 500; ++round) {
    std::vector<int32_t> values(1 + random() % 13);
    for (int32_t &v : values)
      v = static_cast<int32_t>(random() % 8) * 50;
    expectSortedLikeStdSort(values);
  }
}

// Events pushed and polled as the show does, on a clock the test owns.
class TapTempoStepTest : public SdlTest {
protected:
  void SetUp() override {
    SdlTest::SetUp();
    openScreen();
    state.lastShowTicks = static_cast<Sint32>(clock.now());
  }
  void TearDown() override {
    delete state.tapList;
    state.tapList = nullptr;
    SdlTest::TearDown();
  }

  void record(const std::vector<int32_t> &showTimes) {
    state.tapList = new DelayMedianList;
    for (int32_t t : showTimes)
      state.tapList->push(t);
  }

  // Space released msAfterDisplay after the last display; returns all that was printed.
  std::string releaseSpace(uint32_t msAfterDisplay) {
    clock.advance(msAfterDisplay);
    CapturedStream out(1);
    pushKey(SDL_KEYUP, SDLK_SPACE);
    pollEvents();
    return out.text();
  }

  int32_t sinceDisplay() const { return static_cast<int32_t>(clock.now()) - state.lastShowTicks; }

  VirtualClock clock{5000};
};

struct StepCase {
  const char *name;
  std::vector<int32_t> showTimes;
  uint32_t releasedAfter;
  std::string medianLines;
  int delay;
  int32_t waitEnds; // ms after the last display
};

const std::string lines410 = "DelayMedianList with 3 unsorted entries: 410, 395, 402, \n"
                             "DelayMedianList with 3   sorted entries: 395, 402, 410, \n";

const StepCase stepCases[] = {
    {"two beats", {410, 395, 402}, 500, lines410, 389, 778},
    {"within the first beat", {410, 395, 402}, 100, lines410, 389, 389},
    {"exactly one beat", {410, 395, 402}, 389, lines410, 389, 389},
    {"exactly two beats", {410, 395, 402}, 778, lines410, 389, 778},
    {"just past two beats", {410, 395, 402}, 779, lines410, 389, 1167},
    {"right at the display", {410, 395, 402}, 0, lines410, 389, 389},
    {"one show time",
     {400},
     1000,
     "DelayMedianList with 1 unsorted entries: 400, \n"
     "DelayMedianList with 1   sorted entries: 400, \n",
     387,
     1161},
    {"even count",
     {300, 500, 400, 600},
     200,
     "DelayMedianList with 4 unsorted entries: 300, 500, 400, 600, \n"
     "DelayMedianList with 4   sorted entries: 300, 400, 500, 600, \n",
     487,
     487},
};

TEST_F(TapTempoStepTest, TheMedianSetsTheDelayAndTheNextDisplayWaitsForTheBeat) {
  for (const StepCase &c : stepCases) {
    state.delay = 150;
    state.lastShowTicks = static_cast<Sint32>(clock.now());
    record(c.showTimes);
    std::string printed = releaseSpace(c.releasedAfter);
    EXPECT_EQ("Modifers: None\npause = false\n" + c.medianLines +
                  "SPACE (KeyUp) -> calculated delay (out of " +
                  std::to_string(c.showTimes.size()) + "): " + std::to_string(c.delay) + " ms\n",
              printed)
        << c.name;
    EXPECT_EQ(c.delay, state.delay) << c.name;
    EXPECT_EQ(c.waitEnds, sinceDisplay()) << c.name;
    EXPECT_EQ(nullptr, state.tapList) << c.name;
    EXPECT_FALSE(state.pause) << c.name;
  }
}

TEST_F(TapTempoStepTest, AMedianOf13OrLessSkipsTheBeatWait) {
  for (int32_t showTime : {13, 5}) {
    state.lastShowTicks = static_cast<Sint32>(clock.now());
    record({showTime});
    std::string printed = releaseSpace(100);
    EXPECT_EQ(showTime - 13, state.delay);
    EXPECT_NE(std::string::npos, printed.find("calculated delay (out of 1): " +
                                              std::to_string(showTime - 13) + " ms\n"))
        << printed;
    EXPECT_EQ(100, sinceDisplay()) << "median " << showTime;
    EXPECT_EQ(nullptr, state.tapList);
  }
}

TEST_F(TapTempoStepTest, AnEmptyRecordingOnlyEnds) {
  record({});
  EXPECT_EQ("Modifers: None\npause = false\n", releaseSpace(300));
  EXPECT_EQ(150, state.delay);
  EXPECT_EQ(300, sinceDisplay());
  EXPECT_EQ(nullptr, state.tapList);
}

TEST_F(TapTempoStepTest, ReleaseWithoutRecordingOnlyEndsThePause) {
  state.pause = true;
  EXPECT_EQ("Modifers: None\npause = false\n", releaseSpace(300));
  EXPECT_FALSE(state.pause);
  EXPECT_EQ(150, state.delay);
  EXPECT_EQ(300, sinceDisplay());
}

TEST_F(TapTempoStepTest, KeypadSlashReleaseTakesTheTempoToo) {
  record({400});
  clock.advance(10);
  CapturedStream out(1);
  pushKey(SDL_KEYUP, SDLK_KP_DIVIDE, KMOD_NUM);
  pollEvents();
  EXPECT_EQ(387, state.delay);
  EXPECT_EQ(387, sinceDisplay());
  EXPECT_EQ(nullptr, state.tapList);
}

TEST_F(TapTempoStepTest, ASecondReleaseDuringTheBeatWaitTakesTheSameListAgain) {
  record({410, 395, 402});
  Uint32 display = static_cast<Uint32>(state.lastShowTicks);
  clock.at(display + 600, [] { pushKey(SDL_KEYUP, SDLK_SPACE); });
  std::string printed = releaseSpace(500);
  EXPECT_EQ("Modifers: None\npause = false\n" + lines410 +
                "SPACE (KeyUp) -> calculated delay (out of 3): 389 ms\n"
                "Modifers: None\npause = false\n"
                "DelayMedianList with 3   sorted entries: 395, 402, 410, \n"
                "SPACE (KeyUp) -> calculated delay (out of 3): 389 ms\n",
            printed);
  EXPECT_EQ(nullptr, state.tapList);
  EXPECT_EQ(778, sinceDisplay());
}

TEST_F(TapTempoStepTest, AForcedPictureEndsTheBeatWaitAndTheRecording) {
  record({410, 395, 402});
  Uint32 display = static_cast<Uint32>(state.lastShowTicks);
  clock.at(display + 600, [] { pushKey(SDL_KEYDOWN, SDLK_RETURN); });
  std::string printed = releaseSpace(500);
  EXPECT_NE(std::string::npos, printed.find("NEXTPIC (1)")) << printed;
  EXPECT_EQ(1, state.nextPic);
  EXPECT_EQ(nullptr, state.tapList);
  EXPECT_LE(sinceDisplay(), 605);
  EXPECT_GE(sinceDisplay(), 600);
}

TEST_F(TapTempoStepTest, AltReturnAfterTheStepStartsAFreshList) {
  record({410, 395, 402});
  releaseSpace(100);
  ASSERT_EQ(nullptr, state.tapList);
  CapturedStream out(1);
  pushKey(SDL_KEYDOWN, SDLK_RETURN, KMOD_LALT);
  pollEvents();
  ASSERT_NE(nullptr, state.tapList);
  EXPECT_EQ(0, state.tapList->count());
  EXPECT_EQ(0, state.tapList->writeIndex);
}

} // namespace
