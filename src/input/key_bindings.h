// The key bindings: what each key does to the show state, the walk, the grid, the screen,
// the tap tempo and the CD. Keys without a binding do nothing.
#pragma once

#include <SDL.h>

void handleKeyDown(SDLKey sym, Uint32 mod);
// Only Space and keypad / act on release: the pause ends and a tapped tempo is taken over.
void handleKeyUp(SDLKey sym);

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

using VideoModeSetter = SDL_Surface *(*)(int width, int height, int bpp, Uint32 flags);

// The f key: switches between window and full screen. When the new mode cannot be set, the
// failure goes to standard error and the previous mode comes back; when even that fails, the
// show ends with status 1. setMode lets tests make the mode change fail.
void toggleFullScreen(VideoModeSetter setMode = SDL_SetVideoMode);
