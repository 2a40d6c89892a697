#include "input/key_bindings.h"

#include "app/show_state.h"
#include "cdaudio/cd_audio.h"
#include "collection/iterators.h"
#include "input/events.h"
#include "input/tap_tempo.h"
#include "show/caption.h"
#include "show/grid.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <new>

CdOperations cdOperations = {cdStop, cdTogglePause, cdPlay, cdNextTrack, cdPrevTrack};

namespace {

bool ctrlHeld(Uint32 mod) { return (mod & ctrlMask) != 0; }
bool altHeld(Uint32 mod) { return (mod & altMask) != 0; }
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

// The delay after + (faster) or - by the modifiers held.
int64_t changedDelay(bool faster, Uint32 mod) {
  int64_t delay = state.delay;
  int64_t step = state.delayStep;
  if (ctrlHeld(mod) && altHeld(mod))
    return faster ? delay / 2 : delay * 2;
  if (ctrlHeld(mod))
    step = 5 * step;
  else if (altHeld(mod))
    step = std::max<int64_t>(1, step / 5);
  return faster ? delay - step : delay + step;
}

void nextLayout(SDLKey, Uint32) {
  if (++state.layoutMode <= 3)
    state.clearScreen = true;
  else
    state.layoutMode = 0;
}

void nextPicture(SDLKey, Uint32 mod) {
  state.nextPic = 1;
  std::printf("NEXTPIC (%d) -> switch to next pic immediately\n", state.nextPic);
  if (altHeld(mod) && !state.tapList) {
    DelayMedianList *list = new (std::nothrow) DelayMedianList;
    if (list && !list->slots) {
      delete list;
      list = nullptr;
    }
    state.tapList = list;
    std::printf("start saving delay (showtime)\n");
  }
}

void quit(SDLKey, Uint32) {
  std::printf("ESCAPE -> normal exitus\n");
  endShow(0);
}

void pauseOn(SDLKey, Uint32) {
  state.pause = true;
  std::printf("pause = true\n");
}

void speedUp(SDLKey, Uint32 mod) {
  if (ctrlHeld(mod) && altHeld(mod))
    state.nextPic = 1;
  state.delay = clampToInt(std::max<int64_t>(0, changedDelay(true, mod)));
  std::printf("PLUS -> speed up: delay = %d ms\n", state.delay);
  updateCaption();
}

void slowDown(SDLKey, Uint32 mod) {
  state.delay = clampToInt(changedDelay(false, mod));
  std::printf("MINUS -> slow down: delay = %d ms\n", state.delay);
  updateCaption();
}

void gridSize(SDLKey sym, Uint32 mod) { setGrid(mod, sym - SDLK_0); }

void gapOrNextTrack(SDLKey, Uint32 mod) {
  if (ctrlHeld(mod)) {
    state.gap += 0.005;
    state.clearScreen = true;
  } else if (altHeld(mod)) {
    state.gap -= 0.005;
    if (state.gap < 0.0)
      state.gap = 0.0;
  } else if (cdEnabled()) {
    cdOperations.nextTrack();
  }
}

void clearOrCdPause(SDLKey, Uint32 mod) {
  if (ctrlHeld(mod))
    state.clearScreen = true;
  else if (cdEnabled())
    cdOperations.togglePause();
}

void fullScreen(SDLKey, Uint32) { toggleFullScreen(); }

void togglePause(SDLKey, Uint32) {
  state.pause = !state.pause;
  std::printf("P -> pause = %s\n", trueFalse(state.pause));
}

// The walk exists only once the collection is built; during the start-up picture the keys
// that act on it do nothing.
void randomOrRepeat(SDLKey, Uint32 mod) {
  if (!state.walker)
    return;
  if (ctrlHeld(mod)) {
    toggleWalkFlag(Random);
    return;
  }
  toggleWalkFlag(Repeat);
  state.recDir = !state.recDir;
  std::printf("recursive subfolders: %s\n", trueFalse(state.recDir));
}

void cdStopKey(SDLKey, Uint32) {
  if (cdEnabled())
    cdOperations.stop();
}

void cdPlayKey(SDLKey, Uint32) {
  if (cdEnabled())
    cdOperations.play();
}

void cdPrevKey(SDLKey, Uint32) {
  if (cdEnabled())
    cdOperations.prevTrack();
}

void fullSpeedOrDefault(SDLKey, Uint32 mod) {
  state.nextPic = 1;
  state.delay = ctrlHeld(mod) ? 0 : 150;
  updateCaption();
  std::printf("MULTIPLY -> delay = %d -> full speed\n", state.delay);
}

void nextFolder(SDLKey, Uint32) {
  if (!state.walker)
    return;
  state.changeDirCount = (state.changeDirCount < 0 ? 0 : state.changeDirCount) + 1;
  std::printf("changeDir(%d): next\n", state.changeDirCount);
  state.walker->setFlag(NextFolder);
  state.walker->next();
  state.walker->clearFlag(NextFolder);
}

void turnDirection(SDLKey, Uint32) {
  if (!state.walker)
    return;
  toggleWalkFlag(Backward);
  ++state.reverseSkips;
  std::printf("change direction to %s\n", state.walker->hasFlag(Backward) ? "BACKWARD" : "FORWARD");
}

void restartWalk(SDLKey, Uint32 mod) {
  if (ctrlHeld(mod) && state.walker)
    state.walker->first();
}

void fillOrderKey(SDLKey, Uint32 mod) {
  if (ctrlHeld(mod))
    state.fillOrder = 0;
  else if (altHeld(mod))
    state.fillOrder = 1;
  else
    state.fillOrder = state.fillOrder == 0 ? 1 : 0;
}

void randomFill(SDLKey, Uint32) { state.fillOrder = 2; }

struct KeyBinding {
  SDLKey sym;
  void (*action)(SDLKey sym, Uint32 mod);
};

// Where + is a shifted key (Shift with = on US and UK layouts) SDL reports =, so = is bound
// like +.
const KeyBinding keyDownBindings[] = {
    {SDLK_BACKSPACE, nextLayout}, {SDLK_RETURN, nextPicture},
    {SDLK_KP_ENTER, nextPicture}, {SDLK_ESCAPE, quit},
    {SDLK_SPACE, pauseOn},        {SDLK_KP_DIVIDE, pauseOn},
    {SDLK_PLUS, speedUp},         {SDLK_EQUALS, speedUp},
    {SDLK_KP_PLUS, speedUp},      {SDLK_MINUS, slowDown},
    {SDLK_KP_MINUS, slowDown},    {SDLK_1, gridSize},
    {SDLK_2, gridSize},           {SDLK_3, gridSize},
    {SDLK_4, gridSize},           {SDLK_5, gridSize},
    {SDLK_6, gridSize},           {SDLK_7, gridSize},
    {SDLK_8, gridSize},           {SDLK_9, gridSize},
    {SDLK_b, gapOrNextTrack},     {SDLK_c, clearOrCdPause},
    {SDLK_f, fullScreen},         {SDLK_p, togglePause},
    {SDLK_r, randomOrRepeat},     {SDLK_v, cdStopKey},
    {SDLK_x, cdPlayKey},          {SDLK_y, cdPrevKey},
    {SDLK_z, cdPrevKey},          {SDLK_KP_MULTIPLY, fullSpeedOrDefault},
    {SDLK_RIGHT, nextFolder},     {SDLK_LEFT, turnDirection},
    {SDLK_HOME, restartWalk},     {SDLK_F1, fillOrderKey},
    {SDLK_F2, randomFill},
};

void printMode(const SDL_Surface *screen) {
  std::printf("Set%s %dx%dx%d mode\n", (screen->flags & SDL_FULLSCREEN) ? " fullscreen" : "",
              screen->w, screen->h, screen->format->BitsPerPixel);
}

} // namespace

void handleKeyDown(SDLKey sym, Uint32 mod) {
  for (const KeyBinding &binding : keyDownBindings) {
    if (binding.sym == sym) {
      binding.action(sym, mod);
      return;
    }
  }
}

void handleKeyUp(SDLKey sym) {
  if (sym != SDLK_SPACE && sym != SDLK_KP_DIVIDE)
    return;
  state.pause = false;
  std::printf("pause = false\n");
  if (state.tapList)
    tapTempoStep();
}

void toggleFullScreen(VideoModeSetter setMode) {
  std::printf("Try to switch to %s-mode\n",
              (state.screen->flags & SDL_FULLSCREEN) ? "window" : "fullscreen");
  // The old screen surface is invalid once SDL sets a mode, so its figures are taken first.
  int oldWidth = state.screen->w;
  int oldHeight = state.screen->h;
  int oldBpp = state.screen->format->BitsPerPixel;
  Uint32 oldFlags = state.video_flags;

  state.video_flags ^= SDL_FULLSCREEN;
  ++state.videoModeSets;
  state.screen = setMode(state.width, state.height, state.desired_bpp, state.video_flags);
  if (!state.screen) {
    std::fprintf(stderr, "Couldn't set %dx%dx%d video mode: %s\n", state.width, state.height,
                 state.desired_bpp, SDL_GetError());
    state.video_flags = oldFlags;
    state.screen = setMode(oldWidth, oldHeight, oldBpp, oldFlags);
    if (!state.screen) {
      std::fprintf(stderr, "Couldn't set %dx%dx%d video mode: %s\n", oldWidth, oldHeight, oldBpp,
                   SDL_GetError());
      endShow(1);
    }
  }
  printMode(state.screen);
}
