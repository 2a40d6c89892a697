/*
 * Builds, orders and frees the tree of entries, and answers for a folder whether any file is left
 * below it. A folder asks its children once and keeps the answer; add and forgetHolds walk up the
 * parent chain to drop answers that a change made stale. Paths are put together from that same
 * chain, so they hold only while the parents live.
 */
#include "collection/entry.h"

#include <algorithm>

Entry::Entry(const std::string &entryName) : parent(nullptr), name(entryName) {}
Entry::~Entry() = default;

void Entry::sort() {}

std::string Entry::getPath() const {
  // One string built from the top down: a deep entry costs one pass over its chain, not a
  // string per level.
  std::vector<const Entry *> chain;
  for (const Entry *e = this; e; e = e->parent)
    chain.push_back(e);
  std::string path;
  for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
    // Nothing goes before the first name that isn't empty: "", "a", "b.jpg" gives "a/b.jpg".
    if (!path.empty())
      path += pathSeparator;
    path += (*it)->name;
  }
  return path;
}

FolderEntry::FolderEntry(const std::string &entryName) : Entry(entryName) {}

FolderEntry::~FolderEntry() {
  for (Entry *child : children)
    delete child;
  for (Entry *child : retired)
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

void FolderEntry::forgetHolds() {
  // Goes up to the root without stopping early: a folder above may still keep a yes where this one
  // is already unknown.
  for (FolderEntry *f = this; f; f = f->parent)
    f->holds = Holds::unknown;
}

bool FolderEntry::holdsFile() const {
  // Asked before the kept answer, so setting removed counts here at once; the folders above keep
  // theirs until forgetHolds.
  if (removed)
    return false;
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
      // Needs no bound: the pivot lies at lo and stops j there at the latest.
      while (*pivot < *v[j])
        --j;
      if (i >= j)
        break;
      std::swap(v[i], v[j]);
    }
    // j is now the last entry not above the pivot, so swapping the two puts the pivot in its final
    // place.
    v[lo] = v[j];
    v[j] = pivot;
    if (j - 1 - lo >= 1)
      sortRange(v, lo, j - 1);
    // The right part is sorted by the loop itself, only the left one by recursion.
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
bool FileEntry::holdsFile() const { return !removed; }
void FileEntry::add(Entry *) {}
