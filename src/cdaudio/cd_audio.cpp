#include "cdaudio/cd_audio.h"

#include "cdaudio/disc_player.h"

#include <cstdio>

namespace {

// SDL's CD interface as the rules ask for a drive.
struct SdlCd {
  CdDrive &drive;

  bool isOpen() const { return drive.cdrom != nullptr; }
  int numDrives(std::string *why) {
    int n = SDL_CDNumDrives();
    if (n <= 0)
      *why = SDL_GetError();
    return n;
  }
  bool open(std::string *why) {
    drive.cdrom = SDL_CDOpen(0);
    if (!drive.cdrom)
      *why = SDL_GetError();
    return drive.cdrom != nullptr;
  }
  std::string name() { return SDL_CDName(0); }
  // SDL takes a null drive to mean the last one opened, so "no drive" is answered here rather
  // than handed to SDL.
  int status() { return drive.cdrom ? SDL_CDStatus(drive.cdrom) : CD_ERROR; }
  int numTracks() { return drive.cdrom->numtracks; }
  int currentTrack() { return drive.cdrom->cur_track; }
  Uint32 trackFrames(int track) { return drive.cdrom->track[track].length; }
  // No track and frame count means "to the end of the disc": the same as n - track tracks on
  // classic SDL, while the SDL 1.2 layer over SDL 2 refuses n - track ("Invalid number of
  // tracks").
  int playToEnd(int track) { return SDL_CDPlayTracks(drive.cdrom, track, 0, 0, 0); }
  int pause() { return SDL_CDPause(drive.cdrom); }
  int resume() { return SDL_CDResume(drive.cdrom); }
  int stop() { return SDL_CDStop(drive.cdrom); }
  void close() {
    SDL_CDClose(drive.cdrom);
    drive.cdrom = nullptr;
  }
};

int handOver(CdDrive &drive, cdaudio::DiscCommand command, int track = 0) {
  drive.digital->send(command, track);
  return 0;
}

} // namespace

std::string trackLengthLine(int track, Uint32 frames) {
  int seconds = static_cast<int>(frames / CD_FPS);
  char line[64];
  std::snprintf(line, sizeof line, "\tTrack %d: Length %d:%d\n", track, seconds / 60, seconds % 60);
  return line;
}

SDL_CD *cdOpen(CdDrive &drive) {
  if (drive.digital)
    return nullptr;
  SdlCd cd{drive};
  cdrules::open(cd);
  return drive.cdrom;
}

int cdStop(CdDrive &drive) {
  if (drive.digital)
    return handOver(drive, cdaudio::DiscCommand::stop);
  SdlCd cd{drive};
  return cdrules::stop(cd);
}

void cdClose(CdDrive &drive) {
  if (drive.digital) {
    drive.digital->close();
    return;
  }
  SdlCd cd{drive};
  cdrules::close(cd);
}

int cdTogglePause(CdDrive &drive) {
  if (drive.digital)
    return handOver(drive, cdaudio::DiscCommand::togglePause);
  SdlCd cd{drive};
  return cdrules::togglePause(cd);
}

int cdPlayFrom(CdDrive &drive, int track) {
  if (drive.digital)
    return handOver(drive, cdaudio::DiscCommand::playFrom, track);
  SdlCd cd{drive};
  return cdrules::playFrom(cd, track);
}

int cdPlay(CdDrive &drive) {
  if (drive.digital)
    return handOver(drive, cdaudio::DiscCommand::play);
  SdlCd cd{drive};
  return cdrules::play(cd);
}

int cdNextTrack(CdDrive &drive) {
  if (drive.digital)
    return handOver(drive, cdaudio::DiscCommand::nextTrack);
  SdlCd cd{drive};
  return cdrules::nextTrack(cd);
}

int cdPrevTrack(CdDrive &drive) {
  if (drive.digital)
    return handOver(drive, cdaudio::DiscCommand::prevTrack);
  SdlCd cd{drive};
  return cdrules::prevTrack(cd);
}
