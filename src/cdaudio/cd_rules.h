// The rules of the CD operations, written once for every kind of drive: SDL's CD interface
// (cd_audio.cpp) and the disc read digitally (disc_player.cpp). A Drive offers
//   bool isOpen();                    a drive is open
//   int numDrives(std::string *why);  the drives there are; *why when there is none
//   bool open(std::string *why);      opens drive 0; *why when it cannot
//   std::string name();               drive 0's name
//   int status();                     asked afresh, bringing currentTrack() up to date
//   int numTracks(); int currentTrack(); Uint32 trackFrames(int track);
//   int playToEnd(int track);         0 when the drive takes it, else -1
//   int pause(); int resume(); int stop(); void close();
// Results: -1 not possible now or the drive failed, 0 done, 1 a skip already at the end.
#pragma once

#include <SDL.h>

#include <cstdio>
#include <string>

// The line the opening lists for one track: its index and its length in whole minutes and
// seconds.
std::string trackLengthLine(int track, Uint32 frames);

namespace cdrules {

// "Device 0 contains N tracks" and a line a track, as the opening lists them.
template <class Drive> std::string contentsListing(Drive &d) {
  std::string listing = "Device 0 contains " + std::to_string(d.numTracks()) + " tracks\n";
  for (int i = 0; i < d.numTracks(); ++i)
    listing += trackLengthLine(i, d.trackFrames(i));
  return listing;
}

template <class Drive> int stop(Drive &d) {
  if (d.status() <= CD_TRAYEMPTY)
    return -1;
  return d.stop();
}

template <class Drive> void close(Drive &d) {
  if (!d.isOpen())
    return;
  stop(d);
  d.close();
}

template <class Drive> bool open(Drive &d) {
  if (d.isOpen())
    close(d);
  std::string why;
  int drives = d.numDrives(&why);
  if (drives <= 0) {
    std::fprintf(stderr, "No CDROM devices available (%s)\n", why.c_str());
    return false;
  }
  // Printed in one piece, as a drive read on a thread of its own must: no line the show prints
  // meanwhile comes between.
  std::string listing = "Found " + std::to_string(drives) + " CDROM devices\n";
  if (!d.open(&why)) {
    std::fputs(listing.c_str(), stdout);
    std::fflush(stdout);
    std::fprintf(stderr, "Couldn't open drive: %s\n", why.c_str());
    return false;
  }
  // A drive may read its table of contents only when asked for the status.
  d.status();
  listing += "Name of device 0: " + d.name() + "\n" + contentsListing(d);
  std::fputs(listing.c_str(), stdout);
  std::fflush(stdout);
  return true;
}

template <class Drive> int togglePause(Drive &d) {
  switch (d.status()) {
  case CD_PLAYING:
    return d.pause();
  case CD_PAUSED:
    return d.resume();
  default:
    return -1;
  }
}

template <class Drive> int playFrom(Drive &d, int track) {
  if (d.status() <= CD_TRAYEMPTY)
    return -1;
  int n = d.numTracks();
  if (track >= n)
    track = n - 1;
  return d.playToEnd(track) == 0 ? 0 : -1;
}

template <class Drive> int play(Drive &d) {
  if (!d.isOpen())
    open(d);
  switch (d.status()) {
  case CD_STOPPED:
    return playFrom(d, 0);
  case CD_PLAYING:
    return playFrom(d, d.currentTrack());
  case CD_PAUSED:
    return d.resume();
  default:
    return -1;
  }
}

template <class Drive> int nextTrack(Drive &d) {
  if (d.status() != CD_PLAYING)
    return -1;
  if (d.currentTrack() + 1 == d.numTracks())
    return 1;
  return playFrom(d, d.currentTrack() + 1);
}

template <class Drive> int prevTrack(Drive &d) {
  if (d.status() != CD_PLAYING)
    return -1;
  if (d.currentTrack() == 0)
    return 1;
  return playFrom(d, d.currentTrack() - 1);
}

} // namespace cdrules
