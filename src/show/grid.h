// Grid layout: the size a picture is scaled to in a grid cell, the cell the next picture
// goes to and where on the screen it lands.
#pragma once

#include "show/scale_settings.h"

#include <SDL.h>

struct GridState;

// zoomSurface factors that fit a w x h picture into one cell of scale's grid, gap included.
void cellFactors(const ScaleSettings &scale, int w, int h, double *zoomX, double *zoomY);

// Moves cellIndex to the next cell by fillOrder; the random order draws from grid.random.
void advanceCell(GridState &grid);

// rect receives the picture's size and its top-left corner on screen by layoutMode; the
// wide-cells and staggered layouts also fold cellIndex into their half grid, and a cellIndex
// outside the grid becomes the first cell.
void placePicture(GridState &grid, const SDL_Surface *screen, const SDL_Surface *picture,
                  SDL_Rect *rect);

// What a digit key asks for: n columns and n rows, n rows, n columns, or a strip of n x n
// cells with its pictures centred on one line.
enum class GridShape { square, rows, columns, strip };

// A digit key n (1 to 9) sets the grid to shape, and always asks for a clear screen.
void setGrid(GridState &grid, GridShape shape, int n);
