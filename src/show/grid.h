// Grid layout: the size a picture is scaled to in a grid cell, the cell the next picture
// goes to and where on the screen it lands.
#pragma once

#include <SDL.h>

// zoomSurface factors that fit a w x h picture into one cell, gap included.
void cellFactors(int w, int h, double *zoomX, double *zoomY);

// Moves cellIndex to the next cell by fillOrder.
void advanceCell();

// rect receives the picture's size and its top-left corner by layoutMode; the wide-cells and
// staggered layouts also fold cellIndex into their half grid, and a cellIndex outside the grid
// becomes the first cell.
void placePicture(const SDL_Surface *picture, SDL_Rect *rect);

// The digit keys: n (1 to 9) sets columns, rows or both by the modifiers, and always asks
// for a clear screen.
void setGrid(Uint32 modifiers, int n);
