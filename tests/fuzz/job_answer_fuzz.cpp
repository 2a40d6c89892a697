// The first byte tells whether a descriptor rides along; the rest is one datagram from a worker
// to the show, over a SOCK_SEQPACKET socket pair. Beyond not crashing, leaking or stalling: an
// answer taken is the datagram's bytes with its error text ended by a NUL, and carries the
// descriptor that came with it; a refused one carries none; and no descriptor is left open,
// nor any datagram in the socket.
#include "fuzz_checks.h"
#include "prepare/job_protocol.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

using fuzz::require;
using prepare::JobAnswer;

namespace {

// The lowest descriptor free now: the one a descriptor received would take.
int lowestFree() {
  int probe = fcntl(0, F_DUPFD_CLOEXEC, 0);
  if (probe < 0)
    probe = open("/dev/null", O_RDONLY | O_CLOEXEC);
  close(probe);
  return probe;
}

ino_t inodeOf(int fd) {
  struct stat st;
  return fstat(fd, &st) == 0 ? st.st_ino : 0;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size == 0)
    return 0;
  int *pair = fuzz::socketPair();
  bool attach = data[0] & 1;
  ++data, --size;
  int lowest = lowestFree();
  int pixels = attach ? memfd_create("pixels", MFD_CLOEXEC) : -1;
  require(!attach || pixels >= 0, "no memfd", std::strerror(errno));
  ino_t sent = attach ? inodeOf(pixels) : 0;
  bool gone = prepare::sendDatagram(pair[0], data, size, pixels);
  if (attach)
    close(pixels);
  if (!gone)
    return 0; // larger than a datagram may be
  std::string detail = std::to_string(size) + " bytes" + (attach ? " and a descriptor" : "");

  JobAnswer answer;
  int fd = 12345;
  bool taken = prepare::receiveAnswer(pair[1], &answer, &fd);
  char byte;
  ssize_t left = recv(pair[1], &byte, 1, MSG_DONTWAIT);
  require(left < 0 && (errno == EAGAIN || errno == EWOULDBLOCK), "a datagram left in the socket",
          detail);
  if (taken) {
    require(size == sizeof answer, "an answer from a datagram of another size", detail);
    require(std::memchr(answer.error, 0, sizeof answer.error) != nullptr,
            "an error text without its end", detail);
    require(std::memcmp(&answer, data, sizeof answer - 1) == 0,
            "an answer that is not the datagram's bytes", detail);
    require(attach ? fd >= 0 && inodeOf(fd) == sent : fd == -1,
            "an answer without the descriptor that came with it, or with one that did not",
            detail + ", got " + std::to_string(fd));
  } else {
    require(fd == -1, "a refused answer that carries a descriptor", detail);
  }
  if (fd >= 0)
    close(fd);
  require(lowestFree() == lowest, "a descriptor left open", detail);
  return 0;
}
