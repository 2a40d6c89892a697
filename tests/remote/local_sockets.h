// The other end of the remote control for its tests: a client of the Unix socket, a UDP peer on
// 127.0.0.1, and a bounded loop that keeps the show's side going until something has happened.
// Nothing here waits for a fixed time: a wait ends as soon as its condition holds.
#pragma once

#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <string>
#include <vector>

namespace remote_testing {

// Long enough for a loaded machine, short enough that a test that went wrong ends.
constexpr std::chrono::seconds patience{5};

// Calls step until done() holds or patience runs out; step polls briefly, so this never spins.
template <class Step, class Done> bool keepGoing(Step step, Done done) {
  auto deadline = std::chrono::steady_clock::now() + patience;
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline)
      return false;
    step();
  }
  return true;
}

// Turns a hang into a failed program: a call that blocks where it must not gets the test killed
// by SIGALRM rather than waiting forever.
class Watchdog {
public:
  explicit Watchdog(unsigned seconds = 10) { alarm(seconds); }
  ~Watchdog() { alarm(0); }
  Watchdog(const Watchdog &) = delete;
  Watchdog &operator=(const Watchdog &) = delete;
};

inline sockaddr_un unixAddress(const std::string &path) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
  return address;
}

class UnixClient {
public:
  // receiveBuffer: SO_RCVBUF before connecting, 0 for the system's own.
  explicit UnixClient(const std::string &path, int receiveBuffer = 0) {
    fd_ = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd_ < 0)
      return;
    if (receiveBuffer > 0)
      setsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof receiveBuffer);
    sockaddr_un address = unixAddress(path);
    if (connect(fd_, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0)
      closeFd();
  }
  ~UnixClient() { closeFd(); }
  UnixClient(const UnixClient &) = delete;
  UnixClient &operator=(const UnixClient &) = delete;

  bool connected() const { return fd_ >= 0; }
  int fd() const { return fd_; }
  void closeFd() {
    if (fd_ >= 0)
      ::close(fd_);
    fd_ = -1;
  }

  // All of text, waiting while the server's side is full; false when the server has gone.
  bool write(const std::string &text) {
    size_t at = 0;
    while (fd_ >= 0 && at < text.size()) {
      ssize_t n = ::send(fd_, text.data() + at, text.size() - at, MSG_NOSIGNAL);
      if (n < 0 && errno == EINTR)
        continue;
      if (n < 0)
        return false;
      at += static_cast<size_t>(n);
    }
    return fd_ >= 0;
  }

  // Takes in what has come, without waiting; ended() tells the server closed the stream.
  void readAvailable() {
    char buffer[64 * 1024];
    while (fd_ >= 0 && !ended_) {
      ssize_t n = recv(fd_, buffer, sizeof buffer, MSG_DONTWAIT);
      if (n > 0) {
        received.append(buffer, static_cast<size_t>(n));
        continue;
      }
      if (n < 0 && errno == EINTR)
        continue;
      if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
        return;
      ended_ = true;
    }
  }
  bool ended() const { return ended_; }

  // The oldest complete line that has come, without its newline.
  bool takeLine(std::string *line) {
    readAvailable();
    size_t newline = received.find('\n');
    if (newline == std::string::npos)
      return false;
    *line = received.substr(0, newline);
    received.erase(0, newline + 1);
    return true;
  }

  std::string received;

private:
  int fd_ = -1;
  bool ended_ = false;
};

// A UDP socket bound to 127.0.0.1 on a port of the system's choosing, to send from and to
// receive on.
class UdpPeer {
public:
  UdpPeer() {
    fd_ = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in address = loopback(0);
    socklen_t length = sizeof address;
    if (fd_ < 0 || bind(fd_, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0 ||
        getsockname(fd_, reinterpret_cast<sockaddr *>(&address), &length) != 0) {
      closeFd();
      return;
    }
    port_ = ntohs(address.sin_port);
  }
  ~UdpPeer() { closeFd(); }
  UdpPeer(const UdpPeer &) = delete;
  UdpPeer &operator=(const UdpPeer &) = delete;

  int port() const { return port_; }
  void closeFd() {
    if (fd_ >= 0)
      ::close(fd_);
    fd_ = -1;
  }

  static sockaddr_in loopback(int port) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return address;
  }

  bool sendTo(int port, const void *data, size_t size) const {
    sockaddr_in to = loopback(port);
    return sendto(fd_, data, size, 0, reinterpret_cast<sockaddr *>(&to), sizeof to) ==
           static_cast<ssize_t>(size);
  }
  bool sendTo(int port, const std::vector<char> &packet) const {
    return sendTo(port, packet.data(), packet.size());
  }

  // The next datagram within patience; empty when none came. *from gets the sender's port.
  std::vector<char> receive(int *from = nullptr) const {
    pollfd p{fd_, POLLIN, 0};
    int waitMs = static_cast<int>(std::chrono::milliseconds(patience).count());
    if (fd_ < 0 || poll(&p, 1, waitMs) != 1)
      return {};
    std::vector<char> packet(65536);
    sockaddr_in sender{};
    socklen_t length = sizeof sender;
    ssize_t n = recvfrom(fd_, packet.data(), packet.size(), 0,
                         reinterpret_cast<sockaddr *>(&sender), &length);
    packet.resize(n > 0 ? static_cast<size_t>(n) : 0);
    if (from)
      *from = ntohs(sender.sin_port);
    return packet;
  }

private:
  int fd_ = -1;
  int port_ = 0;
};

// A port on 127.0.0.1 that nothing was bound to a moment ago, for options that take a number.
inline int freeUdpPort() {
  UdpPeer probe;
  return probe.port();
}

} // namespace remote_testing
