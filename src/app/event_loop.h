// The event queue, polled by the show's waits: each event is handled and its action carried
// out before the next one is taken.
#pragma once

#include "input/action.h"

// Handles every queued event and returns when the queue is empty; never blocks. A beat wait
// polls again from inside, so this is re-entered.
void pollEvents();

// Does what an event handler asked for.
void carryOut(const Action &action);

// Finishes the show log (final record, end mark, every file closed), closes the CD and ends
// the process with status.
[[noreturn]] void endShow(int status);
