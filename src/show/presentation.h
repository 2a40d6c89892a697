// The presentation cycle: one picture loaded, scaled, drawn into the back of the screen,
// made visible when it is due, recorded and captioned. Failures are reported on standard
// error and the picture is dropped; nothing here ends the show.
#pragma once

#include <SDL.h>

void showPicture(SDL_Surface *screen, const char *path, int speedy, int flip, int nofade);

// Waits until span ms after lastShowTicks, polling events at least every 5 ms, and returns
// early when a skip or an immediate advance is requested. Returns the ms waited, or, when
// nothing was left to wait, zero or minus the lateness.
int waitUntilDue(int span);
