#include "platform/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <tuple>
#include <vector>

namespace platform {
namespace {
std::vector<FILE *> &openStreams() {
  static std::vector<FILE *> streams;
  return streams;
}
} // namespace

FILE *openFile(const char *path, const char *mode) {
  FILE *f = std::fopen(path, mode);
  if (f)
    openStreams().push_back(f);
  return f;
}

FILE *adoptFile(FILE *stream) {
  if (stream)
    openStreams().push_back(stream);
  return stream;
}

int closeAllFiles() {
  int closed = 0;
  for (FILE *f : openStreams()) {
    std::fclose(f);
    ++closed;
  }
  openStreams().clear();
  std::fflush(stdout);
  std::fflush(stderr);
  return closed;
}

int openRegularFile(const char *path, bool *notRegular) {
  if (notRegular)
    *notRegular = false;
  // Looked at before the open, for a socket, which cannot be opened at all; and again after
  // it, for whatever took the path's place in between.
  struct stat st;
  bool irregular = stat(path, &st) == 0 && !S_ISREG(st.st_mode);
  int fd = irregular ? -1 : open(path, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd >= 0 && (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode))) {
    irregular = true;
    close(fd);
    fd = -1;
  }
  if (irregular) {
    if (notRegular)
      *notRegular = true;
    errno = EINVAL;
    return -1;
  }
  if (fd < 0)
    return -1;
  // Reads of a regular file never block anyway; the flag is cleared for the libraries that
  // take the descriptor and would not expect it.
  int flags = fcntl(fd, F_GETFL);
  if (flags >= 0)
    fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
  return fd;
}

FILE *openRegularStream(const char *path, bool *notRegular) {
  int fd = openRegularFile(path, notRegular);
  if (fd < 0)
    return nullptr;
  FILE *f = fdopen(fd, "rb");
  if (!f) {
    int error = errno;
    close(fd);
    errno = error;
  }
  return f;
}

bool FileIdentity::operator<(const FileIdentity &o) const {
  return std::tie(known, device, inode, size, modifiedNs) <
         std::tie(o.known, o.device, o.inode, o.size, o.modifiedNs);
}

FileIdentity identityOf(const std::string &path) {
  FileIdentity id;
  struct stat st;
  if (stat(path.c_str(), &st) != 0)
    return id;
  id.known = true;
  id.device = st.st_dev;
  id.inode = st.st_ino;
  id.size = st.st_size;
  id.modifiedNs = int64_t{st.st_mtim.tv_sec} * 1000000000 + st.st_mtim.tv_nsec;
  return id;
}

} // namespace platform
