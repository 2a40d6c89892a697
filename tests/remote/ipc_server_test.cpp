// The remote socket against real clients: who may listen where, many clients at once, lines as
// they come in pieces, and replies and events for clients that read and for those that do not.
#include "remote/ipc_server.h"
#include "remote/json_protocol.h"

#include "local_sockets.h"
#include "support/files.h"
#include "support/sdl_fixture.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <functional>
#include <map>
#include <thread>

namespace {

using remote::IpcServer;
using remote_testing::keepGoing;
using remote_testing::UnixClient;
using testing_support::readFile;

// Writes a mode as it appears in the source, so that a failed comparison reads as permissions: 384
// becomes "0600", and 0 becomes "00".
std::string octal(unsigned mode) {
  char text[16];
  std::snprintf(text, sizeof text, "0%o", mode);
  return text;
}

// A socket of this process at path, as another program would have it.
int bindUnix(const std::string &path, int type = SOCK_STREAM) {
  // The caller owns the descriptor. Closing it leaves the socket file on disk, which is how
  // ReplacesAStaleSocket gets a socket that no program holds any more.
  int fd = socket(AF_UNIX, type | SOCK_CLOEXEC, 0);
  sockaddr_un address = remote_testing::unixAddress(path);
  if (fd >= 0 && bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

int listenUnix(const std::string &path, int backlog = 4) {
  int fd = bindUnix(path);
  if (fd >= 0 && listen(fd, backlog) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

// The kernel completes a connection to a listening socket while its queue has room, so this works
// without the other side accepting. The client is gone again when the expression ends.
bool canConnect(const std::string &path) { return UnixClient(path).connected(); }

void writeText(const std::string &path, const std::string &text) {
  std::ofstream(path, std::ios::binary) << text;
}

bool endsWith(const std::string &text, const std::string &end) {
  // The size is compared first, since the subtraction would wrap round for a text shorter than the
  // ending.
  return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

// The number makes each event distinct, so a lost, repeated or swapped one shows up in
// eventsInOrder. Event 0 is 8 + 1000 + 1 = 1009 bytes long; longer numbers add a byte per digit.
std::string event(int n) {
  // About a kilobyte, as a display event with a long file name is.
  return "event " + std::to_string(n) + " " + std::string(1000, 'e') + "\n";
}

// Which events the text holds, checking each is whole and they come 0, 1, 2 ... in order.
int eventsInOrder(const std::string &text) {
  // An event cut short at the end of the text fails the comparison too, as the remainder is
  // shorter than expected. The return value is the number of whole events before the first
  // mismatch, and 0 for an empty text.
  int count = 0;
  for (size_t at = 0; at < text.size(); ++count) {
    std::string expected = event(count);
    if (text.compare(at, expected.size(), expected) != 0) {
      ADD_FAILURE() << "event " << count << " expected at byte " << at
                    << ", came: " << text.substr(at, 40);
      return count;
    }
    at += expected.size();
  }
  return count;
}

// The server runs in the test's own thread and moves when step() is called, so a test decides how
// much happens between two checks. Lines collect in `lines` in the order the server hands them
// over and stay until the test clears them.
class IpcServerTest : public ::testing::Test {
protected:
  std::string socketPath() const { return dir.path() + "/remote.sock"; }

  void openServer() {
    std::string error;
    ASSERT_TRUE(server.open(socketPath(), &error)) << error;
  }

  // One turn of the show's side: a short poll on what the server asks for, then service().
  void step() {
    // The list is rebuilt every turn because clients come and go. The result of poll() is not
    // needed: service() runs after a timeout as well, and the 10 ms bound keeps an idle turn
    // short.
    std::vector<pollfd> fds;
    server.addPollFds(&fds);
    poll(fds.data(), fds.size(), 10);
    server.service();
    for (IpcServer::Line &line : server.takeLines())
      lines.push_back(std::move(line));
  }

  // Callers read a false result as `done` not having come true in time. `done` may itself read
  // from a client, as replyTo does.
  template <class Done> bool serviceUntil(Done done) {
    return keepGoing([this] { step(); }, done);
  }

  // Counts all lines collected since the last clear, not new ones: with one line already there,
  // asking for 2 waits for one more.
  bool serviceUntilLines(size_t count) {
    return serviceUntil([&] { return lines.size() >= count; });
  }

  // The client's next line within patience, the server serviced meanwhile; empty for none.
  std::string replyTo(UnixClient &client) {
    // The line is taken out of the client's buffer and whatever follows it stays in `received`,
    // where a test can check that nothing more came.
    std::string line;
    serviceUntil([&] { return client.takeLine(&line); });
    return line;
  }

  // Members are destroyed in reverse order, so the server goes before the folder that holds its
  // socket.
  testing_support::TempDir dir;
  IpcServer server;
  std::vector<IpcServer::Line> lines;
};

using IpcServerOpen = IpcServerTest;
using IpcServerClients = IpcServerTest;
using IpcServerLines = IpcServerTest;
using IpcServerOutput = IpcServerTest;

// A umask of 0000 would leave the socket open to everybody and 0777 would take the owner's rights
// as well; both must end at 0600. The mask belongs to the whole process, so it is put back before
// the first assertion, which could otherwise leave the test early with the mask changed.
TEST_F(IpcServerOpen, MakesTheSocketForItsOwnerOnlyWhateverTheUmask) {
  for (mode_t mask : {0000, 0022, 0077, 0777}) {
    SCOPED_TRACE("umask " + octal(mask));
    mode_t saved = umask(mask);
    std::string error;
    bool opened = server.open(socketPath(), &error);
    // umask() returns the mask it replaces, which is the one open() left behind.
    mode_t after = umask(saved);
    ASSERT_TRUE(opened) << error;
    EXPECT_EQ(octal(mask), octal(after)) << "open() did not give the umask back";
    struct stat st;
    ASSERT_EQ(0, lstat(socketPath().c_str(), &st));
    EXPECT_TRUE(S_ISSOCK(st.st_mode)) << octal(st.st_mode);
    EXPECT_EQ("0600", octal(st.st_mode & 0777));
    // The same path is used again in the next round, so the socket has to be gone by then.
    server.close();
  }
}

TEST_F(IpcServerOpen, RefusesWhatIsNotAStaleSocketAndLeavesItAlone) {
  std::vector<int> others;
  // The descriptors stay open until all cases are done. Closing a listening socket at once would
  // turn it into a stale one, which open() may replace, and the case would test something else.
  auto hold = [&](int fd) {
    ASSERT_GE(fd, 0) << std::strerror(errno);
    others.push_back(fd);
  };
  // Two checks work together: the inode number shows whether the thing at the path was replaced,
  // and `untouched` shows whether its content changed while the file stayed the same.
  struct Case {
    const char *what;
    std::function<void(const std::string &)> make;
    // Beyond being the same file as before: nullptr for nothing more.
    std::function<bool(const std::string &)> untouched;
  };
  const Case cases[] = {
      {"a regular file", [](const std::string &p) { writeText(p, "keep me"); },
       [](const std::string &p) { return readFile(p) == "keep me"; }},
      {"a folder",
       [](const std::string &p) {
         ASSERT_EQ(0, mkdir(p.c_str(), 0700));
         writeText(p + "/inside", "kept");
       },
       [](const std::string &p) { return readFile(p + "/inside") == "kept"; }},
      {"a symbolic link to a file",
       [](const std::string &p) {
         // The link is what lstat() compares later, while readFile follows it, so both the link
         // and its target are covered.
         writeText(p + ".target", "kept");
         ASSERT_EQ(0, symlink((p + ".target").c_str(), p.c_str()));
       },
       [](const std::string &p) { return readFile(p) == "kept"; }},
      {"a socket a program listens on", [&](const std::string &p) { hold(listenUnix(p)); },
       canConnect},
      {"a socket whose program has a full queue",
       [&](const std::string &p) {
         hold(listenUnix(p, 0));
         // Connections nobody accepts, until the next one would have to wait.
         for (int i = 0; i < 8; ++i) {
           // Non-blocking, so that a full queue makes connect() fail at once instead of waiting.
           // The first failure is the state wanted here, and its descriptor is held like the
           // others.
           int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
           sockaddr_un address = remote_testing::unixAddress(p);
           bool queued = connect(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0;
           hold(fd);
           if (!queued)
             return;
         }
         FAIL() << "the queue did not fill";
       },
       nullptr},
      {"a datagram socket in use", [&](const std::string &p) { hold(bindUnix(p, SOCK_DGRAM)); },
       nullptr},
  };
  // In the full queue case nobody accepts, so a blocking connect inside open() would wait for
  // good.
  remote_testing::Watchdog watchdog;
  int n = 0;
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    // Each case gets a path of its own, because what the earlier ones made is still there.
    std::string path = dir.path() + "/case" + std::to_string(++n);
    c.make(path);
    struct stat before, after;
    ASSERT_EQ(0, lstat(path.c_str(), &before));
    std::string error;
    EXPECT_FALSE(server.open(path, &error));
    EXPECT_FALSE(server.isOpen());
    EXPECT_NE(std::string::npos, error.find(path)) << "the error does not name the path: " << error;
    ASSERT_EQ(0, lstat(path.c_str(), &after)) << "what was at the path is gone";
    EXPECT_EQ(before.st_ino, after.st_ino) << "what was at the path was replaced";
    if (c.untouched) {
      EXPECT_TRUE(c.untouched(path)) << "what was at the path has changed";
    }
  }
  for (int fd : others)
    ::close(fd);
}

// Binding creates the file, and closing the descriptor leaves it behind with no owner, as after a
// program that ended without cleaning up. A plain bind() on that path would fail with the address
// in use, so open() has to remove the old file first.
TEST_F(IpcServerOpen, ReplacesAStaleSocket) {
  int stale = bindUnix(socketPath());
  ASSERT_GE(stale, 0) << std::strerror(errno);
  ::close(stale);
  openServer();
  UnixClient client(socketPath());
  ASSERT_TRUE(client.connected());
  EXPECT_TRUE(serviceUntil([&] { return server.clientCount() == 1; }))
      << "clients: " << server.clientCount();
}

TEST_F(IpcServerOpen, TakesAPathOnlyAsLongAsTheAddressHolds) {
  // The address needs one byte for the closing zero, so room - 1 is the longest path that fits. On
  // Linux, where sun_path has 108 bytes, 107 opens while 108 and 208 are refused.
  const size_t room = sizeof(sockaddr_un::sun_path);
  for (size_t length : {room - 1, room, room + 100}) {
    SCOPED_TRACE("a path of " + std::to_string(length) + " bytes");
    std::string path = dir.path() + "/";
    path += std::string(length - path.size(), 'p');
    std::string error;
    bool opened = server.open(path, &error);
    if (length < room) {
      ASSERT_TRUE(opened) << error;
      EXPECT_TRUE(canConnect(path));
    } else {
      EXPECT_FALSE(opened);
      EXPECT_FALSE(error.empty());
      struct stat st;
      // Cutting a long path to fit would put the socket at its first room - 1 bytes, so nothing
      // may exist there.
      EXPECT_NE(0, lstat(path.substr(0, room - 1).c_str(), &st)) << "a shortened path was made";
    }
    // This also matters for the later rounds: the path of the first round equals the shortened
    // path they look for, so a socket left behind here would fail their check.
    server.close();
  }
}

// While the server is open its socket is unlinked and something else is put at the same path;
// close() then has to notice that the file is no longer its own. The first case replaces nothing
// and checks that the server's own socket does go away.
TEST_F(IpcServerOpen, CloseRemovesItsOwnSocketOnly) {
  std::vector<int> others;
  struct Case {
    const char *putInItsPlace; // nullptr: nothing
    std::function<void()> put;
    std::function<bool()> stillThere;
  };
  const std::string path = socketPath();
  const Case cases[] = {
      {nullptr, [] {}, [&] { return access(path.c_str(), F_OK) == 0; }},
      {"a regular file", [&] { dir.writeFile("remote.sock", "someone's"); },
       [&] { return readFile(path) == "someone's"; }},
      {"a socket another program listens on",
       [&] {
         int fd = listenUnix(path);
         ASSERT_GE(fd, 0) << std::strerror(errno);
         others.push_back(fd);
       },
       [&] { return canConnect(path); }},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.putInItsPlace ? c.putInItsPlace : "nothing in its place");
    openServer();
    if (c.putInItsPlace) {
      ASSERT_EQ(0, unlink(path.c_str()));
      c.put();
    }
    server.close();
    EXPECT_FALSE(server.isOpen());
    EXPECT_EQ(c.putInItsPlace != nullptr, c.stillThere());
    // Clears the path for the next openServer(), which would refuse the regular file or the live
    // socket. After the first case there is nothing to remove, and the failure is ignored.
    unlink(path.c_str());
  }
  for (int fd : others)
    ::close(fd);
}

TEST_F(IpcServerClients, EachClientGetsItsOwnReplies) {
  openServer();
  std::vector<std::unique_ptr<UnixClient>> clients;
  for (int i = 0; i < 5; ++i) {
    clients.push_back(std::make_unique<UnixClient>(socketPath()));
    ASSERT_TRUE(clients.back()->write("hello from " + std::to_string(i) + "\n"));
  }
  ASSERT_TRUE(serviceUntilLines(clients.size())) << "lines: " << lines.size();
  // Keyed by client id, so two clients sharing an id would fall into one entry and make the map
  // smaller than the number of clients.
  std::map<int, std::string> byClient;
  for (const IpcServer::Line &line : lines)
    byClient[line.client] = line.text;
  EXPECT_EQ(clients.size(), byClient.size()) << "two clients have the same id";
  for (const auto &[client, text] : byClient)
    server.send(client, "reply to " + text + "\n");
  for (size_t i = 0; i < clients.size(); ++i) {
    EXPECT_EQ("reply to hello from " + std::to_string(i), replyTo(*clients[i]));
    // replyTo has taken the one expected line, so anything left in the buffer would be a reply
    // meant for another client.
    EXPECT_EQ("", clients[i]->received) << "client " << i << " got more than its reply";
  }
}

TEST_F(IpcServerClients, TheClientBeyondTheLimitIsToldAndClosed) {
  openServer();
  std::vector<std::unique_ptr<UnixClient>> clients;
  for (int i = 0; i < remote::mostClients; ++i)
    clients.push_back(std::make_unique<UnixClient>(socketPath()));
  ASSERT_TRUE(serviceUntil([&] { return server.clientCount() == remote::mostClients; }))
      << "clients: " << server.clientCount();

  UnixClient extra(socketPath());
  ASSERT_TRUE(extra.connected());
  // The extra client sends nothing: the refusal has to come by itself, followed by the end of the
  // connection.
  ASSERT_TRUE(serviceUntil([&] {
    extra.readAvailable();
    return extra.ended();
  })) << "the extra client was not closed";
  nlohmann::json refusal = nlohmann::json::parse(extra.received, nullptr, false);
  EXPECT_EQ("too many clients", refusal.value("error", "")) << extra.received;
  EXPECT_EQ(remote::mostClients, server.clientCount());

  // Turning one client away must not disturb the rest, so every earlier client still gets an
  // exchange. The text after "ping" is sent back: "ping 3" gives " 3" and the reply "pong 3".
  for (size_t i = 0; i < clients.size(); ++i)
    ASSERT_TRUE(clients[i]->write("ping " + std::to_string(i) + "\n"));
  ASSERT_TRUE(serviceUntilLines(clients.size())) << "lines: " << lines.size();
  for (const IpcServer::Line &line : lines)
    server.send(line.client, "pong" + line.text.substr(4) + "\n");
  for (size_t i = 0; i < clients.size(); ++i)
    EXPECT_EQ("pong " + std::to_string(i), replyTo(*clients[i]));
}

// A client that hangs up with a request unanswered is kept until its reply is sent; one that owes
// nothing is dropped straight away. A second client stays connected throughout, so the count is 2
// while the leaving one is held and 1 once it is dropped.
TEST_F(IpcServerClients, AClientThatHangsUpIsDroppedOnceAnswered) {
  openServer();
  UnixClient stays(socketPath());
  ASSERT_TRUE(stays.write("here\n"));
  ASSERT_TRUE(serviceUntilLines(1));
  const int staysId = lines[0].client;
  struct Case {
    const char *what;
    const char *request; // nullptr: none
    int how;             // for shutdown(), or -1 to close
  };
  const Case cases[] = {
      {"closes without a request", nullptr, -1},
      {"closes after a request", "question", -1},
      {"stops writing after a request", "question", SHUT_WR},
  };
  std::vector<int> ids{staysId};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    lines.clear();
    UnixClient leaves(socketPath());
    // Without a request this ends in an empty line, which the server does not hand over, so
    // "hello" is then the only line.
    ASSERT_TRUE(leaves.write(std::string("hello\n") + (c.request ? c.request : "") + "\n"));
    ASSERT_TRUE(serviceUntilLines(1));
    const int id = lines[0].client;
    // An id must not be given out twice, or a late reply to a client that left could reach a
    // newcomer.
    EXPECT_EQ(ids.end(), std::find(ids.begin(), ids.end(), id)) << "id " << id << " again";
    ids.push_back(id);
    server.send(id, "welcome\n");
    EXPECT_EQ("welcome", replyTo(leaves));
    if (c.how < 0)
      leaves.closeFd();
    else
      ASSERT_EQ(0, shutdown(leaves.fd(), c.how));
    if (c.request) {
      ASSERT_TRUE(serviceUntilLines(2));
      EXPECT_EQ(c.request, lines[1].text);
      // Several turns give the server time to see the hang-up, so a count still at 2 means it is
      // really waiting for the reply.
      for (int i = 0; i < 5; ++i)
        step();
      EXPECT_EQ(2, server.clientCount()) << "dropped before its reply";
      server.send(id, "answer\n");
      // A client that shut down only its writing side can still read, so its answer must arrive.
      // After a full close there is nobody to read it, but sending it still releases the client.
      if (c.how >= 0) {
        EXPECT_EQ("answer", replyTo(leaves));
      }
    }
    EXPECT_TRUE(serviceUntil([&] { return server.clientCount() == 1; }))
        << "clients: " << server.clientCount();
    if (c.how >= 0) {
      EXPECT_TRUE(serviceUntil([&] {
        leaves.readAvailable();
        return leaves.ended();
      })) << "the connection was not closed";
    }
    // The id is no longer connected. The exchange with the remaining client after the loop shows
    // that such a send leaves the server working.
    server.send(id, "late\n");
  }
  ASSERT_TRUE(stays.write("still here\n"));
  ASSERT_TRUE(serviceUntil([&] { return !lines.empty() && lines.back().text == "still here"; }));
  server.send(staysId, "yes\n");
  EXPECT_EQ("yes", replyTo(stays));
}

TEST_F(IpcServerLines, SplitsWhatComesIntoLines) {
  openServer();
  struct Case {
    const char *what;
    std::vector<std::string> writes;
    std::vector<std::string> expected;
  };
  const Case cases[] = {
      {"one line in pieces",
       {"{\"com", "mand\": ", "\"next\"}", "\n"},
       {"{\"command\": \"next\"}"}},
      {"several lines in one write", {"one\ntwo\nthree\n"}, {"one", "two", "three"}},
      {"lines across writes", {"one\ntw", "o\nthr", "ee\n"}, {"one", "two", "three"}},
      {"carriage returns", {"one\r\n", "two\r", "\nthree\r\n"}, {"one", "two", "three"}},
      {"empty lines", {"\n\none\n", "\r\n\n", "two\n\r\n"}, {"one", "two"}},
      {"a carriage return inside", {"a\rb\n"}, {"a\rb"}},
      {"no line end yet", {"one\ntwo"}, {"one"}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    lines.clear();
    UnixClient client(socketPath());
    // A Unix socket hands over what is written at once: each service() reads one write, the
    // first one accepting the client before.
    for (const std::string &w : c.writes) {
      ASSERT_TRUE(client.write(w));
      // One turn per write makes the server see the pieces separately; without it they could be
      // read together, and the joining of pieces would go untested.
      step();
    }
    ASSERT_TRUE(client.write("end\n"));
    // The marker is matched by its ending because an unfinished line joins it: "one\ntwo" followed
    // by "end\n" gives "one" and "twoend". Dropping that last line leaves what was complete before
    // the marker.
    ASSERT_TRUE(serviceUntil([&] { return !lines.empty() && endsWith(lines.back().text, "end"); }));
    lines.pop_back();
    std::vector<std::string> texts;
    for (const IpcServer::Line &line : lines) {
      EXPECT_FALSE(line.tooLong);
      texts.push_back(line.text);
    }
    EXPECT_EQ(c.expected, texts);
  }
}

// The limit counts the text without its ending, so a line of exactly the limit passes with "\n"
// and with "\r\n" alike. A longer one comes as a single entry with tooLong set and no text, and
// the line after it must be read normally.
TEST_F(IpcServerLines, ALineOverTheLimitIsOneTooLongLine) {
  openServer();
  const size_t limit = remote::maxRequestLine;
  struct Case {
    size_t length;
    const char *ending;
    bool tooLong;
  };
  const Case cases[] = {
      {limit, "\n", false},      {limit, "\r\n", false},         {limit + 1, "\n", true},
      {limit + 1, "\r\n", true}, {10 * 1000 * 1000, "\n", true},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(std::to_string(c.length) + " bytes and " + (c.ending[1] ? "\\r\\n" : "\\n"));
    lines.clear();
    UnixClient client(socketPath());
    // The writer waits while the server's side is full; closing the server ends its wait.
    std::thread writer([&] {
      std::string chunk(64 * 1024, 'x');
      // Sends in pieces of 65536 bytes with a shorter last one: 10,000,000 bytes take 153 writes,
      // the last of 38,528.
      for (size_t sent = 0; sent < c.length; sent += chunk.size())
        if (!client.write(chunk.substr(0, std::min(chunk.size(), c.length - sent))))
          return;
      client.write(std::string(c.ending) + "{\"after\": 1}\n");
    });
    bool came = serviceUntilLines(2);
    if (!came)
      server.close();
    // The thread is joined before the assertion, since leaving the test with it still running
    // would end the whole program.
    writer.join();
    ASSERT_TRUE(came) << "lines: " << lines.size();
    EXPECT_EQ(2u, lines.size());
    EXPECT_EQ(c.tooLong, lines[0].tooLong);
    EXPECT_EQ(c.tooLong ? 0 : c.length, lines[0].text.size());
    // Counting the x's shows that no carriage return or piece of the next line slipped into the
    // text.
    EXPECT_EQ(lines[0].text.size(),
              static_cast<size_t>(std::count(lines[0].text.begin(), lines[0].text.end(), 'x')))
        << "the line is not what was sent";
    EXPECT_FALSE(lines[1].tooLong);
    EXPECT_EQ("{\"after\": 1}", lines[1].text);
    EXPECT_EQ(lines[0].client, lines[1].client);
  }
}

TEST_F(IpcServerLines, AClientWritingWithoutPauseDoesNotStarveTheOthers) {
  openServer();
  UnixClient flood(socketPath());
  UnixClient quiet(socketPath());
  ASSERT_TRUE(serviceUntil([&] { return server.clientCount() == 2; }));
  // A large send buffer lets the flood pile up in the socket ahead of the server's reading.
  int size = 16 * 1024 * 1024;
  // Forcing the size past the system's limit needs a privilege; without it the plain option is
  // used, which the system caps. That is why the test is skipped further down when too little
  // fits.
  if (setsockopt(flood.fd(), SOL_SOCKET, SO_SNDBUFFORCE, &size, sizeof size) != 0)
    setsockopt(flood.fd(), SOL_SOCKET, SO_SNDBUF, &size, sizeof size);
  std::string text;
  for (int i = 0; text.size() < 3 * 1024 * 1024; ++i)
    text += "flood " + std::to_string(i) + " " + std::string(1000, 'f') + "\n";
  size_t queued = 0;
  while (queued < text.size()) {
    ssize_t n =
        ::send(flood.fd(), text.data() + queued, std::min<size_t>(64 * 1024, text.size() - queued),
               MSG_DONTWAIT | MSG_NOSIGNAL);
    if (n <= 0)
      break;
    queued += static_cast<size_t>(n);
  }
  if (queued < 1024 * 1024)
    GTEST_SKIP() << "only " << queued << " bytes fit in the socket; more are needed to flood it";
  // Only whole lines within the part that was sent are counted, as the server cannot hand over the
  // cut one.
  size_t floodLines = static_cast<size_t>(std::count(text.begin(), text.begin() + queued, '\n'));

  ASSERT_TRUE(quiet.write("{\"command\": \"next\"}\n"));
  // A single turn on purpose. The quiet client wrote after the flood was queued, so its line comes
  // in this turn only if the server limits how much it reads from one client.
  step();
  auto quietLine = std::find_if(lines.begin(), lines.end(),
                                [](const IpcServer::Line &l) { return l.text[0] == '{'; });
  EXPECT_NE(lines.end(), quietLine) << "the quiet client's line did not come in the first turn";
  EXPECT_LT(lines.size(), floodLines) << "one turn read the whole flood";

  ASSERT_TRUE(serviceUntilLines(floodLines + 1)) << "lines: " << lines.size();
  std::string flooded;
  for (const IpcServer::Line &line : lines)
    if (line.text[0] != '{')
      flooded += line.text + "\n";
  // Cuts the text after the last newline that was sent, so an unfinished last line is left out of
  // the comparison.
  std::string whole = text.substr(0, text.rfind('\n', queued - 1) + 1);
  EXPECT_EQ(whole.size(), flooded.size());
  // Compared as a bool so that a failure does not print megabytes of text.
  EXPECT_TRUE(flooded == whole) << "the flood's lines did not come whole and in order";
}

TEST_F(IpcServerOutput, ASubscriberThatStopsReadingIsDroppedAndTheOthersGetEveryEvent) {
  openServer();
  remote_testing::Watchdog watchdog;
  UnixClient stalled(socketPath(), 4096);
  UnixClient reading(socketPath());
  ASSERT_TRUE(stalled.write("stalled\n") && reading.write("reading\n"));
  ASSERT_TRUE(serviceUntilLines(2));
  for (const IpcServer::Line &line : lines)
    server.setSubscribed(line.client, true);

  int sent = 0;
  size_t bytesSent = 0;
  int sentWhenDropped = -1;
  const int most = 8 * 1024; // events of a kilobyte: far past the limit
  // Stops 100 events after the drop, so the reading client is also tested once the other is gone.
  // If no drop happens, the loop ends at 8192 events and the check below fails.
  for (; sent < most && (sentWhenDropped < 0 || sent < sentWhenDropped + 100); ++sent) {
    std::string e = event(sent);
    server.sendToSubscribers(e);
    bytesSent += e.size();
    server.service();
    // The reader is emptied after each event, so its own queue stays short and it is not dropped
    // along with the stalled one.
    reading.readAvailable();
    if (sentWhenDropped < 0 && server.clientCount() == 1) {
      sentWhenDropped = sent + 1;
      // Part of what was sent sits in the socket and not in the server's queue, so the total must
      // be over the limit by the time the queue is.
      EXPECT_GT(bytesSent, remote::mostQueued) << "dropped before its queue reached the limit";
    }
  }
  ASSERT_GE(sentWhenDropped, 0) << "the subscriber that does not read is still there after "
                                << bytesSent << " bytes";
  ASSERT_TRUE(serviceUntil([&] {
    reading.readAvailable();
    return reading.received.size() == bytesSent;
  })) << reading.received.size()
      << " of " << bytesSent << " bytes came";
  // The byte count alone would not show a swapped or damaged event; this checks order and content,
  // including events sent after the drop.
  EXPECT_EQ(sent, eventsInOrder(reading.received));

  ASSERT_TRUE(serviceUntil([&] {
    stalled.readAvailable();
    return stalled.ended();
  })) << "the dropped subscriber's connection is still open";
  // What got through before the drop must still be whole events from 0 on, and no more than had
  // been sent by then.
  int stalledGot = eventsInOrder(stalled.received);
  EXPECT_LE(stalledGot, sentWhenDropped);
}

TEST_F(IpcServerOutput, OnlySubscribersGetEvents) {
  openServer();
  UnixClient never(socketPath()), stays(socketPath()), leaves(socketPath());
  // The lines may come in another order than the clients connected, so each client names itself
  // and its id is looked up by that name.
  std::map<std::string, int> ids;
  for (UnixClient *c : {&never, &stays, &leaves})
    ASSERT_TRUE(c->write(c == &never ? "never\n" : c == &stays ? "stays\n" : "leaves\n"));
  ASSERT_TRUE(serviceUntilLines(3));
  for (const IpcServer::Line &line : lines)
    ids[line.text] = line.client;
  server.setSubscribed(ids["stays"], true);
  server.setSubscribed(ids["leaves"], true);
  for (int n = 0; n < 5; ++n) {
    // Taken off the list before event 3 goes out, this client should hold events 0, 1 and 2.
    if (n == 3)
      server.setSubscribed(ids["leaves"], false);
    server.sendToSubscribers(event(n));
    step();
  }
  // A direct reply reaches clients that are not subscribed too. It is sent after the events, so
  // once it has arrived, no earlier event can still be on its way.
  for (const auto &[name, id] : ids)
    server.send(id, "end\n");
  struct Case {
    UnixClient *client;
    int events;
  };
  for (const Case &c : {Case{&never, 0}, Case{&stays, 5}, Case{&leaves, 3}}) {
    SCOPED_TRACE(c.client == &never ? "never subscribed" : c.client == &stays ? "stays" : "leaves");
    ASSERT_TRUE(serviceUntil([&] {
      c.client->readAvailable();
      return endsWith(c.client->received, "end\n");
    })) << c.client->received.size()
        << " bytes came";
    // Removes the four bytes of "end\n", leaving just the events to check.
    c.client->received.resize(c.client->received.size() - 4);
    EXPECT_EQ(c.events, eventsInOrder(c.client->received));
  }
}

} // namespace
