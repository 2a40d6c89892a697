#include "cdaudio/cd_audio.h"

#include "state/show_state.h"

#include <cstdio>

namespace {

// SDL takes a null drive to mean the last one opened, so "no drive" is answered here rather
// than handed to SDL.
int driveStatus() { return state.cdrom ? SDL_CDStatus(state.cdrom) : CD_ERROR; }

} // namespace

std::string trackLengthLine(int track, Uint32 frames) {
  int seconds = static_cast<int>(frames / CD_FPS);
  char line[64];
  std::snprintf(line, sizeof line, "\tTrack %d: Length %d:%d\n", track, seconds / 60, seconds % 60);
  return line;
}

SDL_CD *cdOpen() {
  if (state.cdrom)
    cdClose();
  int drives = SDL_CDNumDrives();
  if (drives <= 0) {
    std::fprintf(stderr, "No CDROM devices available (%s)\n", SDL_GetError());
    return nullptr;
  }
  std::printf("Found %d CDROM devices\n", drives);
  state.cdrom = SDL_CDOpen(0);
  if (!state.cdrom) {
    std::fprintf(stderr, "Couldn't open drive: %s\n", SDL_GetError());
    return nullptr;
  }
  // Classic SDL reads the table of contents only when asked for the status.
  driveStatus();
  std::printf("Name of device %d: %s\n", 0, SDL_CDName(0));
  std::printf("Device %d contains %d tracks\n", 0, state.cdrom->numtracks);
  for (int i = 0; i < state.cdrom->numtracks; ++i)
    std::fputs(trackLengthLine(i, state.cdrom->track[i].length).c_str(), stdout);
  return state.cdrom;
}

int cdStop() {
  if (driveStatus() <= CD_TRAYEMPTY)
    return -1;
  return SDL_CDStop(state.cdrom);
}

void cdClose() {
  if (!state.cdrom)
    return;
  cdStop();
  SDL_CDClose(state.cdrom);
  state.cdrom = nullptr;
}

int cdTogglePause() {
  switch (driveStatus()) {
  case CD_PLAYING:
    return SDL_CDPause(state.cdrom);
  case CD_PAUSED:
    return SDL_CDResume(state.cdrom);
  default:
    return -1;
  }
}

int cdPlayFrom(int track) {
  if (driveStatus() <= CD_TRAYEMPTY)
    return -1;
  int n = state.cdrom->numtracks;
  if (track >= n)
    track = n - 1;
  // No track and frame count means "to the end of the disc": the same as n - track tracks on
  // classic SDL, while the SDL 1.2 layer over SDL 2 refuses n - track ("Invalid number of tracks").
  return SDL_CDPlayTracks(state.cdrom, track, 0, 0, 0) == 0 ? 0 : -1;
}

int cdPlay() {
  if (!state.cdrom)
    cdOpen();
  switch (driveStatus()) {
  case CD_STOPPED:
    return cdPlayFrom(0);
  case CD_PLAYING:
    return cdPlayFrom(state.cdrom->cur_track);
  case CD_PAUSED:
    return SDL_CDResume(state.cdrom);
  default:
    return -1;
  }
}

int cdNextTrack() {
  if (driveStatus() != CD_PLAYING)
    return -1;
  if (state.cdrom->cur_track + 1 == state.cdrom->numtracks)
    return 1;
  return cdPlayFrom(state.cdrom->cur_track + 1);
}

int cdPrevTrack() {
  if (driveStatus() != CD_PLAYING)
    return -1;
  if (state.cdrom->cur_track == 0)
    return 1;
  return cdPlayFrom(state.cdrom->cur_track - 1);
}
