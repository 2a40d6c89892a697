/*
 * Takes a snapshot by value, so a later change to the settings or grid needs another call.
 */
#include "show/scale_settings.h"
#include "state/grid_state.h"
#include "state/settings.h"

ScaleSettings scaleSettingsOf(const Settings &settings, const GridState &grid) {
  ScaleSettings s;
  s.width = settings.width;
  s.height = settings.height;
  s.cols = grid.cols;
  s.rows = grid.rows;
  s.gap = grid.gap;
  s.fit = settings.fit;
  return s;
}
