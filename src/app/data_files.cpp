/*
 * Keeps one folder path for the whole process; until it is set, a lookup gives every name back
 * unchanged.
 */
#include "app/data_files.h"

#include "platform/program_folder.h"

#include <sys/stat.h>

namespace {

std::string installedFolder;

bool exists(const std::string &path) {
  struct stat st;
  // A folder of that name passes too, since only stat's success counts.
  return ::stat(path.c_str(), &st) == 0;
}

} // namespace

void setDataFolder(const std::string &folder) {
  installedFolder = platform::resolveProgramRelative(folder);
}

const std::string &dataFolder() { return installedFolder; }

std::string findDataFile(const std::string &name) {
  if (installedFolder.empty() || exists(name))
    return name;
  std::string installed = installedFolder + "/" + name;
  return exists(installed) ? installed : name;
}
