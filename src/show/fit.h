// Pictures in their own proportions: the largest size a picture can take in the window or in
// a grid cell without being squashed, centred there, and the picture framed in black to the
// size of its box, so that drawing it also clears whatever the box showed before.
#pragma once

#include <SDL.h>

// A picture's place in its box, relative to the box's top-left corner.
struct FitRect {
  int x;
  int y;
  int w;
  int h;
};

// The box pictures are fitted into: the requested screen size in single-picture mode (1 x 1),
// otherwise a cell less its gap, as large as a stretched picture would be. false when the gap
// leaves no room (a gap of a whole cell or more).
bool fitBox(int width, int height, int cols, int rows, double gap, int *boxW, int *boxH);

// A w x h picture scaled, up or down, as large as it fits into boxW x boxH with its
// proportions kept, and centred; never smaller than one pixel a side.
FitRect fitInto(int w, int h, int boxW, int boxH);

// A new boxW x boxH surface in the picture's pixel format (palette, colour key and alpha
// flags included) with the picture copied unchanged to place and the rest black: the
// palette's darkest colour on palette pictures, never the transparent one. nullptr when no
// surface can be made.
SDL_Surface *frameInBlack(SDL_Surface *picture, int boxW, int boxH, const FitRect &place);
