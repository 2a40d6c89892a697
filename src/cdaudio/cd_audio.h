// Audio CD alongside the show: drive 0 opened on first play, play, pause, stop, skip.
// Results: -1 not possible now or SDL failed, 0 done, 1 skip already at the end.
// Only cdOpen prints failures (to standard error); the others fail silently.
#pragma once

#include <SDL.h>

#include <string>

// The drive the show plays from; cdrom is null while no drive is open.
struct CdDrive {
  SDL_CD *cdrom = nullptr;
};

SDL_CD *cdOpen(CdDrive &drive);
int cdStop(CdDrive &drive);
void cdClose(CdDrive &drive);
int cdTogglePause(CdDrive &drive);
int cdPlayFrom(CdDrive &drive, int track);
int cdPlay(CdDrive &drive);
int cdNextTrack(CdDrive &drive);
int cdPrevTrack(CdDrive &drive);

// The line cdOpen lists for one track: its index and its length in whole minutes and seconds.
std::string trackLengthLine(int track, Uint32 frames);
