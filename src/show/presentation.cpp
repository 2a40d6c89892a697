#include "show/presentation.h"

#include "app/show_state.h"
#include "collection/iterators.h"
#include "input/events.h"
#include "input/tap_tempo.h"
#include "platform/clock.h"
#include "show/caption.h"
#include "show/grid.h"
#include "show/palette.h"
#include "show/picture_loader.h"
#include "showlog/show_log.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstring>

static Sint32 ticksNow() { return static_cast<Sint32>(platform::getTicks()); }

static bool skipRequested() {
  return state.changeDirCount > 0 || state.nextPic > 0 || state.reverseSkips > 0;
}

int waitUntilDue(int span) {
  Sint32 start = ticksNow();
  // In 64 bits: any delay is accepted, and a delay near the ends of the int range must not
  // turn a long wait into none (or the other way round).
  int64_t remaining = int64_t{state.lastShowTicks} + span - start;
  if (remaining <= 0)
    return static_cast<int>(std::max<int64_t>(remaining, INT_MIN));
  do {
    platform::delay(static_cast<Uint32>(remaining < 5 ? remaining : 5));
    pollEvents();
    if (skipRequested())
      return ticksNow() - start;
    remaining = int64_t{state.lastShowTicks} + span - ticksNow();
  } while (remaining > 0);
  return ticksNow() - start;
}

// One pending reverse skip: the walker moves instead of the picture being shown.
static bool takeReverseSkip() {
  if (state.reverseSkips <= 0)
    return false;
  --state.reverseSkips;
  if (state.walker)
    state.walker->next();
  return true;
}

static void clearWholeScreen(SDL_Surface *screen, bool *fullUpdate) {
  if (SDL_LockSurface(screen) < 0)
    return;
  Uint8 black = static_cast<Uint8>(SDL_MapRGB(screen->format, 0, 0, 0) & 0xFF);
  Uint8 *pixels = static_cast<Uint8 *>(screen->pixels);
  for (int y = 0; y < screen->h; ++y)
    std::memset(pixels + y * screen->pitch, black, screen->format->BytesPerPixel * screen->w);
  SDL_UnlockSurface(screen);
  *fullUpdate = true;
  state.clearScreen = false;
}

// The pause holds the prepared picture; false when a reverse skip dropped it.
static bool holdWhilePaused() {
  if (!state.pause || state.nextPic > 0)
    return true;
  Sint32 start = ticksNow();
  while (state.pause && state.nextPic <= 0) {
    platform::delay(1);
    pollEvents();
    if (takeReverseSkip())
      return false;
  }
  state.paused = ticksNow() - start;
  return true;
}

static void display(SDL_Surface *screen, const char *path, int flip, bool fullUpdate,
                    SDL_Rect *area) {
  if (flip)
    SDL_Flip(screen);
  else if (fullUpdate)
    SDL_UpdateRect(screen, 0, 0, 0, 0);
  else
    SDL_UpdateRects(screen, 1, area);
  Sint32 now = ticksNow();
  if (state.tapList)
    state.tapList->push(now - state.lastShowTicks);
  writeShowRecord(now, path);
  updateCaption();
  state.lastShowTicks = now;
  if (state.nextPic > 0)
    --state.nextPic;
}

// Copies the picture to its place; area comes back clipped to the screen.
static bool blitPicture(SDL_Surface *picture, SDL_Surface *screen, const SDL_Rect &place,
                        SDL_Rect *area) {
  *area = place;
  if (SDL_UpperBlit(picture, nullptr, screen, area) < 0) {
    std::fprintf(stderr, "Blit failed: %s\n", SDL_GetError());
    return false;
  }
  return true;
}

// Steps from the conversion to the display. Returns whether the fade may run afterwards:
// not after a failed conversion or a reverse skip, which drop the picture outright.
static bool presentPicture(SDL_Surface *screen, SDL_Surface **picture, const PaletteTables &palette,
                           const char *path, int speedy, int flip, bool fullUpdate) {
  if (speedy) {
    std::fprintf(stderr, "Converting picture\n");
    SDL_Surface *converted = SDL_DisplayFormat(*picture);
    if (!converted) {
      std::fprintf(stderr, "Couldn't convert image: %s\n", SDL_GetError());
      return false;
    }
    SDL_FreeSurface(*picture);
    *picture = converted;
  }
  std::printf("(image surface located in %s memory)\n",
              ((*picture)->flags & SDL_HWSURFACE) ? "video" : "system");

  SDL_Rect place;
  advanceCell();
  placePicture(*picture, &place);
  SDL_Rect area;
  if (!blitPicture(*picture, screen, place, &area))
    return true;

  int modeSets = state.videoModeSets;
  state.sleep = waitUntilDue(state.delay);
  if (takeReverseSkip())
    return false;
  if (!holdWhilePaused())
    return false;
  if (state.changeDirCount > 0)
    return true;
  if (takeReverseSkip())
    return false;
  // The f key sets a new video mode from inside the waits, and SDL may free the old screen
  // surface with it: the prepared picture goes onto the screen that is there now.
  if (state.videoModeSets != modeSets) {
    screen = state.screen;
    SDL_SetColors(screen, palette.workPalette, 0, palette.paletteSize);
    if (!blitPicture(*picture, screen, place, &area))
      return true;
    fullUpdate = true;
  }
  display(screen, path, flip, fullUpdate, &area);
  return true;
}

void showPicture(SDL_Surface *screen, const char *path, int speedy, int flip, int nofade) {
  bool fullUpdate = false;
  state.paused = 0;
  pollEvents();
  if (state.changeDirCount > 0)
    return;
  if (takeReverseSkip())
    return;

  SDL_Surface *picture = loadScaledPicture(path);
  if (!picture)
    return;

  PaletteTables palette;
  preparePalette(screen, picture, &palette);
  if (state.clearScreen)
    clearWholeScreen(screen, &fullUpdate);

  if (presentPicture(screen, &picture, palette, path, speedy, flip, fullUpdate) && !nofade)
    fadePalette(state.screen, &palette);

  SDL_FreeSurface(picture);
  releasePalette(&palette);
}
