#include "collection/scan.h"

#include "platform/listing.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <deque>
#include <string>
#include <unordered_set>
#include <vector>

namespace {

struct FolderId {
  uint64_t device;
  uint64_t inode;
  bool operator==(const FolderId &other) const {
    return device == other.device && inode == other.inode;
  }
};

struct FolderIdHash {
  size_t operator()(const FolderId &id) const {
    return std::hash<uint64_t>()(id.inode * 31 + id.device);
  }
};

struct Listed {
  std::string name;
  bool folder;
  bool linked;
  bool known;
  FolderId id;
};

struct LinkToFolder {
  FolderEntry *parent;
  std::string parentPath;
  std::string name;
  bool known;
  FolderId id;
};

std::string childPath(const std::string &path, const std::string &name) {
  return path.empty() ? name : path + pathSeparator + name;
}

// Enters every folder of the tree once, however many links lead to it: real folders first,
// depth first in listing order, then the folders that links lead to. So a folder keeps the
// place it has on disk, and a link to it, or to anything above it, is left out. Each listing
// is read to its end and closed before anything below it is listed, so no folder stays open
// while the scan descends.
class Scan {
public:
  explicit Scan(const ScanQuestions &questions) : questions_(questions) {}

  void run(FolderEntry &root) {
    pending_.push_back({&root, root.getPath()});
    for (;;) {
      while (!pending_.empty() && !stopped()) {
        Pending next = std::move(pending_.back());
        pending_.pop_back();
        enter(*next.folder, next.path);
      }
      if (stopped_ || links_.empty())
        return;
      LinkToFolder link = std::move(links_.front());
      links_.pop_front();
      if (!firstVisit(link.known, link.id))
        continue;
      FolderEntry *sub = new FolderEntry(link.name);
      link.parent->add(sub);
      pending_.push_back({sub, childPath(link.parentPath, link.name)});
    }
  }

private:
  struct Pending {
    FolderEntry *folder;
    std::string path;
  };

  // A long listing asks this often enough that a stop is felt at once.
  static constexpr size_t entriesBetweenQuestions = 1024;

  bool stopped() {
    if (!stopped_ && questions_.stopRequested && questions_.stopRequested())
      stopped_ = true;
    return stopped_;
  }

  // A folder that could not be examined cannot be recognised; it is entered.
  bool firstVisit(bool known, const FolderId &id) { return !known || visited_.insert(id).second; }

  void enter(FolderEntry &folder, const std::string &path) {
    if (questions_.entering && !questions_.entering(folder, path))
      return;
    std::vector<Listed> listed;
    list(path, &listed);
    std::vector<Pending> below;
    for (Listed &entry : listed) {
      if (!entry.folder) {
        if (!questions_.takeFile || questions_.takeFile(childPath(path, entry.name)))
          folder.add(new FileEntry(entry.name));
      } else if (entry.linked) {
        links_.push_back({&folder, path, std::move(entry.name), entry.known, entry.id});
      } else if (firstVisit(entry.known, entry.id)) {
        FolderEntry *sub = new FolderEntry(entry.name);
        folder.add(sub);
        below.push_back({sub, childPath(path, sub->name)});
      }
    }
    // Last in, first out: the first subfolder is entered first.
    for (auto it = below.rbegin(); it != below.rend(); ++it)
      pending_.push_back(std::move(*it));
  }

  void list(const std::string &path, std::vector<Listed> *listed) {
    std::string pattern = childPath(path, "*");
    platform::ListingEntry info;
    intptr_t handle = platform::openListing(pattern.c_str(), &info);
    if (handle == -1) {
      int reason = errno;
      std::printf("No files found in '%s'.\n", pattern.c_str());
      complain(path, reason);
      return;
    }
    size_t count = 0;
    do {
      if (++count % entriesBetweenQuestions == 0 && stopped())
        break;
      if (std::strcmp(info.name, ".") == 0) {
        // The folder itself: a root, or a folder reached otherwise, is known from now on.
        if (info.known)
          visited_.insert({info.device, info.inode});
        continue;
      }
      if (std::strcmp(info.name, "..") == 0)
        continue;
      if (info.attrib & (platform::attribHidden | platform::attribSystem))
        continue;
      bool isFolder = (info.attrib & platform::attribSubdir) != 0;
      listed->push_back(
          {info.name, isFolder, isFolder && info.linked, info.known, {info.device, info.inode}});
    } while (platform::readListing(handle, &info) == 0);
    int reason = errno;
    platform::closeListing(handle);
    if (!stopped_ && reason != ENOENT)
      complain(path, reason);
  }

  static void complain(const std::string &path, int reason) {
    std::fprintf(stderr, "Couldn't read folder %s: %s\n", path.empty() ? "." : path.c_str(),
                 std::strerror(reason));
  }

  const ScanQuestions &questions_;
  bool stopped_ = false;
  std::unordered_set<FolderId, FolderIdHash> visited_;
  std::vector<Pending> pending_;
  std::deque<LinkToFolder> links_;
};

} // namespace

FolderEntry &scanFolder(FolderEntry &folder, const std::function<bool()> &stopRequested) {
  ScanQuestions questions;
  questions.stopRequested = stopRequested;
  return scanFolder(folder, questions);
}

FolderEntry &scanFolder(FolderEntry &folder, const ScanQuestions &questions) {
  Scan(questions).run(folder);
  return folder;
}
