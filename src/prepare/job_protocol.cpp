/*
 * Packs requests and answers into single datagrams and checks them on arrival. A request is a
 * fixed head followed by the path's bytes, without a terminator; an answer is the raw JobAnswer
 * struct, with a descriptor as ancillary data when there are pixels. Both ends must therefore be
 * built with the same struct layouts. Receivers judge a message by its exact length, and a closed
 * peer, which reads as 0 bytes, fails that same test.
 */
#include "prepare/job_protocol.h"

#include <sys/socket.h>
#include <sys/uio.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstring>
#include <new>
#include <vector>

namespace prepare {

namespace {

struct RequestHead {
  uint32_t job;
  JobSettings settings;
  uint32_t timeLimitSeconds;
  uint32_t pathLength;
};

// Longer paths than this cannot be opened anyway.
constexpr size_t maxPath = 65536;

// One call sends the whole datagram; it is repeated only when a signal interrupts it. MSG_NOSIGNAL
// turns a vanished peer into an error return instead of a SIGPIPE that would end the process.
ssize_t sendAll(int socket, msghdr *message) {
  ssize_t n;
  do
    n = sendmsg(socket, message, MSG_NOSIGNAL);
  while (n < 0 && errno == EINTR);
  return n;
}

// MSG_CMSG_CLOEXEC marks a received descriptor close-on-exec from the start, so a program started
// meanwhile does not inherit it.
ssize_t receiveAll(int socket, msghdr *message) {
  ssize_t n;
  do
    n = recvmsg(socket, message, MSG_CMSG_CLOEXEC);
  while (n < 0 && errno == EINTR);
  return n;
}

} // namespace

bool sendRequest(int socket, const JobRequest &request) {
  if (request.path.size() > maxPath)
    return false;
  // Made in zeroed bytes, so that no padding byte carries what this process's stack held.
  alignas(RequestHead) unsigned char raw[sizeof(RequestHead)] = {};
  RequestHead &head = *new (raw) RequestHead;
  head.job = request.job;
  // Field by field: a whole copy could bring the padding of the caller's settings along.
  const JobSettings &from = request.settings;
  head.settings.width = from.width, head.settings.height = from.height;
  head.settings.cols = from.cols, head.settings.rows = from.rows;
  head.settings.gap = from.gap, head.settings.fit = from.fit;
  head.timeLimitSeconds = request.timeLimitSeconds;
  head.pathLength = static_cast<uint32_t>(request.path.size());
  iovec parts[2] = {{raw, sizeof raw},
                    {const_cast<char *>(request.path.data()), request.path.size()}};
  msghdr message{};
  message.msg_iov = parts;
  message.msg_iovlen = 2;
  return sendAll(socket, &message) == static_cast<ssize_t>(sizeof head + request.path.size());
}

// The request is filled in only after every check has passed, so a refused message leaves it as it
// was.
bool receiveRequest(int socket, JobRequest *request) {
  std::vector<char> buffer(sizeof(RequestHead) + maxPath);
  iovec part{buffer.data(), buffer.size()};
  msghdr message{};
  message.msg_iov = &part;
  message.msg_iovlen = 1;
  ssize_t n = receiveAll(socket, &message);
  if (n < static_cast<ssize_t>(sizeof(RequestHead)) || (message.msg_flags & MSG_TRUNC))
    return false;
  // A bool's byte that is neither 0 nor 1 is no bool: copying it into one is undefined.
  unsigned char fit = static_cast<unsigned char>(
      buffer[offsetof(RequestHead, settings) + offsetof(JobSettings, fit)]);
  if (fit > 1)
    return false;
  RequestHead head;
  std::memcpy(&head, buffer.data(), sizeof head);
  // The stated length must match exactly: a head saying 20 with 19 path bytes behind it is
  // refused, so the assign below stays within what arrived.
  if (sizeof head + head.pathLength != static_cast<size_t>(n))
    return false;
  request->job = head.job;
  request->settings = head.settings;
  request->timeLimitSeconds = head.timeLimitSeconds;
  request->path.assign(buffer.data() + sizeof head, head.pathLength);
  return true;
}

bool sendDatagram(int socket, const void *data, size_t size, int fd) {
  iovec part{const_cast<void *>(data), size};
  msghdr message{};
  message.msg_iov = &part;
  message.msg_iovlen = 1;
  alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))] = {};
  // The kernel gives the receiver a duplicate, so the sender still owns fd and has to close it.
  if (fd >= 0) {
    message.msg_control = control;
    message.msg_controllen = sizeof control;
    cmsghdr *c = CMSG_FIRSTHDR(&message);
    c->cmsg_level = SOL_SOCKET;
    c->cmsg_type = SCM_RIGHTS;
    c->cmsg_len = CMSG_LEN(sizeof(int));
    std::memcpy(CMSG_DATA(c), &fd, sizeof(int));
  }
  return sendAll(socket, &message) == static_cast<ssize_t>(size);
}

bool sendAnswer(int socket, const JobAnswer &answer, int pixelFd) {
  return sendDatagram(socket, &answer, sizeof answer, pixelFd);
}

bool receiveAnswer(int socket, JobAnswer *answer, int *pixelFd) {
  *pixelFd = -1;
  // The bytes land directly in the caller's answer, which may be partly overwritten even when
  // false is returned.
  iovec part{answer, sizeof *answer};
  msghdr message{};
  message.msg_iov = &part;
  message.msg_iovlen = 1;
  alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))] = {};
  message.msg_control = control;
  message.msg_controllen = sizeof control;
  ssize_t n = receiveAll(socket, &message);
  // An empty datagram may still bring a descriptor, which must not stay open.
  for (cmsghdr *c = CMSG_FIRSTHDR(&message); n >= 0 && c; c = CMSG_NXTHDR(&message, c))
    if (c->cmsg_level == SOL_SOCKET && c->cmsg_type == SCM_RIGHTS)
      std::memcpy(pixelFd, CMSG_DATA(c), sizeof(int));
  if (n != static_cast<ssize_t>(sizeof *answer) || (message.msg_flags & MSG_TRUNC)) {
    if (*pixelFd >= 0)
      close(*pixelFd);
    *pixelFd = -1;
    return false;
  }
  // The text may fill all 512 bytes, so it is ended here before it is read as a string.
  answer->error[sizeof answer->error - 1] = '\0';
  return true;
}

} // namespace prepare
