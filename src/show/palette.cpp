#include "show/palette.h"

#include "platform/clock.h"
#include "platform/sdl_implementation.h"

#include <cstdio>
#include <cstring>

SDL_Color defaultPaletteColor(int i) {
  SDL_Color c;
  c.r = static_cast<Uint8>(i & 0xE0);
  c.g = static_cast<Uint8>((i * 8) & 0xE0);
  c.b = static_cast<Uint8>((i * 64) & 0xC0);
  c.unused = 0;
  return c;
}

void preparePalette(SDL_Surface *screen, const SDL_Surface *picture, PaletteTables *tables) {
  const SDL_Palette *own = picture->format->palette;
  int size = own ? own->ncolors : 256;
  tables->workPalette = new SDL_Color[size > 0 ? size : 1];
  tables->savedPalette = new SDL_Color[size > 0 ? size : 1];
  tables->paletteSize = size;
  for (int i = 0; i < tables->paletteSize; ++i)
    tables->workPalette[i] = own ? own->colors[i] : defaultPaletteColor(i);
  if (platform::setColors(screen, tables->workPalette, 0, tables->paletteSize) == 0 &&
      screen->format->palette) {
    std::fprintf(stderr, "Warning: Couldn't set all of the colors, but SDL will map the image\n"
                         "         (colormap fading will suffer - try the -warp option)\n");
  }
}

namespace {

// One phase: 16 steps from the colours the phase starts with towards target(c), step s going
// s/k of the way.
template <typename Target>
void fadePhase(SDL_Surface *screen, PaletteTables *t, int k, Target target) {
  int n = t->paletteSize;
  SDL_Color *start = new SDL_Color[n > 0 ? n : 1];
  Sint16(*dist)[3] = new Sint16[n > 0 ? n : 1][3];
  for (int c = 0; c < n; ++c) {
    start[c] = t->workPalette[c];
    SDL_Color to = target(c);
    dist[c][0] = static_cast<Sint16>(to.r - start[c].r);
    dist[c][1] = static_cast<Sint16>(to.g - start[c].g);
    dist[c][2] = static_cast<Sint16>(to.b - start[c].b);
  }
  for (int s = 0; s < 16; ++s) {
    for (int c = 0; c < n; ++c) {
      t->workPalette[c].r = static_cast<Uint8>(start[c].r + (dist[c][0] * s) / k);
      t->workPalette[c].g = static_cast<Uint8>(start[c].g + (dist[c][1] * s) / k);
      t->workPalette[c].b = static_cast<Uint8>(start[c].b + (dist[c][2] * s) / k);
    }
    SDL_SetColors(screen, t->workPalette, 0, n);
    platform::delay(1);
  }
  delete[] dist;
  delete[] start;
}

} // namespace

void fadePalette(SDL_Surface *screen, PaletteTables *t) {
  std::printf("testwin: fading out...\n");
  if (t->paletteSize > 0)
    std::memcpy(t->savedPalette, t->workPalette, sizeof(SDL_Color) * t->paletteSize);
  SDL_Color red = {255, 0, 0, 0};
  SDL_Color black = {0, 0, 0, 0};
  fadePhase(screen, t, 31, [&](int) { return red; });
  fadePhase(screen, t, 15, [&](int) { return black; });
  for (int c = 0; c < t->paletteSize; ++c)
    t->workPalette[c].r = t->workPalette[c].g = t->workPalette[c].b = 0;
  SDL_SetColors(screen, t->workPalette, 0, t->paletteSize);
  std::printf("testwin: fading in...\n");
  fadePhase(screen, t, 15, [&](int c) { return t->savedPalette[c]; });
  std::printf("testwin: fading over\n");
}

void releasePalette(PaletteTables *tables) {
  delete[] tables->workPalette;
  delete[] tables->savedPalette;
  tables->workPalette = nullptr;
  tables->savedPalette = nullptr;
  tables->paletteSize = 0;
}
