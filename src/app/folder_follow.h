// Watched folders (-watch, -newest): files and folders that come and go below the show's
// folder during the show join its tree in their sorted place or leave it, without a rescan.
// With -newest the walk runs backward from the last picture, and each new picture is shown as
// soon as it is complete; the walk then goes on backward from it. Where the system gives no
// watch, the show says so once and shows the folder as it was.
#pragma once

#include "collection/entry.h"
#include "collection/scan.h"
#include "platform/folder_watch.h"
#include "platform/random.h"

#include <cstddef>
#include <functional>
#include <string>
#include <unordered_map>
#include <vector>

struct Show;
class EntryIterator;

class FolderFollow {
public:
  explicit FolderFollow(bool newest) : newest_(newest) {}
  // False, with the reason in *error, when the system gives no watch.
  bool open(std::string *error);

  // What the scan of the show's folder asks: every folder is watched before it is listed, so
  // that nothing made meanwhile is missed.
  ScanQuestions questions(const std::function<bool()> &stopRequested);
  // The walk over the scanned tree: backward with -newest; a walk of an empty folder too, since
  // pictures may join it.
  EntryIterator *makeWalk(FolderEntry &tree, platform::Random *random) const;

  // Applies to the watched folders at most maxChanges of what happened (and reads a few of
  // them again after the system dropped changes). stopRequested ends the scan of a folder that
  // came in. Returns the picture completed last, or nullptr when none was.
  FileEntry *apply(size_t maxChanges, const std::function<bool()> &stopRequested);

  bool newest() const { return newest_; }
  // The folders watched now.
  size_t watched() const { return byWatch_.size(); }

  // -newest: the picture to show next, nullptr when none is new.
  FileEntry *pending = nullptr;
  // The show ended the picture on its way to make room for the new one, and has yet to take
  // back what it asked for that.
  bool dropping = false;
  // The walk was moved onto a new picture when displays were this many; until the next
  // display that picture is on its way and is not dropped for a newer one.
  bool onNewest = false;
  long displaysAtTake = 0;

private:
  bool entering(FolderEntry &folder, const std::string &path);
  void forget(Entry *removed);
  void removeChild(FolderEntry &folder, const std::string &name);
  void addFolder(FolderEntry &parent, const std::string &name,
                 const std::function<bool()> &stopRequested);
  void relist(FolderEntry &folder, const std::function<bool()> &stopRequested);

  bool newest_;
  platform::FolderWatch watch_;
  bool complained_ = false;
  std::unordered_map<int, FolderEntry *> byWatch_;
  std::unordered_map<const FolderEntry *, int> watchOf_;
  std::vector<platform::FolderChange> changes_;
  // Folders to read again after an overflow, a few at a time.
  std::vector<FolderEntry *> relisting_;
};

// Takes in what changed below the watched folders, without waiting; with -newest a new
// picture ends the one on its way (unless that is a new one too) and waits to be taken by
// the walk. Nothing before the folder is scanned, nor without -watch.
void followFolders(Show &show);

// -newest: moves walk onto the new picture, which is then shown at once (as after a forced
// advance, unless the show is paused); false when none waits.
bool takeNewest(Show &show, EntryIterator &walk);

// Whether a new picture waits to be taken: a rest after an empty pass ends for it.
bool newestWaiting(const Show &show);
