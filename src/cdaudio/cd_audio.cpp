#include "cdaudio/cd_audio.h"

#include <cstdio>

namespace {

// SDL takes a null drive to mean the last one opened, so "no drive" is answered here rather
// than handed to SDL.
int driveStatus(const CdDrive &drive) { return drive.cdrom ? SDL_CDStatus(drive.cdrom) : CD_ERROR; }

} // namespace

std::string trackLengthLine(int track, Uint32 frames) {
  int seconds = static_cast<int>(frames / CD_FPS);
  char line[64];
  std::snprintf(line, sizeof line, "\tTrack %d: Length %d:%d\n", track, seconds / 60, seconds % 60);
  return line;
}

SDL_CD *cdOpen(CdDrive &drive) {
  if (drive.cdrom)
    cdClose(drive);
  int drives = SDL_CDNumDrives();
  if (drives <= 0) {
    std::fprintf(stderr, "No CDROM devices available (%s)\n", SDL_GetError());
    return nullptr;
  }
  std::printf("Found %d CDROM devices\n", drives);
  drive.cdrom = SDL_CDOpen(0);
  if (!drive.cdrom) {
    std::fprintf(stderr, "Couldn't open drive: %s\n", SDL_GetError());
    return nullptr;
  }
  // Classic SDL reads the table of contents only when asked for the status.
  driveStatus(drive);
  std::printf("Name of device %d: %s\n", 0, SDL_CDName(0));
  std::printf("Device %d contains %d tracks\n", 0, drive.cdrom->numtracks);
  for (int i = 0; i < drive.cdrom->numtracks; ++i)
    std::fputs(trackLengthLine(i, drive.cdrom->track[i].length).c_str(), stdout);
  return drive.cdrom;
}

int cdStop(CdDrive &drive) {
  if (driveStatus(drive) <= CD_TRAYEMPTY)
    return -1;
  return SDL_CDStop(drive.cdrom);
}

void cdClose(CdDrive &drive) {
  if (!drive.cdrom)
    return;
  cdStop(drive);
  SDL_CDClose(drive.cdrom);
  drive.cdrom = nullptr;
}

int cdTogglePause(CdDrive &drive) {
  switch (driveStatus(drive)) {
  case CD_PLAYING:
    return SDL_CDPause(drive.cdrom);
  case CD_PAUSED:
    return SDL_CDResume(drive.cdrom);
  default:
    return -1;
  }
}

int cdPlayFrom(CdDrive &drive, int track) {
  if (driveStatus(drive) <= CD_TRAYEMPTY)
    return -1;
  int n = drive.cdrom->numtracks;
  if (track >= n)
    track = n - 1;
  // No track and frame count means "to the end of the disc": the same as n - track tracks on
  // classic SDL, while the SDL 1.2 layer over SDL 2 refuses n - track ("Invalid number of tracks").
  return SDL_CDPlayTracks(drive.cdrom, track, 0, 0, 0) == 0 ? 0 : -1;
}

int cdPlay(CdDrive &drive) {
  if (!drive.cdrom)
    cdOpen(drive);
  switch (driveStatus(drive)) {
  case CD_STOPPED:
    return cdPlayFrom(drive, 0);
  case CD_PLAYING:
    return cdPlayFrom(drive, drive.cdrom->cur_track);
  case CD_PAUSED:
    return SDL_CDResume(drive.cdrom);
  default:
    return -1;
  }
}

int cdNextTrack(CdDrive &drive) {
  if (driveStatus(drive) != CD_PLAYING)
    return -1;
  if (drive.cdrom->cur_track + 1 == drive.cdrom->numtracks)
    return 1;
  return cdPlayFrom(drive, drive.cdrom->cur_track + 1);
}

int cdPrevTrack(CdDrive &drive) {
  if (driveStatus(drive) != CD_PLAYING)
    return -1;
  if (drive.cdrom->cur_track == 0)
    return 1;
  return cdPlayFrom(drive, drive.cdrom->cur_track - 1);
}
