// The current folder.
#pragma once

namespace platform {

// getcwd into buf of size bytes; nullptr when the folder cannot be determined or does not fit.
char *currentFolder(char *buf, int size);

} // namespace platform
