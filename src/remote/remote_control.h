// The show's ways in from outside: the JSON socket (-ipc), OSC over UDP (-osc) and the OSC
// display messages sent out (-osc-send). The show polls pollFds() in its waits and calls
// service(), which reads what came without waiting; the commands come out of nextRequest() in
// the order they arrived, and each is answered with answer(), so that a client's replies come
// in the order of its requests. Requests that cannot be read change nothing: they are answered
// in their turn (the socket) or reported on standard error at once (OSC, a few lines a second
// at most).
#pragma once

#include "input/command.h"
#include "remote/ipc_server.h"
#include "remote/json_protocol.h"

#include <netinet/in.h>
#include <poll.h>

#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <vector>

namespace remote {

// Where a command came from, so that its answer goes back there.
struct Origin {
  enum class Kind { socket, osc };
  Kind kind = Kind::socket;
  int client = 0;
  std::string requestId = "0";
  sockaddr_in sender{};
  // For an OSC get: the property whose value goes back to the sender.
  std::string property;
};

struct RemoteRequest {
  Command command;
  Origin origin;
  // A socket request that is not a command: answered in its turn by nextRequest itself.
  Request::Kind kind = Request::Kind::command;
  std::string error;
};

// "PORT" or "ADDR:PORT" (an IPv4 address or a host name for sending); false for anything else.
bool parseHostPort(const std::string &text, std::string *host, int *port);

class RemoteControl {
public:
  RemoteControl();
  ~RemoteControl();
  RemoteControl(const RemoteControl &) = delete;
  RemoteControl &operator=(const RemoteControl &) = delete;

  // Each false with a one-line reason in *error.
  bool openSocket(const std::string &path, std::string *error);
  bool openOsc(const std::string &where, std::string *error);
  bool openOscSend(const std::string &where, std::string *error);
  // Closes everything; the socket's path is removed.
  void close();
  bool active() const;

  void pollFds(std::vector<pollfd> *fds) const;
  // Accepts, reads and writes what can be done at once.
  void service();
  bool hasRequests() const { return !requests_.empty(); }
  // Whether a command that ends the show (quit, close) is among the requests.
  bool endRequested() const;
  // The first command, taken out, after answering the requests before it that are none;
  // false when there is none.
  bool nextRequest(RemoteRequest *request);

  // ok false: error is the reason. value is a get's answer.
  void answer(const Origin &origin, bool ok, const std::string &error, const std::string &value);
  void displayed(const DisplayEvent &event);

  // Time in ms for the OSC error lines' limit; tests set their own.
  using Clock = uint32_t (*)();
  void setClock(Clock clock) { clock_ = clock; }

private:
  void serviceSocket();
  void serviceOsc();
  void reportOscError(const std::string &line);
  void turnErrorSecond();
  void sendUdp(const sockaddr_in &to, const std::vector<char> &packet);

  IpcServer ipc_;
  int osc_ = -1;
  int oscOut_ = -1;
  sockaddr_in oscTarget_{};
  bool sending_ = false;
  std::deque<RemoteRequest> requests_;
  Clock clock_;
  uint32_t errorWindowStart_ = 0;
  int errorsInWindow_ = 0;
  int errorsUnshown_ = 0;
};

} // namespace remote
