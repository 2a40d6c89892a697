#include "app/commands.h"

#include "loop_driver.h"

#include "input/events.h"
#include "input/key_bindings.h"
#include "input/tap_tempo.h"
#include "state/show_state.h"
#include "support/sdl_fixture.h"
#include "support/stand_in_walker.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <fstream>
#include <functional>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

using testing_support::CapturedStream;
using testing_support::pushKey;
using testing_support::SdlTest;

namespace {

// The show state a key may change, compared whole so that a key changing too much shows up.
struct Observed {
  int delay;
  bool pause;
  int nextPic;
  int layoutMode;
  bool clearScreen;
  int fillOrder;
  double gap;
  int cols;
  int rows;
  bool recDir;
  int changeDirCount;
  int reverseSkips;
  Uint32 video_flags;
  // Whether a tap list exists. It hangs on the Show and not on ShowState, so resetting the state
  // alone leaves it as it was.
  bool recording;

  // Filled by position: the values must stand in the order the fields are declared. Neighbours of
  // one type, such as cols and rows, would swap without a compile error.
  static Observed now(const Show &show) {
    const ShowState &state = show.state;
    return {state.settings.delay,
            state.settings.pause,
            state.pacing.nextPic,
            state.grid.layoutMode,
            state.grid.clearScreen,
            state.grid.fillOrder,
            state.grid.gap,
            state.grid.cols,
            state.grid.rows,
            state.settings.recDir,
            state.pacing.changeDirCount,
            state.pacing.reverseSkips,
            state.settings.video_flags,
            show.tapList != nullptr};
  }
  // Doubles are compared exactly, so an expected gap must come from the same arithmetic as the
  // real one. A field added to the struct has to be added here, in now() and in PrintTo, or a
  // change to it goes unnoticed.
  bool operator==(const Observed &o) const {
    return delay == o.delay && pause == o.pause && nextPic == o.nextPic &&
           layoutMode == o.layoutMode && clearScreen == o.clearScreen && fillOrder == o.fillOrder &&
           gap == o.gap && cols == o.cols && rows == o.rows && recDir == o.recDir &&
           changeDirCount == o.changeDirCount && reverseSkips == o.reverseSkips &&
           video_flags == o.video_flags && recording == o.recording;
  }
};

// GoogleTest finds this by argument-dependent lookup when a comparison fails, so it has to stay in
// the namespace of Observed. Without it a failure would show raw bytes.
void PrintTo(const Observed &o, std::ostream *os) {
  *os << "{delay " << o.delay << ", pause " << o.pause << ", nextPic " << o.nextPic
      << ", layoutMode " << o.layoutMode << ", clearScreen " << o.clearScreen << ", fillOrder "
      << o.fillOrder << ", gap " << o.gap << ", cols " << o.cols << ", rows " << o.rows
      << ", recDir " << o.recDir << ", changeDirCount " << o.changeDirCount << ", reverseSkips "
      << o.reverseSkips << ", video_flags " << o.video_flags << ", recording " << o.recording
      << "}";
}

// Everything after the modifier line, which has tests of its own.
std::string afterModifierLine(const std::string &out) {
  // A first line with nothing after it gives "", so an expected "" still demands that the modifier
  // line was printed. With no newline at all the marker text comes back, which matches no expected
  // message.
  size_t end = out.find('\n');
  return end == std::string::npos ? "<no modifier line>" : out.substr(end + 1);
}

// Gives each test an open screen, a show log and a Show built on the fixture's state. Tests write
// to state directly while Observed reads it through show, so both must lead to the same object.
class KeyBindingsTest : public SdlTest {
protected:
  void SetUp() override {
    SdlTest::SetUp();
    // Keys that set the caption or the video mode need a screen, so it is opened once the base
    // fixture is ready.
    openScreen();
    showLog.attach(logFile);
  }
  void TearDown() override {
    show.tapList.reset();
    SdlTest::TearDown();
  }

  // One key event through the event queue, its command carried out as the show loop does;
  // returns what followed the modifier line. The keys here ask the loop for nothing.
  std::string deliver(Uint8 type, SDLKey sym, Uint32 mod = 0) {
    // Capturing descriptor 1 has to begin before the event is handled, or the modifier line and
    // the message would escape to the test's own output.
    CapturedStream out(1);
    pushKey(type, sym, mod);
    SDL_Event event;
    EXPECT_EQ(1, SDL_PollEvent(&event));
    Command command;
    CommandResult result;
    // A key without a binding yields no command. The result then keeps its default, which must ask
    // the loop for nothing if the check below is to hold.
    if (commandOfEvent(event, &command))
      result = carryOut(show, command);
    EXPECT_EQ(LoopAction::none, result.action) << "key " << sym;
    return afterModifierLine(out.text());
  }
  // Sends the press without a release, so a pause begun with Space lasts until a test delivers the
  // key-up itself.
  std::string press(SDLKey sym, Uint32 mod = 0) { return deliver(SDL_KEYDOWN, sym, mod); }

  ShowLog showLog;
  // Declared after showLog because it is built from it: members are constructed in declaration
  // order and destroyed in reverse.
  Show show{state, showLog};
};

// One row of the key table. arrange works on a fresh startup state, change works on a snapshot
// taken after arrange, and printed is the output without the modifier line, "" when the key should
// say nothing.
struct KeyCase {
  const char *name;
  SDLKey sym;
  Uint32 mod;
  std::function<void(ShowState &)> arrange; // the records before the key
  std::function<void(Observed &)> change;   // what the key changes
  std::string printed;
};

// ctrl and alt are the left keys while ctrlAlt combines the right ones, so the table covers both
// sides of the keyboard.
const Uint32 ctrl = KMOD_LCTRL;
const Uint32 alt = KMOD_LALT;
const Uint32 ctrlAlt = KMOD_RCTRL | KMOD_RALT;
auto none = [](ShowState &) {};
auto nothing = [](Observed &) {};

// Rows state only what differs from the startup state, which has a delay of 150 ms, a gap of 0.01,
// layout 0 and fill order 2. The delay keys step by 10 ms, by 2 with Alt and by 50 with Ctrl; with
// both, plus halves the delay and minus doubles it. Changing a startup value therefore shifts many
// expected numbers and messages here.
std::vector<KeyCase> keyCases() {
  return {
      {"Backspace from plain", SDLK_BACKSPACE, 0, none,
       [](Observed &o) {
         // Layout 0 steps to 1 and asks for a cleared screen. The step from 3 back to 0, two rows
         // down, expects no clearing.
         o.layoutMode = 1;
         o.clearScreen = true;
       },
       ""},
      {"Backspace from wide cells", SDLK_BACKSPACE, ctrl,
       [](ShowState &state) { state.grid.layoutMode = 2; },
       [](Observed &o) {
         o.layoutMode = 3;
         o.clearScreen = true;
       },
       ""},
      {"Backspace from staggered", SDLK_BACKSPACE, 0,
       [](ShowState &state) { state.grid.layoutMode = 3; }, [](Observed &o) { o.layoutMode = 0; },
       ""},
      {"Return", SDLK_RETURN, 0, none, [](Observed &o) { o.nextPic = 1; },
       "NEXTPIC (1) -> switch to next pic immediately\n"},
      {"Shift+Return", SDLK_RETURN, KMOD_LSHIFT, none, [](Observed &o) { o.nextPic = 1; },
       "NEXTPIC (1) -> switch to next pic immediately\n"},
      {"keypad Enter", SDLK_KP_ENTER, ctrl, none, [](Observed &o) { o.nextPic = 1; },
       "NEXTPIC (1) -> switch to next pic immediately\n"},
      {"Alt+Return", SDLK_RETURN, alt, none,
       [](Observed &o) {
         // Alt adds the start of a recording to what Return does alone, so both effects and both
         // messages are expected, in this order.
         o.nextPic = 1;
         o.recording = true;
       },
       "NEXTPIC (1) -> switch to next pic immediately\nstart saving delay (showtime)\n"},
      {"Right Alt+keypad Enter", SDLK_KP_ENTER, KMOD_RALT, none,
       [](Observed &o) {
         o.nextPic = 1;
         o.recording = true;
       },
       "NEXTPIC (1) -> switch to next pic immediately\nstart saving delay (showtime)\n"},
      {"Space", SDLK_SPACE, 0, none, [](Observed &o) { o.pause = true; }, "pause = true\n"},
      {"keypad /", SDLK_KP_DIVIDE, alt, none, [](Observed &o) { o.pause = true; },
       "pause = true\n"},
      {"p pauses", SDLK_p, 0, none, [](Observed &o) { o.pause = true; }, "P -> pause = true\n"},
      {"p resumes", SDLK_p, ctrl, [](ShowState &state) { state.settings.pause = true; },
       [](Observed &o) { o.pause = false; }, "P -> pause = false\n"},

      {"+", SDLK_PLUS, 0, none, [](Observed &o) { o.delay = 140; },
       "PLUS -> speed up: delay = 140 ms\n"},
      {"+ at 5 stops at 0", SDLK_PLUS, 0, [](ShowState &state) { state.settings.delay = 5; },
       [](Observed &o) { o.delay = 0; }, "PLUS -> speed up: delay = 0 ms\n"},
      {"+ at a negative delay", SDLK_KP_PLUS, 0,
       [](ShowState &state) { state.settings.delay = -20; }, [](Observed &o) { o.delay = 0; },
       "PLUS -> speed up: delay = 0 ms\n"},
      {"Alt++", SDLK_PLUS, alt, none, [](Observed &o) { o.delay = 148; },
       "PLUS -> speed up: delay = 148 ms\n"},
      {"Ctrl++", SDLK_PLUS, ctrl, none, [](Observed &o) { o.delay = 100; },
       "PLUS -> speed up: delay = 100 ms\n"},
      {"Ctrl+Alt++", SDLK_PLUS, ctrlAlt, none,
       [](Observed &o) {
         // Halved, 150 / 2 = 75. Unlike the plain, Alt and Ctrl steps, halving also forces the
         // next picture; doubling with minus does not.
         o.delay = 75;
         o.nextPic = 1;
       },
       "PLUS -> speed up: delay = 75 ms\n"},
      {"Ctrl+Alt++ at an odd delay", SDLK_KP_PLUS, ctrlAlt,
       [](ShowState &state) { state.settings.delay = 7; },
       [](Observed &o) {
         // Integer division: 7 / 2 = 3, the half being dropped.
         o.delay = 3;
         o.nextPic = 1;
       },
       "PLUS -> speed up: delay = 3 ms\n"},
      {"=", SDLK_EQUALS, KMOD_LSHIFT, none, [](Observed &o) { o.delay = 140; },
       "PLUS -> speed up: delay = 140 ms\n"},
      {"Alt+=", SDLK_EQUALS, alt | KMOD_LSHIFT, none, [](Observed &o) { o.delay = 148; },
       "PLUS -> speed up: delay = 148 ms\n"},
      {"Ctrl+=", SDLK_EQUALS, ctrl, none, [](Observed &o) { o.delay = 100; },
       "PLUS -> speed up: delay = 100 ms\n"},
      {"Ctrl+Alt+= as xdotool sends Ctrl+Alt++", SDLK_EQUALS, 0x0141, none,
       [](Observed &o) {
         // 0x0141 is left Shift (0x0001), left Ctrl (0x0040) and left Alt (0x0100) together. The
         // equals key has to act as plus here, and the extra Shift must not matter.
         o.delay = 75;
         o.nextPic = 1;
       },
       "PLUS -> speed up: delay = 75 ms\n"},
      {"= at 5 stops at 0", SDLK_EQUALS, 0, [](ShowState &state) { state.settings.delay = 5; },
       [](Observed &o) { o.delay = 0; }, "PLUS -> speed up: delay = 0 ms\n"},
      {"keypad +", SDLK_KP_PLUS, 0, none, [](Observed &o) { o.delay = 140; },
       "PLUS -> speed up: delay = 140 ms\n"},
      {"-", SDLK_MINUS, 0, none, [](Observed &o) { o.delay = 160; },
       "MINUS -> slow down: delay = 160 ms\n"},
      {"Alt+-", SDLK_MINUS, alt, none, [](Observed &o) { o.delay = 152; },
       "MINUS -> slow down: delay = 152 ms\n"},
      {"Ctrl+-", SDLK_MINUS, ctrl, none, [](Observed &o) { o.delay = 200; },
       "MINUS -> slow down: delay = 200 ms\n"},
      {"Ctrl+Alt+- forces nothing", SDLK_MINUS, ctrlAlt, none, [](Observed &o) { o.delay = 300; },
       "MINUS -> slow down: delay = 300 ms\n"},
      {"keypad - from 0", SDLK_KP_MINUS, 0, [](ShowState &state) { state.settings.delay = 0; },
       [](Observed &o) { o.delay = 10; }, "MINUS -> slow down: delay = 10 ms\n"},
      {"- near the top stops at INT_MAX", SDLK_MINUS, 0,
       [](ShowState &state) { state.settings.delay = INT_MAX - 5; },
       [](Observed &o) { o.delay = INT_MAX; }, "MINUS -> slow down: delay = 2147483647 ms\n"},
      {"Ctrl+Alt+- past the top stops at INT_MAX", SDLK_MINUS, ctrlAlt,
       [](ShowState &state) { state.settings.delay = INT_MAX / 2 + 1; },
       [](Observed &o) { o.delay = INT_MAX; }, "MINUS -> slow down: delay = 2147483647 ms\n"},
      {"Ctrl+Alt+- at a negative delay", SDLK_MINUS, ctrlAlt,
       [](ShowState &state) { state.settings.delay = -8; }, [](Observed &o) { o.delay = -16; },
       "MINUS -> slow down: delay = -16 ms\n"},
      {"Ctrl+Alt+- below the bottom stops at INT_MIN", SDLK_MINUS, ctrlAlt,
       [](ShowState &state) { state.settings.delay = INT_MIN + 1; },
       [](Observed &o) { o.delay = INT_MIN; }, "MINUS -> slow down: delay = -2147483648 ms\n"},
      {"keypad *", SDLK_KP_MULTIPLY, alt, [](ShowState &state) { state.settings.delay = 40; },
       [](Observed &o) {
         // The row starts at 40 because 150 is also the startup delay: from there the key's effect
         // on the delay would not show.
         o.delay = 150;
         o.nextPic = 1;
       },
       "MULTIPLY -> delay = 150 -> full speed\n"},
      {"Ctrl+keypad *", SDLK_KP_MULTIPLY, ctrlAlt, none,
       [](Observed &o) {
         // Ctrl selects 0 in place of 150. Alt is held as well to show that it makes no
         // difference.
         o.delay = 0;
         o.nextPic = 1;
       },
       "MULTIPLY -> delay = 0 -> full speed\n"},

      {"3", SDLK_3, 0, none,
       [](Observed &o) {
         // A digit alone sets both sides of the grid. In the rows below, Ctrl limits it to the
         // rows and Alt to the columns.
         o.cols = 3;
         o.rows = 3;
         o.clearScreen = true;
       },
       ""},
      {"Ctrl+4", SDLK_4, ctrl, none,
       [](Observed &o) {
         o.rows = 4;
         o.clearScreen = true;
       },
       ""},
      {"Alt+9", SDLK_9, alt, none,
       [](Observed &o) {
         o.cols = 9;
         o.clearScreen = true;
       },
       ""},
      {"Ctrl+Alt+2", SDLK_2, ctrlAlt, none,
       [](Observed &o) {
         // Both modifiers together set both sides, as the plain digit does, and switch to layout 1
         // too.
         o.cols = 2;
         o.rows = 2;
         o.layoutMode = 1;
         o.clearScreen = true;
       },
       ""},
      {"0 is not a grid size", SDLK_0, 0, none, nothing, ""},

      {"Ctrl+b widens the gap", SDLK_b, ctrl, none,
       [](Observed &o) {
         // Written as the sum and not as 0.015, because the snapshot compares doubles exactly and
         // the rounded sum need not equal the literal. Widening asks for a cleared screen; the
         // narrowing rows further down expect none.
         o.gap = 0.01 + 0.005;
         o.clearScreen = true;
       },
       ""},
      {"Ctrl+b has no upper bound", SDLK_b, ctrl, [](ShowState &state) { state.grid.gap = 10.0; },
       [](Observed &o) {
         o.gap = 10.0 + 0.005;
         o.clearScreen = true;
       },
       ""},
      {"Ctrl+Alt+b counts as Ctrl", SDLK_b, ctrlAlt, none,
       [](Observed &o) {
         // With both modifiers held Ctrl wins, so the gap widens where Alt alone would narrow it.
         o.gap = 0.01 + 0.005;
         o.clearScreen = true;
       },
       ""},
      {"Alt+b narrows the gap", SDLK_b, alt, none, [](Observed &o) { o.gap = 0.01 - 0.005; }, ""},
      {"Alt+b stops at 0", SDLK_b, alt, [](ShowState &state) { state.grid.gap = 0.003; },
       [](Observed &o) { o.gap = 0.0; }, ""},
      {"Alt+b at 0", SDLK_b, alt, [](ShowState &state) { state.grid.gap = 0.0; }, nothing, ""},
      {"Ctrl+c", SDLK_c, ctrl, none, [](Observed &o) { o.clearScreen = true; }, ""},

      {"F1 from random", SDLK_F1, 0, none, [](Observed &o) { o.fillOrder = 0; }, ""},
      {"F1 from forward", SDLK_F1, 0, [](ShowState &state) { state.grid.fillOrder = 0; },
       [](Observed &o) { o.fillOrder = 1; }, ""},
      {"F1 from backward", SDLK_F1, KMOD_LSHIFT, [](ShowState &state) { state.grid.fillOrder = 1; },
       [](Observed &o) { o.fillOrder = 0; }, ""},
      {"Ctrl+F1", SDLK_F1, ctrl, [](ShowState &state) { state.grid.fillOrder = 1; },
       [](Observed &o) { o.fillOrder = 0; }, ""},
      {"Alt+F1", SDLK_F1, alt, none, [](Observed &o) { o.fillOrder = 1; }, ""},
      {"Ctrl+Alt+F1 counts as Ctrl", SDLK_F1, ctrlAlt,
       [](ShowState &state) { state.grid.fillOrder = 1; }, [](Observed &o) { o.fillOrder = 0; },
       ""},
      {"F2", SDLK_F2, 0, [](ShowState &state) { state.grid.fillOrder = 0; },
       [](Observed &o) { o.fillOrder = 2; }, ""},

      {"a has no binding", SDLK_a, 0, none, nothing, ""},
      {"F3 has no binding", SDLK_F3, ctrl, none, nothing, ""},
      {"Home without Ctrl", SDLK_HOME, alt, none, nothing, ""},
  };
}

TEST_F(KeyBindingsTest, EachKeyChangesWhatItsBindingSaysAndPrintsItsMessage) {
  for (const KeyCase &c : keyCases()) {
    // The new state below does not reach the tap list, so a recording begun by an Alt+Return row
    // would carry over into the next rows.
    show.tapList.reset();
    state = testing_support::startupShowState();
    // The fresh state has lost the surface of the open screen, so it is pointed back at the one
    // SDL holds.
    state.screen.surface = SDL_GetVideoSurface();
    c.arrange(state);
    // Taken after arrange, so the arranged values count as unchanged unless change says otherwise.
    // For "+ at 5 stops at 0" the snapshot has delay 5 and change turns that into 0; every other
    // field must come out as it went in.
    Observed expected = Observed::now(show);
    c.change(expected);
    std::string printed = press(c.sym, c.mod);
    EXPECT_EQ(expected, Observed::now(show)) << c.name;
    EXPECT_EQ(c.printed, printed) << c.name;
  }
}

TEST_F(KeyBindingsTest, DelayKeysRefreshTheCaption) {
  // 150 + 50 = 200 ms, which the caption turns into 1000 / 200 = 5 pictures a second and 60000 /
  // 200 = 300 beats a minute.
  press(SDLK_MINUS, ctrl);
  char *title = nullptr;
  SDL_WM_GetCaption(&title, nullptr);
  ASSERT_NE(nullptr, title);
  // A find result of 0 means the caption starts with this text; whatever follows it is left
  // unchecked.
  EXPECT_EQ(0u, std::string(title).find("Zelvaronix 1.0 beta 4.05  -  200 ms  5.00 fps  300 bpm"))
      << title;
  press(SDLK_KP_MULTIPLY, ctrl);
  // Fetched again after every key, as setting a caption replaces the string that the old pointer
  // refers to.
  SDL_WM_GetCaption(&title, nullptr);
  // At 0 ms there is no finite rate to work out, so the caption goes on without the fps and bpm
  // figures.
  EXPECT_EQ(0u, std::string(title).find("Zelvaronix 1.0 beta 4.05  -  0 ms     (")) << title;
  press(SDLK_EQUALS, 0);
  SDL_WM_GetCaption(&title, nullptr);
  EXPECT_EQ(0u, std::string(title).find("Zelvaronix 1.0 beta 4.05  -  0 ms     (")) << title;
  // The Alt step lifts the delay from 0 to 2 ms, and 1000 / 2 gives 500 pictures a second.
  press(SDLK_KP_MINUS, alt);
  SDL_WM_GetCaption(&title, nullptr);
  EXPECT_EQ(0u, std::string(title).find("Zelvaronix 1.0 beta 4.05  -  2 ms  500. fps")) << title;
}

// A frame-rate schedule and a delay set by key exclude each other: a key that sets the delay must
// stop the schedule, and other keys must leave it running.
TEST_F(KeyBindingsTest, DelayKeysLeaveTheRateForTheDelayTheySet) {
  struct Case {
    SDLKey sym;
    Uint32 mod;
    bool keepsRate;
    // Worked from 42 ms: 42 - 10 = 32, 42 - 2 = 40, 42 / 2 = 21 and 42 + 50 = 92. The multiply key
    // sets 150 or 0 whatever came before.
    int delay;
  } cases[] = {
      {SDLK_PLUS, 0, false, 32},
      {SDLK_EQUALS, alt, false, 40},
      {SDLK_KP_PLUS, ctrlAlt, false, 21},
      {SDLK_MINUS, ctrl, false, 92},
      {SDLK_KP_MULTIPLY, 0, false, 150},
      {SDLK_KP_MULTIPLY, ctrl, false, 0},
      {SDLK_RETURN, 0, true, 42},
      {SDLK_p, 0, true, 42},
      {SDLK_2, 0, true, 42},
      {SDLK_RIGHT, 0, true, 42},
  };
  for (const Case &c : cases) {
    state.settings.delay = 42;
    // Started anew for each case, since the delay keys of earlier cases have stopped it. At 24
    // pictures a second one lasts about 41.7 ms, hence the delay of 42.
    state.pacing.schedule.start(platform::FrameRate{24, 1}, state.pacing.lastShowTicks);
    press(c.sym, c.mod);
    EXPECT_EQ(c.keepsRate, state.pacing.schedule.active()) << c.sym << " " << c.mod;
    EXPECT_EQ(c.delay, state.settings.delay) << c.sym << " " << c.mod;
    char *title = nullptr;
    SDL_WM_GetCaption(&title, nullptr);
    ASSERT_NE(nullptr, title);
    if (!c.keepsRate) {
      EXPECT_EQ(0u, std::string(title).find("Zelvaronix 1.0 beta 4.05  -  " +
                                            std::to_string(c.delay) + " ms  "))
          << title;
    }
    // The p case leaves the show paused, which would otherwise carry over into the cases after it.
    state.settings.pause = false;
  }
}

TEST_F(KeyBindingsTest, BackspaceCyclesThroughTheFourLayouts) {
  std::vector<int> modes;
  // Six presses for four layouts, so that the wrap from 3 to 0 and the steps after it are seen
  // too.
  for (int i = 0; i < 6; ++i) {
    press(SDLK_BACKSPACE);
    modes.push_back(state.grid.layoutMode);
  }
  EXPECT_EQ((std::vector<int>{1, 2, 3, 0, 1, 2}), modes);
}

TEST_F(KeyBindingsTest, F1AlternatesForwardAndBackwardAfterRandom) {
  std::vector<int> orders;
  for (int i = 0; i < 3; ++i) {
    press(SDLK_F1);
    orders.push_back(state.grid.fillOrder);
  }
  // F1 moves between 0 and 1 and does not come back to 2 by itself; it takes F2 to return there.
  press(SDLK_F2);
  orders.push_back(state.grid.fillOrder);
  EXPECT_EQ((std::vector<int>{0, 1, 0, 2}), orders);
}

TEST_F(KeyBindingsTest, AltReturnWhileRecordingKeepsTheList) {
  press(SDLK_RETURN, alt);
  // The address is kept to tell the same list from a new one put in its place.
  DelayMedianList *list = show.tapList.get();
  ASSERT_NE(nullptr, list);
  EXPECT_EQ(0, list->count());
  // One entry makes the list differ from a fresh one, so emptying it would show in the count as
  // well.
  list->push(400);
  // The first Alt+Return already set this to 1. Cleared here, it proves that the second press
  // forces a picture too.
  state.pacing.nextPic = 0;
  // The line about starting to save the delay must be missing, as a recording is already under
  // way.
  EXPECT_EQ("NEXTPIC (1) -> switch to next pic immediately\n", press(SDLK_RETURN, KMOD_RALT));
  EXPECT_EQ(list, show.tapList.get());
  EXPECT_EQ(1, list->count());
  EXPECT_EQ(1, state.pacing.nextPic);
}

TEST_F(KeyBindingsTest, SpaceReleaseEndsThePause) {
  press(SDLK_SPACE);
  // Pressed as Space but released as keypad / with Alt: either key's release ends the pause,
  // whichever one began it and whatever modifier is held.
  EXPECT_EQ("pause = false\n", deliver(SDL_KEYUP, SDLK_KP_DIVIDE, alt));
  EXPECT_FALSE(state.settings.pause);
}

TEST_F(KeyBindingsTest, OtherKeyReleasesDoNothing) {
  // Starting from a pause makes a release that wrongly resumes the show visible.
  state.settings.pause = true;
  for (SDLKey sym : {SDLK_p, SDLK_RETURN, SDLK_PLUS, SDLK_a}) {
    Observed before = Observed::now(show);
    EXPECT_EQ("", deliver(SDL_KEYUP, sym)) << sym;
    EXPECT_EQ(before, Observed::now(show)) << sym;
  }
}

using testing_support::StandInWalker;
using Calls = std::vector<std::string>;

TEST_F(KeyBindingsTest, RightJumpsToTheNextFolderAndCountsIt) {
  StandInWalker walker;
  show.walker = &walker;
  EXPECT_EQ("changeDir(1): next\n", press(SDLK_RIGHT));
  // The flag with value 8 is raised for the single step to the next folder and lowered right after
  // it, so later steps of the walk are not affected.
  EXPECT_EQ((Calls{"set 8", "next", "clear 8"}), walker.calls);
  EXPECT_EQ("changeDir(2): next\n", press(SDLK_RIGHT, ctrlAlt));
  EXPECT_EQ(2, state.pacing.changeDirCount);
  // A negative count is not counted up from: the next press starts again at 1, not at -3.
  state.pacing.changeDirCount = -4;
  EXPECT_EQ("changeDir(1): next\n", press(SDLK_RIGHT));
  EXPECT_EQ(0u, walker.flags);
  EXPECT_EQ(0, state.pacing.reverseSkips);
  // The walker is local to the test body while the show lives on through TearDown, so the pointer
  // must not outlast it. The other walker tests do the same.
  show.walker = nullptr;
}

TEST_F(KeyBindingsTest, LeftTurnsTheDirectionAndCountsASkip) {
  StandInWalker walker;
  show.walker = &walker;
  EXPECT_EQ("change direction to BACKWARD\n", press(SDLK_LEFT));
  // Each press flips the Backward flag, and the message names the direction after the flip. Both
  // presses count as a skip, whichever way they turn.
  EXPECT_EQ(unsigned{Backward}, walker.flags);
  EXPECT_EQ(1, state.pacing.reverseSkips);
  EXPECT_EQ("change direction to FORWARD\n", press(SDLK_LEFT, KMOD_LSHIFT));
  EXPECT_EQ(0u, walker.flags);
  EXPECT_EQ(2, state.pacing.reverseSkips);
  EXPECT_EQ((Calls{"set 2", "clear 2"}), walker.calls);
  EXPECT_EQ(0, state.pacing.changeDirCount);
  show.walker = nullptr;
}

TEST_F(KeyBindingsTest, RTogglesRepeatAndCtrlRTogglesRandom) {
  StandInWalker walker;
  // Random is set beforehand so the first r can be seen to leave it alone and Ctrl+r to clear it.
  walker.flags = Random;
  show.walker = &walker;
  EXPECT_EQ("recursive subfolders: false\n", press(SDLK_r));
  // Repeat is the inverse of recDir: setting the flag goes with "recursive subfolders: false", and
  // clearing it with true.
  EXPECT_EQ(unsigned{Random | Repeat}, walker.flags);
  EXPECT_EQ("", press(SDLK_r, ctrl));
  EXPECT_EQ(unsigned{Repeat}, walker.flags);
  EXPECT_FALSE(state.settings.recDir);
  EXPECT_EQ("recursive subfolders: true\n", press(SDLK_r, alt));
  EXPECT_EQ(0u, walker.flags);
  EXPECT_TRUE(state.settings.recDir);
  EXPECT_EQ((Calls{"set 1", "clear 4", "clear 1"}), walker.calls);
  show.walker = nullptr;
}

TEST_F(KeyBindingsTest, CtrlHomeRestartsTheWalk) {
  StandInWalker walker;
  show.walker = &walker;
  press(SDLK_HOME);
  // Shift and Alt do not stand in for Ctrl, so neither this press nor the bare one may reach the
  // walker.
  press(SDLK_HOME, KMOD_LSHIFT | alt);
  EXPECT_EQ(Calls{}, walker.calls);
  press(SDLK_HOME, KMOD_RCTRL);
  EXPECT_EQ(Calls{"first"}, walker.calls);
  show.walker = nullptr;
}

TEST_F(KeyBindingsTest, WalkKeysDoNothingBeforeTheWalkExists) {
  // No walker is attached unless a test does so. The keys below must cope with the null pointer
  // and stay silent, not even counting a skip or a folder change.
  ASSERT_EQ(nullptr, show.walker);
  const struct {
    SDLKey sym;
    Uint32 mod;
  } keys[] = {{SDLK_r, 0}, {SDLK_r, ctrl}, {SDLK_RIGHT, 0}, {SDLK_LEFT, 0}, {SDLK_HOME, ctrl}};
  for (const auto &key : keys) {
    Observed before = Observed::now(show);
    EXPECT_EQ("", press(key.sym, key.mod)) << key.sym;
    EXPECT_EQ(before, Observed::now(show)) << key.sym;
  }
}

std::vector<std::string> cdCalls;

class CdKeysTest : public KeyBindingsTest {
protected:
  void SetUp() override {
    KeyBindingsTest::SetUp();
    cdCalls.clear();
    // Filled by position: stop, togglePause, play, nextTrack, prevTrack. The entries look alike,
    // so a swapped pair would compile and show up only as a wrong name in the call log.
    show.cdOperations = {
        [](CdDrive &) { return record("stop"); }, [](CdDrive &) { return record("togglePause"); },
        [](CdDrive &) { return record("play"); }, [](CdDrive &) { return record("nextTrack"); },
        [](CdDrive &) { return record("prevTrack"); }};
  }
  // Static so that the captureless lambdas can call it. The -1 goes back as the operation's
  // result, and the tests expect nothing to be printed for it.
  static int record(const char *what) {
    cdCalls.push_back(what);
    return -1;
  }
};

struct CdCase {
  SDLKey sym;
  Uint32 mod;
  const char *call;
};

// The modifiers shown make no difference to these keys. Ctrl+b, Alt+b and Ctrl+c are left out
// because they change the grid instead, while y and z share one operation.
const CdCase cdCases[] = {
    {SDLK_b, 0, "nextTrack"},   {SDLK_b, KMOD_LSHIFT, "nextTrack"},
    {SDLK_c, 0, "togglePause"}, {SDLK_c, alt, "togglePause"},
    {SDLK_v, 0, "stop"},        {SDLK_v, ctrlAlt, "stop"},
    {SDLK_x, 0, "play"},        {SDLK_x, ctrl, "play"},
    {SDLK_y, 0, "prevTrack"},   {SDLK_z, alt, "prevTrack"},
};

TEST_F(CdKeysTest, WithTheCdEnabledEachKeyCallsItsOperation) {
  state.settings.initFlags = SDL_INIT_CDROM | SDL_INIT_VIDEO;
  for (const CdCase &c : cdCases) {
    // Emptied for each case, so the comparison below demands exactly one call and not merely that
    // the right one is among them.
    cdCalls.clear();
    Observed before = Observed::now(show);
    EXPECT_EQ("", press(c.sym, c.mod)) << c.call;
    EXPECT_EQ(Calls{c.call}, cdCalls) << "key " << c.sym << " mod " << c.mod;
    EXPECT_EQ(before, Observed::now(show)) << c.call;
  }
}

TEST_F(CdKeysTest, WithoutTheCdTheKeysDoNothing) {
  // Without the CD-ROM bit the same keys must do nothing, although the operations are still in
  // place.
  state.settings.initFlags = SDL_INIT_VIDEO;
  for (const CdCase &c : cdCases) {
    Observed before = Observed::now(show);
    EXPECT_EQ("", press(c.sym, c.mod)) << c.call;
    EXPECT_EQ(before, Observed::now(show)) << c.call;
  }
  EXPECT_EQ(Calls{}, cdCalls);
}

TEST_F(CdKeysTest, CtrlBAndCtrlCNeverReachTheCd) {
  for (Uint32 flags : {Uint32{SDL_INIT_VIDEO}, Uint32{SDL_INIT_VIDEO | SDL_INIT_CDROM}}) {
    state.settings.initFlags = flags;
    // Put back for each set of flags, so both rounds start alike and the gap goes 0.01, 0.015,
    // 0.01.
    state.grid.gap = 0.01;
    state.grid.clearScreen = false;
    press(SDLK_b, ctrl);
    // This comparison allows for rounding in the last bits, so the plain literal will do here.
    EXPECT_DOUBLE_EQ(0.015, state.grid.gap);
    EXPECT_TRUE(state.grid.clearScreen);
    // Lowered again so that Ctrl+c has to raise it itself and cannot pass on what Ctrl+b left
    // behind.
    state.grid.clearScreen = false;
    press(SDLK_c, KMOD_RCTRL);
    EXPECT_TRUE(state.grid.clearScreen);
    press(SDLK_b, alt);
    EXPECT_DOUBLE_EQ(0.01, state.grid.gap);
  }
  EXPECT_EQ(Calls{}, cdCalls);
}

class FullScreenTest : public KeyBindingsTest {};

TEST_F(FullScreenTest, FSwitchesToFullScreenAndBack) {
  // Read before the switch, because the messages are expected to name the depth the screen has
  // now.
  std::string bpp = depth();
  EXPECT_EQ("Try to switch to fullscreen-mode\nSet fullscreen 640x480x" + bpp + " mode\n",
            press(SDLK_f));
  EXPECT_EQ(Uint32{SDL_FULLSCREEN}, state.settings.video_flags);
  ASSERT_NE(nullptr, state.screen.surface);
  // Setting a mode can give a different surface, so the state has to follow the one SDL holds or
  // drawing would go to a stale one.
  EXPECT_EQ(SDL_GetVideoSurface(), state.screen.surface);
  EXPECT_TRUE(state.screen.surface->flags & SDL_FULLSCREEN);

  EXPECT_EQ("Try to switch to window-mode\nSet 640x480x" + bpp + " mode\n", press(SDLK_f, ctrl));
  EXPECT_EQ(0u, state.settings.video_flags);
  ASSERT_NE(nullptr, state.screen.surface);
  EXPECT_EQ(SDL_GetVideoSurface(), state.screen.surface);
  EXPECT_FALSE(state.screen.surface->flags & SDL_FULLSCREEN);
  EXPECT_EQ(640, state.screen.surface->w);
  EXPECT_EQ(480, state.screen.surface->h);
}

TEST_F(FullScreenTest, TheNewModeFollowsTheRequestedBitsPerPixel) {
  state.settings.desired_bpp = 32;
  EXPECT_EQ("Try to switch to fullscreen-mode\nSet fullscreen 640x480x32 mode\n", press(SDLK_f));
  EXPECT_EQ(32, state.screen.surface->format->BitsPerPixel);
}

// SDL refuses these before it touches the screen, so the switch fails the same way every time.
struct RefusedMode {
  const char *name;
  int width;
  int height;
  int bpp;
  // Only this beginning is compared, as the wording after it belongs to SDL.
  std::string message; // followed by SDL's own error text
};

const RefusedMode refusedModes[] = {
    {"bits per pixel out of range", 640, 480, 64, "Couldn't set 640x480x64 video mode: "},
    {"negative size", -5, 480, 0, "Couldn't set -5x480x0 video mode: "},
};

TEST_F(FullScreenTest, AFailedSwitchGoesBackToThePreviousMode) {
  for (const RefusedMode &m : refusedModes) {
    state.settings.video_flags = 0;
    // Each round needs a working 640x480 window to fall back to. The bad values go into the
    // settings after this, so they affect the switch alone and not the screen already open.
    openScreen();
    state.settings.width = m.width;
    state.settings.height = m.height;
    state.settings.desired_bpp = m.bpp;
    std::string bpp = depth();
    CapturedStream err(2);
    // The mode gone back to is 640x480 at the old depth, not the size in the settings, which for
    // the second case holds a width of -5.
    EXPECT_EQ("Try to switch to fullscreen-mode\nSet 640x480x" + bpp + " mode\n", press(SDLK_f))
        << m.name;
    std::string error = err.text();
    EXPECT_EQ(m.message, error.substr(0, m.message.size())) << m.name;
    // The extra 1 is the closing newline, so at least one character of SDL's own text must lie
    // between it and the prefix.
    EXPECT_GT(error.size(), m.message.size() + 1) << "no SDL error text: " << error;
    EXPECT_EQ('\n', error.back()) << m.name;
    EXPECT_EQ(1, std::count(error.begin(), error.end(), '\n')) << error;
    // The full-screen flag must be taken back as well, or the next press would try to leave a mode
    // that was not entered.
    EXPECT_EQ(0u, state.settings.video_flags) << m.name;
    ASSERT_NE(nullptr, state.screen.surface) << m.name;
    EXPECT_EQ(SDL_GetVideoSurface(), state.screen.surface) << m.name;
    EXPECT_EQ(640, state.screen.surface->w) << m.name;
    EXPECT_EQ(480, state.screen.surface->h) << m.name;
    EXPECT_FALSE(state.screen.surface->flags & SDL_FULLSCREEN) << m.name;
    // The restored screen takes pictures like the first one did.
    SDL_Rect r{10, 10, 20, 20};
    EXPECT_EQ(0, SDL_FillRect(state.screen.surface, &r, 1)) << m.name;
  }
}

TEST_F(FullScreenTest, AFailedSwitchFromFullScreenGoesBackToFullScreen) {
  state.settings.video_flags = SDL_FULLSCREEN;
  openScreen(640, 480, 0, SDL_FULLSCREEN);
  // The window is refused for its depth, so this is the same fallback in the other direction, with
  // the full-screen flag to be kept.
  state.settings.desired_bpp = 64;
  std::string bpp = depth();
  CapturedStream err(2);
  EXPECT_EQ("Try to switch to window-mode\nSet fullscreen 640x480x" + bpp + " mode\n",
            press(SDLK_f));
  EXPECT_EQ(Uint32{SDL_FULLSCREEN}, state.settings.video_flags);
  ASSERT_NE(nullptr, state.screen.surface);
  EXPECT_TRUE(state.screen.surface->flags & SDL_FULLSCREEN);
}

// Calls carryOut directly, because deliver insists that the loop is asked for nothing and these
// two cases ask it to end the show. The value tells them apart: 0 for Escape, 1 when no screen is
// left.
TEST_F(FullScreenTest, EscapeAndASwitchThatLeavesNoScreenAskTheLoopToEndTheShow) {
  CapturedStream out(1);
  CapturedStream err(2);
  Command quit;
  ASSERT_TRUE(commandForKeyDown(SDLK_ESCAPE, KMOD_LSHIFT, &quit));
  CommandResult escape = carryOut(show, quit);
  EXPECT_EQ(LoopAction::endShow, escape.action);
  EXPECT_EQ(0, escape.value);
  // Refusing every mode also blocks the way back to the previous one, which the failed switches
  // above could still take.
  show.setMode = testing_support::refuseEveryMode;
  CommandResult failed = carryOut(show, "fullscreen");
  EXPECT_EQ(LoopAction::endShow, failed.action);
  EXPECT_EQ(1, failed.value);
  std::string errors = err.text();
  // Two lines of errors are expected, where a switch that finds its way back prints one.
  EXPECT_EQ(2, std::count(errors.begin(), errors.end(), '\n')) << errors;
}

} // namespace
