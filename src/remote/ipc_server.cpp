#include "remote/ipc_server.h"

#include "remote/json_protocol.h"

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace remote {
namespace {

// A client that writes without pause gets this much read at a time, so that the others and
// the show have their turn.
constexpr size_t mostReadAtOnce = 256 * 1024;

const char refusal[] = "{\"request_id\":0,\"error\":\"too many clients\",\"data\":null}\n";

bool fillAddress(const std::string &path, sockaddr_un *address) {
  std::memset(address, 0, sizeof *address);
  address->sun_family = AF_UNIX;
  if (path.empty() || path.size() >= sizeof address->sun_path)
    return false;
  std::memcpy(address->sun_path, path.c_str(), path.size());
  return true;
}

// Whether the socket at the path is left over: only then does connecting get refused. A program
// whose queue of connections is full, or one with a socket of another type, is there all the
// same; and the probe must not wait on a queue that is full.
bool isStale(const sockaddr_un &address) {
  int probe = socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (probe < 0)
    return false;
  bool refused =
      connect(probe, reinterpret_cast<const sockaddr *>(&address), sizeof address) != 0 &&
      errno == ECONNREFUSED;
  ::close(probe);
  return refused;
}

} // namespace

bool IpcServer::open(const std::string &path, std::string *error) {
  close();
  auto fail = [&](const std::string &why) {
    *error = "Cannot open the remote control socket " + path + ": " + why;
    return false;
  };
  sockaddr_un address;
  if (!fillAddress(path, &address))
    return fail(path.empty() ? "no path given"
                             : "the path is longer than " +
                                   std::to_string(sizeof address.sun_path - 1) + " bytes");
  struct stat st;
  if (lstat(path.c_str(), &st) == 0) {
    if (!S_ISSOCK(st.st_mode))
      return fail("it exists and is not a socket");
    if (!isStale(address))
      return fail("another program is listening on it");
    if (unlink(path.c_str()) != 0)
      return fail(std::string("cannot remove the stale socket: ") + std::strerror(errno));
  } else if (errno != ENOENT) {
    return fail(std::strerror(errno));
  }
  int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd < 0)
    return fail(std::strerror(errno));
  // Made for the owner only from the start: nobody else may connect in between.
  mode_t mask = umask(0177);
  int bound = bind(fd, reinterpret_cast<const sockaddr *>(&address), sizeof address);
  int bindError = errno;
  umask(mask);
  if (bound != 0) {
    ::close(fd);
    return fail(std::strerror(bindError));
  }
  if (listen(fd, mostClients) != 0) {
    int listenError = errno;
    ::close(fd);
    unlink(path.c_str());
    return fail(std::strerror(listenError));
  }
  if (lstat(path.c_str(), &st) != 0) {
    int statError = errno;
    ::close(fd);
    return fail(std::strerror(statError));
  }
  device_ = st.st_dev;
  inode_ = st.st_ino;
  listener_ = fd;
  path_ = path;
  return true;
}

void IpcServer::close() {
  for (Client &c : clients_)
    ::close(c.fd);
  clients_.clear();
  lines_.clear();
  if (listener_ < 0)
    return;
  struct stat st;
  // Only our own socket: whatever someone has put in its place stays. The listener still open
  // keeps the socket's inode from being given to another file meanwhile.
  if (lstat(path_.c_str(), &st) == 0 && S_ISSOCK(st.st_mode) && st.st_dev == device_ &&
      st.st_ino == inode_)
    unlink(path_.c_str());
  ::close(listener_);
  listener_ = -1;
}

void IpcServer::addPollFds(std::vector<pollfd> *fds) const {
  if (listener_ < 0)
    return;
  fds->push_back({listener_, POLLIN, 0});
  for (const Client &c : clients_) {
    short events = c.inputEnded ? 0 : POLLIN;
    if (c.written < c.output.size())
      events |= POLLOUT;
    // A connection whose other end has gone reports a hang-up whatever is asked: polling it
    // while its reply is being made would not wait at all.
    if (events != 0)
      fds->push_back({c.fd, events, 0});
  }
}

void IpcServer::service() {
  if (listener_ < 0)
    return;
  // Those that have left are dropped first, so that their places are free for newcomers.
  for (Client &c : clients_) {
    read(c);
    write(c);
  }
  dropGone();
  size_t known = clients_.size();
  accept();
  for (size_t i = known; i < clients_.size(); ++i) {
    read(clients_[i]);
    write(clients_[i]);
  }
  dropGone();
}

void IpcServer::accept() {
  for (;;) {
    int fd = accept4(listener_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (fd < 0)
      return;
    if (static_cast<int>(clients_.size()) >= mostClients) {
      ::send(fd, refusal, sizeof refusal - 1, MSG_NOSIGNAL | MSG_DONTWAIT);
      ::close(fd);
      continue;
    }
    Client c;
    c.id = nextId_++;
    c.fd = fd;
    clients_.push_back(std::move(c));
  }
}

void IpcServer::read(Client &c) {
  char buffer[64 * 1024];
  size_t taken = 0;
  while (!c.gone && !c.inputEnded && taken < mostReadAtOnce) {
    ssize_t n = recv(c.fd, buffer, sizeof buffer, MSG_DONTWAIT);
    if (n == 0) {
      // The client may still be waiting for its replies, as `socat` and `nc -N` do; a last
      // request it sent without a newline is a request all the same.
      c.inputEnded = true;
      if (!c.skippingLongLine && !c.input.empty())
        endLine(c);
      break;
    }
    if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) {
      c.gone = true;
      break;
    }
    if (n < 0) {
      if (errno == EINTR)
        continue;
      break;
    }
    taken += static_cast<size_t>(n);
    const char *at = buffer;
    const char *end = buffer + n;
    while (at < end) {
      const char *newline = static_cast<const char *>(std::memchr(at, '\n', end - at));
      const char *stop = newline ? newline : end;
      if (!c.skippingLongLine)
        c.input.append(at, stop);
      // One byte over the limit may still be the '\r' of a "\r\n".
      if (!c.skippingLongLine && c.input.size() > maxRequestLine + 1) {
        lines_.push_back({c.id, "", true});
        ++c.unanswered;
        c.input.clear();
        c.skippingLongLine = true;
      }
      if (!newline)
        break;
      if (c.skippingLongLine)
        c.skippingLongLine = false;
      else
        endLine(c);
      at = newline + 1;
    }
  }
}

void IpcServer::endLine(Client &c) {
  if (!c.input.empty() && c.input.back() == '\r')
    c.input.pop_back();
  if (c.input.size() > maxRequestLine) {
    lines_.push_back({c.id, "", true});
    ++c.unanswered;
  } else if (!c.input.empty()) {
    lines_.push_back({c.id, std::move(c.input), false});
    ++c.unanswered;
  }
  c.input.clear();
}

void IpcServer::write(Client &c) {
  while (!c.gone && c.written < c.output.size()) {
    ssize_t n = ::send(c.fd, c.output.data() + c.written, c.output.size() - c.written,
                       MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n < 0) {
      if (errno == EINTR)
        continue;
      if (errno != EAGAIN && errno != EWOULDBLOCK)
        c.gone = true;
      break;
    }
    c.written += static_cast<size_t>(n);
  }
  if (c.written == c.output.size()) {
    c.output.clear();
    c.written = 0;
    if (c.inputEnded && c.unanswered == 0)
      c.gone = true;
  } else if (c.written > mostQueued / 2) {
    c.output.erase(0, c.written);
    c.written = 0;
  }
}

void IpcServer::queue(Client &c, const std::string &text) {
  if (c.output.size() - c.written + text.size() > mostQueued) {
    c.gone = true;
    return;
  }
  c.output += text;
  write(c);
}

void IpcServer::dropGone() {
  auto gone = std::remove_if(clients_.begin(), clients_.end(), [](const Client &c) {
    if (c.gone)
      ::close(c.fd);
    return c.gone;
  });
  clients_.erase(gone, clients_.end());
}

std::vector<IpcServer::Line> IpcServer::takeLines() {
  std::vector<Line> lines;
  lines.swap(lines_);
  return lines;
}

void IpcServer::send(int client, const std::string &text) {
  for (Client &c : clients_) {
    if (c.id != client || c.gone)
      continue;
    if (c.unanswered > 0)
      --c.unanswered;
    queue(c, text);
  }
  dropGone();
}

void IpcServer::setSubscribed(int client, bool subscribed) {
  for (Client &c : clients_)
    if (c.id == client)
      c.subscribed = subscribed;
}

void IpcServer::sendToSubscribers(const std::string &text) {
  for (Client &c : clients_) {
    if (c.subscribed && !c.gone)
      queue(c, text);
  }
  dropGone();
}

} // namespace remote
