// Audio CD alongside the show: drive 0 opened on first play, play, pause, stop, skip.
// Results: -1 not possible now or SDL failed, 0 done, 1 skip already at the end.
// Only cdOpen prints failures (to standard error); the others fail silently.
// A drive given a disc player (-cdda) hands every operation to it instead: the player carries
// it out on a thread of its own, so each returns 0 at once, and its messages come from there.
#pragma once

#include "cdaudio/cd_rules.h"

#include <SDL.h>

#include <memory>
#include <string>

namespace cdaudio {
class DiscPlayer;
}

// The drive the show plays from; cdrom is null while no drive is open.
struct CdDrive {
  SDL_CD *cdrom = nullptr;
  // The disc read digitally and played through the sound card, in SDL's place.
  std::shared_ptr<cdaudio::DiscPlayer> digital;
};

SDL_CD *cdOpen(CdDrive &drive);
int cdStop(CdDrive &drive);
// Also ends a disc player: its play stopped, its drive and sound output closed.
void cdClose(CdDrive &drive);
int cdTogglePause(CdDrive &drive);
int cdPlayFrom(CdDrive &drive, int track);
int cdPlay(CdDrive &drive);
int cdNextTrack(CdDrive &drive);
int cdPrevTrack(CdDrive &drive);
