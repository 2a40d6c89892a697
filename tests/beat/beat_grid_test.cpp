// The display slots on a shared beat: when each display is due, what a late or early display
// leaves of the grid, and what a new tempo or a jump of the session's beat does to it.
#include "beat/beat_grid.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace {

using beat::BeatGrid;
using beat::Timeline;

constexpr int64_t ms = 1000;

// 120 beats a minute: a beat every 500 ms, beat 0 at 0.
Timeline at(double tempo, int64_t originUs = 0, double originBeat = 0) {
  return Timeline{tempo, originUs, originBeat};
}

TEST(TimelineTest, BeatAndTimeAreInverse) {
  struct Case {
    Timeline t;
    int64_t us;
    double beat;
  } cases[] = {
      {at(120), 0, 0},
      {at(120), 500 * ms, 1},
      {at(128), 468750, 1},
      {at(90, 10 * ms, 3), 10 * ms + 2000 * ms, 6},
      {at(120, 1000 * ms, 8), 750 * ms, 7.5},
  };
  for (const Case &c : cases) {
    EXPECT_DOUBLE_EQ(c.beat, c.t.beatAt(c.us)) << "tempo " << c.t.tempo << " at " << c.us;
    EXPECT_EQ(c.us, c.t.timeAt(c.beat)) << "tempo " << c.t.tempo << " beat " << c.beat;
  }
}

TEST(BeatGridTest, FirstDisplayIsDueOnTheFirstSlotAfterNow) {
  struct Case {
    double tempo;
    double beats;
    int offsetMs;
    int64_t nowUs;
    double slot;
    int64_t dueUs;
  } cases[] = {
      {120, 1, 0, 100 * ms, 1, 500 * ms},
      {120, 0.5, 0, 100 * ms, 0.5, 250 * ms},
      {120, 0.25, 0, 130 * ms, 0.5, 250 * ms},
      {128, 0.25, 0, 0, 0.25, 117188},
      {120, 2, 0, 950 * ms, 2, 1000 * ms},
      {120, 4, 0, 2100 * ms, 8, 4000 * ms},
      // On a slot already: the next one, not the one that is passing.
      {120, 1, 0, 500 * ms, 2, 1000 * ms},
      // Aimed earlier by the offset; a slot the offset already passed is not taken.
      {120, 1, 20, 100 * ms, 1, 480 * ms},
      {120, 1, 20, 490 * ms, 2, 980 * ms},
      {120, 1, -15, 100 * ms, 1, 515 * ms},
      {60, 1.0 / 3, 0, 400 * ms, 2.0 / 3, 666667},
  };
  for (const Case &c : cases) {
    BeatGrid grid(c.beats, c.offsetMs * ms, 0);
    EXPECT_DOUBLE_EQ(c.slot, grid.nextSlot(at(c.tempo), c.nowUs))
        << c.tempo << " bpm, every " << c.beats << " beats, offset " << c.offsetMs << ", now "
        << c.nowUs;
    EXPECT_EQ(c.dueUs, grid.dueUs(at(c.tempo), c.nowUs))
        << c.tempo << " bpm, every " << c.beats << " beats, offset " << c.offsetMs << ", now "
        << c.nowUs;
  }
}

TEST(BeatGridTest, TheSlotWaitedForStaysWhileTheBeatRunsUpToIt) {
  BeatGrid grid(1, 0, 0);
  Timeline t = at(120);
  for (int64_t now = 0; now <= 520 * ms; now += 40 * ms)
    EXPECT_DOUBLE_EQ(1, grid.nextSlot(t, now)) << "at " << now;
}

// Each display made when due, or late as given: where the next ones fall and what the log
// is told they were planned to last.
TEST(BeatGridTest, LateDisplaysNeverMoveTheLaterOnes) {
  struct Display {
    int64_t lateUs;    // after its due time
    double slot;       // the slot the grid gives it
    int64_t plannedUs; // its planned span
    int64_t nextDueUs; // when the one after it is due
  };
  BeatGrid grid(0.5, 0, 0);
  Timeline t = at(120);
  const Display displays[] = {
      {0, 0.5, 250 * ms, 500 * ms},
      {0, 1, 250 * ms, 750 * ms},
      // A little late: still its own slot.
      {60 * ms, 1.5, 250 * ms, 1000 * ms},
      // More than half a span late: it took the next slot, and the one after is on the grid.
      {180 * ms, 2.5, 500 * ms, 1500 * ms},
      {0, 3, 250 * ms, 1750 * ms},
  };
  int64_t now = 100 * ms;
  for (const Display &d : displays) {
    int64_t shown = grid.dueUs(t, now) + d.lateUs;
    EXPECT_EQ(d.plannedUs, grid.displayed(t, shown, shown)) << "shown at " << shown;
    EXPECT_DOUBLE_EQ(d.slot, grid.lastSlot()) << "shown at " << shown;
    now = shown;
    EXPECT_EQ(d.nextDueUs, grid.dueUs(t, now)) << "after the display at " << shown;
  }
}

TEST(BeatGridTest, AForcedDisplayKeepsAtLeastHalfASpanBeforeTheNextSlot) {
  struct Case {
    int64_t forcedUs;
    int64_t nextDueUs;
  } cases[] = {
      {600 * ms, 1000 * ms}, // 0.2 beats after slot 1: the next slot, 2
      {700 * ms, 1000 * ms}, // 0.4 beats: still 2
      {800 * ms, 1500 * ms}, // 0.6 beats: 2 is too near, 3
  };
  for (const Case &c : cases) {
    BeatGrid grid(1, 0, 0);
    Timeline t = at(120);
    grid.displayed(t, grid.dueUs(t, 0), grid.dueUs(t, 0));
    grid.displayed(t, c.forcedUs, c.forcedUs);
    EXPECT_EQ(c.nextDueUs, grid.dueUs(t, c.forcedUs)) << "forced at " << c.forcedUs;
  }
}

TEST(BeatGridTest, ANewTempoMidSpanMovesTheSlotWaitedFor) {
  BeatGrid grid(1, 0, 0);
  Timeline before = at(120);
  grid.displayed(before, 500 * ms, 500 * ms);
  EXPECT_EQ(1000 * ms, grid.dueUs(before, 600 * ms));
  // At 700 ms (beat 1.4) the session goes on at 128: beat 2 is 0.6 beats of 468.75 ms later.
  Timeline after = at(128, 700 * ms, before.beatAt(700 * ms));
  int64_t due = grid.dueUs(after, 700 * ms);
  EXPECT_EQ(700 * ms + 281250, due);
  EXPECT_EQ(due - 500 * ms, grid.displayed(after, due, due)) << "the span it really had";
  EXPECT_EQ(due + 468750, grid.dueUs(after, due)) << "the next span at the new tempo";
}

TEST(BeatGridTest, AJumpOfTheSessionsBeat) {
  struct Case {
    const char *what;
    double beatAt600;  // the session's beat at 600 ms after the jump (before it: 1.2)
    int64_t dueUs;     // when the next display is due then
    double slotShown;  // the slot a display made then takes
    int64_t nextDueUs; // and when the one after it is due
  } cases[] = {
      // Forward past the slot: at once, then on the new beat's grid.
      {"forward", 3.3, 600 * ms - 650 * ms, 3, 950 * ms},
      // Back by less than a span: the slot waited for comes later.
      {"back a little", 0.7, 1250 * ms, 0, 0},
      // Back by more: the first slot after the new beat.
      {"far back", -2.8, 1000 * ms, -2, 1500 * ms},
  };
  for (const Case &c : cases) {
    BeatGrid grid(1, 0, 0);
    grid.displayed(at(120), 500 * ms, 500 * ms);
    Timeline jumped = at(120, 600 * ms, c.beatAt600);
    int64_t due = grid.dueUs(jumped, 600 * ms);
    EXPECT_EQ(c.dueUs, due) << c.what;
    if (c.nextDueUs == 0)
      continue;
    int64_t shown = std::max<int64_t>(due, 600 * ms);
    grid.displayed(jumped, shown, shown);
    EXPECT_DOUBLE_EQ(c.slotShown, grid.lastSlot()) << c.what;
    EXPECT_EQ(c.nextDueUs, grid.dueUs(jumped, shown)) << c.what;
  }
}

TEST(BeatGridTest, TheUpdateIsAimedToEndOnTheSlot) {
  BeatGrid grid(1, 0, 0);
  Timeline t = at(120);
  // Updates of 3 or 4 ms, and a stall that the median leaves out.
  const int64_t updates[] = {3 * ms, 4 * ms, 3 * ms, 40 * ms, 3 * ms};
  int64_t slotUs = 500 * ms;
  for (int64_t update : updates) {
    int64_t start = grid.dueUs(t, slotUs - 400 * ms);
    grid.displayed(t, start, start + update);
    slotUs += 500 * ms;
  }
  EXPECT_EQ(3 * ms, grid.leadUs());
  EXPECT_EQ(slotUs - 3 * ms, grid.dueUs(t, slotUs - 400 * ms));
}

TEST(BeatGridTest, ASlowFirstUpdateDoesNotMakeTheNextDisplaysEarly) {
  BeatGrid grid(1, 0, 0);
  Timeline t = at(120);
  const struct {
    int64_t update;
    int64_t lead;
  } updates[] = {{30 * ms, 0}, {1 * ms, 0}, {1 * ms, 1 * ms}, {1 * ms, 1 * ms}, {2 * ms, 1 * ms}};
  int64_t slotUs = 500 * ms;
  for (const auto &u : updates) {
    int64_t start = grid.dueUs(t, slotUs - 400 * ms);
    grid.displayed(t, start, start + u.update);
    EXPECT_EQ(u.lead, grid.leadUs()) << "after an update of " << u.update;
    slotUs += 500 * ms;
  }
}

TEST(BeatGridTest, PlannedSpanRunsFromTheStartToTheFirstSlot) {
  BeatGrid grid(1, 0, 120 * ms);
  Timeline t = at(120);
  int64_t due = grid.dueUs(t, 120 * ms);
  EXPECT_EQ(500 * ms, due);
  EXPECT_EQ(380 * ms, grid.displayed(t, due, due));
}

} // namespace
