// What preparing one picture may cost before it is started, from the size its header claims:
// the time a worker is given for it and the memory its decoding is counted at against the
// show's budget.
#pragma once

#include "prepare/picture_size.h"
#include "show/scale_settings.h"

#include <cstdint>

namespace prepare {

struct DecodeCost {
  // Whole seconds, so that the message that a picture took too long names a plain figure.
  int timeLimitSeconds = 10;
  uint64_t memoryBytes = 0;
};

// The time limit is a generous multiple of what decoding that many pixels of that format takes
// on one core of the machine the show was measured on, at least a second and at most
// longestSeconds; a file whose size is unknown (size nullptr or of no format) gets
// longestSeconds. The memory is the decoding's peak at the scale the picture is decoded at:
// the file's bytes where the loader reads it whole, the decoded pixels and its copies, the
// prepared picture; for a file of unknown size a multiple of its bytes, at most ceiling.
DecodeCost decodeCost(const ClaimedSize *size, uint64_t fileBytes, const ScaleSettings &scale,
                      int longestSeconds, uint64_t ceiling);

} // namespace prepare
