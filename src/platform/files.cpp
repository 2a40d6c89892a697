#include "platform/files.h"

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

} // namespace platform
