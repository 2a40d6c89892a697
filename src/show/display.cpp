#include "show/display.h"

#include "show/grid.h"
#include "state/show_state.h"

#include <cstdio>
#include <cstring>

namespace {

void clearWholeScreen(SDL_Surface *screen, bool *fullUpdate) {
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

// Copies the picture to its place; area comes back clipped to the screen.
bool blitPicture(Display *d) {
  d->area = d->place;
  // The source is named: the compatibility library would otherwise also copy the two rows that
  // SDL_gfx allocates below a zoomed picture, and draw them as a black line under it.
  SDL_Rect source = {0, 0, static_cast<Uint16>(d->picture->w), static_cast<Uint16>(d->picture->h)};
  if (SDL_UpperBlit(d->picture, &source, state.screen, &d->area) < 0) {
    std::fprintf(stderr, "Blit failed: %s\n", SDL_GetError());
    return false;
  }
  return true;
}

} // namespace

Prepared prepareDisplay(const char *path, SDL_Surface *picture, Display *d) {
  d->path = path;
  d->picture = picture;
  if (!d->picture)
    return Prepared::dropped;
  preparePalette(state.screen, d->picture, &d->palette);
  if (state.clearScreen)
    clearWholeScreen(state.screen, &d->fullUpdate);
  if (state.speedy) {
    std::fprintf(stderr, "Converting picture\n");
    SDL_Surface *converted = SDL_DisplayFormat(d->picture);
    if (!converted) {
      std::fprintf(stderr, "Couldn't convert image: %s\n", SDL_GetError());
      return Prepared::dropped;
    }
    // The compatibility library converts those two rows as well, as part of the picture.
    if (converted->h > d->picture->h)
      converted->h = d->picture->h;
    SDL_FreeSurface(d->picture);
    d->picture = converted;
  }
  std::printf("(image surface located in %s memory)\n",
              (d->picture->flags & SDL_HWSURFACE) ? "video" : "system");
  advanceCell();
  placePicture(d->picture, &d->place);
  return blitPicture(d) ? Prepared::drawn : Prepared::notDrawn;
}

bool redrawDisplay(Display *d) {
  SDL_SetColors(state.screen, d->palette.workPalette, 0, d->palette.paletteSize);
  if (!blitPicture(d))
    return false;
  d->fullUpdate = true;
  return true;
}

void presentDisplay(const Display &d) {
  SDL_Rect area = d.area;
  if (state.flip)
    SDL_Flip(state.screen);
  else if (d.fullUpdate)
    SDL_UpdateRect(state.screen, 0, 0, 0, 0);
  else
    SDL_UpdateRects(state.screen, 1, &area);
}

void releaseDisplay(Display *d) {
  SDL_FreeSurface(d->picture);
  d->picture = nullptr;
  releasePalette(&d->palette);
}
