// The event queue: every event prints its modifier line; keys steer the show; Escape and
// the window's quit event finish the show log and end the process with status 0.
#pragma once

#include <SDL.h>

// Handles every queued event and returns when the queue is empty; never blocks.
void pollEvents();

// One event as pollEvents handles it.
void handleEvent(const SDL_Event& event);

void printModifiers(Uint32 mod);
