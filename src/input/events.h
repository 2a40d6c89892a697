// The event queue: every event prints its modifier line; keys steer the show; Escape and
// the window's quit event finish the show log and end the process with status 0.
#pragma once

#include <SDL.h>

// Handles every queued event and returns when the queue is empty; never blocks. Re-entered
// from the beat wait of the tap tempo, which polls from inside a key handler.
void pollEvents();

// One event as pollEvents handles it.
void handleEvent(const SDL_Event &event);

// "Modifers: " and the names of the held modifiers, or "None", as one line on standard output.
void printModifiers(Uint32 mod);

// Finishes the show log (final record, end mark, every file closed, CD closed) and ends the
// process with status.
[[noreturn]] void endShow(int status);
