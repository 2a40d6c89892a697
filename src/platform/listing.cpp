#include "platform/listing.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace platform {
namespace {

struct Listing {
  DIR *dir;
  dev_t device;
  ino_t inode;
};

// The scan keeps one listing open per level of its descent, so the open listings are the
// folders on the path from the root: a folder found among them would be entered again.
std::vector<Listing *> openListings;

bool isOpenFolder(dev_t device, ino_t inode) {
  return std::any_of(openListings.begin(), openListings.end(),
                     [&](const Listing *l) { return l->device == device && l->inode == inode; });
}

bool isDotName(const char *name) {
  return name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'));
}

// Attributes after following links. Only links, unknown kinds and folders cost a stat: a
// folder's device and inode are needed to recognise a loop.
unsigned attributesOf(const Listing &listing, const dirent &entry) {
  const char *name = entry.d_name;
  if (isDotName(name))
    return _A_SUBDIR;
  unsigned attrib = name[0] == '.' ? _A_HIDDEN : 0;
  switch (entry.d_type) {
  case DT_REG:
    return attrib;
  case DT_DIR:
  case DT_LNK:
  case DT_UNKNOWN:
    break;
  default:
    return attrib | _A_SYSTEM;
  }
  struct stat info;
  if (fstatat(dirfd(listing.dir), name, &info, 0) != 0) {
    // A folder that cannot be examined is still a folder; its own listing will fail and say
    // so. Anything else that cannot be followed (a dangling link) is never opened.
    return attrib | (entry.d_type == DT_DIR ? _A_SUBDIR : _A_SYSTEM);
  }
  if (S_ISREG(info.st_mode))
    return attrib;
  if (S_ISDIR(info.st_mode))
    return attrib | (isOpenFolder(info.st_dev, info.st_ino) ? _A_SYSTEM : _A_SUBDIR);
  return attrib | _A_SYSTEM;
}

bool readEntry(Listing &listing, _finddata_t *info) {
  const dirent *entry = readdir(listing.dir);
  if (!entry)
    return false;
  std::strncpy(info->name, entry->d_name, sizeof info->name - 1);
  info->name[sizeof info->name - 1] = '\0';
  info->attrib = attributesOf(listing, *entry);
  return true;
}

void closeListing(Listing *listing) {
  openListings.erase(std::remove(openListings.begin(), openListings.end(), listing),
                     openListings.end());
  closedir(listing->dir);
  delete listing;
}

} // namespace

intptr_t _findfirst(const char *pattern, _finddata_t *info) {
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
    closedir(dir);
    return -1;
  }
  Listing *listing = new Listing{dir, self.st_dev, self.st_ino};
  openListings.push_back(listing);
  if (!readEntry(*listing, info)) {
    closeListing(listing);
    return -1;
  }
  return reinterpret_cast<intptr_t>(listing);
}

int _findnext(intptr_t handle, _finddata_t *info) {
  if (handle == -1 || handle == 0)
    return -1;
  return readEntry(*reinterpret_cast<Listing *>(handle), info) ? 0 : -1;
}

int _findclose(intptr_t handle) {
  if (handle == -1 || handle == 0)
    return -1;
  closeListing(reinterpret_cast<Listing *>(handle));
  return 0;
}

} // namespace platform
