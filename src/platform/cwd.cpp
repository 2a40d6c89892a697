/*
 * Wraps getcwd; a negative size would turn huge in the cast.
 */
#include "platform/cwd.h"

#include <unistd.h>

namespace platform {

char *currentFolder(char *buf, int size) { return getcwd(buf, static_cast<size_t>(size)); }

} // namespace platform
