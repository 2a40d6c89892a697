// Audio CD alongside the show: drive 0 opened on first play, play, pause, stop, skip.
// Results: -1 not possible now or SDL failed, 0 done, 1 skip already at the end.
#pragma once

#include <SDL.h>

SDL_CD* cdOpen();
int cdStop();
void cdClose();
int cdTogglePause();
int cdPlayFrom(int track);
int cdPlay();
int cdNextTrack();
int cdPrevTrack();
