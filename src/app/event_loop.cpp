#include "app/event_loop.h"

#include "app/presentation_cycle.h"
#include "app/read_ahead.h"
#include "cdaudio/cd_audio.h"
#include "input/events.h"
#include "input/tap_tempo.h"
#include "platform/clock.h"
#include "platform/sdl_implementation.h"
#include "showlog/show_log.h"

#include <SDL.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <new>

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

// Given back when memory runs out, so that finishing the show log finds room.
void *memoryReserve = nullptr;
constexpr size_t memoryReserveSize = 64 * 1024;

[[noreturn]] void outOfMemory() {
  // Should the ending itself run out, the next failure ends the process at once.
  std::set_new_handler(nullptr);
  std::free(memoryReserve);
  memoryReserve = nullptr;
  std::fputs("Out of memory!\n", stderr);
  endShow(1);
}

} // namespace

void endShowWhenMemoryRunsOut() {
  if (!memoryReserve)
    memoryReserve = std::malloc(memoryReserveSize);
  std::set_new_handler(outOfMemory);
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

void endShow(int status) {
  closeShowLog();
  cdClose();
  std::exit(status);
}

void carryOut(const Action &action) {
  switch (action.kind) {
  case ActionKind::none:
    break;
  case ActionKind::endShow:
    endShow(action.value);
  case ActionKind::waitForBeat:
    waitUntilDue(action.value);
    // The wait polls events: a second release may already have ended this recording, or
    // Alt+Return started another. Whatever the list is now, the recording is over.
    endTapRecording();
    break;
  }
}

void pollEvents() {
  if (hangupReceived)
    endShow(0);
  serviceReadAhead();
  SDL_Event event;
  while (SDL_PollEvent(&event))
    if (platform::asClassicSdl(event))
      carryOut(handleEvent(event));
}
