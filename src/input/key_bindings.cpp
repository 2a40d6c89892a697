#include "input/key_bindings.h"

#include "cdaudio/cd_audio.h"
#include "collection/iterators.h"
#include "input/tap_tempo.h"
#include "show/caption.h"
#include "show/grid.h"
#include "state/show_state.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstdio>

CdOperations cdOperations = {cdStop, cdTogglePause, cdPlay, cdNextTrack, cdPrevTrack};

namespace {

bool cdEnabled() { return (state.initFlags & SDL_INIT_CDROM) != 0; }
const char *trueFalse(bool value) { return value ? "true" : "false"; }

void toggleWalkFlag(WalkFlags flag) {
  if (state.walker->hasFlag(flag))
    state.walker->clearFlag(flag);
  else
    state.walker->setFlag(flag);
}

// A long run of - presses must not wrap the delay around to a negative value.
int clampToInt(int64_t value) {
  return static_cast<int>(std::clamp<int64_t>(value, INT_MIN, INT_MAX));
}

// How far + and - move the delay.
enum DelayChange { oneStep, fiveSteps, fifthStep, halveOrDouble };

int64_t changedDelay(bool faster, int change) {
  int64_t delay = state.delay;
  int64_t step = state.delayStep;
  switch (change) {
  case halveOrDouble:
    return faster ? delay / 2 : delay * 2;
  case fiveSteps:
    step = 5 * step;
    break;
  case fifthStep:
    step = std::max<int64_t>(1, step / 5);
    break;
  default:
    break;
  }
  return faster ? delay - step : delay + step;
}

Action nextLayout(int, Uint32) {
  if (++state.layoutMode <= 3)
    state.clearScreen = true;
  else
    state.layoutMode = 0;
  return noAction();
}

// arg 1: also start recording a tapped tempo, unless one is being recorded.
Action nextPicture(int startRecording, Uint32) {
  state.nextPic = 1;
  std::printf("NEXTPIC (%d) -> switch to next pic immediately\n", state.nextPic);
  if (startRecording && !state.tapList) {
    state.tapList = new DelayMedianList;
    std::printf("start saving delay (showtime)\n");
  }
  return noAction();
}

Action quit(int, Uint32) {
  std::printf("ESCAPE -> normal exitus\n");
  return endShowAction(0);
}

Action pauseOn(int, Uint32) {
  state.pause = true;
  std::printf("pause = true\n");
  return noAction();
}

Action speedUp(int change, Uint32) {
  if (change == halveOrDouble)
    state.nextPic = 1;
  state.delay = clampToInt(std::max<int64_t>(0, changedDelay(true, change)));
  state.schedule.stop();
  std::printf("PLUS -> speed up: delay = %d ms\n", state.delay);
  updateCaption();
  return noAction();
}

Action slowDown(int change, Uint32) {
  state.delay = clampToInt(changedDelay(false, change));
  state.schedule.stop();
  std::printf("MINUS -> slow down: delay = %d ms\n", state.delay);
  updateCaption();
  return noAction();
}

// arg: the grid size of the digit.
Action gridSize(int n, Uint32 mod) {
  setGrid(mod, n);
  return noAction();
}

Action widenGap(int, Uint32) {
  state.gap += 0.005;
  state.clearScreen = true;
  return noAction();
}

Action narrowGap(int, Uint32) {
  state.gap -= 0.005;
  if (state.gap < 0.0)
    state.gap = 0.0;
  return noAction();
}

Action clearScreen(int, Uint32) {
  state.clearScreen = true;
  return noAction();
}

Action fullScreen(int, Uint32) { return switchScreenMode(); }

Action togglePause(int, Uint32) {
  state.pause = !state.pause;
  std::printf("P -> pause = %s\n", trueFalse(state.pause));
  return noAction();
}

// The walk exists only once the collection is built; during the start-up picture the keys
// that act on it do nothing.
Action toggleRandom(int, Uint32) {
  if (state.walker)
    toggleWalkFlag(Random);
  return noAction();
}

Action toggleRepeat(int, Uint32) {
  if (!state.walker)
    return noAction();
  toggleWalkFlag(Repeat);
  state.recDir = !state.recDir;
  std::printf("recursive subfolders: %s\n", trueFalse(state.recDir));
  return noAction();
}

enum CdKey { cdStopKey, cdPauseKey, cdPlayKey, cdNextKey, cdPrevKey };

Action cdKey(int key, Uint32) {
  if (!cdEnabled())
    return noAction();
  int (*const operations[])() = {cdOperations.stop, cdOperations.togglePause, cdOperations.play,
                                 cdOperations.nextTrack, cdOperations.prevTrack};
  operations[key]();
  return noAction();
}

// arg: the delay to set; 0 is full speed.
Action fixedDelay(int delay, Uint32) {
  state.nextPic = 1;
  state.delay = delay;
  state.schedule.stop();
  updateCaption();
  std::printf("MULTIPLY -> delay = %d -> full speed\n", state.delay);
  return noAction();
}

Action nextFolder(int, Uint32) {
  if (!state.walker)
    return noAction();
  state.changeDirCount = (state.changeDirCount < 0 ? 0 : state.changeDirCount) + 1;
  std::printf("changeDir(%d): next\n", state.changeDirCount);
  state.walker->setFlag(NextFolder);
  state.walker->next();
  state.walker->clearFlag(NextFolder);
  return noAction();
}

Action turnDirection(int, Uint32) {
  if (!state.walker)
    return noAction();
  toggleWalkFlag(Backward);
  ++state.reverseSkips;
  std::printf("change direction to %s\n", state.walker->hasFlag(Backward) ? "BACKWARD" : "FORWARD");
  return noAction();
}

Action restartWalk(int, Uint32) {
  if (state.walker)
    state.walker->first();
  return noAction();
}

// arg: the fill order to set, or -1 to turn forward into backward and anything else forward.
Action fillOrder(int order, Uint32) {
  state.fillOrder = order >= 0 ? order : (state.fillOrder == 0 ? 1 : 0);
  return noAction();
}

// The modifiers a row asks for; a row applies when all of them are held, Shift never counts.
enum Held : Uint32 { any = 0, ctrl = ctrlMask, alt = altMask, ctrlAlt = ctrlMask | altMask };

bool held(Uint32 mod, Uint32 wanted) {
  return (!(wanted & ctrlMask) || (mod & ctrlMask)) && (!(wanted & altMask) || (mod & altMask));
}

struct KeyBinding {
  SDLKey sym;
  Uint32 held;
  Action (*handler)(int arg, Uint32 mod);
  int arg;
};

// Keys that do what another key does. Where + is a shifted key (Shift with = on US and UK
// layouts) SDL reports =, so = is +.
const struct {
  SDLKey key;
  SDLKey actsAs;
} sameKeys[] = {
    {SDLK_EQUALS, SDLK_PLUS},     {SDLK_KP_PLUS, SDLK_PLUS},    {SDLK_KP_MINUS, SDLK_MINUS},
    {SDLK_KP_ENTER, SDLK_RETURN}, {SDLK_KP_DIVIDE, SDLK_SPACE}, {SDLK_z, SDLK_y},
};

SDLKey actingKey(SDLKey sym) {
  for (const auto &same : sameKeys)
    if (same.key == sym)
      return same.actsAs;
  return sym;
}

// The first row of a key whose modifiers are held applies.
const KeyBinding keyDownBindings[] = {
    {SDLK_BACKSPACE, any, nextLayout, 0},
    {SDLK_RETURN, alt, nextPicture, 1},
    {SDLK_RETURN, any, nextPicture, 0},
    {SDLK_ESCAPE, any, quit, 0},
    {SDLK_SPACE, any, pauseOn, 0},
    {SDLK_PLUS, ctrlAlt, speedUp, halveOrDouble},
    {SDLK_PLUS, ctrl, speedUp, fiveSteps},
    {SDLK_PLUS, alt, speedUp, fifthStep},
    {SDLK_PLUS, any, speedUp, oneStep},
    {SDLK_MINUS, ctrlAlt, slowDown, halveOrDouble},
    {SDLK_MINUS, ctrl, slowDown, fiveSteps},
    {SDLK_MINUS, alt, slowDown, fifthStep},
    {SDLK_MINUS, any, slowDown, oneStep},
    {SDLK_KP_MULTIPLY, ctrl, fixedDelay, 0},
    {SDLK_KP_MULTIPLY, any, fixedDelay, 150},
    // The digits read the modifiers themselves: Ctrl rows, Alt columns, both a strip.
    {SDLK_1, any, gridSize, 1},
    {SDLK_2, any, gridSize, 2},
    {SDLK_3, any, gridSize, 3},
    {SDLK_4, any, gridSize, 4},
    {SDLK_5, any, gridSize, 5},
    {SDLK_6, any, gridSize, 6},
    {SDLK_7, any, gridSize, 7},
    {SDLK_8, any, gridSize, 8},
    {SDLK_9, any, gridSize, 9},
    {SDLK_b, ctrl, widenGap, 0},
    {SDLK_b, alt, narrowGap, 0},
    {SDLK_b, any, cdKey, cdNextKey},
    {SDLK_c, ctrl, clearScreen, 0},
    {SDLK_c, any, cdKey, cdPauseKey},
    {SDLK_v, any, cdKey, cdStopKey},
    {SDLK_x, any, cdKey, cdPlayKey},
    {SDLK_y, any, cdKey, cdPrevKey},
    {SDLK_f, any, fullScreen, 0},
    {SDLK_p, any, togglePause, 0},
    {SDLK_r, ctrl, toggleRandom, 0},
    {SDLK_r, any, toggleRepeat, 0},
    {SDLK_RIGHT, any, nextFolder, 0},
    {SDLK_LEFT, any, turnDirection, 0},
    {SDLK_HOME, ctrl, restartWalk, 0},
    {SDLK_F1, ctrl, fillOrder, 0},
    {SDLK_F1, alt, fillOrder, 1},
    {SDLK_F1, any, fillOrder, -1},
    {SDLK_F2, any, fillOrder, 2},
};

} // namespace

static const KeyBinding *bindingOf(SDLKey pressed, Uint32 mod) {
  SDLKey sym = actingKey(pressed);
  for (const KeyBinding &binding : keyDownBindings)
    if (binding.sym == sym && held(mod, binding.held))
      return &binding;
  return nullptr;
}

Action handleKeyDown(SDLKey sym, Uint32 mod) {
  const KeyBinding *binding = bindingOf(sym, mod);
  return binding ? binding->handler(binding->arg, mod) : noAction();
}

bool keyEndsShow(SDLKey sym, Uint32 mod) {
  const KeyBinding *binding = bindingOf(sym, mod);
  return binding && binding->handler == quit;
}

Action handleKeyUp(SDLKey sym) {
  if (actingKey(sym) != SDLK_SPACE)
    return noAction();
  state.pause = false;
  std::printf("pause = false\n");
  return state.tapList ? tapTempoStep() : noAction();
}

Action switchScreenMode(VideoModeSetter setMode) {
  return toggleFullScreen(setMode) ? noAction() : endShowAction(1);
}
