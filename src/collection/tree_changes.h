// Changes to a sorted tree while it is walked: an entry joins its folder in its name's place
// and leaves by being marked removed, never freed, so that no walk or copy of one is left on
// freed memory; the walks find their place again and pass over what was removed.
#pragma once

#include "collection/entry.h"

#include <string>

// The child of folder named name, removed or not; nullptr when there is none.
Entry *findChild(const FolderEntry &folder, const std::string &name);

// Puts entry, which the tree owns from now on, among folder's children in its name's place.
// A removed file of that name comes back to life when entry is a file too; any other removed
// entry of that name is replaced (and kept aside for the walks that still stand on it).
// Returns the entry that is now in the tree, or nullptr (entry deleted) when a live entry of
// that name was there already.
Entry *insertEntry(FolderEntry &folder, Entry *entry);

// Marks the live child of folder named name removed, with everything below it, and returns
// it; nullptr when there is no such child.
Entry *removeEntry(FolderEntry &folder, const std::string &name);
