#include "collection/entry.h"

#include "collection/iterators.h"
#include "platform/listing.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

Entry::Entry(const std::string &entryName) : parent(nullptr), name(entryName) {}
Entry::~Entry() = default;

void Entry::sort() {}

bool Entry::operator<(const Entry &other) const { return name < other.name; }
bool Entry::operator>(const Entry &other) const { return name > other.name; }
bool Entry::operator==(const Entry &other) const { return name == other.name; }
bool Entry::operator!=(const Entry &other) const { return name != other.name; }
bool Entry::operator<=(const Entry &other) const { return name <= other.name; }
bool Entry::operator>=(const Entry &other) const { return name >= other.name; }

std::string Entry::getPath() const {
  if (!parent)
    return name;
  std::string prefix = parent->getPath();
  if (prefix.empty())
    return name;
  return prefix + pathSeparator + name;
}

FolderEntry::FolderEntry(const std::string &entryName) : Entry(entryName) {}

FolderEntry::~FolderEntry() {
  for (Entry *child : children)
    delete child;
}

bool FolderEntry::isPicture() const { return false; }

void FolderEntry::add(Entry *child) {
  child->parent = this;
  children.push_back(child);
  // Only a "no" can turn wrong, and an ancestor that said "no" knew this folder's answer.
  for (FolderEntry *f = this; f && f->holds == Holds::no; f = f->parent)
    f->holds = Holds::unknown;
}

bool FolderEntry::holdsFile() const {
  if (holds == Holds::unknown) {
    bool found = std::any_of(children.begin(), children.end(),
                             [](const Entry *child) { return child->holdsFile(); });
    holds = found ? Holds::yes : Holds::no;
  }
  return holds == Holds::yes;
}

// Quicksort over the child pointers, middle element as pivot.
static void sortRange(std::vector<Entry *> &v, int lo, int hi) {
  while (hi - lo >= 1) {
    if (hi - lo == 1) {
      if (*v[hi] < *v[lo])
        std::swap(v[lo], v[hi]);
      return;
    }
    std::swap(v[(lo + hi) / 2], v[lo]);
    Entry *pivot = v[lo];
    int i = lo + 1;
    int j = hi;
    for (;;) {
      while (i <= j && *v[i] <= *pivot)
        ++i;
      while (*pivot < *v[j])
        --j;
      if (i >= j)
        break;
      std::swap(v[i], v[j]);
    }
    v[lo] = v[j];
    v[j] = pivot;
    if (j - 1 - lo >= 1)
      sortRange(v, lo, j - 1);
    lo = j + 1;
  }
}

void FolderEntry::sort() {
  sortRange(children, 0, static_cast<int>(children.size()) - 1);
  for (Entry *child : children)
    child->sort();
}

FileEntry::FileEntry(const std::string &entryName) : Entry(entryName) {}

bool FileEntry::isPicture() const { return true; }
bool FileEntry::holdsFile() const { return true; }
void FileEntry::add(Entry *) {}

FolderEntry &scanFolder(FolderEntry &folder) {
  std::string prefix = folder.getPath();
  if (!prefix.empty())
    prefix += pathSeparator;
  std::string pattern = prefix + "*";
  platform::_finddata_t info;
  intptr_t handle = platform::_findfirst(pattern.c_str(), &info);
  if (handle == -1) {
    std::printf("No files found in '%s'.\n", pattern.c_str());
    return folder;
  }
  do {
    if (std::strcmp(info.name, ".") == 0 || std::strcmp(info.name, "..") == 0)
      continue;
    if (info.attrib & (platform::_A_HIDDEN | platform::_A_SYSTEM))
      continue;
    if (info.attrib & platform::_A_SUBDIR) {
      FolderEntry *sub = new FolderEntry(info.name);
      folder.add(sub);
      scanFolder(*sub);
    } else {
      folder.add(new FileEntry(info.name));
    }
  } while (platform::_findnext(handle, &info) == 0);
  platform::_findclose(handle);
  return folder;
}
