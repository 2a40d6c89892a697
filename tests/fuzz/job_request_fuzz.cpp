// Any bytes as one datagram from the show to a worker, over a SOCK_SEQPACKET socket pair.
// Beyond not crashing, leaking or stalling: a request taken is the head sendRequest writes and
// the path of the length it declares, its -fit is a bool, it travels again unchanged, and
// whether taken or not the datagram is used up.
#include "fuzz_checks.h"
#include "prepare/job_protocol.h"

#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

using fuzz::require;
using prepare::JobRequest;

namespace {

// The size of the head before the path, as sendRequest lays it out: the datagram of a request
// without a path.
size_t headSize(int *pair) {
  static size_t size = 0;
  if (size == 0) {
    require(prepare::sendRequest(pair[0], JobRequest()), "a request that cannot be sent", "");
    char buffer[4096];
    ssize_t n = recv(pair[1], buffer, sizeof buffer, 0);
    require(n > 0, "no datagram for a request", std::strerror(errno));
    size = size_t(n);
  }
  return size;
}

void requireDrained(int socket) {
  char byte;
  ssize_t n = recv(socket, &byte, 1, MSG_DONTWAIT);
  require(n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK), "a datagram left in the socket",
          std::to_string(n));
}

// The settings' bytes, field by field, so that an invalid bool is compared, not loaded.
std::string bytesOf(const prepare::JobSettings &s) {
  std::string b;
  auto add = [&b](const void *p, size_t n) { b.append(static_cast<const char *>(p), n); };
  add(&s.width, 4), add(&s.height, 4), add(&s.cols, 4), add(&s.rows, 4);
  add(&s.gap, sizeof s.gap), add(&s.fit, 1);
  return b;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  int *pair = fuzz::socketPair();
  headSize(pair);
  if (send(pair[0], data, size, MSG_NOSIGNAL) != ssize_t(size))
    return 0; // larger than a datagram may be
  JobRequest request;
  bool taken = prepare::receiveRequest(pair[1], &request);
  requireDrained(pair[1]);
  std::string detail = std::to_string(size) + " bytes";
  if (!taken)
    return 0;
  size_t head = headSize(pair);
  require(size >= head && size - head == request.path.size() &&
              std::memcmp(request.path.data(), data + head, request.path.size()) == 0,
          "a path that is not the datagram's, of its declared length", detail);
  unsigned char fit;
  std::memcpy(&fit, &request.settings.fit, 1);
  require(fit <= 1, "a request whose -fit is neither false nor true", std::to_string(fit));

  require(prepare::sendRequest(pair[0], request), "a request taken cannot be sent", detail);
  JobRequest again;
  require(prepare::receiveRequest(pair[1], &again) && again.job == request.job &&
              again.path == request.path && bytesOf(again.settings) == bytesOf(request.settings) &&
              again.timeLimitSeconds == request.timeLimitSeconds,
          "a request that does not travel unchanged", detail);
  return 0;
}
