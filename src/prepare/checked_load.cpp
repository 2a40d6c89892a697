/*
 * Compares the size a picture's header claims with the memory limit, and hands the path to the
 * loader only when it fits.
 */
#include "prepare/checked_load.h"

#include "prepare/picture_size.h"
#include "show/picture_loader.h"

#include <cstdio>

namespace prepare {

bool claimsTooMuch(const char *path, uint64_t memoryLimit) {
  uint64_t claimed = 0;
  // A header whose size cannot be read passes. Dividing the limit keeps the product from
  // overflowing: 80 bytes allow 10 pixels and refuse 11.
  return memoryLimit > 0 && readClaimedPixels(path, &claimed) &&
         claimed > memoryLimit / bytesPerClaimedPixel;
}

std::string needsMoreThan(uint64_t memoryLimit) {
  return "needs more than " + std::to_string(memoryLimit >> 20) + " MB";
}

SDL_Surface *loadCheckedPicture(const char *path, const ScaleSettings &scale,
                                uint64_t memoryLimit) {
  if (claimsTooMuch(path, memoryLimit)) {
    std::fprintf(stderr, "Couldn't load %s: %s\n", path, needsMoreThan(memoryLimit).c_str());
    return nullptr;
  }
  return loadScaledPicture(path, scale);
}

} // namespace prepare
