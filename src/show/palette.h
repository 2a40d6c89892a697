// The colour table each picture brings to the screen, and the fade out to red and black and
// back in that a palette screen shows after a picture.
#pragma once

#include <SDL.h>

struct PaletteTables {
  SDL_Color *workPalette = nullptr;
  SDL_Color *savedPalette = nullptr;
  int paletteSize = 0;
};

// Entry i of the default palette: the bits RRRGGGBB of i.
SDL_Color defaultPaletteColor(int i);

// Builds the tables from the picture's palette (or the default one) and sets them on screen;
// warns on standard error when a palette screen does not take them all.
void preparePalette(SDL_Surface *screen, const SDL_Surface *picture, PaletteTables *tables);

// Three phases of 16 steps: halfway to red, to black, back to the saved colours.
void fadePalette(SDL_Surface *screen, PaletteTables *tables);

void releasePalette(PaletteTables *tables);
