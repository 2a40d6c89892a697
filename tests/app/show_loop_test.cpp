/*
 * Pushes events into SDL's own queue, has the show's loop take them once, and compares what
 * reaches standard output and the show's state. Endings exit the process, so they run in child
 * processes, which leave their output and show log in files for the parent to read. The tap tempo
 * tests run on a virtual clock, so a wait for the beat ends at an exact millisecond without real
 * time passing. The fixtures build on one another: a derived SetUp calls its base's first, because
 * the screen and the attached log come from there.
 */
#include "app/show_loop.h"

#include "loop_driver.h"

#include "app/commands.h"
#include "app/startup.h"
#include "input/tap_tempo.h"
#include "platform/files.h"
#include "platform/sdl_implementation.h"
#include "state/show_state.h"
#include "support/files.h"
#include "support/sdl_fixture.h"
#include "support/virtual_clock.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <vector>

using testing_support::CapturedStream;
using testing_support::pushKey;
using testing_support::readFile;
using testing_support::SdlTest;
using testing_support::TempDir;
using testing_support::VirtualClock;

namespace {

class EventsTest : public SdlTest {
protected:
  void SetUp() override {
    SdlTest::SetUp();
    openScreen();
    showLog.attach(logFile);
  }
  // One taking of the queued events, as the loop does after a wait; an end of the show ends
  // the process as main ends it.
  void pollEvents() { app_test::runToEnd(show, std::make_unique<app_test::TakeEventsOnce>()); }

  ShowLog showLog;
  // Must stay below showLog, which it is built from: members are initialised in the order they are
  // declared. The show works on the fixture's own state and log, so a test can read state after
  // pollEvents and attach another log later.
  Show show{state, showLog};
};

struct ModifierCase {
  const char *name;
  Uint32 mod;
  const char *line;
};

// The names come in one fixed order whatever the bits, with the general names CTRL, SHIFT and ALT
// after the left and right ones: right shift with right alt gives "RSHIFT RALT SHIFT ALT ". Meta
// and mode have no name of their own, yet their bits are not nothing, so the line then ends after
// the colon and a blank instead of saying None.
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
      // A new capture for each event, so the text compared below is that of this one key event and
      // not the sum of those before it.
      CapturedStream out(1);
      // a has no binding, so the modifier line is all that a key event prints.
      pushKey(type, SDLK_a, c.mod);
      pollEvents();
      EXPECT_EQ(c.line, out.text()) << c.name << (type == SDL_KEYDOWN ? " down" : " up");
    }
  }
}

// Bytes other than the type stay 0xFF, so a caller sets the fields its test depends on, such as
// the position of a motion or the gain of a focus change.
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
  // The references make the loop work on the four events themselves. A plain list of events would
  // hold const copies, which neither bind to SDL_Event & nor suit SDL_PushEvent, which takes a
  // pointer to a non-const event.
  for (SDL_Event &e : {std::ref(motion), std::ref(button), std::ref(active), std::ref(user)}) {
    CapturedStream out(1);
    ASSERT_EQ(0, SDL_PushEvent(&e));
    pollEvents();
    EXPECT_EQ("Modifers: None\n", out.text()) << "event type " << int(e.type);
  }
}

// The key between the two space events carries a modifier that the others lack, so the output
// shows that each line is made from its own event and that the order of the queue is kept. Pause
// goes on and off again within the one call.
TEST_F(EventsTest, EveryQueuedEventIsHandledInOneCall) {
  CapturedStream out(1);
  pushKey(SDL_KEYDOWN, SDLK_SPACE);
  pushKey(SDL_KEYDOWN, SDLK_a, KMOD_LSHIFT);
  pushKey(SDL_KEYUP, SDLK_SPACE);
  pollEvents();
  EXPECT_EQ("Modifers: None\npause = true\n"
            "Modifers: LSHIFT SHIFT \n"
            "Modifers: None\npause = false\n",
            out.text());
  EXPECT_FALSE(state.settings.pause);
  SDL_Event left;
  // Zero means that the queue is empty: nothing was left for a later call.
  EXPECT_EQ(0, SDL_PollEvent(&left));
}

// No event is waited for here. A loop that blocked on the empty queue would hang the test rather
// than fail an expectation.
TEST_F(EventsTest, EmptyQueueReturnsAtOnce) {
  CapturedStream out(1);
  pollEvents();
  EXPECT_EQ("", out.text());
}

// Escape counts as an end with or without modifiers, but only when pressed; its release and other
// keys do not count. The checks after the question show that asking neither prints, nor changes
// the pause, nor removes the event.
TEST_F(EventsTest, AnEndOfTheShowIsSeenInTheQueueWithoutBeingTaken) {
  VirtualClock clock;
  struct Case {
    const char *name;
    Uint8 type;
    SDLKey sym;
    Uint32 mod;
    bool ends;
  } cases[] = {
      {"the window's quit", SDL_QUIT, SDLK_UNKNOWN, 0, true},
      {"Escape", SDL_KEYDOWN, SDLK_ESCAPE, 0, true},
      {"Shift+Escape", SDL_KEYDOWN, SDLK_ESCAPE, KMOD_LSHIFT, true},
      {"Ctrl+Alt+Escape", SDL_KEYDOWN, SDLK_ESCAPE, KMOD_LCTRL | KMOD_RALT, true},
      {"Escape released", SDL_KEYUP, SDLK_ESCAPE, 0, false},
      {"Return", SDL_KEYDOWN, SDLK_RETURN, 0, false},
      {"p", SDL_KEYDOWN, SDLK_p, 0, false},
  };
  SDL_Event queued;
  // Events left from opening the screen are thrown away first, so that the first case meets only
  // what it pushes itself.
  while (SDL_PollEvent(&queued)) {
  }
  for (const Case &c : cases) {
    CapturedStream out(1);
    if (c.type == SDL_QUIT) {
      SDL_Event quit = eventOfType(SDL_QUIT);
      ASSERT_EQ(0, SDL_PushEvent(&quit));
    } else {
      pushKey(c.type, c.sym, c.mod);
    }
    // The queue is looked at no more than every 20 ms.
    clock.advance(20);
    EXPECT_EQ(c.ends, endOfShowPending()) << c.name;
    EXPECT_EQ("", out.text()) << c.name;
    EXPECT_FALSE(state.settings.pause) << c.name;
    SDL_Event left;
    // Peeking copies the event and leaves it queued. The result is 1 at most, as there is room for
    // one event, and 0 would mean that endOfShowPending had taken it.
    EXPECT_EQ(1, SDL_PeepEvents(&left, 1, SDL_PEEKEVENT, SDL_EVENTMASK(c.type))) << c.name;
    // Whatever else the window system queued (the compatibility library adds window events).
    while (SDL_PollEvent(&left)) {
    }
  }
}

// Starts from zeros, unlike eventOfType, and derives the pressed or released state from the type
// so that the two cannot disagree.
SDL_Event keyEvent(Uint8 type, SDLKey sym, Uint32 mod) {
  SDL_Event e{};
  e.type = type;
  e.key.state = type == SDL_KEYDOWN ? SDL_PRESSED : SDL_RELEASED;
  e.key.keysym.sym = sym;
  e.key.keysym.mod = static_cast<SDLMod>(mod);
  return e;
}

// A gain of 1 is focus gained and 0 is focus lost; which says whether it is the mouse's or the
// keyboard's.
SDL_Event focusEvent(Uint8 gain, Uint8 which) {
  SDL_Event e{};
  e.type = SDL_ACTIVEEVENT;
  e.active.gain = gain;
  e.active.state = which;
  return e;
}

SDL_Event resizeEvent() {
  SDL_Event e{};
  e.type = SDL_VIDEORESIZE;
  e.resize.w = 640;
  e.resize.h = 480;
  return e;
}

struct DeliveryCase {
  const char *name;
  std::vector<SDL_Event> events;
  const char *printed;
};

// What the compatibility library delivers where classic SDL delivers less or otherwise (see
// tests/probes), next to what classic SDL delivers; the show prints the same for both.
TEST_F(EventsTest, TheShowHearsWhatClassicSdlDelivers) {
  // The modifier cases show that a key's own bit is left out of its press: right alt pressed under
  // left shift prints only the shift. Num lock sends four events for two changes and prints two
  // lines. Of the five focus events, only the loss and the regain count, since a gain of what the
  // window had and a repeated loss change nothing.
  const DeliveryCase cases[] = {
      {"a modifier's own press, counting itself as held",
       {keyEvent(SDL_KEYDOWN, SDLK_LCTRL, KMOD_LCTRL), keyEvent(SDL_KEYUP, SDLK_LCTRL, 0)},
       "Modifers: None\nModifers: None\n"},
      {"a second modifier's press",
       {keyEvent(SDL_KEYDOWN, SDLK_RALT, KMOD_LSHIFT | KMOD_RALT)},
       "Modifers: LSHIFT SHIFT \n"},
      {"num lock on and off, a down and an up each time",
       {keyEvent(SDL_KEYDOWN, SDLK_NUMLOCK, KMOD_NUM), keyEvent(SDL_KEYUP, SDLK_NUMLOCK, KMOD_NUM),
        keyEvent(SDL_KEYDOWN, SDLK_NUMLOCK, 0), keyEvent(SDL_KEYUP, SDLK_NUMLOCK, 0)},
       "Modifers: NUMLOCK \nModifers: None\n"},
      {"caps lock on and off as classic SDL gives it",
       {keyEvent(SDL_KEYDOWN, SDLK_CAPSLOCK, KMOD_CAPS), keyEvent(SDL_KEYUP, SDLK_CAPSLOCK, 0)},
       "Modifers: CAPSLOCK \nModifers: None\n"},
      {"focus gained that the window had, then lost and regained",
       {focusEvent(1, SDL_APPMOUSEFOCUS), focusEvent(1, SDL_APPINPUTFOCUS),
        focusEvent(0, SDL_APPINPUTFOCUS), focusEvent(0, SDL_APPINPUTFOCUS),
        focusEvent(1, SDL_APPINPUTFOCUS)},
       "Modifers: None\nModifers: None\n"},
      {"a new size for a window that cannot be resized", {resizeEvent()}, ""},
  };
  for (const DeliveryCase &c : cases) {
    openScreen();
    CapturedStream out(1);
    // Each event is copied because the cases are const and SDL_PushEvent wants a non-const
    // pointer.
    for (SDL_Event e : c.events)
      ASSERT_EQ(0, SDL_PushEvent(&e)) << c.name;
    pollEvents();
    EXPECT_EQ(c.printed, out.text()) << c.name;
  }
}

// Setting a mode makes the compatibility library queue focus changes (sixteen on its dummy
// driver), a mouse position and a size; they are not the user's and are not heard.
TEST_F(EventsTest, EventsOfANewModeAreForgottenAndKeysKept) {
  SDL_Event motion = eventOfType(SDL_MOUSEMOTION);
  SDL_Event lost = focusEvent(0, SDL_APPINPUTFOCUS);
  SDL_Event resize = resizeEvent();
  SDL_Event key = keyEvent(SDL_KEYDOWN, SDLK_a, KMOD_LALT);
  // The key lies between the others, so it survives only if the queue is sorted by kind of event
  // and not simply emptied or cut at one end. The focus loss and the motion would each add a
  // "Modifers: None" line if they were heard.
  for (SDL_Event *e : {&lost, &motion, &key, &resize})
    ASSERT_EQ(0, SDL_PushEvent(e));
  platform::forgetEventsOfNewMode();
  CapturedStream out(1);
  pollEvents();
  EXPECT_EQ("Modifers: LALT ALT \n", out.text());
}

// The ending runs in a child process; it leaves its standard output and show log in files.
class EndOfShowTest : public EventsTest {
protected:
  // The paths are fixed before the child is started, so both processes use the same files. What
  // the child changes in memory never reaches the parent, and the files are the only way to see
  // what it did.
  void SetUp() override {
    EventsTest::SetUp();
    logPath = dir.path() + "/show.xml";
    outPath = dir.path() + "/stdout.txt";
  }

  // Called in the child: the close sequence must find and close a real show log.
  void redirect() {
    std::FILE *file = platform::openFile(logPath.c_str(), "w");
    showLog.attach(file);
    // The log is left inside its first tag, as at the start of a show. The ending has to complete
    // that tag, which is why expectClosedLog looks for "<init showtime=" at the very beginning.
    std::fprintf(file, "<init");
    std::freopen(outPath.c_str(), "w", stdout);
  }

  void expectClosedLog() {
    std::string log = readFile(logPath);
    EXPECT_EQ(0u, log.find("<init showtime=\"")) << log;
    EXPECT_NE(std::string::npos, log.find("<end  ")) << log;
    // The closing text is 16 characters long: 9 for the first tag, 1 for the line end and 6 for
    // the last tag. A shorter log is compared whole, because size() - 16 would wrap round and make
    // substr throw.
    EXPECT_EQ("</imgseq>\n</zvs>", log.substr(log.size() < 16 ? 0 : log.size() - 16)) << log;
  }

  TempDir dir;
  std::string logPath;
  std::string outPath;
};

// Space is queued behind Escape, yet no "pause = true" is printed: the show ends at the Escape and
// what follows it is not carried out.
TEST_F(EndOfShowTest, EscapeFinishesTheLogAndExitsWithZero) {
  EXPECT_EXIT(
      {
        redirect();
        pushKey(SDL_KEYDOWN, SDLK_ESCAPE, KMOD_LCTRL);
        pushKey(SDL_KEYDOWN, SDLK_SPACE);
        pollEvents();
      },
      ::testing::ExitedWithCode(0), "");
  EXPECT_EQ("Modifers: LCTRL CTRL \nESCAPE -> normal exitus\n", readFile(outPath));
  expectClosedLog();
}

// The modifier line is still printed for a quit event, and it says None although the event's other
// bytes are 0xFF. Only the Escape's own message is absent.
TEST_F(EndOfShowTest, QuitEventFinishesTheLogSilently) {
  EXPECT_EXIT(
      {
        redirect();
        SDL_Event quit = eventOfType(SDL_QUIT);
        SDL_PushEvent(&quit);
        pollEvents();
      },
      ::testing::ExitedWithCode(0), "");
  EXPECT_EQ("Modifers: None\n", readFile(outPath));
  expectClosedLog();
}

TEST_F(EndOfShowTest, AHangupEndsTheShowAsSigtermDoes) {
  EXPECT_EXIT(
      {
        redirect();
        catchHangup();
        std::raise(SIGHUP);
        // A scan asking between folders learns of it at once, before the queue is looked at.
        if (!endOfShowPending())
          std::exit(2);
        pollEvents();
        std::exit(3);
      },
      ::testing::ExitedWithCode(0), "");
  EXPECT_EQ("", readFile(outPath));
  expectClosedLog();
}

TEST_F(EndOfShowTest, AHangupIgnoredAtStartStaysIgnored) {
  // As under nohup: the show was meant to outlive its terminal.
  EXPECT_EXIT(
      {
        std::signal(SIGHUP, SIG_IGN);
        catchHangup();
        std::raise(SIGHUP);
        pollEvents();
        std::exit(endOfShowPending() ? 2 : 3);
      },
      ::testing::ExitedWithCode(3), "");
}

TEST_F(EndOfShowTest, WhenNoScreenModeCanBeSetTheShowEndsWithStatusOne) {
  std::string errPath = dir.path() + "/stderr.txt";
  state.settings.desired_bpp = 16;
  // The second message names this depth: after 640x480 at the wanted 16 bits is refused, the mode
  // is tried once more at the depth given here.
  std::string bpp = depth();
  EXPECT_EXIT(
      {
        redirect();
        std::freopen(errPath.c_str(), "w", stderr);
        show.setMode = testing_support::refuseEveryMode;
        CommandResult result = carryOut(show, "fullscreen");
        if (result.action == LoopAction::endShow)
          app_test::endAs(show, LoopEnd{true, result.value, 0});
      },
      ::testing::ExitedWithCode(1), "");
  EXPECT_EQ("Couldn't set 640x480x16 video mode: no such mode\n"
            "Couldn't set 640x480x" +
                bpp + " video mode: no such mode\n",
            readFile(errPath));
  expectClosedLog();
}

// More than the address space allowed to this process, or, where the sanitizer's allocator
// answers a failure with its own report and never asks the new-handler, the new-handler as a
// failing operator new calls it.
void allocateMoreThanThereIs() {
#if defined(__SANITIZE_ADDRESS__)
  // This calls through a null pointer unless a handler was installed before, so
  // endShowWhenMemoryRunsOut has to come first.
  std::get_new_handler()();
#else
  rlimit limit{};
  getrlimit(RLIMIT_AS, &limit);
  long pages = 0;
  if (FILE *statm = std::fopen("/proc/self/statm", "r")) {
    if (std::fscanf(statm, "%ld", &pages) != 1)
      pages = 0;
    std::fclose(statm);
  }
  // The first number in statm is the size of the address space in pages, so the limit becomes what
  // is in use plus 256 MiB, and the 1 GiB asked for below cannot fit. If the file cannot be read,
  // the limit is 256 MiB in all, which is still too little. The limit lasts as long as the
  // process, so this belongs in a child.
  rlim_t inUse = static_cast<rlim_t>(pages) * static_cast<rlim_t>(sysconf(_SC_PAGESIZE));
  limit.rlim_cur = inUse + (rlim_t{256} << 20);
  setrlimit(RLIMIT_AS, &limit);
  std::vector<char> tooMuch(size_t{1} << 30, 'x');
  // Using the last byte keeps the compiler from dropping the allocation as unused.
  std::printf("%c", tooMuch.back());
#endif
}

TEST_F(EndOfShowTest, MemoryRunningOutEndsTheShowWithStatusOneAndACompleteLog) {
  std::string errPath = dir.path() + "/stderr.txt";
  EXPECT_EXIT(
      {
        redirect();
        std::freopen(errPath.c_str(), "w", stderr);
        endShowWhenMemoryRunsOut(show);
        allocateMoreThanThereIs();
        std::exit(2);
      },
      ::testing::ExitedWithCode(1), "");
  EXPECT_EQ("Out of memory!\n", readFile(errPath));
  expectClosedLog();
}

// Events pushed and polled as the show does, on a clock the test owns.
class TapTempoStepTest : public EventsTest {
protected:
  void SetUp() override {
    EventsTest::SetUp();
    // The last display is put at the clock's present time, so the waits in the tests are counted
    // from zero.
    state.pacing.lastShowTicks = static_cast<Sint32>(clock.now());
  }
  void TearDown() override {
    show.tapList.reset();
    EventsTest::TearDown();
  }

  // Fills the list directly instead of tapping the times in. An empty vector still makes a list,
  // which is a recording without entries and not the same as no recording at all.
  void record(const std::vector<int32_t> &showTimes) {
    show.tapList = std::make_unique<DelayMedianList>();
    for (int32_t t : showTimes)
      show.tapList->push(t);
  }

  // Space released msAfterDisplay after the last display; returns all that was printed.
  std::string releaseSpace(uint32_t msAfterDisplay) {
    clock.advance(msAfterDisplay);
    CapturedStream out(1);
    pushKey(SDL_KEYUP, SDLK_SPACE);
    pollEvents();
    return out.text();
  }

  // The loop's own waiting moves the virtual clock, so after releaseSpace this tells when the wait
  // ended, not when the key came.
  int32_t sinceDisplay() const {
    return static_cast<int32_t>(clock.now()) - state.pacing.lastShowTicks;
  }

  VirtualClock clock{5000};
};

struct StepCase {
  const char *name;
  std::vector<int32_t> showTimes;
  uint32_t releasedAfter;
  std::string medianLines;
  int delay;
  int32_t waitEnds; // ms after the last display
};

const std::string lines410 = "DelayMedianList with 3 unsorted entries: 410, 395, 402, \n"
                             "DelayMedianList with 3   sorted entries: 395, 402, 410, \n";

// The delay is the median less 13: 402 gives 389, and an even count takes the upper of the two
// middle values, so 300, 400, 500, 600 gives 500 and thus 487. The wait ends at the first whole
// multiple of the delay at or after the release, but not before one full delay: 500 waits until
// 778, 778 does not wait, 779 waits until 1167, and 0 waits until 389.
const StepCase stepCases[] = {
    {"two beats", {410, 395, 402}, 500, lines410, 389, 778},
    {"within the first beat", {410, 395, 402}, 100, lines410, 389, 389},
    {"exactly one beat", {410, 395, 402}, 389, lines410, 389, 389},
    {"exactly two beats", {410, 395, 402}, 778, lines410, 389, 778},
    {"just past two beats", {410, 395, 402}, 779, lines410, 389, 1167},
    {"right at the display", {410, 395, 402}, 0, lines410, 389, 389},
    {"one show time",
     {400},
     1000,
     "DelayMedianList with 1 unsorted entries: 400, \n"
     "DelayMedianList with 1   sorted entries: 400, \n",
     387,
     1161},
    {"even count",
     {300, 500, 400, 600},
     200,
     "DelayMedianList with 4 unsorted entries: 300, 500, 400, 600, \n"
     "DelayMedianList with 4   sorted entries: 300, 400, 500, 600, \n",
     487,
     487},
};

TEST_F(TapTempoStepTest, TheMedianSetsTheDelayAndTheNextDisplayWaitsForTheBeat) {
  for (const StepCase &c : stepCases) {
    state.settings.delay = 150;
    // The waits of the case before have moved the clock on, so the last display is set anew or
    // this case would count from an old one.
    state.pacing.lastShowTicks = static_cast<Sint32>(clock.now());
    record(c.showTimes);
    std::string printed = releaseSpace(c.releasedAfter);
    EXPECT_EQ("Modifers: None\npause = false\n" + c.medianLines +
                  "SPACE (KeyUp) -> calculated delay (out of " +
                  std::to_string(c.showTimes.size()) + "): " + std::to_string(c.delay) + " ms\n",
              printed)
        << c.name;
    EXPECT_EQ(c.delay, state.settings.delay) << c.name;
    EXPECT_EQ(c.waitEnds, sinceDisplay()) << c.name;
    EXPECT_EQ(nullptr, show.tapList.get()) << c.name;
    EXPECT_FALSE(state.settings.pause) << c.name;
  }
}

// Medians of 13 and 5 give delays of 0 and -8. Such a beat has no next multiple to wait for, so
// the clock still stands at the 100 ms of the release.
TEST_F(TapTempoStepTest, AMedianOf13OrLessSkipsTheBeatWait) {
  for (int32_t showTime : {13, 5}) {
    state.pacing.lastShowTicks = static_cast<Sint32>(clock.now());
    record({showTime});
    std::string printed = releaseSpace(100);
    EXPECT_EQ(showTime - 13, state.settings.delay);
    EXPECT_NE(std::string::npos, printed.find("calculated delay (out of 1): " +
                                              std::to_string(showTime - 13) + " ms\n"))
        << printed;
    EXPECT_EQ(100, sinceDisplay()) << "median " << showTime;
    EXPECT_EQ(nullptr, show.tapList.get());
  }
}

// A median replaces a running frame rate with its own delay, while a recording without entries
// leaves both the rate and the delay of 150 as they were.
TEST_F(TapTempoStepTest, TheTappedTempoLeavesTheRateAndAnEmptyOneKeepsIt) {
  for (bool tapped : {true, false}) {
    state.settings.delay = 150;
    state.pacing.schedule.start(platform::FrameRate{25, 1}, state.pacing.lastShowTicks);
    state.pacing.lastShowTicks = static_cast<Sint32>(clock.now());
    record(tapped ? std::vector<int32_t>{410, 395, 402} : std::vector<int32_t>{});
    releaseSpace(100);
    EXPECT_EQ(!tapped, state.pacing.schedule.active()) << tapped;
    EXPECT_EQ(tapped ? 389 : 150, state.settings.delay) << tapped;
  }
}

// Without entries there is no median: nothing is printed about one, the clock stays at 300, and
// the list is dropped all the same.
TEST_F(TapTempoStepTest, AnEmptyRecordingOnlyEnds) {
  record({});
  EXPECT_EQ("Modifers: None\npause = false\n", releaseSpace(300));
  EXPECT_EQ(150, state.settings.delay);
  EXPECT_EQ(300, sinceDisplay());
  EXPECT_EQ(nullptr, show.tapList.get());
}

TEST_F(TapTempoStepTest, ReleaseWithoutRecordingOnlyEndsThePause) {
  state.settings.pause = true;
  EXPECT_EQ("Modifers: None\npause = false\n", releaseSpace(300));
  EXPECT_FALSE(state.settings.pause);
  EXPECT_EQ(150, state.settings.delay);
  EXPECT_EQ(300, sinceDisplay());
}

// Released 10 ms after the display, a median of 400 gives 387, and the wait runs to the first beat
// at 387.
TEST_F(TapTempoStepTest, KeypadSlashReleaseTakesTheTempoToo) {
  record({400});
  clock.advance(10);
  CapturedStream out(1);
  pushKey(SDL_KEYUP, SDLK_KP_DIVIDE, KMOD_NUM);
  pollEvents();
  EXPECT_EQ(387, state.settings.delay);
  EXPECT_EQ(387, sinceDisplay());
  EXPECT_EQ(nullptr, show.tapList.get());
}

TEST_F(TapTempoStepTest, ASecondReleaseDuringTheBeatWaitTakesTheSameListAgain) {
  record({410, 395, 402});
  Uint32 display = static_cast<Uint32>(state.pacing.lastShowTicks);
  // At 600 the first release is still waiting for its beat at 778, so this one is taken from
  // within that wait. The list is dropped only after the wait, so it is still there, already
  // sorted, which is why only the sorted line is printed again. Both waits end at 778.
  clock.at(display + 600, [] { pushKey(SDL_KEYUP, SDLK_SPACE); });
  std::string printed = releaseSpace(500);
  EXPECT_EQ("Modifers: None\npause = false\n" + lines410 +
                "SPACE (KeyUp) -> calculated delay (out of 3): 389 ms\n"
                "Modifers: None\npause = false\n"
                "DelayMedianList with 3   sorted entries: 395, 402, 410, \n"
                "SPACE (KeyUp) -> calculated delay (out of 3): 389 ms\n",
            printed);
  EXPECT_EQ(nullptr, show.tapList.get());
  EXPECT_EQ(778, sinceDisplay());
}

// The wait would last until 778, but Return at 600 ends it. The bounds allow up to 5 ms for the
// wait to notice the key.
TEST_F(TapTempoStepTest, AForcedPictureEndsTheBeatWaitAndTheRecording) {
  record({410, 395, 402});
  Uint32 display = static_cast<Uint32>(state.pacing.lastShowTicks);
  clock.at(display + 600, [] { pushKey(SDL_KEYDOWN, SDLK_RETURN); });
  std::string printed = releaseSpace(500);
  EXPECT_NE(std::string::npos, printed.find("NEXTPIC (1)")) << printed;
  EXPECT_EQ(1, state.pacing.nextPic);
  EXPECT_EQ(nullptr, show.tapList.get());
  EXPECT_LE(sinceDisplay(), 605);
  EXPECT_GE(sinceDisplay(), 600);
}

// The release has to finish the old recording first. The new list then starts with no entries and
// writes from its beginning, so the old times cannot enter the next median.
TEST_F(TapTempoStepTest, AltReturnAfterTheStepStartsAFreshList) {
  record({410, 395, 402});
  releaseSpace(100);
  ASSERT_EQ(nullptr, show.tapList.get());
  CapturedStream out(1);
  pushKey(SDL_KEYDOWN, SDLK_RETURN, KMOD_LALT);
  pollEvents();
  ASSERT_NE(nullptr, show.tapList.get());
  EXPECT_EQ(0, show.tapList->count());
  EXPECT_EQ(0, show.tapList->writeIndex);
}

} // namespace
