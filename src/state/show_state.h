// The records the show is made of below its walk, its log and its devices, held together for
// whoever drives the show (the loop, or a test). Each part of the show takes only the records
// it needs.
#pragma once

#include "state/grid_state.h"
#include "state/pacing.h"
#include "state/screen.h"
#include "state/settings.h"

struct ShowState {
  Settings settings = startupSettings();
  Pacing pacing;
  GridState grid;
  Screen screen;
};
