// The key bindings: one row per key and modifiers, saying which handler runs with which
// argument. Handlers change the settings, the walk, the grid, the screen mode and the CD
// themselves, and return what only the show loop can do (end the show, wait for a beat).
// Keys without a binding do nothing.
#pragma once

#include "input/action.h"
#include "show/video_mode.h"

#include <SDL.h>

Action handleKeyDown(SDLKey sym, Uint32 mod);
// Whether the key, pressed with mod, is bound to the end of the show; nothing is handled.
bool keyEndsShow(SDLKey sym, Uint32 mod);
// Only Space and keypad / act on release: the pause ends and a tapped tempo is taken over.
Action handleKeyUp(SDLKey sym);

// The CD operations behind b, c, v, x, y and z, called only when the CD-ROM subsystem was
// initialised. Tests put recorders in their place.
struct CdOperations {
  int (*stop)();
  int (*togglePause)();
  int (*play)();
  int (*nextTrack)();
  int (*prevTrack)();
};
extern CdOperations cdOperations;

// The f key: switches between window and full screen, and ends the show with status 1 when
// not even the previous mode can be set again. setMode lets tests make the switch fail.
Action switchScreenMode(VideoModeSetter setMode = SDL_SetVideoMode);
