/*
 * Fills a screen's colour table for a picture and animates it through a fade. preparePalette must
 * run first, as it allocates the tables that PaletteFade changes in place and releasePalette
 * frees. Each step writes interpolated colours into workPalette and sends them to the screen, so a
 * phase begins from whatever the one before left there.
 */
#include "show/palette.h"

#include "platform/sdl_implementation.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

// The shifts move each field to the top of its byte: 0xB5 (101 101 01) gives red 0xA0, green 0xA0
// and blue 0x40. The low bits stay zero, so entry 255 is 224, 224, 192 and not pure white.
SDL_Color defaultPaletteColor(int i) {
  SDL_Color c;
  c.r = static_cast<Uint8>(i & 0xE0);
  c.g = static_cast<Uint8>((i * 8) & 0xE0);
  c.b = static_cast<Uint8>((i * 64) & 0xC0);
  c.unused = 0;
  return c;
}

// Arrays already in tables are overwritten, not freed, so releasePalette must come before a second
// call. savedPalette stays unset until a fade's first step fills it.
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

PaletteFade::PaletteFade(PaletteTables *tables) : tables_(tables) {}

// Step s of a phase goes s/k of the way from the colours the phase starts with to its target:
// k is 31 for the half way to red, 15 for the whole way to black and back.
void PaletteFade::beginPhase() {
  PaletteTables *t = tables_;
  // Sized by the first phase, so the other two reuse the tables.
  size_t n = static_cast<size_t>(std::max(t->paletteSize, 0));
  start_.resize(n);
  dist_.resize(3 * n);
  SDL_Color red = {255, 0, 0, 0};
  SDL_Color black = {0, 0, 0, 0};
  for (int c = 0; c < t->paletteSize; ++c) {
    start_[c] = t->workPalette[c];
    SDL_Color to = phase_ == 0 ? red : phase_ == 1 ? black : t->savedPalette[c];
    // Differences run from -255 to 255, hence the signed 16-bit type.
    dist_[3 * c] = static_cast<Sint16>(to.r - start_[c].r);
    dist_[3 * c + 1] = static_cast<Sint16>(to.g - start_[c].g);
    dist_[3 * c + 2] = static_cast<Sint16>(to.b - start_[c].b);
  }
}

// Each phase shows steps 0 to 15, so 48 calls return true and the 49th returns false, as do later
// ones. paletteSize must not change during a fade, because start_ and dist_ are sized when a phase
// begins.
bool PaletteFade::step(SDL_Surface *screen) {
  PaletteTables *t = tables_;
  int n = t->paletteSize;
  if (phase_ == 3)
    return false;
  if (phase_ < 0 || step_ == 16) {
    ++phase_;
    step_ = 0;
    if (phase_ == 0) {
      std::printf("testwin: fading out...\n");
      if (n > 0)
        std::memcpy(t->savedPalette, t->workPalette, sizeof(SDL_Color) * n);
    } else if (phase_ == 2) {
      // This has to precede beginPhase, which takes its starting colours from workPalette.
      for (int c = 0; c < n; ++c)
        t->workPalette[c].r = t->workPalette[c].g = t->workPalette[c].b = 0;
      SDL_SetColors(screen, t->workPalette, 0, n);
      std::printf("testwin: fading in...\n");
    } else if (phase_ == 3) {
      std::printf("testwin: fading over\n");
      return false;
    }
    beginPhase();
  }
  // With 31 the last step stops just short of half: a channel going from 0 to 255 ends at 255 * 15
  // / 31 = 123. With 15 the last step lands exactly on the target.
  int k = phase_ == 0 ? 31 : 15;
  for (int c = 0; c < n; ++c) {
    t->workPalette[c].r = static_cast<Uint8>(start_[c].r + (dist_[3 * c] * step_) / k);
    t->workPalette[c].g = static_cast<Uint8>(start_[c].g + (dist_[3 * c + 1] * step_) / k);
    t->workPalette[c].b = static_cast<Uint8>(start_[c].b + (dist_[3 * c + 2] * step_) / k);
  }
  SDL_SetColors(screen, t->workPalette, 0, n);
  ++step_;
  return true;
}

// Clearing the pointers and the size makes a repeated call harmless.
void releasePalette(PaletteTables *tables) {
  delete[] tables->workPalette;
  delete[] tables->savedPalette;
  tables->workPalette = nullptr;
  tables->savedPalette = nullptr;
  tables->paletteSize = 0;
}
