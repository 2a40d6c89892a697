// A tempo shared with other programs: its timeline now, how many others share it, and a way to
// move it. The show holds one while it follows a session; tests put a scripted one in its place.
#pragma once

#include "beat/beat_grid.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace beat {

// The tempos a session takes; a proposal outside is held at the nearer end.
constexpr double lowestTempo = 20;
constexpr double highestTempo = 999;

class BeatSession {
public:
  virtual ~BeatSession() = default;
  // Microseconds on the clock the timeline runs on.
  virtual int64_t nowUs() = 0;
  // The session's beat at the quantum it was joined with, as it runs from now on.
  virtual Timeline timeline() = 0;
  // The other programs in the session.
  virtual size_t peers() = 0;
  // Asks every peer to go on at bpm from now.
  virtual void proposeTempo(double bpm) = 0;
};

// Joins the session of the local network (or starts one at tempo when there is none), with
// beats counted at quantum; nullptr with the reason in *error when it cannot start.
std::unique_ptr<BeatSession> joinLinkSession(double tempo, double quantum, std::string *error);

} // namespace beat
