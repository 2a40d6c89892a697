// The colour table each picture brings to the screen, and the fade out to red and black and
// back in that a palette screen shows after a picture.
#pragma once

#include <SDL.h>

#include <vector>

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

// The fade of a palette screen, one step at a time: three phases of 16 steps, halfway to red,
// to black, back to the colours the tables held when it began. The caller waits 1 ms after
// every step that returns true; the step that returns false ends the fade.
class PaletteFade {
public:
  explicit PaletteFade(PaletteTables *tables);
  bool step(SDL_Surface *screen);

private:
  void beginPhase();

  PaletteTables *tables_;
  // -1 before the first step; 3 once the fade is over.
  int phase_ = -1;
  int step_ = 0;
  // The colours the phase starts from, and each channel's way to its target.
  std::vector<SDL_Color> start_;
  std::vector<Sint16> dist_;
};

void releasePalette(PaletteTables *tables);
