#include "platform/folder_watch.h"

#include <fcntl.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace platform {
namespace {

// IN_CLOSE_WRITE rather than IN_CREATE or IN_MODIFY for files: a picture is taken only once
// its writer has closed it. Links and folders have no close, so their IN_CREATE counts.
constexpr uint32_t watchedEvents =
    IN_CLOSE_WRITE | IN_MOVED_TO | IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_ONLYDIR;

// Room for a few hundred records at once; the kernel never splits one across reads.
constexpr size_t bufferSize = 64 * 1024;

// Records that give no change (hidden names, files still open) count too, so that a flood of
// them cannot keep one call reading.
constexpr size_t recordsPerChange = 4;

} // namespace

FolderWatch::~FolderWatch() {
  if (fd_ >= 0)
    close(fd_);
}

bool FolderWatch::open() {
  if (fd_ >= 0)
    return true;
  fd_ = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  if (fd_ < 0)
    return false;
  buffer_.resize(bufferSize);
  return true;
}

int FolderWatch::add(const std::string &path) {
  if (fd_ < 0) {
    errno = EBADF;
    return -1;
  }
  int watch = inotify_add_watch(fd_, path.c_str(), watchedEvents);
  if (watch >= 0)
    paths_.emplace(watch, path);
  return watch;
}

void FolderWatch::remove(int watch) {
  if (paths_.erase(watch) > 0)
    inotify_rm_watch(fd_, watch);
}

bool FolderWatch::recordWaiting() const {
  if (end_ - begin_ < sizeof(inotify_event))
    return false;
  inotify_event head;
  std::memcpy(&head, buffer_.data() + begin_, sizeof head);
  return end_ - begin_ >= sizeof head + head.len;
}

void FolderWatch::classify(int watch, unsigned mask, const std::string &name,
                           std::vector<FolderChange> *changes) {
  if (mask & IN_Q_OVERFLOW) {
    changes->push_back({FolderChange::Kind::overflow, -1, {}});
    return;
  }
  if (mask & IN_IGNORED) {
    paths_.erase(watch);
    changes->push_back({FolderChange::Kind::watchEnded, watch, {}});
    return;
  }
  auto folder = paths_.find(watch);
  // Changes of a watch already removed, and of the watched folder itself, say nothing of its
  // entries.
  if (folder == paths_.end() || name.empty() || name[0] == '.')
    return;
  if (mask & (IN_DELETE | IN_MOVED_FROM)) {
    changes->push_back({FolderChange::Kind::removed, watch, name});
    return;
  }
  if ((mask & IN_ISDIR) && (mask & (IN_CREATE | IN_MOVED_TO))) {
    changes->push_back({FolderChange::Kind::folderAdded, watch, name});
    return;
  }
  std::string path = folder->second + '/' + name;
  struct stat st;
  if (mask & IN_CREATE) {
    // A new regular file is still being written; its close will tell. A link, or a second
    // name of a file that exists already, is complete at once.
    if (lstat(path.c_str(), &st) != 0 || (S_ISREG(st.st_mode) && st.st_nlink < 2))
      return;
    if (!S_ISLNK(st.st_mode) && !S_ISREG(st.st_mode))
      return;
  }
  // Writing into a FIFO closes it too; a dangling link leads nowhere.
  if (stat(path.c_str(), &st) != 0)
    return;
  if (S_ISREG(st.st_mode))
    changes->push_back({FolderChange::Kind::fileAdded, watch, name});
  else if (S_ISDIR(st.st_mode))
    changes->push_back({FolderChange::Kind::folderAdded, watch, name});
}

size_t FolderWatch::read(std::vector<FolderChange> *changes, size_t max) {
  if (fd_ < 0)
    return 0;
  size_t before = changes->size();
  size_t records = 0;
  while (changes->size() - before < max && records < max * recordsPerChange) {
    if (!recordWaiting()) {
      // Whatever part of a record is left moves to the front, and the rest is filled.
      std::memmove(buffer_.data(), buffer_.data() + begin_, end_ - begin_);
      end_ -= begin_;
      begin_ = 0;
      ssize_t got = ::read(fd_, buffer_.data() + end_, buffer_.size() - end_);
      if (got <= 0)
        break;
      end_ += static_cast<size_t>(got);
      if (!recordWaiting())
        break;
    }
    inotify_event head;
    std::memcpy(&head, buffer_.data() + begin_, sizeof head);
    const char *nameStart = buffer_.data() + begin_ + sizeof head;
    // The name is padded with NULs to the record's length.
    std::string name(nameStart, strnlen(nameStart, head.len));
    begin_ += sizeof head + head.len;
    ++records;
    classify(head.wd, head.mask, name, changes);
  }
  return changes->size() - before;
}

bool beingWritten(const std::string &path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd < 0)
    return false;
  // No owner is set for the descriptor, so a writer that opens the file meanwhile sends no
  // signal; the lease is let go at once.
  bool writing = fcntl(fd, F_SETLEASE, F_RDLCK) != 0 && errno == EAGAIN;
  if (!writing)
    fcntl(fd, F_SETLEASE, F_UNLCK);
  close(fd);
  return writing;
}

} // namespace platform
