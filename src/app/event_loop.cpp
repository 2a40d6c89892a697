#include "app/event_loop.h"

#include "app/presentation_cycle.h"
#include "cdaudio/cd_audio.h"
#include "input/events.h"
#include "input/tap_tempo.h"
#include "showlog/show_log.h"

#include <SDL.h>

#include <cstdlib>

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
  SDL_Event event;
  while (SDL_PollEvent(&event))
    carryOut(handleEvent(event));
}
