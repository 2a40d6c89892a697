// A shared beat seen at one moment, and when a show that changes its picture every B beats
// makes its displays on it. Pure arithmetic on microseconds: the session and the clock are
// the caller's.
#pragma once

#include <cstdint>

namespace beat {

// The session's beats as they run from one moment on: linearly at tempo (beats a minute)
// through originBeat at originUs. A new tempo or a new phase is a new timeline.
struct Timeline {
  double tempo = 120;
  int64_t originUs = 0;
  double originBeat = 0;

  double beatAt(int64_t us) const;
  int64_t timeAt(double beat) const;
};

// The display slots of a show: the multiples of beats on the session's beat. Display n is due
// at the slot after display n-1's, so late displays do not move the later ones, and each due
// time is taken from the timeline of the moment, so a new tempo applies at once.
class BeatGrid {
public:
  // beats > 0; offsetUs: how much earlier than its slot each display is aimed, for a screen
  // that shows a picture later than its update; startUs: the start of the show.
  BeatGrid(double beats, int64_t offsetUs, int64_t startUs);

  // The slot the next display is for: the one after the last display's. Before the first
  // display, or when the session's beat went back by more than a span, it becomes the first
  // slot after the beat a display made now would land at.
  double nextSlot(const Timeline &timeline, int64_t nowUs);
  // When the screen update for the next display starts: its slot's time, aimed offset and
  // the expected update time earlier.
  int64_t dueUs(const Timeline &timeline, int64_t nowUs);

  // How a display came: when due, after a pause held it, or hurried by a key.
  enum class Shown { whenDue, held, forced };

  // A display's screen update began at startedUs and finished at finishedUs. Its slot is the
  // multiple of beats nearest to where it landed; the result is its planned span in us: from
  // the last slot's time (or, after a display off the grid, the time that one landed) to its
  // own, or for a held display to the slot its wait aimed at.
  int64_t displayed(const Timeline &timeline, int64_t startedUs, int64_t finishedUs,
                    Shown shown = Shown::whenDue);

  double beats() const { return beats_; }
  double lastSlot() const { return slot_; }
  // The expected length of a screen update: the median of the last few, once there are three.
  int64_t leadUs() const { return lead_; }

private:
  double beats_;
  int64_t offsetUs_;
  double slot_ = 0;
  bool hasNext_ = false;
  double next_ = 0;
  int64_t slotUs_;
  static constexpr int updatesKept = 9;
  int64_t updates_[updatesKept] = {};
  int updateCount_ = 0;
  int64_t lead_ = 0;
};

} // namespace beat
