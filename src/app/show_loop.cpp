#include "app/show_loop.h"

#include "app/commands.h"
#include "app/folder_follow.h"
#include "app/read_ahead.h"
#include "input/events.h"
#include "platform/clock.h"
#include "platform/sdl_implementation.h"
#include "remote/remote_control.h"

#include <algorithm>
#include <climits>
#include <csignal>
#include <cstdint>
#include <vector>

namespace {

volatile std::sig_atomic_t hangupReceived = 0;

extern "C" void onHangup(int) { hangupReceived = 1; }

// Asking the window system for its events costs more than reading a folder.
constexpr Uint32 queueLookInterval = 20;

bool endQueued() {
  SDL_PumpEvents();
  SDL_Event queued[128];
  int count = SDL_PeepEvents(queued, 128, SDL_PEEKEVENT, SDL_QUITMASK | SDL_KEYDOWNMASK);
  for (int i = 0; i < count; ++i)
    if (eventEndsShow(queued[i]))
      return true;
  return false;
}

struct Taken {
  bool ended = false;
  int status = 0;
  int beat = 0; // a beat to wait for, ms after the last display: the rest stays queued
};

remote::RemoteControl *remoteOf(const Show &show) {
  return show.remote && show.remote->active() ? show.remote : nullptr;
}

// The one wait of the show. The remote sockets are read meanwhile, and a command that came
// from them ends the wait, so that it is carried out at once.
void wait(Show &show, const Wake &wake) {
  remote::RemoteControl *remote = remoteOf(show);
  std::vector<pollfd> fds;
  if (wake.onWorkers && show.readAhead) {
    if (remote)
      remote->pollFds(&fds);
    show.readAhead->service(static_cast<int>(wake.after), remote ? &fds : nullptr);
    if (remote)
      remote->service();
    return;
  }
  if (wake.after == 0 && wake.afterUs > 0) {
    if (remote)
      remote->pollFds(&fds);
    platform::waitForInputMicroseconds(fds.data(), fds.size(), wake.afterUs);
    if (remote)
      remote->service();
    return;
  }
  if (!remote) {
    if (wake.after > 0)
      platform::delay(wake.after);
    return;
  }
  Uint32 start = platform::getTicks();
  for (;;) {
    Uint32 waited = platform::getTicks() - start;
    Uint32 left = waited >= wake.after ? 0 : wake.after - waited;
    fds.clear();
    remote->pollFds(&fds);
    if (left > 0)
      platform::waitForInput(fds.data(), fds.size(), left);
    remote->service();
    if (left == 0 || remote->hasRequests())
      return;
  }
}

// Whether a command's result stops the taking: the end of the show, or a beat to wait for
// (the rest stays queued). *taken then says which.
bool stopsTaking(const CommandResult &result, Taken *taken) {
  if (result.action == LoopAction::endShow) {
    taken->ended = true;
    taken->status = result.value;
    return true;
  }
  if (result.action == LoopAction::waitForBeat) {
    taken->beat = result.value;
    return true;
  }
  return false;
}

// A remote command, carried out as a key's is, and answered.
Taken takeRemote(Show &show, remote::RemoteControl &remote) {
  Taken taken;
  remote::RemoteRequest request;
  while (remote.nextRequest(&request)) {
    CommandResult result = carryOut(show, request.command);
    remote.answer(request.origin, result.ok, result.ok ? "" : result.reply,
                  result.ok ? result.reply : "");
    if (stopsTaking(result, &taken))
      break;
  }
  return taken;
}

// The one place events are taken: each one's command is carried out before the next event
// is taken. The keys come first, then the remote commands, each in the order they came.
Taken takeEvents(Show &show, Listen listen) {
  Taken taken;
  if (listen == Listen::none)
    return taken;
  if (listen == Listen::whenEnding && !endOfShowPending(show))
    return taken;
  if (hangupReceived) {
    taken.ended = true;
    return taken;
  }
  if (show.readAhead)
    show.readAhead->service(0);
  followFolders(show);
  SDL_Event event;
  while (SDL_PollEvent(&event)) {
    Command command;
    if (!platform::asClassicSdl(event) || !commandOfEvent(event, &command))
      continue;
    if (stopsTaking(carryOut(show, command), &taken))
      return taken;
  }
  if (remote::RemoteControl *remote = remoteOf(show))
    return takeRemote(show, *remote);
  return taken;
}

// The wait for the beat a tapped tempo puts the next display on. It holds whatever the show
// was doing, as a due wait does, and ends the recording, whichever list is recording by then.
// The command that asked for it was taken in the middle of the queue: the events still
// queued are taken before the held step goes on, as they would have been without the beat.
class BeatStep : public Step {
public:
  explicit BeatStep(int span) : span_(span) {}
  Next run(Show &show) override;

private:
  enum class Phase { start, waited, rest };
  int span_;
  Phase phase_ = Phase::start;
};

class DueWaitStep : public Step {
public:
  explicit DueWaitStep(int span) : span_(span) {}
  Next run(Show &show) override;

private:
  int span_;
  bool begun_ = false;
  Sint32 start_ = 0;
};

Sint32 ticksNow() { return static_cast<Sint32>(platform::getTicks()); }

Next slice(int64_t remaining) {
  Wake wake;
  wake.after = static_cast<Uint32>(remaining < 5 ? remaining : 5);
  return Next::waitFor(wake);
}

Next DueWaitStep::run(Show &show) {
  const Pacing &pacing = show.state.pacing;
  Sint32 now = ticksNow();
  // In 64 bits: any delay is accepted, and a delay near the ends of the int range must not
  // turn a long wait into none (or the other way round).
  int64_t remaining = int64_t{pacing.lastShowTicks} + span_ - now;
  if (!begun_) {
    begun_ = true;
    start_ = now;
    if (remaining <= 0)
      return Next::done(static_cast<int>(std::max<int64_t>(remaining, INT_MIN)));
    return slice(remaining);
  }
  if (skipRequested(pacing) || remaining <= 0)
    return Next::done(now - start_);
  return slice(remaining);
}

} // namespace

std::unique_ptr<Step> dueWaitStep(int span) { return std::make_unique<DueWaitStep>(span); }

Next BeatStep::run(Show &show) {
  switch (phase_) {
  case Phase::start:
    phase_ = Phase::waited;
    return Next::begin(dueWaitStep(span_));
  case Phase::waited:
    show.tapList.reset();
    phase_ = Phase::rest;
    return Next::waitFor(Wake{});
  case Phase::rest:
    break;
  }
  return Next::done();
}

Next Next::waitFor(Wake wake) {
  Next n;
  n.kind = Kind::wait;
  n.wake = wake;
  return n;
}

Next Next::begin(std::unique_ptr<Step> step) {
  Next n;
  n.kind = Kind::begin;
  n.child = std::move(step);
  return n;
}

Next Next::done(int result) {
  Next n;
  n.kind = Kind::done;
  n.result = result;
  return n;
}

LoopEnd runLoop(Show &show, std::unique_ptr<Step> step) {
  std::vector<std::unique_ptr<Step>> steps;
  steps.push_back(std::move(step));
  Next next = steps.back()->run(show);
  for (;;) {
    switch (next.kind) {
    case Next::Kind::begin:
      steps.push_back(std::move(next.child));
      next = steps.back()->run(show);
      break;
    case Next::Kind::done:
      steps.pop_back();
      if (steps.empty()) {
        LoopEnd end;
        end.result = next.result;
        return end;
      }
      steps.back()->childResult = next.result;
      next = steps.back()->run(show);
      break;
    case Next::Kind::wait: {
      wait(show, next.wake);
      Taken taken = takeEvents(show, next.wake.listen);
      if (taken.ended) {
        LoopEnd end;
        end.showEnded = true;
        end.status = taken.status;
        return end;
      }
      if (taken.beat)
        steps.push_back(std::make_unique<BeatStep>(taken.beat));
      next = steps.back()->run(show);
      break;
    }
    }
  }
}

void catchHangup() {
  struct sigaction action {};
  if (sigaction(SIGHUP, nullptr, &action) == 0 && action.sa_handler == SIG_IGN)
    return;
  action = {};
  action.sa_handler = onHangup;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  sigaction(SIGHUP, &action, nullptr);
}

bool endOfShowPending() {
  static Uint32 lastLook;
  static bool looked = false;
  if (hangupReceived)
    return true;
  Uint32 now = platform::getTicks();
  if (looked && now - lastLook < queueLookInterval)
    return false;
  looked = true;
  lastLook = now;
  return endQueued();
}

bool endOfShowPending(Show &show) {
  if (remote::RemoteControl *remote = remoteOf(show)) {
    remote->service();
    if (remote->endRequested())
      return true;
  }
  return endOfShowPending();
}
