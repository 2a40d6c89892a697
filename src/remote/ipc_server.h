// The remote socket: a Unix stream socket for its owner only, with a few clients at once.
// Nothing here waits: the show polls the descriptors it is given and calls service(), which
// accepts, reads and writes only what can be done at once. A client whose replies pile up
// past a limit is dropped; so are clients beyond the limit in number, after being told why.
// A client that stops writing (or hangs up) is closed once each of its lines has had its reply.
#pragma once

#include <poll.h>
#include <sys/types.h>

#include <cstddef>
#include <string>
#include <vector>

namespace remote {

constexpr int mostClients = 16;
constexpr size_t mostQueued = 1024 * 1024;

class IpcServer {
public:
  IpcServer() = default;
  IpcServer(const IpcServer &) = delete;
  IpcServer &operator=(const IpcServer &) = delete;
  ~IpcServer() { close(); }

  // Listens at path: a stale socket there is replaced; anything else there, or a socket a
  // program is listening on, is refused. false with the reason (one line) in *error.
  bool open(const std::string &path, std::string *error);
  // Stops listening, drops every client and removes the socket.
  void close();
  bool isOpen() const { return listener_ >= 0; }

  void addPollFds(std::vector<pollfd> *fds) const;
  void service();

  struct Line {
    int client; // an id that is never used again for another client
    std::string text;
    bool tooLong; // the line was longer than the limit; text is empty
  };
  // The complete lines read so far, in the order they came.
  std::vector<Line> takeLines();

  // Queues text for the client (nothing when it has gone) and writes what it can. It is the
  // reply to the client's oldest line that has none yet.
  void send(int client, const std::string &text);
  void setSubscribed(int client, bool subscribed);
  void sendToSubscribers(const std::string &text);
  int clientCount() const { return static_cast<int>(clients_.size()); }

private:
  struct Client {
    int id;
    int fd;
    std::string input;
    bool skippingLongLine = false;
    std::string output;
    size_t written = 0; // of output
    bool subscribed = false;
    bool gone = false;
    bool inputEnded = false;
    int unanswered = 0; // lines given out without a reply sent yet
  };
  void accept();
  void read(Client &c);
  void endLine(Client &c);
  void write(Client &c);
  // Adds text to what the client is sent, or drops the client when that passes the limit.
  void queue(Client &c, const std::string &text);
  void dropGone();

  std::string path_;
  // The socket made at path_, so that close() removes only that one.
  dev_t device_ = 0;
  ino_t inode_ = 0;
  int listener_ = -1;
  int nextId_ = 1;
  std::vector<Client> clients_;
  std::vector<Line> lines_;
};

} // namespace remote
