// Folders named relative to the running program, so that an installed tree keeps working
// wherever it was installed (/usr, /usr/local, a staging folder). Header-only: the report tool
// uses it without linking the show's platform library.
#pragma once

#include <climits>
#include <cstdlib>
#include <string>
#include <unistd.h>

namespace platform {

// folder as a resolved absolute path: an absolute folder as it is, a relative one taken from
// the folder that holds the running program (/proc/self/exe). The empty string when the
// folder does not exist or the program cannot be found.
inline std::string resolveProgramRelative(const std::string &folder) {
  std::string joined = folder;
  if (folder.empty())
    return folder;
  if (folder[0] != '/') {
    char self[PATH_MAX];
    ssize_t n = ::readlink("/proc/self/exe", self, sizeof self - 1);
    if (n <= 0)
      return std::string();
    std::string program(self, static_cast<size_t>(n));
    joined = program.substr(0, program.rfind('/') + 1) + folder;
  }
  // Resolved, so that messages and the show log say /usr/share/..., not /usr/bin/../share/...
  char resolved[PATH_MAX];
  return ::realpath(joined.c_str(), resolved) ? std::string(resolved) : std::string();
}

} // namespace platform
