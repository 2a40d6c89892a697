// Directory listing by pattern: each entry's name with its hidden, system and folder
// attributes, in the order the system lists them, "." and ".." included. Folders also come
// with their identity, so that a scan can tell a folder it has entered already.
#pragma once

#include <cstdint>

namespace platform {

constexpr unsigned attribHidden = 0x02;
constexpr unsigned attribSystem = 0x04;
constexpr unsigned attribSubdir = 0x10;

struct ListingEntry {
  unsigned attrib;
  char name[256];
  // For "." the listed folder itself, for an entry with attribSubdir the folder it leads to
  // after following links; known is false when that folder could not be examined.
  bool known;
  uint64_t device;
  uint64_t inode;
  // The entry is a symbolic link (to a folder, when it has attribSubdir).
  bool linked;
};

// pattern is a folder path followed by the separator and "*" (or "*" alone for the current
// folder). Returns a handle and fills info with the first entry, or -1 with errno set when the
// folder cannot be listed. The handle holds one open folder until closeListing.
intptr_t openListing(const char *pattern, ListingEntry *info);
// 0 and the next entry in info, or non-zero when none is left: errno is then ENOENT at the
// end of the listing and the system's reason when reading failed.
int readListing(intptr_t handle, ListingEntry *info);
int closeListing(intptr_t handle);

} // namespace platform
