// Audio CD alongside the show: drive 0 opened on first play, play, pause, stop, skip.
// Results: -1 not possible now or SDL failed, 0 done, 1 skip already at the end.
// Only cdOpen prints failures (to standard error); the others fail silently.
#pragma once

#include <SDL.h>

#include <string>

SDL_CD *cdOpen();
int cdStop();
void cdClose();
int cdTogglePause();
int cdPlayFrom(int track);
int cdPlay();
int cdNextTrack();
int cdPrevTrack();

// The line cdOpen lists for one track: its index and its length in whole minutes and seconds.
std::string trackLengthLine(int track, Uint32 frames);
