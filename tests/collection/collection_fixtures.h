// Helpers of the collection tests: trees made in memory, walks written down as paths, and
// running with a temporary folder as the current one.
#pragma once

#include "collection/entry.h"
#include "collection/iterators.h"
#include "support/sdl_fixture.h"

#include <unistd.h>

#include <memory>
#include <string>
#include <vector>

namespace collection_test {

using testing_support::CurrentFolder;

// A tree named rootName with the given entries in the given order (not sorted). A path
// ending in "/" is a folder; the folders on the way to an entry are made as they are met.
inline std::unique_ptr<FolderEntry> makeTree(const std::string &rootName,
                                             const std::vector<std::string> &paths) {
  auto root = std::make_unique<FolderEntry>(rootName);
  for (const std::string &path : paths) {
    FolderEntry *folder = root.get();
    size_t start = 0;
    for (;;) {
      size_t slash = path.find('/', start);
      std::string name = path.substr(start, slash == std::string::npos ? slash : slash - start);
      if (slash == std::string::npos) {
        folder->add(new FileEntry(name));
        break;
      }
      FolderEntry *found = nullptr;
      for (Entry *child : folder->children)
        if (child->name == name)
          found = dynamic_cast<FolderEntry *>(child);
      if (!found) {
        found = new FolderEntry(name);
        folder->add(found);
      }
      folder = found;
      start = slash + 1;
      if (start == path.size())
        break;
    }
  }
  return root;
}

inline std::vector<std::string> childNames(const FolderEntry &folder) {
  std::vector<std::string> names;
  for (const Entry *child : folder.children)
    names.push_back(child->name);
  return names;
}

// The path of the current file, or "-" when the walk has none.
inline std::string current(EntryIterator &it) {
  Entry *entry = it.currentItem();
  return entry ? entry->getPath() : "-";
}

// The files a walk stands on, from where it stands, as far as limit files; "done" ends the
// list when the walk finishes first.
inline std::vector<std::string> walk(EntryIterator &it, int limit = 100) {
  std::vector<std::string> seen;
  for (int i = 0; i < limit; ++i) {
    if (it.isDone()) {
      seen.push_back("done");
      break;
    }
    seen.push_back(current(it));
    it.next();
  }
  return seen;
}

} // namespace collection_test
