#include "beat/beat_session.h"

#include "platform/clock.h"

#include <ableton/Link.hpp>

#include <algorithm>
#include <chrono>
#include <exception>

namespace beat {

namespace {

// On CLOCK_MONOTONIC rather than the library's default raw clock: the display times the show
// tells its clients are on this clock, and so line up with the session's beat. The show's own,
// since the library's releases name their clocks differently.
struct MonotonicClock {
  std::chrono::microseconds micros() const {
    return std::chrono::microseconds(platform::monotonicMicroseconds());
  }
};
using Session = ableton::BasicLink<MonotonicClock>;

class LinkSession : public BeatSession {
public:
  LinkSession(double tempo, double quantum) : link_(tempo), quantum_(quantum) {
    link_.enable(true);
  }
  ~LinkSession() override { link_.enable(false); }

  int64_t nowUs() override { return link_.clock().micros().count(); }

  Timeline timeline() override {
    auto state = link_.captureAppSessionState();
    Timeline t;
    t.originUs = nowUs();
    t.tempo = state.tempo();
    t.originBeat = state.beatAtTime(std::chrono::microseconds(t.originUs), quantum_);
    return t;
  }

  size_t peers() override { return link_.numPeers(); }

  void proposeTempo(double bpm) override {
    auto state = link_.captureAppSessionState();
    state.setTempo(std::clamp(bpm, lowestTempo, highestTempo), link_.clock().micros());
    link_.commitAppSessionState(state);
  }

private:
  Session link_;
  double quantum_;
};

} // namespace

std::unique_ptr<BeatSession> joinLinkSession(double tempo, double quantum, std::string *error) {
  // The library reports a failure to start its threads or sockets as an exception; the show
  // reports it as a message.
  try {
    return std::make_unique<LinkSession>(std::clamp(tempo, lowestTempo, highestTempo), quantum);
  } catch (const std::exception &e) {
    *error = std::string("Couldn't join the Link session: ") + e.what();
  }
  return nullptr;
}

} // namespace beat
