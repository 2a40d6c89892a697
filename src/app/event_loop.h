// The event queue, polled by the show's waits: each event is handled and its action carried
// out before the next one is taken.
#pragma once

#include "input/action.h"

// Handles every queued event and returns when the queue is empty; never blocks. A beat wait
// polls again from inside, so this is re-entered.
void pollEvents();

// Whether an end of the show is waiting: a hangup, or a quit or Escape still in the queue,
// which is looked at (at most every 20 ms) without taking anything from it. A long folder
// scan asks this between folders; the loop then ends the show as always.
bool endOfShowPending();

// Makes SIGHUP end the show as SIGTERM does (the end of the show is the same, the log is
// complete), unless the show was started with SIGHUP ignored. Call after SDL_Init, which
// hooks SIGINT and SIGTERM in the same way.
void catchHangup();

// Does what an event handler asked for.
void carryOut(const Action &action);

// Makes every C++ allocation that fails end the show: "Out of memory!\n" on standard error,
// then endShow(1). Allocations in C (SDL's among them) still fail by returning nullptr.
void endShowWhenMemoryRunsOut();

// Finishes the show log (final record, end mark, every file closed), closes the CD and ends
// the process with status.
[[noreturn]] void endShow(int status);
