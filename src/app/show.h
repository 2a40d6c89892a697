// The running show as one value that the loop passes to what it carries out: the records
// below it, the log, the CD, the walk over the tree, the tempo being tapped and the pictures
// prepared ahead. It is made in main and lives as long as the show.
#pragma once

#include "cdaudio/cd_audio.h"
#include "collection/entry.h"
#include "collection/iterators.h"
#include "input/tap_tempo.h"
#include "platform/random.h"
#include "show/video_mode.h"
#include "showlog/show_log.h"
#include "state/show_state.h"

#include <cstdint>
#include <memory>
#include <string>

class ReadAhead;
struct LinkFollow;
class FolderFollow;
namespace remote {
class RemoteControl;
}

// The CD operations behind the cd-* commands, called only when the CD-ROM subsystem was
// initialised. Tests put recorders in their place.
struct CdOperations {
  int (*stop)(CdDrive &);
  int (*togglePause)(CdDrive &);
  int (*play)(CdDrive &);
  int (*nextTrack)(CdDrive &);
  int (*prevTrack)(CdDrive &);
};
extern const CdOperations sdlCdOperations;

struct Show {
  Show(ShowState &records, ShowLog &showLog) : state(records), log(showLog) {}
  Show(const Show &) = delete;
  Show &operator=(const Show &) = delete;

  ShowState &state;
  ShowLog &log;
  CdDrive cd;
  CdOperations cdOperations = sdlCdOperations;
  // How the fullscreen command sets a mode; tests make it fail.
  VideoModeSetter setMode = SDL_SetVideoMode;

  // The tree, once scanned, and the walk over it; walker is the walk the show follows (a
  // test's own walk, or walk). The walk's random picks are drawn from walkRandom.
  std::unique_ptr<FolderEntry> tree;
  std::unique_ptr<EntryIterator> walk;
  EntryIterator *walker = nullptr;
  platform::Random walkRandom;

  // The picture the last display showed.
  std::string shownPath;

  // The show times of a tempo being tapped; none while no tempo is tapped.
  std::unique_ptr<DelayMedianList> tapList;

  // Pictures prepared by the workers; none when the show prepares them itself.
  ReadAhead *readAhead = nullptr;
  // The data a decoder may use, whose eighth in pixels a header may claim; 0 for no check.
  uint64_t pictureMemoryLimit = 0;

  // The commands from outside (-ipc, -osc); none without those options.
  remote::RemoteControl *remote = nullptr;

  // The Link session the show follows (-link); none without it.
  LinkFollow *link = nullptr;

  // The watched folders (-watch, -newest); none without those options.
  FolderFollow *follow = nullptr;
};
