#include "show/grid.h"
#include "state/grid_state.h"

void cellFactors(const ScaleSettings &scale, int w, int h, double *zoomX, double *zoomY) {
  *zoomX = ((1.0 - scale.gap) / scale.cols) * (static_cast<double>(scale.width) / w);
  *zoomY = ((1.0 - scale.gap) / scale.rows) * (static_cast<double>(scale.height) / h);
}

void advanceCell(GridState &grid) {
  int n = grid.cols * grid.rows;
  switch (grid.fillOrder) {
  case 0:
    grid.cellIndex = grid.cellIndex + 1 >= n ? 0 : grid.cellIndex + 1;
    break;
  case 1: {
    int c = grid.cellIndex - 1;
    grid.cellIndex = (c < 0 || c >= n) ? n - 1 : c;
    break;
  }
  case 2:
    grid.cellIndex = grid.random.next() % n;
    break;
  default:
    break;
  }
}

// The wide-cells and staggered layouts fill a half grid of every other column; the last
// cell of the full grid (where a backward walk wraps to) maps to the last half-grid cell.
static int halfGridCell(GridState &grid, int half) {
  int c = grid.cellIndex == grid.cols * grid.rows - 1 ? half * grid.rows - 1
                                                      : grid.cellIndex % (half * grid.rows);
  grid.cellIndex = c;
  return c;
}

void placePicture(GridState &grid, const SDL_Surface *screen, const SDL_Surface *picture,
                  SDL_Rect *rect) {
  rect->w = static_cast<Uint16>(picture->w);
  rect->h = static_cast<Uint16>(picture->h);
  if (grid.cols == 1 && grid.rows == 1) {
    rect->x = 0;
    rect->y = 0;
    return;
  }
  // Before the first advance, or after the grid shrank under it, the cell is outside the
  // grid: the picture goes to the first cell rather than off the screen.
  if (grid.cellIndex < 0 || grid.cellIndex >= grid.cols * grid.rows)
    grid.cellIndex = 0;
  int screenW = screen->w;
  int screenH = screen->h;
  int x = 0;
  int y = 0;
  int half = (grid.cols + 1) / 2;
  switch (grid.layoutMode) {
  case 1:
    x = (grid.cellIndex % grid.cols) * screenW / grid.cols;
    y = (screenH - picture->h) / 2;
    break;
  case 2: {
    int c = halfGridCell(grid, half);
    x = (c % half) * screenW * 2 / grid.cols;
    y = (c / half) * screenH / grid.rows;
    break;
  }
  case 3: {
    int c = halfGridCell(grid, half);
    int row = c / half;
    int column = (row % 2) + 2 * (c % half);
    if (column >= grid.cols) {
      column = 0;
      ++row;
    }
    x = screenW * column / grid.cols;
    y = screenH * row / grid.rows;
    break;
  }
  default:
    x = (grid.cellIndex % grid.cols) * screenW / grid.cols;
    y = (grid.cellIndex / grid.cols) * screenH / grid.rows;
    break;
  }
  rect->x = static_cast<Sint16>(x);
  rect->y = static_cast<Sint16>(y);
}

void setGrid(GridState &grid, GridShape shape, int n) {
  switch (shape) {
  case GridShape::square:
    grid.cols = n;
    grid.rows = n;
    break;
  case GridShape::rows:
    grid.rows = n;
    break;
  case GridShape::columns:
    grid.cols = n;
    break;
  case GridShape::strip:
    grid.cols = n;
    grid.rows = n;
    grid.layoutMode = 1;
    break;
  }
  grid.clearScreen = true;
}
