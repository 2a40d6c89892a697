#include "beat/beat_grid.h"

#include <algorithm>
#include <cmath>

namespace beat {

namespace {

constexpr double microsecondsPerMinute = 60e6;
// A beat within this of a slot is on it: what the arithmetic in doubles may lose.
constexpr double onSlot = 1e-9;
// An update that takes longer is the machine stalling, not the cost of an update to aim for.
constexpr int64_t longestLead = 50000;
// Updates timed before the show aims by them.
constexpr int leadSamples = 3;

} // namespace

double Timeline::beatAt(int64_t us) const {
  return originBeat + static_cast<double>(us - originUs) * tempo / microsecondsPerMinute;
}

int64_t Timeline::timeAt(double beat) const {
  return originUs + std::llround((beat - originBeat) * microsecondsPerMinute / tempo);
}

BeatGrid::BeatGrid(double beats, int64_t offsetUs, int64_t startUs)
    : beats_(beats), offsetUs_(offsetUs), slotUs_(startUs) {}

double BeatGrid::nextSlot(const Timeline &timeline, int64_t nowUs) {
  double landing = timeline.beatAt(nowUs + offsetUs_ + lead_);
  // A wait sees the beat run up to its slot; one that finds it more than a span further
  // back saw the session's beat jump.
  if (!hasNext_ || landing < next_ - 2 * beats_) {
    next_ = (std::floor(landing / beats_ + onSlot) + 1) * beats_;
    hasNext_ = true;
  }
  return next_;
}

int64_t BeatGrid::dueUs(const Timeline &timeline, int64_t nowUs) {
  return timeline.timeAt(nextSlot(timeline, nowUs)) - offsetUs_ - lead_;
}

int64_t BeatGrid::displayed(const Timeline &timeline, int64_t startedUs, int64_t finishedUs,
                            Shown shown) {
  updates_[updateCount_++ % updatesKept] =
      std::clamp<int64_t>(finishedUs - startedUs, 0, longestLead);
  int kept = std::min(updateCount_, updatesKept);
  int64_t sorted[updatesKept];
  std::copy(updates_, updates_ + kept, sorted);
  std::nth_element(sorted, sorted + kept / 2, sorted + kept);
  // The first updates of a show are the slowest (the window is new, the caches are cold): one
  // of them alone must not make the next displays early.
  lead_ = kept >= leadSamples ? sorted[kept / 2] : 0;

  // A held display was planned for the slot its wait aimed at; the hold is the log's to add.
  int64_t aimedUs = hasNext_ ? timeline.timeAt(next_) : slotUs_;
  double landed = timeline.beatAt(finishedUs + offsetUs_);
  slot_ = std::round(landed / beats_) * beats_;
  next_ = slot_ + beats_;
  hasNext_ = true;
  int64_t slotUs = timeline.timeAt(slot_);
  int64_t planned = std::max<int64_t>(0, (shown == Shown::held ? aimedUs : slotUs) - slotUs_);
  // Off the grid, the next stay is planned from where this one really began.
  slotUs_ = shown == Shown::whenDue ? slotUs : finishedUs + offsetUs_;
  return planned;
}

} // namespace beat
