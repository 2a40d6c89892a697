#include "cdaudio/cd_audio.h"

#include "app/show_state.h"

// Placeholder until CD control lands: no drive is ever opened.
SDL_CD* cdOpen() { return nullptr; }
int cdStop() { return -1; }
void cdClose() { state.cdrom = nullptr; }
int cdTogglePause() { return -1; }
int cdPlayFrom(int) { return -1; }
int cdPlay() { return -1; }
int cdNextTrack() { return -1; }
int cdPrevTrack() { return -1; }
