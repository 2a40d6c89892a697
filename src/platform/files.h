// Files the program opens for writing, and closing them all at once at the end of the show.
#pragma once

#include <cstdio>

namespace platform {

// fopen that remembers the stream for closeAllFiles; nullptr when fopen fails.
FILE *openFile(const char *path, const char *mode);

// Remembers a stream opened otherwise for closeAllFiles; returns it (nullptr stays nullptr).
FILE *adoptFile(FILE *stream);

// Closes every stream opened with openFile and flushes standard output and standard
// error, which stay open. Returns the number of streams closed.
int closeAllFiles();

} // namespace platform
