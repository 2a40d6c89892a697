#include "app/walk_steps.h"

#include "app/folder_follow.h"
#include "app/presentation_cycle.h"
#include "collection/scan.h"
#include "platform/clock.h"

#include <algorithm>
#include <cstdio>

namespace {

Next takeEventsFirst() { return Next::waitFor(Wake{}); }

class SequenceStep : public Step {
public:
  explicit SequenceStep(EntryIterator &walk) : walk_(walk) {}
  Next run(Show &show) override {
    switch (phase_) {
    case Phase::start:
      if (!takeNewest(show, walk_) && walk_.isDone())
        return Next::done();
      phase_ = Phase::polled;
      return takeEventsFirst();
    case Phase::polled: {
      // A command may just have ended the walk; there is no file to take then. A file that
      // left the watched folder is passed over as if it had never been there.
      Entry *current = walk_.currentItem();
      if (current && !current->removed) {
        PictureTurn turn;
        turn.path = current->getPath();
        if (const auto *file = dynamic_cast<const FileEntry *>(current))
          turn.showTime = file->showTime;
        turn.blackWhenMissing = !show.state.settings.replayLog.empty();
        std::printf(" entry: %s\n", turn.path.c_str());
        phase_ = Phase::shown;
        return Next::begin(pictureStep(turn));
      }
      return advance(show);
    }
    case Phase::shown:
      return advance(show);
    }
    return Next::done();
  }

private:
  enum class Phase { start, polled, shown };
  Next advance(Show &show) {
    if (show.state.pacing.changeDirCount > 0)
      --show.state.pacing.changeDirCount;
    if (!takeNewest(show, walk_))
      walk_.next();
    if (walk_.isDone())
      return Next::done();
    phase_ = Phase::polled;
    return takeEventsFirst();
  }
  EntryIterator &walk_;
  Phase phase_ = Phase::start;
};

constexpr int shortestRest = 1000;
constexpr Uint32 restSlice = 10;

// Escape and the window's close button must still end the show while it rests.
class RestStep : public Step {
public:
  Next run(Show &show) override {
    switch (phase_) {
    case Phase::start:
      start_ = platform::getTicks();
      span_ = static_cast<Uint32>(std::max(show.state.settings.delay, shortestRest));
      phase_ = Phase::heard;
      return takeEventsFirst();
    case Phase::heard: {
      phase_ = Phase::slept;
      Wake wake;
      wake.after = restSlice;
      wake.listen = Listen::none;
      return Next::waitFor(wake);
    }
    case Phase::slept:
      // A new picture of a watched folder is shown at once; the rest is over for it.
      if (platform::getTicks() - start_ >= span_ || newestWaiting(show))
        return Next::done();
      phase_ = Phase::heard;
      return takeEventsFirst();
    }
    return Next::done();
  }

private:
  enum class Phase { start, heard, slept };
  Phase phase_ = Phase::start;
  Uint32 start_ = 0;
  Uint32 span_ = 0;
};

class PassStep : public Step {
public:
  explicit PassStep(EntryIterator &walk) : walk_(walk) {}
  Next run(Show &show) override {
    Pacing &pacing = show.state.pacing;
    switch (phase_) {
    case Phase::start:
      before_ = pacing.displays;
      phase_ = Phase::played;
      return Next::begin(sequenceStep(walk_));
    case Phase::played:
      if (pacing.displays == before_) {
        phase_ = Phase::rested;
        return Next::begin(std::make_unique<RestStep>());
      }
      break;
    case Phase::rested:
      // Nor does a rate hurry to make up for the rest.
      pacing.schedule.restartAtNextDisplay();
      pacing.times.active = false;
      break;
    }
    walk_.first();
    return Next::done();
  }

private:
  enum class Phase { start, played, rested };
  EntryIterator &walk_;
  Phase phase_ = Phase::start;
  long before_ = 0;
};

class CollectionStep : public Step {
public:
  Next run(Show &show) override {
    if (!show.walk) {
      // A list's tree is read at start-up, in the order of its lines.
      if (!show.tree) {
        show.tree = std::make_unique<FolderEntry>(show.state.settings.rootDir);
        auto stop = [&show] { return endOfShowPending(show); };
        if (show.follow)
          scanFolder(*show.tree, show.follow->questions(stop));
        else
          scanFolder(*show.tree, stop);
        show.tree->sort();
      }
      if (show.follow)
        show.walk.reset(show.follow->makeWalk(*show.tree, &show.walkRandom));
      else
        show.walk.reset(show.tree->createIterator(NoFlags, &show.walkRandom));
      show.walker = show.walk.get();
      // However long the scan took, a rate starts afresh with the first picture of the
      // folder instead of hurrying to catch up.
      show.state.pacing.schedule.restartAtNextDisplay();
    }
    return Next::begin(passStep(*show.walker));
  }
};

// A replay plays its tree once, then waits out the last picture's time and ends the show.
class ReplayStep : public Step {
public:
  Next run(Show &show) override {
    Pacing &pacing = show.state.pacing;
    switch (phase_) {
    case Phase::start:
      show.walk.reset(show.tree->createIterator(NoFlags, &show.walkRandom));
      show.walker = show.walk.get();
      phase_ = Phase::played;
      return Next::begin(sequenceStep(*show.walker));
    case Phase::played:
      phase_ = Phase::ended;
      return Next::begin(dueWaitStep(dueSpan(show.state)));
    case Phase::ended:
      // The log ends now, when the last picture's time is up, rather than after the workers
      // have been stopped on the way out.
      show.log.close(pacing);
      break;
    }
    return Next::done();
  }

private:
  enum class Phase { start, played, ended };
  Phase phase_ = Phase::start;
};

class ShowStep : public Step {
public:
  explicit ShowStep(const std::string &startupPicture) : startupPicture_(startupPicture) {}
  Next run(Show &) override {
    switch (phase_++) {
    case 0:
      return takeEventsFirst();
    case 1:
      return Next::begin(pictureStep(startupPicture_));
    default:
      return Next::begin(collectionStep());
    }
  }

private:
  std::string startupPicture_;
  int phase_ = 0;
};

} // namespace

std::unique_ptr<Step> sequenceStep(EntryIterator &walk) {
  return std::make_unique<SequenceStep>(walk);
}

std::unique_ptr<Step> passStep(EntryIterator &walk) { return std::make_unique<PassStep>(walk); }

std::unique_ptr<Step> collectionStep() { return std::make_unique<CollectionStep>(); }

std::unique_ptr<Step> replayStep() { return std::make_unique<ReplayStep>(); }

std::unique_ptr<Step> showStep(const std::string &startupPicture) {
  return std::make_unique<ShowStep>(startupPicture);
}
