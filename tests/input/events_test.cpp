/*
 * Puts SDL events in the queue, lets pollEvents handle them and compares what it prints. Ordinary
 * events are checked in the test's own process, where the output is captured and the show state
 * can be looked at afterwards. Events that end the show exit the process, so they run in a child
 * whose output and show log go to files; the parent reads those once the child is gone.
 */
#include "input/events.h"

#include "app/show_state.h"
#include "platform/files.h"
#include "support/sdl_fixture.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

using testing_support::CapturedStream;
using testing_support::pushKey;
using testing_support::SdlTest;
using testing_support::TempDir;

namespace {

class EventsTest : public SdlTest {
protected:
  void SetUp() override {
    SdlTest::SetUp();
    openScreen();
  }
};

struct ModifierCase {
  const char *name;
  Uint32 mod;
  const char *line;
};

// The names come in a fixed order, the sided keys first and then CTRL, SHIFT and ALT for either
// side. "None" is printed only when no bit is set: meta or mode alone gives the bare heading.
const ModifierCase modifierCases[] = {
    {"nothing", 0, "Modifers: None\n"},
    {"right shift and right alt", KMOD_RSHIFT | KMOD_RALT, "Modifers: RSHIFT RALT SHIFT ALT \n"},
    {"left ctrl with num lock", KMOD_LCTRL | KMOD_NUM, "Modifers: NUMLOCK LCTRL CTRL \n"},
    {"only meta keys", KMOD_LMETA | KMOD_RMETA, "Modifers: \n"},
    {"only mode", KMOD_MODE, "Modifers: \n"},
    {"caps lock and left alt", KMOD_CAPS | KMOD_LALT, "Modifers: CAPSLOCK LALT ALT \n"},
    {"every bit", 0xFFFF,
     "Modifers: NUMLOCK CAPSLOCK LCTRL RCTRL RSHIFT LSHIFT RALT LALT CTRL SHIFT ALT \n"},
};

TEST_F(EventsTest, KeyEventsPrintTheirModifiersInTheFixedOrder) {
  for (const ModifierCase &c : modifierCases) {
    for (Uint8 type : {Uint8{SDL_KEYDOWN}, Uint8{SDL_KEYUP}}) {
      // A new capture for each event, so the text holds this event's line alone.
      CapturedStream out(1);
      // a has no binding, so the modifier line is all that a key event prints.
      pushKey(type, SDLK_a, c.mod);
      pollEvents();
      EXPECT_EQ(c.line, out.text()) << c.name << (type == SDL_KEYDOWN ? " down" : " up");
    }
  }
}

// Callers set the fields they need after this; the rest stays 0xFF, so a handler that took the
// event for a key would print modifier names where "None" is expected.
SDL_Event eventOfType(Uint8 type) {
  SDL_Event e;
  // Whatever lies where a key event keeps its modifiers must not show up in the line.
  std::memset(&e, 0xFF, sizeof e);
  e.type = type;
  return e;
}

TEST_F(EventsTest, OtherEventsPrintNoModifiers) {
  SDL_Event motion = eventOfType(SDL_MOUSEMOTION);
  motion.motion.x = 10;
  motion.motion.y = 20;
  SDL_Event button = eventOfType(SDL_MOUSEBUTTONDOWN);
  button.button.button = SDL_BUTTON_LEFT;
  SDL_Event active = eventOfType(SDL_ACTIVEEVENT);
  active.active.gain = 1;
  SDL_Event user = eventOfType(SDL_USEREVENT);
  // std::ref lets the loop reach the four events themselves; a plain braced list would hold
  // constant copies, which a non-const reference cannot bind to.
  for (SDL_Event &e : {std::ref(motion), std::ref(button), std::ref(active), std::ref(user)}) {
    CapturedStream out(1);
    ASSERT_EQ(0, SDL_PushEvent(&e));
    pollEvents();
    EXPECT_EQ("Modifers: None\n", out.text()) << "event type " << int(e.type);
  }
}

TEST_F(EventsTest, EveryQueuedEventIsHandledInOneCall) {
  CapturedStream out(1);
  // Space pauses when pressed and resumes when released, with an unbound key between, so the
  // printed lines also prove the order of handling.
  pushKey(SDL_KEYDOWN, SDLK_SPACE);
  pushKey(SDL_KEYDOWN, SDLK_a, KMOD_LSHIFT);
  pushKey(SDL_KEYUP, SDLK_SPACE);
  pollEvents();
  EXPECT_EQ("Modifers: None\npause = true\n"
            "Modifers: LSHIFT SHIFT \n"
            "Modifers: None\npause = false\n",
            out.text());
  EXPECT_FALSE(state.pause);
  SDL_Event left;
  // Nothing may be left for a second call.
  EXPECT_EQ(0, SDL_PollEvent(&left));
}

TEST_F(EventsTest, EmptyQueueReturnsAtOnce) {
  CapturedStream out(1);
  // A call that waited for an event would hang here.
  pollEvents();
  EXPECT_EQ("", out.text());
}

// A file that cannot be opened gives an empty text, which then fails the caller's comparison.
std::string fileText(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// The ending runs in a child process; it leaves its standard output and show log in files.
class EndOfShowTest : public EventsTest {
protected:
  void SetUp() override {
    EventsTest::SetUp();
    logPath = dir.path() + "/show.xml";
    outPath = dir.path() + "/stdout.txt";
  }

  // Called in the child: the close sequence must find and close a real show log.
  void redirect() {
    // The log that was open until now is closed before its handle is replaced.
    std::fclose(state.showLog);
    state.showLog = platform::openFile(logPath.c_str(), "w");
    // Leaves the init tag open, because the close sequence goes on from there with its showtime
    // attribute.
    std::fprintf(state.showLog, "<init");
    // EXPECT_EXIT matches only standard error, so standard output has to reach the parent through
    // a file.
    std::freopen(outPath.c_str(), "w", stdout);
  }

  void expectClosedLog() {
    std::string log = fileText(logPath);
    EXPECT_EQ(0u, log.find("<init showtime=\"")) << log;
    EXPECT_NE(std::string::npos, log.find("<end  ")) << log;
    // The expected ending is 16 characters long. For a shorter log the start is 0, as size() - 16
    // would wrap around and make substr throw.
    EXPECT_EQ("</imgseq>\n</zvs>", log.substr(log.size() < 16 ? 0 : log.size() - 16)) << log;
  }

  TempDir dir;
  std::string logPath;
  std::string outPath;
};

// The Space queued behind Escape must leave no "pause = true" in the output: the process ends
// before reaching it.
TEST_F(EndOfShowTest, EscapeFinishesTheLogAndExitsWithZero) {
  EXPECT_EXIT(
      {
        redirect();
        pushKey(SDL_KEYDOWN, SDLK_ESCAPE, KMOD_LCTRL);
        pushKey(SDL_KEYDOWN, SDLK_SPACE);
        pollEvents();
      },
      ::testing::ExitedWithCode(0), "");
  EXPECT_EQ("Modifers: LCTRL CTRL \nESCAPE -> normal exitus\n", fileText(outPath));
  expectClosedLog();
}

// Unlike Escape, the quit event prints no line of its own, only the modifier line.
TEST_F(EndOfShowTest, QuitEventFinishesTheLogSilently) {
  EXPECT_EXIT(
      {
        redirect();
        SDL_Event quit = eventOfType(SDL_QUIT);
        SDL_PushEvent(&quit);
        pollEvents();
      },
      ::testing::ExitedWithCode(0), "");
  EXPECT_EQ("Modifers: None\n", fileText(outPath));
  expectClosedLog();
}

} // namespace
