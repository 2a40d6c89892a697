#include "show/display.h"

#include "show/grid.h"
#include "state/grid_state.h"

#include <cstdio>
#include <cstring>

namespace {

void clearWholeScreen(SDL_Surface *screen, GridState &grid, bool *fullUpdate) {
  if (SDL_LockSurface(screen) < 0)
    return;
  Uint8 black = static_cast<Uint8>(SDL_MapRGB(screen->format, 0, 0, 0) & 0xFF);
  Uint8 *pixels = static_cast<Uint8 *>(screen->pixels);
  for (int y = 0; y < screen->h; ++y)
    std::memset(pixels + y * screen->pitch, black, screen->format->BytesPerPixel * screen->w);
  SDL_UnlockSurface(screen);
  *fullUpdate = true;
  grid.clearScreen = false;
}

// Copies the picture to its place; area comes back clipped to the screen.
bool blitPicture(SDL_Surface *screen, Display *d) {
  d->area = d->place;
  // The source is named: the compatibility library would otherwise also copy the two rows that
  // SDL_gfx allocates below a zoomed picture, and draw them as a black line under it.
  SDL_Rect source = {0, 0, static_cast<Uint16>(d->picture->w), static_cast<Uint16>(d->picture->h)};
  if (SDL_UpperBlit(d->picture, &source, screen, &d->area) < 0) {
    std::fprintf(stderr, "Blit failed: %s\n", SDL_GetError());
    return false;
  }
  return true;
}

} // namespace

Prepared prepareDisplay(SDL_Surface *screen, GridState &grid, bool speedy, const char *path,
                        SDL_Surface *picture, Display *d) {
  d->path = path;
  d->picture = picture;
  if (!d->picture)
    return Prepared::dropped;
  preparePalette(screen, d->picture, &d->palette);
  if (grid.clearScreen)
    clearWholeScreen(screen, grid, &d->fullUpdate);
  if (speedy) {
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
  advanceCell(grid);
  placePicture(grid, screen, d->picture, &d->place);
  return blitPicture(screen, d) ? Prepared::drawn : Prepared::notDrawn;
}

bool redrawDisplay(SDL_Surface *screen, Display *d) {
  SDL_SetColors(screen, d->palette.workPalette, 0, d->palette.paletteSize);
  if (!blitPicture(screen, d))
    return false;
  d->fullUpdate = true;
  return true;
}

void presentDisplay(SDL_Surface *screen, bool flip, const Display &d) {
  if (flip) {
    SDL_Flip(screen);
    return;
  }
  SDL_Rect area = presentedArea(screen, false, d);
  SDL_UpdateRects(screen, 1, &area);
}

SDL_Rect presentedArea(const SDL_Surface *screen, bool flip, const Display &d) {
  if (flip || d.fullUpdate)
    return SDL_Rect{0, 0, static_cast<Uint16>(screen->w), static_cast<Uint16>(screen->h)};
  return d.area;
}

void releaseDisplay(Display *d) {
  SDL_FreeSurface(d->picture);
  d->picture = nullptr;
  releasePalette(&d->palette);
}
