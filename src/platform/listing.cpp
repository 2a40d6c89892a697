#include "platform/listing.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <string>

namespace platform {
namespace {

struct Listing {
  DIR *dir;
  dev_t device;
  ino_t inode;
};

bool isDotName(const char *name) {
  return name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'));
}

void setIdentity(ListingEntry *info, const struct stat &folder) {
  info->known = true;
  info->device = static_cast<uint64_t>(folder.st_dev);
  info->inode = static_cast<uint64_t>(folder.st_ino);
}

// Attributes after following links. Only links, unknown kinds and folders cost a stat: a
// folder's identity is wanted by the scan.
void describe(const Listing &listing, const dirent &entry, ListingEntry *info) {
  const char *name = entry.d_name;
  info->known = false;
  info->device = 0;
  info->inode = 0;
  info->linked = entry.d_type == DT_LNK;
  if (isDotName(name)) {
    info->attrib = attribSubdir;
    if (name[1] == '\0') {
      info->known = true;
      info->device = listing.device;
      info->inode = listing.inode;
    }
    return;
  }
  unsigned attrib = name[0] == '.' ? attribHidden : 0;
  struct stat st;
  switch (entry.d_type) {
  case DT_REG:
    info->attrib = attrib;
    return;
  case DT_DIR:
  case DT_LNK:
    break;
  case DT_UNKNOWN:
    info->linked =
        fstatat(dirfd(listing.dir), name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode);
    break;
  default:
    info->attrib = attrib | attribSystem;
    return;
  }
  if (fstatat(dirfd(listing.dir), name, &st, 0) != 0) {
    // A folder that cannot be examined is still a folder; its own listing will fail and say
    // so. Anything else that cannot be followed (a dangling link) is never opened.
    info->attrib = attrib | (entry.d_type == DT_DIR ? attribSubdir : attribSystem);
    return;
  }
  if (S_ISDIR(st.st_mode)) {
    setIdentity(info, st);
    info->attrib = attrib | attribSubdir;
  } else {
    info->attrib = attrib | (S_ISREG(st.st_mode) ? 0 : attribSystem);
  }
}

bool readEntry(Listing &listing, ListingEntry *info) {
  errno = 0;
  const dirent *entry = readdir(listing.dir);
  if (!entry) {
    if (errno == 0)
      errno = ENOENT;
    return false;
  }
  std::strncpy(info->name, entry->d_name, sizeof info->name - 1);
  info->name[sizeof info->name - 1] = '\0';
  describe(listing, *entry, info);
  return true;
}

void release(Listing *listing) {
  int saved = errno;
  closedir(listing->dir);
  delete listing;
  errno = saved;
}

} // namespace

intptr_t openListing(const char *pattern, ListingEntry *info) {
  // Only "folder/*" and "*" are asked for: the folder is everything before the asterisk.
  std::string folder(pattern);
  if (!folder.empty() && folder.back() == '*')
    folder.pop_back();
  if (folder.empty())
    folder = ".";

  DIR *dir = opendir(folder.c_str());
  if (!dir)
    return -1;
  struct stat self;
  if (fstat(dirfd(dir), &self) != 0) {
    int saved = errno;
    closedir(dir);
    errno = saved;
    return -1;
  }
  Listing *listing = new Listing{dir, self.st_dev, self.st_ino};
  if (!readEntry(*listing, info)) {
    release(listing);
    return -1;
  }
  return reinterpret_cast<intptr_t>(listing);
}

int readListing(intptr_t handle, ListingEntry *info) {
  if (handle == -1 || handle == 0) {
    errno = EINVAL;
    return -1;
  }
  return readEntry(*reinterpret_cast<Listing *>(handle), info) ? 0 : -1;
}

int closeListing(intptr_t handle) {
  if (handle == -1 || handle == 0)
    return -1;
  release(reinterpret_cast<Listing *>(handle));
  return 0;
}

} // namespace platform
