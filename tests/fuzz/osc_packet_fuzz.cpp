// Any bytes as a UDP packet. Beyond not crashing, leaking or stalling, what the reader gives
// must hold together: every 4 bytes give at most one result, a command reads back as itself,
// and an error is one line with a reason.
#include "fuzz_checks.h"
#include "remote/osc_protocol.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

using fuzz::require;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  std::vector<remote::OscCommand> results = remote::readOscPacket(data, size);
  require(!results.empty() || (size > 0 && size % 4 == 0), "no result for a packet that is none",
          std::to_string(size) + " bytes");
  require(results.size() <= size / 4 + 1, "more results than the packet has room for",
          std::to_string(results.size()) + " from " + std::to_string(size) + " bytes");
  for (const remote::OscCommand &c : results) {
    if (c.ok) {
      fuzz::requireReadsBack(c.command);
    } else {
      require(!c.error.empty() && c.error.find_first_of("\r\n") == std::string::npos,
              "an error that is not one line with a reason", c.error);
    }
  }
  return 0;
}
