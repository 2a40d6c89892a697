// Commands from the remote socket as the show's one loop hears them: at once in every phase,
// carried out as a key's, answered, and each display told to subscribers.
#include "app/presentation_cycle.h"
#include "app/walk_steps.h"

#include "walk_fixture.h"

#include "remote/remote_control.h"
#include "support/files.h"
#include "support/sdl_fixture.h"
#include "support/virtual_clock.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace {

using nlohmann::json;
using testing_support::CapturedStream;

class RemoteLoopTest : public app_test::WalkTest {
protected:
  void SetUp() override {
    WalkTest::SetUp();
    std::string path = dir.path() + "/show.sock";
    std::string error;
    ASSERT_TRUE(remote.openSocket(path, &error)) << error;
    show.remote = &remote;
    client = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strcpy(address.sun_path, path.c_str());
    ASSERT_EQ(0, connect(client, reinterpret_cast<sockaddr *>(&address), sizeof address));
  }
  void TearDown() override {
    show.remote = nullptr;
    remote.close();
    ::close(client);
    WalkTest::TearDown();
  }
  void send(const std::string &line) {
    std::string text = line + "\n";
    ASSERT_EQ(static_cast<ssize_t>(text.size()), ::send(client, text.data(), text.size(), 0));
  }
  // The lines the show has written to the client so far.
  std::vector<json> received() {
    char buffer[65536];
    for (ssize_t n; (n = recv(client, buffer, sizeof buffer, MSG_DONTWAIT)) > 0;)
      pending.append(buffer, static_cast<size_t>(n));
    std::vector<json> lines;
    for (size_t end; (end = pending.find('\n')) != std::string::npos; pending.erase(0, end + 1))
      lines.push_back(json::parse(pending.substr(0, end)));
    return lines;
  }
  std::string picture(const std::string &name) {
    std::string path = dir.path() + "/" + name;
    testing_support::writeBmp(path, 64, 48, 200, 40, 40);
    return path;
  }

  remote::RemoteControl remote;
  int client = -1;
  std::string pending;
};

TEST_F(RemoteLoopTest, AQuitEndsTheShowWithinTenMsInEveryPhase) {
  struct Case {
    const char *phase;
    std::function<std::unique_ptr<Step>()> step;
    uint32_t after; // ms after the start that the quit is sent
    // For the fade: what shows it had begun, and what it would print at its end.
    const char *begun = nullptr;
    const char *notReached = nullptr;
  } cases[] = {
      {"the wait before a display",
       [this] {
         state.settings.delay = 3000;
         return pictureStep(picture("due.bmp"));
       },
       700},
      {"the pause",
       [this] {
         state.settings.delay = 0;
         state.settings.pause = true;
         return pictureStep(picture("held.bmp"));
       },
       700},
      {"the rest after a pass that showed nothing",
       [this] {
         dir.writeFile("empty/a.jpg", "not a picture");
         walkFolder(dir.path() + "/empty");
         state.settings.delay = 5000;
         return passStep(*walker);
       },
       700},
      // Each of the fade's 48 steps follows a wait of 1 ms: 20 ms after the display is midway.
      {"the fade",
       [this] {
         openScreen(640, 480, 8);
         state.settings.delay = 100;
         state.settings.nofade = 0;
         return pictureStep(picture("faded.bmp"));
       },
       120, "testwin: fading out...\n", "testwin: fading over\n"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.phase);
    CapturedStream out(1);
    CapturedStream err(2);
    std::unique_ptr<Step> step = c.step();
    uint32_t sent = clock->now() + c.after;
    clock->at(sent, [this] { send(R"({"command": ["quit", 7], "request_id": 31})"); });
    LoopEnd end = runLoop(show, std::move(step));
    EXPECT_TRUE(end.showEnded);
    EXPECT_EQ(7, end.status);
    EXPECT_LE(clock->now(), sent + 10);
    std::vector<json> replies = received();
    ASSERT_EQ(1u, replies.size());
    EXPECT_EQ(31, replies[0]["request_id"]);
    EXPECT_EQ("success", replies[0]["error"]);
    EXPECT_NE(std::string::npos, out.text().find("ESCAPE -> normal exitus\n"));
    if (c.begun) {
      EXPECT_NE(std::string::npos, out.text().find(c.begun)) << out.text();
      EXPECT_EQ(std::string::npos, out.text().find(c.notReached)) << out.text();
    }
    state.settings.pause = false;
    state.settings.nofade = 1;
    state.pacing.lastShowTicks = static_cast<Sint32>(clock->now());
  }
}

TEST_F(RemoteLoopTest, AQuitWaitingWhenTheScanBeginsEndsItAtOnce) {
  // A folder that cannot be read says so as soon as the scan lists it: here it never does.
  state.settings.rootDir = dir.path() + "/missing";
  send(R"({"command": ["quit", 5], "request_id": 8})");
  CapturedStream out(1);
  CapturedStream err(2);
  LoopEnd end = runLoop(show, collectionStep());
  EXPECT_TRUE(end.showEnded);
  EXPECT_EQ(5, end.status);
  EXPECT_EQ(std::string::npos, err.text().find("missing")) << err.text();
  std::vector<json> replies = received();
  ASSERT_EQ(1u, replies.size());
  EXPECT_EQ(8, replies[0]["request_id"]);
}

TEST_F(RemoteLoopTest, NextShowsThePictureAtOnceAndTheSubscriberHearsOfIt) {
  state.settings.delay = 3000;
  std::string path = picture("next.bmp");
  send(R"({"command": ["subscribe", "display"], "request_id": 1})");
  uint32_t start = clock->now();
  clock->at(start + 400, [this] { send(R"({"command": "next", "request_id": 2})"); });
  CapturedStream out(1);
  app_test::runToEnd(show, pictureStep(path));
  EXPECT_LE(clock->now(), start + 410);
  EXPECT_NE(std::string::npos, out.text().find("NEXTPIC (1) -> switch to next pic immediately\n"));

  std::vector<json> lines = received();
  ASSERT_EQ(3u, lines.size());
  EXPECT_EQ(1, lines[0]["request_id"]);
  EXPECT_EQ(2, lines[1]["request_id"]);
  const json &event = lines[2];
  EXPECT_EQ("display", event["event"]);
  EXPECT_EQ(1, event["n"]);
  EXPECT_EQ(path, event["file"]);
  // Forced on, the display's plan is the time it took, as the log says.
  int showtime = event["showtime"];
  EXPECT_EQ(static_cast<int>(clock->now() - start), showtime);
  EXPECT_EQ(showtime, event["planned"]);
  EXPECT_GT(event["time_us"].get<int64_t>(), 0);
  EXPECT_NE(std::string::npos,
            logText().find(" showtime=\"" + std::to_string(showtime) + "\" showtime_planned=\"" +
                           std::to_string(showtime) + "\""));
}

TEST_F(RemoteLoopTest, KeysComeFirstThenTheRemoteCommandsInTheirOrder) {
  state.settings.delay = 150;
  send(R"({"command": ["set", "delay", 90], "request_id": 1})");
  send(R"({"command": ["get", "delay"], "request_id": 2})");
  send(R"({"command": ["faster"], "request_id": 3})");
  send(R"({"command": ["get", "nothing"], "request_id": 4})");
  testing_support::pushKey(SDL_KEYDOWN, SDLK_KP_MULTIPLY);
  CapturedStream out(1);
  app_test::pollEvents(show);
  std::vector<json> lines = received();
  ASSERT_EQ(4u, lines.size());
  // The key's fixed delay came first; then the remote set 90, read it and made it faster.
  EXPECT_EQ(90, lines[1]["data"]);
  EXPECT_EQ(90 - state.settings.delayStep, state.settings.delay);
  EXPECT_EQ("unknown property: nothing", lines[3]["error"]);
  EXPECT_EQ(4, lines[3]["request_id"]);
}

} // namespace
