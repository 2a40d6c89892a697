// Files the program opens for writing, and closing them all at once at the end of the show;
// and opening a file that is to be read as a picture without being caught by what it is.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

namespace platform {

// fopen that remembers the stream for closeAllFiles; nullptr when fopen fails.
FILE *openFile(const char *path, const char *mode);

// Remembers a stream opened otherwise for closeAllFiles; returns it (nullptr stays nullptr).
FILE *adoptFile(FILE *stream);

// Closes every stream opened with openFile and flushes standard output and standard
// error, which stay open. Returns the number of streams closed.
int closeAllFiles();

// Opens path for reading (close-on-exec, blocking reads) only when it is a regular file. The
// open itself never waits: a FIFO without a writer, a device or a socket named where a picture
// was found is refused, as is a path that became one of them since it was last looked at.
// Returns the descriptor, or -1 with errno set; *notRegular (when given) tells a path that
// exists but is no regular file (errno is then EINVAL) from one that cannot be opened.
int openRegularFile(const char *path, bool *notRegular = nullptr);

// The same as a stream ("rb"); nullptr as above.
FILE *openRegularStream(const char *path, bool *notRegular = nullptr);

// A file as it is now: another file in its place, or the same one rewritten, has another.
struct FileIdentity {
  bool known = false;
  uint64_t device = 0;
  uint64_t inode = 0;
  int64_t size = 0;
  int64_t modifiedNs = 0;
  bool operator==(const FileIdentity &o) const {
    return known == o.known && device == o.device && inode == o.inode && size == o.size &&
           modifiedNs == o.modifiedNs;
  }
  bool operator!=(const FileIdentity &o) const { return !(*this == o); }
  bool operator<(const FileIdentity &o) const;
};

// The path's identity now; known is false when it cannot be looked at.
FileIdentity identityOf(const std::string &path);

} // namespace platform
