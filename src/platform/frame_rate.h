// A fixed picture rate and the display times it gives. The times are computed from the rate
// itself, never by adding rounded spans, so a show at 24 or 29.97 pictures a second keeps time
// with the clock however long it runs, and a late display does not move the later ones.
#pragma once

#include <cstdint>
#include <string>

namespace platform {

// Pictures a second, exactly num / den; num 0 means no rate.
struct FrameRate {
  int64_t num = 0;
  int64_t den = 1;
};

// Reads a whole or decimal number ("24", "29.97") or a fraction ("30000/1001"). false, leaving
// rate as it was, for anything else and for a rate of 0, below 0 or above 1000.
bool parseFrameRate(const char *text, FrameRate *rate);

// The period of the rate rounded to whole ms, the delay it comes nearest to (42 at 24 a
// second); a rate of 0 gives 0.
int nearestDelay(const FrameRate &rate);

// The rate as a short text: a decimal when it has a finite one ("24", "29.97"), otherwise the
// reduced fraction ("30000/1001").
std::string frameRateText(const FrameRate &rate);

// The display times at a rate, in ms of the tick count: display n of a schedule is due at
// origin + floor(n * 1000 / rate). Display 0 is the origin itself, the moment the schedule
// (re)starts; count is the last display made on it.
class FrameSchedule {
public:
  // Starts at the rate, with display 0 at origin; a rate of 0 stops the schedule.
  void start(const FrameRate &rate, int64_t origin);
  void stop() { rate_ = FrameRate{}; }
  bool active() const { return rate_.num > 0; }
  const FrameRate &rate() const { return rate_; }

  // ms from the origin to display n.
  int64_t offset(int64_t n) const;
  // When the next display is due.
  int64_t nextDue() const { return origin_ + offset(count_ + 1); }
  // The planned span of the next display: from the due time of the last one to its own.
  int64_t nextSpan() const { return offset(count_ + 1) - offset(count_); }

  // The next display was made; it takes its place on the schedule, however late it was.
  void displayed() { ++count_; }
  // The show goes on from here: the display at ticks becomes display 0 of a new schedule.
  void restart(int64_t ticks);
  // The next display, at whatever tick it comes, starts a new schedule.
  void restartAtNextDisplay() { restartPending_ = true; }
  // The next display was made at ticks: a new schedule when one was asked for or newStart is
  // set (the show was held or hurried), otherwise its place on this one.
  void displayedAt(int64_t ticks, bool newStart);

private:
  FrameRate rate_;
  int64_t origin_ = 0;
  int64_t count_ = 0;
  bool restartPending_ = false;
};

} // namespace platform
