// Watching folders for what comes and goes in them (inotify): a file once it is complete
// (closed after writing, moved in, or linked), a folder made or moved in, an entry deleted or
// moved out. Nothing here waits; a failure is a return value with errno set.
#pragma once

#include <cstddef>
#include <string>
#include <unordered_map>
#include <vector>

namespace platform {

struct FolderChange {
  enum class Kind {
    // A regular file (or a link to one) that is complete: nobody writes it any more.
    fileAdded,
    // A folder, or a link to one.
    folderAdded,
    // An entry that was deleted or moved away; a file or a folder, whichever it was.
    removed,
    // The system dropped changes: what the watched folders hold must be read again.
    overflow,
    // The watch ended: its folder was deleted, or its file system unmounted.
    watchEnded,
  };
  Kind kind;
  int watch;
  // The entry's name in the watched folder; empty for overflow and watchEnded.
  std::string name;
};

class FolderWatch {
public:
  FolderWatch() = default;
  ~FolderWatch();
  FolderWatch(const FolderWatch &) = delete;
  FolderWatch &operator=(const FolderWatch &) = delete;

  // False, with errno set, when the system gives no watch.
  bool open();
  // The descriptor that turns readable when something happened; -1 before open.
  int fd() const { return fd_; }

  // Watches the folder at path (links followed) and returns its watch number, or -1 with
  // errno set. One folder has one number however many paths lead to it, so a number already
  // handed out means the folder is watched already.
  int add(const std::string &path);
  // Ends a watch; its watchEnded change still comes and can be ignored.
  void remove(int watch);

  // Appends at most max changes that happened, without waiting, and returns how many it
  // appended; what is left stays for the next call. Hidden entries (a name beginning with
  // "."), entries that are neither a regular file nor a folder after following links, and
  // files still being written are left out.
  size_t read(std::vector<FolderChange> *changes, size_t max);

private:
  // Whether a complete record waits in the buffer.
  bool recordWaiting() const;
  void classify(int watch, unsigned mask, const std::string &name,
                std::vector<FolderChange> *changes);

  int fd_ = -1;
  std::unordered_map<int, std::string> paths_;
  std::vector<char> buffer_;
  size_t begin_ = 0;
  size_t end_ = 0;
};

// Whether some process has the regular file at path open for writing (it cannot be leased
// then); false when that cannot be told, as on a file system without leases.
bool beingWritten(const std::string &path);

} // namespace platform
