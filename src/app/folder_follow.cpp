#include "app/folder_follow.h"

#include "app/show.h"
#include "app/show_loop.h"
#include "collection/iterators.h"
#include "collection/tree_changes.h"
#include "platform/listing.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <utility>

namespace {

// Changes taken in at one taking of the events: a burst of thousands of files is spread over
// several takings, which come every few ms, so no display waits long for it.
constexpr size_t changesPerTake = 512;
// Folders read again per taking after the system dropped changes.
constexpr size_t relistsPerTake = 8;

std::string childPath(const std::string &path, const std::string &name) {
  return path.empty() ? name : path + pathSeparator + name;
}

} // namespace

bool FolderFollow::open(std::string *error) {
  if (watch_.open())
    return true;
  *error = std::string("Couldn't watch folders: ") + std::strerror(errno);
  return false;
}

bool FolderFollow::entering(FolderEntry &folder, const std::string &path) {
  int watch = watch_.add(path);
  if (watch < 0) {
    // Past the system's limit on watches every further folder fails alike: one message says
    // it; the folder is still shown as it is.
    if (!complained_)
      std::fprintf(stderr, "Couldn't watch folder %s: %s\n", path.c_str(), std::strerror(errno));
    complained_ = true;
    return true;
  }
  auto known = byWatch_.find(watch);
  // The same folder by another path is in the tree already: entered once, as in the scan.
  if (known != byWatch_.end() && known->second != &folder && !known->second->removed)
    return false;
  if (known != byWatch_.end())
    watchOf_.erase(known->second);
  byWatch_[watch] = &folder;
  watchOf_[&folder] = watch;
  return true;
}

ScanQuestions FolderFollow::questions(const std::function<bool()> &stopRequested) {
  ScanQuestions q;
  q.stopRequested = stopRequested;
  q.entering = [this](FolderEntry &folder, const std::string &path) {
    return entering(folder, path);
  };
  return q;
}

EntryIterator *FolderFollow::makeWalk(FolderEntry &tree, platform::Random *random) const {
  return new FolderIterator(&tree, newest_ ? Backward : NoFlags, random);
}

// The watches of a folder that left, and of every folder below it, end.
void FolderFollow::forget(Entry *removed) {
  auto *folder = dynamic_cast<FolderEntry *>(removed);
  if (!folder)
    return;
  auto watch = watchOf_.find(folder);
  if (watch != watchOf_.end()) {
    watch_.remove(watch->second);
    byWatch_.erase(watch->second);
    watchOf_.erase(watch);
  }
  for (Entry *child : folder->children)
    forget(child);
}

void FolderFollow::removeChild(FolderEntry &folder, const std::string &name) {
  Entry *removed = removeEntry(folder, name);
  if (removed)
    forget(removed);
  if (pending && pending->removed)
    pending = nullptr;
}

// A folder that came in is read whole, its own folders watched before they are listed; files
// in it that are still being written join when they are closed.
void FolderFollow::addFolder(FolderEntry &parent, const std::string &name,
                             const std::function<bool()> &stopRequested) {
  Entry *there = findChild(parent, name);
  if (there && !there->removed)
    return;
  auto *folder = new FolderEntry(name);
  folder->parent = &parent;
  ScanQuestions q = questions(stopRequested);
  q.takeFile = [](const std::string &path) { return !platform::beingWritten(path); };
  bool refused = false;
  q.entering = [this, folder, &refused](FolderEntry &entered, const std::string &path) {
    bool enter = entering(entered, path);
    if (&entered == folder && !enter)
      refused = true;
    return enter;
  };
  scanFolder(*folder, q);
  if (refused) {
    delete folder;
    return;
  }
  folder->sort();
  insertEntry(parent, folder);
}

// After an overflow: what the folder holds now against what the tree has of it.
void FolderFollow::relist(FolderEntry &folder, const std::function<bool()> &stopRequested) {
  std::string path = folder.getPath();
  std::vector<std::pair<std::string, bool>> listed;
  platform::ListingEntry info;
  std::string pattern = childPath(path, "*");
  intptr_t handle = platform::openListing(pattern.c_str(), &info);
  if (handle == -1)
    return;
  do {
    bool dots = std::strcmp(info.name, ".") == 0 || std::strcmp(info.name, "..") == 0;
    if (!dots && !(info.attrib & (platform::attribHidden | platform::attribSystem)))
      listed.emplace_back(info.name, (info.attrib & platform::attribSubdir) != 0);
  } while (platform::readListing(handle, &info) == 0);
  platform::closeListing(handle);
  std::sort(listed.begin(), listed.end());

  std::vector<std::string> gone;
  for (const Entry *child : folder.children) {
    auto at = std::lower_bound(listed.begin(), listed.end(), std::make_pair(child->name, false));
    bool there = at != listed.end() && at->first == child->name;
    bool sameKind = there && at->second == !child->isPicture();
    if (!child->removed && !sameKind)
      gone.push_back(child->name);
  }
  for (const std::string &name : gone)
    removeChild(folder, name);
  for (const auto &[name, isFolder] : listed) {
    Entry *there = findChild(folder, name);
    if (there && !there->removed)
      continue;
    if (isFolder)
      addFolder(folder, name, stopRequested);
    else if (!platform::beingWritten(childPath(path, name)))
      insertEntry(folder, new FileEntry(name));
  }
}

FileEntry *FolderFollow::apply(size_t maxChanges, const std::function<bool()> &stopRequested) {
  FileEntry *completed = nullptr;
  changes_.clear();
  watch_.read(&changes_, maxChanges);
  for (const platform::FolderChange &change : changes_) {
    using Kind = platform::FolderChange::Kind;
    if (change.kind == Kind::overflow) {
      relisting_.clear();
      for (const auto &[watch, folder] : byWatch_)
        relisting_.push_back(folder);
      continue;
    }
    auto known = byWatch_.find(change.watch);
    if (known == byWatch_.end())
      continue;
    FolderEntry &folder = *known->second;
    switch (change.kind) {
    case Kind::fileAdded: {
      Entry *entry = insertEntry(folder, new FileEntry(change.name));
      // A picture written again under its name is the newest as much as a new one.
      if (!entry)
        entry = findChild(folder, change.name);
      if (entry && entry->isPicture())
        completed = static_cast<FileEntry *>(entry);
      break;
    }
    case Kind::folderAdded:
      addFolder(folder, change.name, stopRequested);
      break;
    case Kind::removed:
      removeChild(folder, change.name);
      break;
    case Kind::watchEnded:
      byWatch_.erase(known);
      watchOf_.erase(&folder);
      if (folder.parent && !folder.removed)
        removeChild(*folder.parent, folder.name);
      break;
    case Kind::overflow:
      break;
    }
  }
  for (size_t i = 0; i < relistsPerTake && !relisting_.empty(); ++i) {
    FolderEntry *folder = relisting_.back();
    relisting_.pop_back();
    if (!folder->removed)
      relist(*folder, stopRequested);
  }
  if (completed && completed->removed)
    completed = nullptr;
  return completed;
}

void followFolders(Show &show) {
  FolderFollow *follow = show.follow;
  if (!follow || !show.tree)
    return;
  FileEntry *completed = follow->apply(changesPerTake, [&show] { return endOfShowPending(show); });
  if (follow->pending && follow->pending->removed)
    follow->pending = nullptr;
  if (!completed || !follow->newest() || !show.walker)
    return;
  follow->pending = completed;
  Pacing &pacing = show.state.pacing;
  bool newestOnItsWay = follow->onNewest && pacing.displays == follow->displaysAtTake;
  // A paused show shows the new picture at the next step the user asks for.
  if (show.state.settings.pause || newestOnItsWay || follow->dropping)
    return;
  // As a folder jump does: the picture on its way ends without a display.
  if (pacing.changeDirCount <= 0) {
    pacing.changeDirCount = 1;
    follow->dropping = true;
  }
}

bool takeNewest(Show &show, EntryIterator &walk) {
  FolderFollow *follow = show.follow;
  if (!follow || !follow->pending)
    return false;
  FileEntry *target = follow->pending;
  follow->pending = nullptr;
  Pacing &pacing = show.state.pacing;
  if (follow->dropping) {
    follow->dropping = false;
    if (pacing.changeDirCount > 0)
      --pacing.changeDirCount;
  }
  if (!walk.moveTo(target))
    return false;
  if (!show.state.settings.pause)
    pacing.nextPic = std::max(pacing.nextPic, 1);
  follow->onNewest = true;
  follow->displaysAtTake = pacing.displays;
  return true;
}

bool newestWaiting(const Show &show) {
  return show.follow && show.follow->pending && !show.follow->pending->removed;
}
