// Reading a folder tree from the disk into the collection.
#pragma once

#include "collection/entry.h"

#include <functional>

// Fills folder from the disk, leaving out ".", "..", hidden and system entries, and entering
// every folder (by device and inode) once in the whole tree: a folder reached again through
// a link is left out like a loop, and a real folder is kept where it is rather than where a
// link leads to it. A folder that cannot be listed prints "No files found in '%s'.\n" with its
// listing pattern on standard output and the reason on standard error, and stays empty.
// stopRequested, when given, is asked before each folder and every thousand or so entries;
// once it answers true the scan ends, and the tree keeps what was read so far. Returns folder.
FolderEntry &scanFolder(FolderEntry &folder, const std::function<bool()> &stopRequested = {});

// The same with more questions to the caller, each one optional: entering is asked with each
// folder and its path before it is listed, and a folder it answers false for stays empty;
// takeFile is asked with each file's path, and a file it answers false for is left out.
struct ScanQuestions {
  std::function<bool()> stopRequested;
  std::function<bool(FolderEntry &, const std::string &)> entering;
  std::function<bool(const std::string &)> takeFile;
};
FolderEntry &scanFolder(FolderEntry &folder, const ScanQuestions &questions);
