// The key bindings: one row per key and modifiers, naming the command the key gives. Only
// this table reads modifier bits. Keys without a binding give no command.
#pragma once

#include "input/command.h"

#include <SDL.h>

// The command of a key pressed with mod; false for a key without one.
bool commandForKeyDown(SDLKey sym, Uint32 mod, Command *command);
// Only Space and keypad / act on release: the pause ends and a tapped tempo is taken over.
bool commandForKeyUp(SDLKey sym, Command *command);
