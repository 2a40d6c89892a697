// Any bytes as a picture file, read through an in-memory stream. Beyond not crashing, leaking or
// stalling: a profile found is a plausible one, a file without one leaves nothing behind, the
// stream is back at its start, and asking again gives the same bytes.
#include "fuzz_checks.h"
#include "show/embedded_profile.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

using fuzz::require;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  // fmemopen takes no empty buffer.
  if (size == 0)
    return 0;
  std::vector<char> bytes(data, data + size);
  FILE *f = fmemopen(bytes.data(), bytes.size(), "rb");
  require(f != nullptr, "fmemopen failed", std::to_string(size) + " bytes");
  std::vector<unsigned char> icc = {1, 2, 3};
  bool found = fileProfile(f, &icc);
  require(std::ftell(f) == 0, "the stream left away from its start", std::to_string(std::ftell(f)));
  if (found)
    require(plausibleProfile(icc.data(), icc.size()), "a profile that is not plausible",
            std::to_string(icc.size()) + " bytes");
  else
    require(icc.empty(), "a refused profile left behind", std::to_string(icc.size()) + " bytes");

  // From somewhere in the middle of the stream, as a decoder may leave it.
  std::fseek(f, long(size / 2), SEEK_SET);
  std::vector<unsigned char> again;
  bool foundAgain = fileProfile(f, &again);
  require(foundAgain == found && again == icc, "a profile that depends on the stream's position",
          std::to_string(icc.size()) + " then " + std::to_string(again.size()) + " bytes");
  std::fclose(f);
  return 0;
}
