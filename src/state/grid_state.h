// The grid the pictures are laid out in: its size, layout, gap, fill order and the cell the
// last picture went to.
#pragma once

#include "platform/random.h"

struct GridState {
  int cols = 1;
  int rows = 1;
  int cellIndex = -1;
  int fillOrder = 2;
  int layoutMode = 0;
  double gap = 0.01;
  bool clearScreen = false;
  // The random fill order's draws, apart from the walk's.
  platform::Random random;
};
