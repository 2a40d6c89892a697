// The show's ways in from outside, over real sockets: JSON lines on the Unix socket become
// commands and their answers go back to the right client in order; OSC packets on 127.0.0.1
// become commands, a get is told back to its sender, garbage is reported a few lines a second,
// and each display goes out to subscribers and to the OSC target.
#include "remote/remote_control.h"

#include "local_sockets.h"
#include "support/sdl_fixture.h"

#include <gtest/gtest.h>
#include <lo/lo.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

using nlohmann::json;
using remote::RemoteControl;
using remote::RemoteRequest;
using remote_testing::keepGoing;
using remote_testing::UdpPeer;
using remote_testing::UnixClient;

// Milliseconds, read by the remote once a test has handed it testClock(); no time passes unless
// the test moves it.
uint32_t testNow = 0;
uint32_t testClock() { return testNow; }

// Uses up the message: it is freed here together with liblo's buffer, so a caller passes a fresh
// one. The overloads below end here.
std::vector<char> oscMessage(const char *path, lo_message message) {
  size_t size = 0;
  void *bytes = lo_message_serialise(message, path, nullptr, &size);
  std::vector<char> packet(static_cast<char *>(bytes), static_cast<char *>(bytes) + size);
  std::free(bytes);
  lo_message_free(message);
  return packet;
}

std::vector<char> oscMessage(const char *path) { return oscMessage(path, lo_message_new()); }

std::vector<char> oscMessage(const char *path, int value) {
  lo_message message = lo_message_new();
  lo_message_add_int32(message, value);
  return oscMessage(path, message);
}

std::vector<char> oscMessage(const char *path, const char *value) {
  lo_message message = lo_message_new();
  lo_message_add_string(message, value);
  return oscMessage(path, message);
}

// A bundle of messages without arguments.
std::vector<char> oscBundle(const std::vector<std::string> &paths) {
  lo_bundle bundle = lo_bundle_new(LO_TT_IMMEDIATE);
  for (const std::string &path : paths)
    lo_bundle_add_message(bundle, path.c_str(), lo_message_new());
  size_t size = 0;
  void *bytes = lo_bundle_serialise(bundle, nullptr, &size);
  std::vector<char> packet(static_cast<char *>(bytes), static_cast<char *>(bytes) + size);
  std::free(bytes);
  lo_bundle_free_recursive(bundle);
  return packet;
}

// A received OSC message as "PATH ,TYPES ARG ...", or why it is none.
std::string oscText(std::vector<char> packet) {
  if (packet.empty())
    return "(nothing came)";
  int result = 0;
  lo_message message = lo_message_deserialise(packet.data(), packet.size(), &result);
  if (!message)
    return "(not an OSC message: " + std::to_string(result) + ")";
  std::string text(packet.data(), strnlen(packet.data(), packet.size()));
  const char *types = lo_message_get_types(message);
  text += std::string(" ,") + types;
  lo_arg **argv = lo_message_get_argv(message);
  for (int i = 0; types[i]; ++i) {
    // liblo's arguments are only as aligned as OSC's four bytes: read them as bytes.
    if (types[i] == LO_INT32) {
      int32_t value;
      std::memcpy(&value, argv[i], sizeof value);
      text += " " + std::to_string(value);
    } else if (types[i] == LO_STRING) {
      text += std::string(" ") + reinterpret_cast<const char *>(argv[i]);
    } else {
      text += " ?";
    }
  }
  lo_message_free(message);
  return text;
}

// The remote runs in the test's own thread, with step() as its main loop, so a test that waits for
// something to arrive has to do so through serviceUntil() or a helper built on it.
class RemoteControlTest : public ::testing::Test {
protected:
  std::string socketPath() const { return dir.path() + "/remote.sock"; }

  // ASSERT_TRUE leaves this helper and not the test that called it: the test is marked as failed
  // and goes on.
  void openSocket() {
    std::string error;
    ASSERT_TRUE(remote.openSocket(socketPath(), &error)) << error;
  }

  void openOsc() {
    oscPort = remote_testing::freeUdpPort();
    std::string error;
    ASSERT_TRUE(remote.openOsc(std::to_string(oscPort), &error)) << error;
  }

  // One turn of the show's loop: collect the descriptors, wait up to 10 ms for one to be ready,
  // then let the remote work. service() is called after a timeout too, so it must cope with
  // nothing having come. The short wait lets keepGoing() look at its deadline often.
  void step() {
    std::vector<pollfd> fds;
    remote.pollFds(&fds);
    poll(fds.data(), fds.size(), 10);
    remote.service();
  }

  // done is asked before the first step, so a condition that already holds costs no turn; false
  // means that patience ran out.
  template <class Done> bool serviceUntil(Done done) {
    return keepGoing([this] { step(); }, done);
  }

  // The requests that come until count are there, or patience runs out.
  std::vector<RemoteRequest> takeRequests(size_t count) {
    std::vector<RemoteRequest> taken;
    // The condition does the taking. Its size check stands before nextRequest(), which removes
    // what it returns: a request beyond count stays queued for the next call. After a timeout
    // fewer than count come back, so callers check the size.
    serviceUntil([&] {
      RemoteRequest r;
      while (taken.size() < count && remote.nextRequest(&r))
        taken.push_back(r);
      return taken.size() >= count;
    });
    return taken;
  }

  // The client's next line as JSON; an empty object, with a failure, when none came.
  json nextLine(UnixClient &client) {
    std::string line;
    // The remote is kept running meanwhile, since the line may need more turns of service() before
    // it is sent.
    if (!serviceUntil([&] { return client.takeLine(&line); })) {
      ADD_FAILURE() << "no line came";
      return json::object();
    }
    json parsed = json::parse(line, nullptr, false);
    if (parsed.is_discarded()) {
      ADD_FAILURE() << "not JSON: " << line;
      return json::object();
    }
    return parsed;
  }

  // Declared before remote and so destroyed after it: the directory that holds the socket is there
  // as long as the remote is.
  testing_support::TempDir dir;
  RemoteControl remote;
  int oscPort = 0;
};

using RemoteControlSocket = RemoteControlTest;
using RemoteControlOsc = RemoteControlTest;

TEST_F(RemoteControlSocket, ARequestBecomesACommandAndItsAnswerGoesBackToItsClient) {
  openSocket();
  // request goes in and command must come out; ok, error and value are then given to answer(), and
  // reply is what the client must read. The commands differ from case to case, because the loop
  // below finds its case by the command's text.
  struct Case {
    const char *request;
    const char *command;
    bool ok;
    const char *error;
    const char *value;
    const char *reply;
  };
  // The replies show how data is made: the value 40 comes back as a JSON number, a path as a
  // string, a set as null. A request without a request_id is answered with 0.
  const Case cases[] = {
      {R"({"command": ["set", "delay", 120], "request_id": 7})", "set delay 120", true, "", "",
       R"({"request_id": 7, "error": "success", "data": null})"},
      {R"({"command": "get picture", "request_id": 8})", "get picture", true, "", "pics/a.jpg",
       R"({"request_id": 8, "error": "success", "data": "pics/a.jpg"})"},
      {R"({"command": ["get", "delay"]})", "get delay", true, "", "40",
       R"({"request_id": 0, "error": "success", "data": 40})"},
      {R"({"request_id": 9, "command": ["grid", 3]})", "grid 3", false, "no pictures", "",
       R"({"request_id": 9, "error": "no pictures", "data": null})"},
  };
  std::vector<std::unique_ptr<UnixClient>> clients;
  for (const Case &c : cases) {
    clients.push_back(std::make_unique<UnixClient>(socketPath()));
    // No service() has run yet: the connection and its line wait in the kernel until the remote
    // accepts them.
    ASSERT_TRUE(clients.back()->write(std::string(c.request) + "\n"));
  }
  std::vector<RemoteRequest> requests = takeRequests(std::size(cases));
  ASSERT_EQ(std::size(cases), requests.size());
  RemoteRequest none;
  EXPECT_FALSE(remote.nextRequest(&none)) << "more: " << commandText(none.command);
  // Answered the other way round, so that only the origin can take each to its client.
  std::reverse(requests.begin(), requests.end());
  for (const RemoteRequest &r : requests) {
    // The clients' requests may come in whatever order the remote reads its sockets, so the text
    // and not the position picks the case.
    auto c = std::find_if(std::begin(cases), std::end(cases),
                          [&](const Case &k) { return commandText(r.command) == k.command; });
    ASSERT_NE(std::end(cases), c) << "unexpected command " << commandText(r.command);
    EXPECT_EQ(remote::Origin::Kind::socket, r.origin.kind);
    remote.answer(r.origin, c->ok, c->error, c->value);
  }
  for (size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(cases[i].request);
    EXPECT_EQ(json::parse(cases[i].reply), nextLine(*clients[i]));
  }
}

TEST_F(RemoteControlSocket, ABadLineIsAnsweredInItsTurnAndIsNoCommand) {
  openSocket();
  UnixClient alone(socketPath());
  ASSERT_TRUE(alone.write("not json\n"));
  // A bad line takes a place in the queue: hasRequests() turns true for it, while nextRequest()
  // passes over it and returns false.
  ASSERT_TRUE(serviceUntil([&] { return remote.hasRequests(); }));
  RemoteRequest request;
  EXPECT_FALSE(remote.nextRequest(&request)) << "a command: " << commandText(request.command);
  json reply = nextLine(alone);
  EXPECT_EQ(0, reply.value("request_id", -1)) << reply;
  EXPECT_NE("success", reply.value("error", "success")) << reply;

  UnixClient client(socketPath());
  // One byte over the limit. The line after it must still be read as a command, so the remote has
  // to find where the long one ends.
  const std::string tooLong(remote::maxRequestLine + 1, 'x');
  for (const std::string &line :
       {std::string(R"({"command": "next", "request_id": 1})"), std::string("not json"),
        std::string(R"({"command": "frobnicate", "request_id": 3})"), std::string("[1, 2]"),
        tooLong, std::string(R"({"command": "pause", "request_id": 6})")})
    ASSERT_TRUE(client.write(line + "\n"));
  std::vector<RemoteRequest> first = takeRequests(1);
  ASSERT_EQ(1u, first.size());
  EXPECT_EQ("next", commandText(first[0].command));
  remote.answer(first[0].origin, true, "", "");
  std::vector<RemoteRequest> second = takeRequests(1);
  ASSERT_EQ(1u, second.size());
  EXPECT_EQ("pause", commandText(second[0].command));
  remote.answer(second[0].origin, true, "", "");
  EXPECT_FALSE(remote.nextRequest(&request));

  struct Expected {
    int requestId;
    bool success;
  };
  // One reply for each line, in the order they were written. A bad line whose request_id can be
  // read keeps it, like 3; for the others the id is 0.
  const Expected replies[] = {{1, true}, {0, false}, {3, false}, {0, false}, {0, false}, {6, true}};
  for (const Expected &e : replies) {
    SCOPED_TRACE("the reply to " + std::to_string(e.requestId));
    json line = nextLine(client);
    EXPECT_EQ(e.requestId, line.value("request_id", -1)) << line;
    EXPECT_EQ(e.success, line.value("error", "") == "success") << line;
    // Compares addresses, because three replies have the id 0 and the fifth alone belongs to the
    // long line; e has to be a reference for this to work.
    if (&e == &replies[4]) {
      EXPECT_EQ("line too long", line.value("error", "")) << line;
    }
  }
}

TEST_F(RemoteControlSocket, SubscribersGetADisplayEventAfterEachDisplay) {
  openSocket();
  UnixClient subscriber(socketPath());
  UnixClient other(socketPath());
  ASSERT_TRUE(subscriber.write(R"({"command": ["subscribe", "display"], "request_id": 5})"
                               "\n"));
  // The remote deals with a subscription itself: it is queued and answered, but nextRequest()
  // hands no command to the show.
  ASSERT_TRUE(serviceUntil([&] { return remote.hasRequests(); }));
  RemoteRequest request;
  EXPECT_FALSE(remote.nextRequest(&request)) << "a command: " << commandText(request.command);
  EXPECT_EQ(json::parse(R"({"request_id": 5, "error": "success", "data": null})"),
            nextLine(subscriber));

  remote::DisplayEvent shown;
  shown.n = 12;
  shown.file = "pics/b.jpg";
  shown.showtime = 120;
  shown.planned = 100;
  // More than 32 bits can hold (4294967295 at most), so a narrowing on the way into the JSON would
  // show.
  shown.timeUs = 81234567890;
  remote.displayed(shown);
  EXPECT_EQ(json::parse(R"({"event": "display", "n": 12, "file": "pics/b.jpg", "showtime": 120,
                            "planned": 100, "time_us": 81234567890})"),
            nextLine(subscriber));

  ASSERT_TRUE(subscriber.write(R"({"command": "unsubscribe display", "request_id": 6})"
                               "\n"));
  // The unsubscribing has to arrive and be passed by nextRequest() before the next display; until
  // then event 13 could rightly go out.
  ASSERT_TRUE(serviceUntil([&] { return remote.hasRequests(); }));
  EXPECT_FALSE(remote.nextRequest(&request));
  EXPECT_EQ(6, nextLine(subscriber).value("request_id", -1));
  shown.n = 13;
  remote.displayed(shown);

  // What each gets next is the reply to its own request: no event came in between.
  for (UnixClient *c : {&subscriber, &other}) {
    SCOPED_TRACE(c == &other ? "never subscribed" : "unsubscribed");
    ASSERT_TRUE(c->write(R"({"command": "next", "request_id": 2})"
                         "\n"));
    std::vector<RemoteRequest> next = takeRequests(1);
    ASSERT_EQ(1u, next.size());
    remote.answer(next[0].origin, true, "", "");
    EXPECT_EQ(json::parse(R"({"request_id": 2, "error": "success", "data": null})"), nextLine(*c));
  }
}

TEST_F(RemoteControlSocket, AnEndIsRequestedWhileAQuitOrCloseIsQueued) {
  openSocket();
  openOsc();
  UnixClient client(socketPath());
  UdpPeer peer;
  struct Case {
    bool overOsc;
    std::vector<std::string> commands;
    bool ends;
  };
  // A quit counts although next is queued before it. The line "quit x" is no valid command: it
  // takes its place in the queue as a bad line but must not count as an end.
  const Case cases[] = {
      {false, {"next"}, false},
      {false, {"next", "quit"}, true},
      {false, {"quit 3"}, true},
      {false, {"close"}, true},
      {false, {"quit x"}, false},
      {true, {"/zelvaronix/next"}, false},
      {true, {"/zelvaronix/next", "/zelvaronix/quit"}, true},
  };
  for (const Case &c : cases) {
    std::string all;
    // For the socket this is what gets sent, one JSON line per command; for OSC it serves just as
    // the trace's text.
    for (const std::string &command : c.commands)
      all += c.overOsc ? command + " " : json{{"command", command}}.dump() + "\n";
    SCOPED_TRACE(all);
    // One write or one packet: the service() that finds any of it finds all of it.
    if (c.overOsc)
      ASSERT_TRUE(peer.sendTo(oscPort, oscBundle(c.commands)));
    else
      ASSERT_TRUE(client.write(all));
    ASSERT_TRUE(serviceUntil([&] { return remote.hasRequests(); }));
    EXPECT_EQ(c.ends, remote.endRequested());
    RemoteRequest r;
    // Empties the queue, so that the next case starts with nothing left over from this one.
    while (remote.nextRequest(&r)) {
      remote.answer(r.origin, true, "", "");
      if (r.command.id == CommandId::quit || r.command.id == CommandId::close) {
        EXPECT_FALSE(remote.endRequested()) << "still once the end was taken";
      }
    }
  }
}

TEST_F(RemoteControlOsc, AMessageFromAnySenderBecomesACommand) {
  openOsc();
  UdpPeer peer;
  struct Case {
    const char *sender;
    std::function<bool()> send;
  };
  const Case cases[] = {
      {"liblo's own socket",
       [&] {
         lo_address to = lo_address_new("127.0.0.1", std::to_string(oscPort).c_str());
         // lo_send() gives the number of bytes sent, or a negative number when it failed.
         bool sent = lo_send(to, "/zelvaronix/delay", "i", 120) > 0;
         lo_address_free(to);
         return sent;
       }},
      {"a socket of the test's",
       [&] { return peer.sendTo(oscPort, oscMessage("/zelvaronix/delay", 120)); }},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.sender);
    ASSERT_TRUE(c.send());
    std::vector<RemoteRequest> requests = takeRequests(1);
    ASSERT_EQ(1u, requests.size());
    EXPECT_EQ("set delay 120", commandText(requests[0].command));
    EXPECT_EQ(remote::Origin::Kind::osc, requests[0].origin.kind);
  }
}

TEST_F(RemoteControlOsc, ABundleGivesItsCommandsInTheirOrder) {
  openOsc();
  UdpPeer peer;
  lo_bundle bundle = lo_bundle_new(LO_TT_IMMEDIATE);
  lo_bundle_add_message(bundle, "/zelvaronix/next", lo_message_new());
  lo_message delay = lo_message_new();
  lo_message_add_int32(delay, 50);
  lo_bundle_add_message(bundle, "/zelvaronix/delay", delay);
  lo_message grid = lo_message_new();
  lo_message_add_int32(grid, 3);
  lo_bundle_add_message(bundle, "/zelvaronix/grid", grid);
  lo_bundle_add_message(bundle, "/zelvaronix/pause", lo_message_new());
  size_t size = 0;
  void *bytes = lo_bundle_serialise(bundle, nullptr, &size);
  // The serialised bytes are a buffer of their own: they outlive the bundle and need their own
  // free().
  lo_bundle_free_recursive(bundle);
  ASSERT_TRUE(peer.sendTo(oscPort, bytes, size));
  std::free(bytes);
  // A second packet from the same socket, which loopback delivers after the first: its command has
  // to come behind the bundle's four.
  ASSERT_TRUE(peer.sendTo(oscPort, oscMessage("/zelvaronix/direction")));

  std::vector<std::string> texts;
  for (const RemoteRequest &r : takeRequests(5))
    texts.push_back(commandText(r.command));
  EXPECT_EQ((std::vector<std::string>{"next", "set delay 50", "grid 3", "pause", "direction"}),
            texts);
}

TEST_F(RemoteControlOsc, AGetIsToldBackToItsSender) {
  openOsc();
  UdpPeer peer;
  struct Case {
    const char *what;
    std::vector<char> get;
  };
  const Case cases[] = {
      {"a property without a value", oscMessage("/zelvaronix/delay")},
      {"the get command", oscMessage("/zelvaronix/get", "delay")},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    // A set before it is answered too, with nothing sent back: the first packet is the get's.
    ASSERT_TRUE(peer.sendTo(oscPort, oscMessage("/zelvaronix/delay", 90)));
    ASSERT_TRUE(peer.sendTo(oscPort, c.get));
    std::vector<RemoteRequest> requests = takeRequests(2);
    ASSERT_EQ(2u, requests.size());
    EXPECT_EQ("set delay 90", commandText(requests[0].command));
    EXPECT_EQ("get delay", commandText(requests[1].command));
    remote.answer(requests[0].origin, true, "", "");
    remote.answer(requests[1].origin, true, "", "90");
    // No step() runs in between, so answer() itself has to send the packet. The peer receives on
    // the socket it sent with, so the packet must go to the port the get came from.
    EXPECT_EQ("/zelvaronix/value ,ss delay 90", oscText(peer.receive()));
  }
}

TEST_F(RemoteControlOsc, GarbageIsReportedAtMostFiveLinesASecond) {
  openOsc();
  // The remote's clock now stands still until the test moves testNow, so a slow machine cannot
  // carry the burst into another second.
  remote.setClock(testClock);
  testNow = 50000;
  UdpPeer peer;
  testing_support::CapturedStream err(2);
  // Counts from the start of the capture, so the expected numbers below add up from step to step.
  auto errorLines = [&] {
    std::string text = err.text();
    return static_cast<int>(std::count(text.begin(), text.end(), '\n'));
  };
  // Each packet is followed by one that is a command: once that has come, all before it have.
  auto sendAndSettle = [&](const std::vector<std::vector<char>> &packets) {
    for (const std::vector<char> &p : packets)
      ASSERT_TRUE(peer.sendTo(oscPort, p));
    ASSERT_TRUE(peer.sendTo(oscPort, oscMessage("/zelvaronix/direction")));
    std::vector<RemoteRequest> settled = takeRequests(1);
    ASSERT_EQ(1u, settled.size());
    ASSERT_EQ("direction", commandText(settled[0].command)) << "garbage that is none";
  };
  const std::vector<std::vector<char>> garbage = {
      {'j', 'u', 'n', 'k'},
      {'a', 'b', 'c'},
      oscMessage("/zelvaronix/no-such-thing"),
      oscMessage("/elsewhere/next"),
      oscMessage("/zelvaronix/next", 3),
      oscMessage("/zelvaronix/grid", "many"),
  };
  // Two rounds of the six kinds: 12 bad packets while the clock stands at 50000.
  std::vector<std::vector<char>> burst;
  for (int i = 0; i < 2; ++i)
    burst.insert(burst.end(), garbage.begin(), garbage.end());
  const int shown = 5;
  sendAndSettle(burst);
  EXPECT_EQ(shown, errorLines()) << err.text();

  // At 50999 the second that began with the burst is not over: the packet is counted but not
  // shown.
  testNow += 999;
  sendAndSettle({garbage[0]});
  EXPECT_EQ(shown, errorLines()) << "within the same second: " << err.text();

  // At 51000 a full second has passed. No packet is sent here: step() alone must bring the line
  // with the count.
  testNow += 1;
  step();
  std::string text = err.text();
  EXPECT_EQ(shown + 1, errorLines()) << text;
  // The 12 of the burst and the 1 after it, less the 5 shown, make 8. The blank in front keeps an
  // 18 from matching.
  const std::string heldBack = " " + std::to_string(burst.size() + 1 - shown) + " more ";
  EXPECT_NE(std::string::npos, text.find(heldBack)) << "the count held back: " << text;

  sendAndSettle({garbage[2]});
  text = err.text();
  EXPECT_EQ(shown + 2, errorLines()) << text;
  // The same address was in the burst and may have been reported then, so the search starts at the
  // last count line: a report has to follow it.
  EXPECT_NE(std::string::npos, text.find("/zelvaronix/no-such-thing", text.rfind(heldBack)))
      << "a new second's error is shown: " << text;
  for (size_t at = 0; at < text.size(); at = text.find('\n', at) + 1)
    EXPECT_EQ(0u, text.compare(at, 5, "OSC: ")) << text.substr(at, text.find('\n', at) - at);
}

TEST_F(RemoteControlOsc, OpeningRefusesWhatIsNoPlace) {
  // Keeps its port bound for the whole test, so opening has to fail in the two cases that name it.
  UdpPeer taken;
  struct Case {
    bool send;
    std::string where;
  };
  // The ports 0 and 70000 lie outside 1 to 65535, and a sign is refused although many number
  // parsers take it. A bare 9000 is listed just for sending: a target needs its address too, while
  // a listening port can stand alone, as in the fixture's openOsc().
  const Case cases[] = {
      {false, "0"},
      {false, "70000"},
      {false, "abc"},
      {false, ":5"},
      {false, ""},
      {false, "-5"},
      {false, "+5"},
      {false, "127.0.0.1:"},
      {false, std::to_string(taken.port())},
      {false, "127.0.0.1:" + std::to_string(taken.port())},
      {true, "9000"},
      {true, ":9000"},
      {true, "127.0.0.1:0"},
      {true, "127.0.0.1:abc"},
      {true, "127.0.0.1:70000"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE((c.send ? "-osc-send " : "-osc ") + c.where);
    std::string error;
    EXPECT_FALSE(c.send ? remote.openOscSend(c.where, &error) : remote.openOsc(c.where, &error));
    EXPECT_NE(std::string::npos, error.find(c.where)) << "the message does not name it: " << error;
    // The same remote goes through all the cases, so anything a failed opening left behind shows
    // here.
    EXPECT_FALSE(remote.active());
  }
}

TEST_F(RemoteControlOsc, EachDisplayIsSentToTheTarget) {
  openSocket();
  // Bound before the remote sends, so the kernel keeps the datagram until receive() asks for it.
  UdpPeer target;
  std::string error;
  ASSERT_TRUE(remote.openOscSend("127.0.0.1:" + std::to_string(target.port()), &error)) << error;
  remote::DisplayEvent shown;
  shown.file = "pics/b.jpg";
  // The first round shows that sending needs no listening socket, the second that opening one
  // leaves the target in place.
  for (bool listening : {false, true}) {
    SCOPED_TRACE(listening ? "listening for OSC too" : "only sending");
    if (listening)
      openOsc();
    shown.n = listening ? 5 : 4;
    // No step() follows before receive(), so displayed() has to send the packet by itself.
    remote.displayed(shown);
    EXPECT_EQ("/zelvaronix/display ,is " + std::to_string(shown.n) + " pics/b.jpg",
              oscText(target.receive()));
  }
}

TEST_F(RemoteControlOsc, CloseEndsEverything) {
  openSocket();
  openOsc();
  std::string error;
  ASSERT_TRUE(remote.openOscSend("127.0.0.1:9", &error)) << error;
  ASSERT_TRUE(remote.active());
  UnixClient client(socketPath());
  ASSERT_TRUE(client.write(R"({"command": "next"})"
                           "\n"));
  // A request must be waiting when close() is called, or the check of hasRequests() after it would
  // prove nothing.
  ASSERT_TRUE(serviceUntil([&] { return remote.hasRequests(); }));
  remote.close();
  EXPECT_FALSE(remote.active());
  EXPECT_FALSE(remote.hasRequests());
  EXPECT_NE(0, access(socketPath().c_str(), F_OK)) << "the socket is still there";
  sockaddr_in address = UdpPeer::loopback(oscPort);
  int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  // Binding the same port works once the remote has let go of it; while its socket was still open
  // this would fail.
  EXPECT_EQ(0, bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof address))
      << "the OSC port is still taken: " << std::strerror(errno);
  ::close(fd);
}

} // namespace
