// A show log's displays as a tree that the show plays back: one group with a file for each
// display, asking for the time its picture really stayed on the screen.
#pragma once

#include "collection/entry.h"

#include <memory>
#include <string>

struct Replay {
  std::unique_ptr<FolderEntry> tree;
  // ms from the start mark to the first display, as the log had it; below 0 when the log does
  // not say.
  int firstDue = -1;
};

// Reads the log at path. Relative paths are taken from the log's basedir, where the original
// ran. The original's start-up picture (its first display, named
// startupName) becomes startupPicture, this show's own. A picture still on the screen when the
// original was killed takes the show's delay. false with a message in *error when the log
// cannot be read or holds no display.
bool readReplay(const std::string &path, const std::string &startupName,
                const std::string &startupPicture, Replay *replay, std::string *error);
