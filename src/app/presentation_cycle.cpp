#include "app/presentation_cycle.h"

#include "app/link_follow.h"
#include "app/read_ahead.h"
#include "platform/clock.h"
#include "prepare/checked_load.h"
#include "remote/remote_control.h"
#include "show/caption.h"
#include "show/crossfade.h"
#include "show/display.h"
#include "show/palette.h"
#include "show/picture_loader.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstdio>

namespace {

Sint32 ticksNow() { return static_cast<Sint32>(platform::getTicks()); }

// One pending reverse skip: the walker moves instead of the picture being shown.
bool takeReverseSkip(Show &show) {
  Pacing &pacing = show.state.pacing;
  if (pacing.reverseSkips <= 0)
    return false;
  --pacing.reverseSkips;
  if (show.walker)
    show.walker->next();
  return true;
}

} // namespace

int dueSpan(const ShowState &state) {
  const Pacing &pacing = state.pacing;
  if (!pacing.times.active && !pacing.schedule.active())
    return state.settings.delay;
  int64_t due = pacing.times.active ? pacing.times.due : pacing.schedule.nextDue();
  return static_cast<int>(std::clamp<int64_t>(due - pacing.lastShowTicks, INT_MIN, INT_MAX));
}

namespace {

// When a screen update begins or ends: on the beat session's clock while the show follows
// one, else on the clock other programs on the machine can compare with.
int64_t updateTime(const Show &show) {
  if (show.link)
    return show.link->session->nowUs();
  return show.remote ? platform::monotonicMicroseconds() : 0;
}

// Called as soon as the screen update that began at startedUs has finished.
void recordDisplay(Show &show, const Display &d, int64_t startedUs, int showTime) {
  int64_t shownUs = updateTime(show);
  Pacing &pacing = show.state.pacing;
  int delay = show.state.settings.delay;
  Sint32 now = ticksNow();
  if (show.link)
    linkTap(show, now);
  else if (show.tapList)
    show.tapList->push(now - pacing.lastShowTicks);
  DisplayRecord record = displayRecord(pacing, delay, now, d.path);
  double beat = show.link ? linkDisplayed(show, startedUs, shownUs, &record) : 0;
  show.log.writeRecord(record);
  showCaption(show);
  // A display the pause held or a key hurried starts the rate afresh from here.
  bool newStart = pacing.paused != 0 || pacing.nextPic > 0;
  // A display the show time of the picture before it made due is none of the rate's; and on a
  // beat session's beat, the pictures' own times have no say.
  pacing.schedule.displayedAt(now, newStart || pacing.times.active);
  pacing.times.displayedAt(now, show.link ? -1 : showTime, newStart);
  pacing.lastShowTicks = now;
  ++pacing.displays;
  if (pacing.nextPic > 0)
    --pacing.nextPic;
  show.shownPath = d.path;
  // Told last, when the show's own bookkeeping of the display is done.
  if (!show.remote)
    return;
  remote::DisplayEvent event{pacing.displays, d.path, record.showtime, plannedShowtime(record),
                             shownUs};
  if (show.link) {
    event.link = true;
    event.beat = beat;
    event.tempo = record.tempo;
  }
  show.remote->displayed(event);
}

ScaleSettings scaleOf(const ShowState &st) { return scaleSettingsOf(st.settings, st.grid); }

Next waitMs(Uint32 ms) {
  Wake wake;
  wake.after = ms;
  return Next::waitFor(wake);
}

// A black picture the size of one cell of the grid.
SDL_Surface *blackCell(const ScaleSettings &scale) {
  int w = std::max(scale.width / std::max(scale.cols, 1), 1);
  int h = std::max(scale.height / std::max(scale.rows, 1), 1);
  SDL_Surface *black =
      SDL_CreateRGBSurface(SDL_SWSURFACE, w, h, 32, 0xFF0000, 0x00FF00, 0x0000FF, 0);
  if (black)
    SDL_FillRect(black, nullptr, 0);
  else
    std::fprintf(stderr, "Couldn't create a black picture: %s\n", SDL_GetError());
  return black;
}

// How often a crossfade draws its blend: more often than a screen refreshes, as long as a step
// costs less than this.
constexpr int crossfadeStepMs = 10;

// The ms until a picture planned span ms after the last display is due, on the beat while the
// show follows one.
int64_t msUntilDue(Show &show, int span) {
  if (show.link) {
    LinkFollow &link = *show.link;
    int64_t now = link.session->nowUs();
    return (link.grid.dueUs(link.session->timeline(), now) - now) / 1000;
  }
  return int64_t{show.state.pacing.lastShowTicks} + span - ticksNow();
}

// The wait until a picture is due while it blends in over the old content: the blend begins
// -crossfade ms before the picture is due (at once when less is left) and takes a step every
// crossfadeStepMs while the show is not paused; the ordinary due wait takes over for the last
// stretch, shorter than a step costs, so that the display is made exactly when it is due. A
// skip request ends it early, and a new video mode ends the blend. Its result is the due
// wait's: the ms waited, or minus the lateness when nothing was left.
class CrossfadeWaitStep : public Step {
public:
  CrossfadeWaitStep(Crossfade *blend, int span, int modeSets)
      : blend_(blend), span_(span), modeSets_(modeSets) {}
  Next run(Show &show) override;

private:
  enum class Phase { start, blending, last };
  Next lastStretch(Show &show);

  Crossfade *blend_;
  int span_;
  int modeSets_;
  Phase phase_ = Phase::start;
  Sint32 start_ = 0;
  int64_t begin_ = 0;    // when the blend began, in ticks
  int64_t nextStep_ = 0; // when the next step is due, in ticks
  int stepCost_ = 0;     // what the last step took, in ms
  bool blended_ = false;
};

Next CrossfadeWaitStep::lastStretch(Show &show) {
  blended_ = phase_ == Phase::blending;
  phase_ = Phase::last;
  // Copied now rather than when due, so that the display is only the screen update.
  if (!show.state.settings.pause)
    blend_->settle(show.state.screen.surface);
  return Next::begin(show.link ? linkDueWaitStep() : dueWaitStep(span_));
}

Next CrossfadeWaitStep::run(Show &show) {
  ShowState &st = show.state;
  Sint32 now = ticksNow();
  switch (phase_) {
  case Phase::start: {
    start_ = now;
    int64_t left = msUntilDue(show, span_);
    if (left <= 0)
      return lastStretch(show);
    begin_ = std::max<int64_t>(now, now + left - st.settings.crossfade);
    nextStep_ = begin_ + crossfadeStepMs;
    phase_ = Phase::blending;
    break;
  }
  case Phase::blending:
    if (skipRequested(st.pacing))
      return Next::done(now - start_);
    if (st.screen.videoModeSets != modeSets_) {
      blend_->drop();
      return lastStretch(show);
    }
    break;
  case Phase::last:
    return Next::done(blended_ ? now - start_ : childResult);
  }
  int64_t left = msUntilDue(show, span_);
  // A step must not make the display late: the last one ends a little before it is due.
  if (left <= stepCost_ + 1)
    return lastStretch(show);
  // The pause holds the blend where it is.
  bool stepping = !st.settings.pause;
  if (stepping && now >= nextStep_) {
    blend_->show(st.screen.surface, crossfadeWeight(begin_, now + left, now));
    Sint32 after = ticksNow();
    stepCost_ = after - now;
    nextStep_ = std::max<int64_t>(nextStep_ + crossfadeStepMs, after);
    left -= stepCost_;
    now = after;
  }
  int64_t until = left - stepCost_ - 1;
  if (stepping)
    until = std::min(until, nextStep_ - now);
  // At least a ms, so that a step that costs more than its period still lets the events in.
  Wake wake;
  wake.after = static_cast<Uint32>(std::clamp<int64_t>(until, 1, 5));
  return Next::waitFor(wake);
}

class PictureStep : public Step {
public:
  explicit PictureStep(const PictureTurn &turn) : turn_(turn) {}
  ~PictureStep() override { releaseDisplay(&display_); }
  Next run(Show &show) override;

private:
  enum class Phase { start, fromWorker, due, paused, fading };
  Next prepared(Show &show, SDL_Surface *picture);
  // A picture that could not be loaded (its failure reported) keeps its turn as a black cell
  // when the turn asks for it.
  SDL_Surface *orBlack(SDL_Surface *picture, const ScaleSettings &scale) const {
    return picture || !turn_.blackWhenMissing ? picture : blackCell(scale);
  }
  Next afterTheWait(Show &show);
  Next present(Show &show);
  Next fade(Show &show);
  // With -crossfade: what the screen shows is kept before the picture is drawn, and blends
  // into it until the display; a display that is not made leaves it as it was.
  void keepOldForCrossfade(Show &show, const SDL_Surface *picture);
  bool beginCrossfade(Show &show);
  void cancelCrossfade(Show &show);
  Next dropped(Show &show);

  PictureTurn turn_;
  Phase phase_ = Phase::start;
  Display display_;
  int job_ = 0;
  int modeSets_ = 0;
  Sint32 pauseStart_ = 0;
  std::unique_ptr<PaletteFade> fade_;
  Crossfade crossfade_;
};

Next PictureStep::run(Show &show) {
  ShowState &st = show.state;
  switch (phase_) {
  case Phase::start: {
    st.pacing.paused = 0;
    if (st.pacing.changeDirCount > 0 || takeReverseSkip(show))
      return Next::done();
    ScaleSettings scale = scaleOf(st);
    if (!show.readAhead)
      return prepared(show, orBlack(prepare::loadCheckedPicture(turn_.path.c_str(), scale,
                                                                show.pictureMemoryLimit),
                                    scale));
    job_ = show.readAhead->begin(turn_.path, scale, show.walker, show.walkRandom);
    phase_ = Phase::fromWorker;
    [[fallthrough]];
  }
  case Phase::fromWorker:
    if (show.readAhead->ready(job_))
      return prepared(show, orBlack(show.readAhead->finish(job_), scaleOf(st)));
    {
      // Escape, the close button or a signal end the show even while a worker is stuck; any
      // other event waits for its turn after the picture.
      Wake wake;
      wake.after = 5;
      wake.listen = Listen::whenEnding;
      wake.onWorkers = true;
      return Next::waitFor(wake);
    }
  case Phase::due:
    st.pacing.sleep = childResult;
    return afterTheWait(show);
  case Phase::paused:
    if (takeReverseSkip(show))
      return dropped(show);
    if (st.settings.pause && st.pacing.nextPic <= 0)
      return waitMs(1);
    st.pacing.paused = ticksNow() - pauseStart_;
    return present(show);
  case Phase::fading:
    return fade(show);
  }
  return Next::done();
}

Next PictureStep::prepared(Show &show, SDL_Surface *picture) {
  ShowState &st = show.state;
  keepOldForCrossfade(show, picture);
  switch (prepareDisplay(st.screen.surface, st.grid, st.settings.speedy, turn_.path.c_str(),
                         picture, &display_)) {
  case Prepared::dropped:
    return Next::done();
  case Prepared::notDrawn:
    return fade(show);
  case Prepared::drawn:
    break;
  }
  // The fullscreen command sets a new video mode during the wait, and SDL may free the old
  // screen surface with it: the prepared picture goes onto the screen that is there then.
  modeSets_ = st.screen.videoModeSets;
  phase_ = Phase::due;
  if (beginCrossfade(show))
    return Next::begin(std::make_unique<CrossfadeWaitStep>(&crossfade_, dueSpan(st), modeSets_));
  return Next::begin(show.link ? linkDueWaitStep() : dueWaitStep(dueSpan(st)));
}

// What the requests made during the wait leave of the display: a reverse skip drops the
// picture, the pause holds it.
Next PictureStep::afterTheWait(Show &show) {
  ShowState &st = show.state;
  if (takeReverseSkip(show))
    return dropped(show);
  if (!st.settings.pause || st.pacing.nextPic > 0)
    return present(show);
  pauseStart_ = ticksNow();
  phase_ = Phase::paused;
  return waitMs(1);
}

// A jump to the next folder skips the display but not the fade.
Next PictureStep::present(Show &show) {
  ShowState &st = show.state;
  if (st.pacing.changeDirCount > 0) {
    cancelCrossfade(show);
    return fade(show);
  }
  if (st.screen.videoModeSets != modeSets_) {
    crossfade_.drop();
    if (!redrawDisplay(st.screen.surface, &display_))
      return fade(show);
  } else {
    // A blend the pause held has yet to leave the new picture alone.
    crossfade_.settle(st.screen.surface);
  }
  int64_t startedUs = updateTime(show);
  presentDisplay(st.screen.surface, st.settings.flip, display_);
  recordDisplay(show, display_, startedUs, turn_.showTime);
  // The blend's copies are freed once the display is recorded, not on the way to it.
  crossfade_.drop();
  return fade(show);
}

void PictureStep::keepOldForCrossfade(Show &show, const SDL_Surface *picture) {
  const ShowState &st = show.state;
  if (picture && st.settings.crossfade > 0 && crossfadeFits(st.screen.surface))
    crossfade_.keepOld(st.screen.surface);
}

bool PictureStep::beginCrossfade(Show &show) {
  SDL_Surface *screen = show.state.screen.surface;
  // Nothing was kept, or the screen is not the one it was kept from.
  if (!crossfadeFits(screen) ||
      !crossfade_.begin(screen, presentedArea(screen, show.state.settings.flip, display_))) {
    crossfade_.drop();
    return false;
  }
  return true;
}

// No display is made: the old content comes back, unless a new video mode took the screen it
// was kept from.
void PictureStep::cancelCrossfade(Show &show) {
  const Screen &screen = show.state.screen;
  if (screen.videoModeSets != modeSets_)
    crossfade_.drop();
  else
    crossfade_.cancel(screen.surface);
}

// A reverse skip drops the prepared picture.
Next PictureStep::dropped(Show &show) {
  cancelCrossfade(show);
  return Next::done();
}

Next PictureStep::fade(Show &show) {
  if (show.state.settings.nofade)
    return Next::done();
  if (!fade_) {
    fade_ = std::make_unique<PaletteFade>(&display_.palette);
    phase_ = Phase::fading;
  }
  return fade_->step(show.state.screen.surface) ? waitMs(1) : Next::done();
}

} // namespace

std::unique_ptr<Step> pictureStep(const std::string &path) {
  return std::make_unique<PictureStep>(PictureTurn{path});
}

std::unique_ptr<Step> pictureStep(const PictureTurn &turn) {
  return std::make_unique<PictureStep>(turn);
}
