/*
 * Paces the show by a session's beat instead of a fixed delay. The wait step asks the grid when
 * the next slot is due, and linkDisplayed then reports the finished display to the grid. Tempos
 * from delays or taps go through proposeTempo to the session, and settings.delay is rewritten from
 * the tempo each time. Apart from showCaption, whatever reaches the session through show.link
 * needs it to be set.
 */
#include "app/link_follow.h"

#include "app/show.h"
#include "app/show_loop.h"
#include "input/tap_tempo.h"
#include "platform/clock.h"
#include "platform/decimal_text.h"
#include "show/caption.h"
#include "showlog/show_log.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>

namespace {

int msOf(int64_t us) { return static_cast<int>(std::clamp<int64_t>(us / 1000, INT_MIN, INT_MAX)); }

// ms slices while the beat is far, so that events are heard as in any wait; the last stretch
// to the microsecond, since a ms of rounding is already half of what a display may be off.
Next waitUs(int64_t remaining) {
  // With 3500 us left the slice is 2 ms, with 9000 us it is capped at 5; the ms taken off keeps a
  // slice from reaching past the beat.
  Wake wake;
  if (remaining > 2000)
    wake.after = static_cast<Uint32>(std::min<int64_t>(5, remaining / 1000 - 1));
  else
    wake.afterUs = static_cast<Uint32>(remaining);
  return Next::waitFor(wake);
}

class LinkDueWaitStep : public Step {
public:
  Next run(Show &show) override {
    // The due time is worked out afresh on each run, so a tempo change during the wait moves its
    // end.
    LinkFollow &link = *show.link;
    int64_t now = link.session->nowUs();
    int64_t remaining = link.grid.dueUs(link.session->timeline(), now) - now;
    if (!begun_) {
      begun_ = true;
      start_ = now;
      // Already due on the first run: the result is zero or negative, so 3000 us late gives -3.
      if (remaining <= 0)
        return Next::done(msOf(remaining));
    } else if (skipRequested(show.state.pacing) || remaining <= 0) {
      return Next::done(msOf(now - start_));
    }
    return waitUs(remaining);
  }

private:
  bool begun_ = false;
  int64_t start_ = 0;
};

} // namespace

// The grid's start reads the session member, which is declared first and so already holds what was
// moved out of joined.
LinkFollow::LinkFollow(std::unique_ptr<beat::BeatSession> joined, const Settings &settings)
    : session(std::move(joined)),
      grid(settings.beats, int64_t{settings.linkOffset} * 1000, session->nowUs()) {}

double tempoForDelay(int delay, double beats) {
  if (delay <= 0)
    return beat::highestTempo;
  // 4 beats in 2000 ms give 4 * 60000 / 2000 = 120.
  return std::clamp(beats * 60000.0 / delay, beat::lowestTempo, beat::highestTempo);
}

int delayForTempo(double tempo, double beats) {
  return static_cast<int>(std::llround(beats * 60000.0 / tempo));
}

double startTempo(const Settings &settings, const platform::FrameRate &rate) {
  if (!settings.paceGiven)
    return defaultTempo;
  // A rate wins over the delay: one picture in 2 seconds (1/2) at 4 beats each gives 4 * 60 * 1 /
  // 2 = 120.
  if (rate.num > 0)
    return std::clamp(settings.beats * 60.0 * static_cast<double>(rate.num) / rate.den,
                      beat::lowestTempo, beat::highestTempo);
  return tempoForDelay(settings.delay, settings.beats);
}

std::unique_ptr<Step> linkDueWaitStep() { return std::make_unique<LinkDueWaitStep>(); }

namespace {

// The show's delay, which the caption, get delay and the delay keys go by, at the tempo.
void followTempo(Show &show, double tempo) {
  show.state.settings.delay = delayForTempo(tempo, show.state.settings.beats);
}

} // namespace

double linkDisplayed(Show &show, int64_t startedUs, int64_t finishedUs, DisplayRecord *record) {
  LinkFollow &link = *show.link;
  const Pacing &pacing = show.state.pacing;
  // One timeline serves the grid, the record and the returned beat, so they agree even if the
  // session's tempo changes meanwhile.
  beat::Timeline timeline = link.session->timeline();
  // A forced advance counts as forced even while the show is paused.
  beat::BeatGrid::Shown shown = pacing.nextPic > 0   ? beat::BeatGrid::Shown::forced
                                : pacing.paused != 0 ? beat::BeatGrid::Shown::held
                                                     : beat::BeatGrid::Shown::whenDue;
  int64_t planned = link.grid.displayed(timeline, startedUs, finishedUs, shown);
  followTempo(show, timeline.tempo);
  // Adding 500 us rounds to the nearest ms: 16667 us is recorded as 17.
  record->delay = msOf(planned + 500);
  record->tempo = timeline.tempo;
  return timeline.beatAt(finishedUs);
}

void proposeTempo(Show &show, double bpm) {
  double tempo = std::clamp(bpm, beat::lowestTempo, beat::highestTempo);
  show.link->session->proposeTempo(tempo);
  // The clamped tempo sets the delay at once, so an extreme delay comes back as the nearest one
  // the tempo limits allow.
  followTempo(show, tempo);
  std::printf("tempo = %s bpm, proposed to the Link session\n",
              platform::decimalText(tempo, 2).c_str());
}

void proposeDelay(Show &show, int delay) {
  proposeTempo(show, tempoForDelay(delay, show.state.settings.beats));
}

void followSession(Show &show) { followTempo(show, show.link->session->timeline().tempo); }

void linkTap(Show &show, Sint32 now) {
  LinkFollow &link = *show.link;
  if (!show.tapList || show.state.pacing.nextPic <= 0)
    return;
  // The first tap only sets the starting point: taps at 1000, 1500 and 2010 record 500 and 510.
  if (link.tapped)
    show.tapList->push(now - link.lastTapTicks);
  link.tapped = true;
  link.lastTapTicks = now;
}

void proposeTappedTempo(Show &show) {
  LinkFollow &link = *show.link;
  DelayMedianList &list = *show.tapList;
  // Each tap is a beat, whatever the beats a picture; and there is no display overhead to
  // allow for, since the session's beat keeps the time.
  int32_t span = list.count() > 0 ? list.median() : 0;
  std::printf("SPACE (KeyUp) -> tapped beat (out of %d): %d ms\n", list.count(), span);
  // A median of 500 ms proposes 120; an empty list leaves span at 0, which also keeps the division
  // from zero.
  if (span > 0)
    proposeTempo(show, 60000.0 / span);
  show.tapList.reset();
  // Otherwise the next recording's first span would reach back to this one's last tap.
  link.tapped = false;
}

void showCaption(Show &show) {
  const Pacing &pacing = show.state.pacing;
  if (!show.link) {
    updateCaption(pacing, show.state.settings.delay);
    return;
  }
  int elapsed = static_cast<Sint32>(platform::getTicks()) - pacing.lastShowTicks;
  beat::BeatSession &session = *show.link->session;
  std::string text = linkCaptionText(session.timeline().tempo, show.state.settings.beatsText,
                                     session.peers(), elapsed);
  SDL_WM_SetCaption(text.c_str(), nullptr);
}

std::string linkLogElement(const Show &show) {
  const Settings &s = show.state.settings;
  return "<link beats=\"" + s.beatsText + "\" quantum=\"" + s.quantumText + "\" offset_ms=\"" +
         std::to_string(s.linkOffset) + "\" tempo=\"" +
         platform::decimalText(show.link->session->timeline().tempo, 2) + "\"/>\n";
}
