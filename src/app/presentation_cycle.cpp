#include "app/presentation_cycle.h"

#include "app/link_follow.h"
#include "app/read_ahead.h"
#include "platform/clock.h"
#include "remote/remote_control.h"
#include "show/caption.h"
#include "show/display.h"
#include "show/palette.h"
#include "show/picture_loader.h"

#include <algorithm>
#include <climits>
#include <cstdint>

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

// The time from the last display to when the next one is due: by the rate while there is one,
// which keeps late displays from moving the later ones.
int dueSpan(const ShowState &state) {
  const Pacing &pacing = state.pacing;
  if (!pacing.schedule.active())
    return state.settings.delay;
  int64_t span = pacing.schedule.nextDue() - pacing.lastShowTicks;
  return static_cast<int>(std::clamp<int64_t>(span, INT_MIN, INT_MAX));
}

// When a screen update begins or ends: on the beat session's clock while the show follows
// one, else on the clock other programs on the machine can compare with.
int64_t updateTime(const Show &show) {
  if (show.link)
    return show.link->session->nowUs();
  return show.remote ? platform::monotonicMicroseconds() : 0;
}

// Called as soon as the screen update that began at startedUs has finished.
void recordDisplay(Show &show, const Display &d, int64_t startedUs) {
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
  pacing.schedule.displayedAt(now, pacing.paused != 0 || pacing.nextPic > 0);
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

Next waitMs(Uint32 ms) {
  Wake wake;
  wake.after = ms;
  return Next::waitFor(wake);
}

class PictureStep : public Step {
public:
  explicit PictureStep(const std::string &path) : path_(path) {}
  ~PictureStep() override { releaseDisplay(&display_); }
  Next run(Show &show) override;

private:
  enum class Phase { start, fromWorker, due, paused, fading };
  Next prepared(Show &show, SDL_Surface *picture);
  Next afterTheWait(Show &show);
  Next present(Show &show);
  Next fade(Show &show);

  std::string path_;
  Phase phase_ = Phase::start;
  Display display_;
  int job_ = 0;
  int modeSets_ = 0;
  Sint32 pauseStart_ = 0;
  std::unique_ptr<PaletteFade> fade_;
};

Next PictureStep::run(Show &show) {
  ShowState &st = show.state;
  switch (phase_) {
  case Phase::start: {
    st.pacing.paused = 0;
    if (st.pacing.changeDirCount > 0 || takeReverseSkip(show))
      return Next::done();
    ScaleSettings scale = scaleSettingsOf(st.settings, st.grid);
    if (!show.readAhead)
      return prepared(show, loadScaledPicture(path_.c_str(), scale));
    job_ = show.readAhead->begin(path_, scale, show.walker, show.walkRandom);
    phase_ = Phase::fromWorker;
    [[fallthrough]];
  }
  case Phase::fromWorker:
    if (show.readAhead->ready(job_))
      return prepared(show, show.readAhead->finish(job_));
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
      return Next::done();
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
  switch (prepareDisplay(st.screen.surface, st.grid, st.settings.speedy, path_.c_str(), picture,
                         &display_)) {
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
  return Next::begin(show.link ? linkDueWaitStep() : dueWaitStep(dueSpan(st)));
}

// What the requests made during the wait leave of the display: a reverse skip drops the
// picture, the pause holds it.
Next PictureStep::afterTheWait(Show &show) {
  ShowState &st = show.state;
  if (takeReverseSkip(show))
    return Next::done();
  if (!st.settings.pause || st.pacing.nextPic > 0)
    return present(show);
  pauseStart_ = ticksNow();
  phase_ = Phase::paused;
  return waitMs(1);
}

// A jump to the next folder skips the display but not the fade.
Next PictureStep::present(Show &show) {
  ShowState &st = show.state;
  if (st.pacing.changeDirCount > 0)
    return fade(show);
  if (st.screen.videoModeSets != modeSets_ && !redrawDisplay(st.screen.surface, &display_))
    return fade(show);
  int64_t startedUs = updateTime(show);
  presentDisplay(st.screen.surface, st.settings.flip, display_);
  recordDisplay(show, display_, startedUs);
  return fade(show);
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
  return std::make_unique<PictureStep>(path);
}
