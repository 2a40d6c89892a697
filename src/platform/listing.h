// Directory listing by pattern: each entry's name with its hidden, system and folder
// attributes, in the order the system lists them, "." and ".." included.
#pragma once

#include <cstdint>

namespace platform {

constexpr unsigned _A_HIDDEN = 0x02;
constexpr unsigned _A_SYSTEM = 0x04;
constexpr unsigned _A_SUBDIR = 0x10;

struct _finddata_t {
  unsigned attrib;
  char name[256];
};

// pattern is a folder path followed by the separator and "*" (or "*" alone for the current
// folder). Returns a handle and fills info with the first entry, or -1 when the folder cannot
// be listed.
intptr_t _findfirst(const char *pattern, _finddata_t *info);
// 0 and the next entry in info, or non-zero when none is left.
int _findnext(intptr_t handle, _finddata_t *info);
int _findclose(intptr_t handle);

} // namespace platform
