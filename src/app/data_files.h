// Where the program's own files (the start-up picture, the window icon) are found: in the
// current folder first, then in the data folder of an installed program. A program without a
// data folder (the one in the build tree) reads them from the current folder only.
#pragma once

#include <string>

// Sets the installed data folder; a relative folder is taken from the program's own folder
// (found through /proc/self/exe), so an installed tree works wherever it was installed.
// An empty folder, or one that cannot be resolved, leaves the program without a data folder.
void setDataFolder(const std::string &folder);

// The installed data folder, or the empty string when there is none.
const std::string &dataFolder();

// name when it exists in the current folder or there is no data folder, otherwise the data
// folder's copy when that exists, otherwise name (so messages name the file as before).
std::string findDataFile(const std::string &name);
