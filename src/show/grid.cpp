#include "show/grid.h"

#include "state/show_state.h"

#include <cstdlib>

void cellFactors(int w, int h, double *zoomX, double *zoomY) {
  *zoomX = ((1.0 - state.gap) / state.cols) * (static_cast<double>(state.width) / w);
  *zoomY = ((1.0 - state.gap) / state.rows) * (static_cast<double>(state.height) / h);
}

void advanceCell() {
  int n = state.cols * state.rows;
  switch (state.fillOrder) {
  case 0:
    state.cellIndex = state.cellIndex + 1 >= n ? 0 : state.cellIndex + 1;
    break;
  case 1: {
    int c = state.cellIndex - 1;
    state.cellIndex = (c < 0 || c >= n) ? n - 1 : c;
    break;
  }
  case 2:
    state.cellIndex = std::rand() % n;
    break;
  default:
    break;
  }
}

// The wide-cells and staggered layouts fill a half grid of every other column; the last
// cell of the full grid (where a backward walk wraps to) maps to the last half-grid cell.
static int halfGridCell(int half) {
  int c = state.cellIndex == state.cols * state.rows - 1 ? half * state.rows - 1
                                                         : state.cellIndex % (half * state.rows);
  state.cellIndex = c;
  return c;
}

void placePicture(const SDL_Surface *picture, SDL_Rect *rect) {
  rect->w = static_cast<Uint16>(picture->w);
  rect->h = static_cast<Uint16>(picture->h);
  if (state.cols == 1 && state.rows == 1) {
    rect->x = 0;
    rect->y = 0;
    return;
  }
  // Before the first advance, or after the grid shrank under it, the cell is outside the
  // grid: the picture goes to the first cell rather than off the screen.
  if (state.cellIndex < 0 || state.cellIndex >= state.cols * state.rows)
    state.cellIndex = 0;
  int screenW = state.screen->w;
  int screenH = state.screen->h;
  int x = 0;
  int y = 0;
  int half = (state.cols + 1) / 2;
  switch (state.layoutMode) {
  case 1:
    x = (state.cellIndex % state.cols) * screenW / state.cols;
    y = (screenH - picture->h) / 2;
    break;
  case 2: {
    int c = halfGridCell(half);
    x = (c % half) * screenW * 2 / state.cols;
    y = (c / half) * screenH / state.rows;
    break;
  }
  case 3: {
    int c = halfGridCell(half);
    int row = c / half;
    int column = (row % 2) + 2 * (c % half);
    if (column >= state.cols) {
      column = 0;
      ++row;
    }
    x = screenW * column / state.cols;
    y = screenH * row / state.rows;
    break;
  }
  default:
    x = (state.cellIndex % state.cols) * screenW / state.cols;
    y = (state.cellIndex / state.cols) * screenH / state.rows;
    break;
  }
  rect->x = static_cast<Sint16>(x);
  rect->y = static_cast<Sint16>(y);
}

void setGrid(Uint32 modifiers, int n) {
  bool ctrl = (modifiers & ctrlMask) != 0;
  bool alt = (modifiers & altMask) != 0;
  if (ctrl && alt) {
    state.cols = n;
    state.rows = n;
    state.layoutMode = 1;
  } else if (ctrl) {
    state.rows = n;
  } else if (alt) {
    state.cols = n;
  } else {
    state.cols = n;
    state.rows = n;
  }
  state.clearScreen = true;
}
