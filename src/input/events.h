// One event from the queue: every event prints its modifier line, keys go to their bindings,
// and the window's quit event asks for the end of the show. The loop that polls the queue
// carries out the returned action (app/event_loop.h).
#pragma once

#include "input/action.h"

#include <SDL.h>

Action handleEvent(const SDL_Event &event);

// Whether handling event would end the show (the window's quit, Escape), asked without
// handling it: a long folder scan looks for such events among those still queued.
bool eventEndsShow(const SDL_Event &event);

// "Modifers: " and the names of the held modifiers, or "None", as one line on standard output.
void printModifiers(Uint32 mod);
