/*
 * Keeps a folder's children sorted by name, so that one binary search gives both an entry's place
 * and its namesake. Removed children stay in the list, and each change that succeeds raises
 * folder.changes and calls forgetHolds.
 */
#include "collection/tree_changes.h"

#include <algorithm>

namespace {

// Gives the first child whose name is not less than name, or end(); this holds only while children
// is sorted by the same operator<.
std::vector<Entry *>::const_iterator placeOf(const FolderEntry &folder, const std::string &name) {
  return std::lower_bound(folder.children.begin(), folder.children.end(), name,
                          [](const Entry *e, const std::string &n) { return e->name < n; });
}

void markRemoved(Entry *entry) {
  entry->removed = true;
  if (auto *folder = dynamic_cast<FolderEntry *>(entry))
    for (Entry *child : folder->children)
      markRemoved(child);
}

} // namespace

Entry *findChild(const FolderEntry &folder, const std::string &name) {
  auto at = placeOf(folder, name);
  return at != folder.children.end() && (*at)->name == name ? *at : nullptr;
}

Entry *insertEntry(FolderEntry &folder, Entry *entry) {
  auto at = placeOf(folder, entry->name);
  size_t index = static_cast<size_t>(at - folder.children.begin());
  Entry *old = at != folder.children.end() && (*at)->name == entry->name ? *at : nullptr;
  if (old && !old->removed) {
    delete entry;
    return nullptr;
  }
  // The old object is kept and the new one dropped, so pointers to the old file stay good.
  if (old && old->isPicture() && entry->isPicture()) {
    delete entry;
    old->removed = false;
    entry = old;
  } else if (old) {
    folder.retired.push_back(old);
    entry->parent = &folder;
    folder.children[index] = entry;
  } else {
    entry->parent = &folder;
    folder.children.insert(folder.children.begin() + static_cast<std::ptrdiff_t>(index), entry);
  }
  ++folder.changes;
  folder.forgetHolds();
  return entry;
}

Entry *removeEntry(FolderEntry &folder, const std::string &name) {
  Entry *entry = findChild(folder, name);
  if (!entry || entry->removed)
    return nullptr;
  markRemoved(entry);
  ++folder.changes;
  folder.forgetHolds();
  return entry;
}
