// One event from the queue as the show hears it: every event prints its modifier line, keys
// give the commands of their bindings, and the window's quit event gives `close`.
#pragma once

#include "input/command.h"

#include <SDL.h>

// The event's command, after its modifier line on standard output; false when it asks for
// nothing.
bool commandOfEvent(const SDL_Event &event, Command *command);

// Whether the event would end the show (the window's quit, Escape), asked without printing
// anything: a long folder scan looks for such events among those still queued.
bool eventEndsShow(const SDL_Event &event);

// "Modifers: " and the names of the held modifiers, or "None", as one line on standard output.
void printModifiers(Uint32 mod);
