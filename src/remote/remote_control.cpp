/*
 * Brings the JSON socket and OSC datagrams together into one queue, and sends answers and display
 * events back out. service() reads the socket first and then OSC, and appends what it reads to
 * requests_; nextRequest() takes commands from the front, and answer() uses the Origin kept with
 * each command to find the way back. Unreadable socket lines and subscriptions pass through the
 * same queue, while OSC errors skip it and go to standard error under a limit counted in
 * one-second windows.
 */
#include "remote/remote_control.h"

#include "platform/clock.h"
#include "remote/osc_protocol.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace remote {
namespace {

// OSC errors come from whatever sends to the port: a flood of them must not flood the
// terminal, nor cost the show its time.
constexpr int errorsPerSecond = 5;
// A UDP datagram over IPv4 carries at most 65507 bytes, so a whole one fits.
constexpr size_t largestDatagram = 65536;
// Bounds the work of one service() call; datagrams beyond it stay in the kernel's buffer and make
// the descriptor readable again.
constexpr int datagramsAtOnce = 256;

// The 32-bit count wraps after about 49.7 days, so times may only be compared by unsigned
// subtraction, as turnErrorSecond does.
uint32_t monotonicMs() { return static_cast<uint32_t>(platform::monotonicMicroseconds() / 1000); }

// Looks up IPv4 only, so the address found is a sockaddr_in and can be copied as one. The first
// result is taken, and *address is written only on success.
bool resolve(const std::string &host, int port, sockaddr_in *address, std::string *error) {
  addrinfo hints{};
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_DGRAM;
  addrinfo *found = nullptr;
  int status = getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &found);
  if (status != 0 || !found) {
    *error = host + ": " + gai_strerror(status);
    return false;
  }
  std::memcpy(address, found->ai_addr, sizeof *address);
  freeaddrinfo(found);
  return true;
}

bool endsShow(const Command &c) { return c.id == CommandId::quit || c.id == CommandId::close; }

} // namespace

// Splits at the last colon: "9000" gives an empty host and port 9000, while ":9000" is refused.
// *host and *port are written only on success.
bool parseHostPort(const std::string &text, std::string *host, int *port) {
  size_t colon = text.rfind(':');
  std::string portText = colon == std::string::npos ? text : text.substr(colon + 1);
  std::string hostText = colon == std::string::npos ? "" : text.substr(0, colon);
  int value = 0;
  // The first character is checked too, so that "+9000" is refused even if parseInteger takes a
  // sign. On an empty text, portText[0] is the terminating null.
  if (!parseInteger(portText, &value) || value < 1 || value > 65535 || portText[0] == '+' ||
      portText[0] == '-')
    return false;
  if (colon != std::string::npos && hostText.empty())
    return false;
  *host = hostText;
  *port = value;
  return true;
}

RemoteControl::RemoteControl() : clock_(monotonicMs) {}

RemoteControl::~RemoteControl() { close(); }

bool RemoteControl::openSocket(const std::string &path, std::string *error) {
  return ipc_.open(path, error);
}

bool RemoteControl::openOsc(const std::string &where, std::string *error) {
  std::string host;
  int port = 0;
  if (!parseHostPort(where, &host, &port)) {
    *error = "The -osc option takes PORT or ADDR:PORT, a port from 1 to 65535: " + where;
    return false;
  }
  // A port alone listens on loopback, so only programs on this machine reach it; other interfaces
  // need an explicit address.
  if (host.empty())
    host = "127.0.0.1";
  sockaddr_in address{};
  std::string why;
  if (!resolve(host, port, &address, &why)) {
    *error = "Cannot listen for OSC on " + where + ": " + why;
    return false;
  }
  int fd = socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd < 0 || bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0) {
    *error = "Cannot listen for OSC on " + where + ": " + std::strerror(errno);
    // Closed only after the message is built, because close may change errno.
    if (fd >= 0)
      ::close(fd);
    return false;
  }
  osc_ = fd;
  return true;
}

// The host is looked up once, here, and the address kept for each later send. No socket is made
// yet: sendUdp picks or makes one when there is something to send.
bool RemoteControl::openOscSend(const std::string &where, std::string *error) {
  std::string host;
  int port = 0;
  if (!parseHostPort(where, &host, &port) || host.empty()) {
    *error = "The -osc-send option takes HOST:PORT, a port from 1 to 65535: " + where;
    return false;
  }
  std::string why;
  if (!resolve(host, port, &oscTarget_, &why)) {
    *error = "Cannot send OSC to " + where + ": " + why;
    return false;
  }
  sending_ = true;
  return true;
}

// Requests still queued are dropped without an answer. The descriptors go back to -1, so a second
// call, such as the destructor's after an explicit close, does not close them again.
void RemoteControl::close() {
  ipc_.close();
  if (osc_ >= 0)
    ::close(osc_);
  if (oscOut_ >= 0)
    ::close(oscOut_);
  osc_ = oscOut_ = -1;
  sending_ = false;
  requests_.clear();
}

bool RemoteControl::active() const { return ipc_.isOpen() || osc_ >= 0 || sending_; }

void RemoteControl::pollFds(std::vector<pollfd> *fds) const {
  ipc_.addPollFds(fds);
  if (osc_ >= 0)
    fds->push_back({osc_, POLLIN, 0});
}

void RemoteControl::service() {
  serviceSocket();
  serviceOsc();
  // A burst of errors may be the last for a long time: what it held back is told anyway.
  turnErrorSecond();
}

void RemoteControl::serviceSocket() {
  if (!ipc_.isOpen())
    return;
  ipc_.service();
  for (IpcServer::Line &line : ipc_.takeLines()) {
    // A Request starts out as invalid with the id "0", so setting the error is enough for a line
    // that was too long.
    Request r;
    if (line.tooLong)
      r.error = "line too long";
    else
      r = parseRequest(line.text);
    RemoteRequest request;
    request.kind = r.kind;
    request.command = std::move(r.command);
    request.error = std::move(r.error);
    request.origin.client = line.client;
    request.origin.requestId = r.requestId;
    // Invalid lines are queued as well, not answered here: IpcServer takes each reply as belonging
    // to the client's oldest unanswered line, so replies must keep the order of the lines.
    requests_.push_back(std::move(request));
  }
}

void RemoteControl::serviceOsc() {
  if (osc_ < 0)
    return;
  static std::vector<char> buffer(largestDatagram);
  for (int i = 0; i < datagramsAtOnce; ++i) {
    sockaddr_in sender{};
    socklen_t length = sizeof sender;
    ssize_t n = recvfrom(osc_, buffer.data(), buffer.size(), MSG_DONTWAIT | MSG_TRUNC,
                         reinterpret_cast<sockaddr *>(&sender), &length);
    // Usually this means that nothing more is waiting; any other error also ends the loop until
    // the next call.
    if (n < 0)
      break;
    // MSG_TRUNC makes recvfrom return the datagram's full length even when the buffer held less;
    // without this check readOscPacket would read past the buffer's end.
    if (static_cast<size_t>(n) > buffer.size()) {
      reportOscError("an OSC packet larger than " + std::to_string(buffer.size()) + " bytes");
      continue;
    }
    for (OscCommand &c : readOscPacket(buffer.data(), static_cast<size_t>(n))) {
      if (!c.ok) {
        reportOscError(c.error);
        continue;
      }
      RemoteRequest request;
      request.command = std::move(c.command);
      request.origin.kind = Origin::Kind::osc;
      request.origin.sender = sender;
      // Only a get names a property here, and answer() sends a packet back only when one is named.
      if (request.command.id == CommandId::get)
        request.origin.property = request.command.args[0];
      requests_.push_back(std::move(request));
    }
  }
}

// Starts a new window once a second has passed, first telling how many errors the old one held
// back. The unsigned difference holds across a wrap: from 4294967000 to 704 is 1000 ms.
void RemoteControl::turnErrorSecond() {
  uint32_t now = clock_();
  if (now - errorWindowStart_ < 1000)
    return;
  if (errorsUnshown_ > 0)
    std::fprintf(stderr, "OSC: %d more errors not shown\n", errorsUnshown_);
  errorWindowStart_ = now;
  errorsInWindow_ = 0;
  errorsUnshown_ = 0;
}

// Seven errors within one window print five lines, then "2 more errors not shown" when the window
// turns.
void RemoteControl::reportOscError(const std::string &line) {
  turnErrorSecond();
  if (errorsInWindow_ >= errorsPerSecond) {
    ++errorsUnshown_;
    return;
  }
  ++errorsInWindow_;
  std::fprintf(stderr, "OSC: %s\n", line.c_str());
}

// Only looks: the command stays queued until nextRequest reaches it.
bool RemoteControl::endRequested() const {
  for (const RemoteRequest &r : requests_)
    if (r.kind == Request::Kind::command && endsShow(r.command))
      return true;
  return false;
}

bool RemoteControl::nextRequest(RemoteRequest *request) {
  while (!requests_.empty()) {
    // Moved out before pop_front destroys the queue's element; o refers to this local copy and
    // must not be used once front is moved on.
    RemoteRequest front = std::move(requests_.front());
    requests_.pop_front();
    const Origin &o = front.origin;
    switch (front.kind) {
    case Request::Kind::command:
      *request = std::move(front);
      return true;
    // This case and the two below arise only from the socket, since serviceOsc queues nothing but
    // commands.
    case Request::Kind::invalid:
      ipc_.send(o.client, replyLine(o.requestId, front.error, ""));
      break;
    case Request::Kind::subscribe:
    case Request::Kind::unsubscribe:
      ipc_.setSubscribed(o.client, front.kind == Request::Kind::subscribe);
      ipc_.send(o.client, replyLine(o.requestId, "success", ""));
      break;
    }
  }
  return false;
}

// Prefers the listening socket, so that an answer comes from the port the sender wrote to;
// otherwise a socket is made at the first send and kept. An empty packet is one that could not be
// built. The result of sendto is ignored, so a packet that cannot go at once is lost rather than
// waited for.
void RemoteControl::sendUdp(const sockaddr_in &to, const std::vector<char> &packet) {
  if (packet.empty())
    return;
  int fd = osc_;
  if (fd < 0) {
    if (oscOut_ < 0)
      oscOut_ = socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    fd = oscOut_;
  }
  if (fd >= 0)
    sendto(fd, packet.data(), packet.size(), MSG_DONTWAIT | MSG_NOSIGNAL,
           reinterpret_cast<const sockaddr *>(&to), sizeof to);
}

// A socket command gets a reply whatever its outcome. Over OSC, a failure goes to standard error,
// a get sends its value to the asker, and other successes send nothing.
void RemoteControl::answer(const Origin &origin, bool ok, const std::string &error,
                           const std::string &value) {
  if (origin.kind == Origin::Kind::socket) {
    ipc_.send(origin.client, replyLine(origin.requestId, ok ? "success" : error, value));
    return;
  }
  if (!ok)
    reportOscError(error);
  else if (!origin.property.empty())
    sendUdp(origin.sender, oscValuePacket(origin.property, value));
}

void RemoteControl::displayed(const DisplayEvent &event) {
  if (ipc_.isOpen())
    ipc_.sendToSubscribers(displayEventLine(event));
  if (sending_)
    sendUdp(oscTarget_, oscDisplayPacket(static_cast<int>(event.n), event.file));
}

} // namespace remote
