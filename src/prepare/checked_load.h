// The checks a picture passes before it is decoded, the same in a worker and, with -workers 0,
// in the show's own process: a header that claims more pixels than the memory a decoder may
// use could hold is refused before any decoder allocates for it.
#pragma once

#include "show/scale_settings.h"

#include <SDL.h>

#include <cstdint>
#include <string>

namespace prepare {

// Eight bytes a pixel: four for the decoded picture and as many again for the converted or
// scaled copy made from it.
constexpr uint64_t bytesPerClaimedPixel = 8;

// Whether path's header claims more pixels than memoryLimit bytes can decode.
bool claimsTooMuch(const char *path, uint64_t memoryLimit);

// "needs more than N MB" for memoryLimit.
std::string needsMoreThan(uint64_t memoryLimit);

// loadScaledPicture for a picture that passes the check; nullptr, after "Couldn't load %s:
// needs more than N MB", for one that does not. memoryLimit 0 checks nothing.
SDL_Surface *loadCheckedPicture(const char *path, const ScaleSettings &scale, uint64_t memoryLimit);

} // namespace prepare
