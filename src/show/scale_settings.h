// The figures a picture's scaled size follows: the requested screen size, the grid with its
// gap, and -fit. A plain value, so that a worker process receives it byte for byte.
#pragma once

#include <cstdint>

struct GridState;
struct Settings;

struct ScaleSettings {
  int32_t width = 0;
  int32_t height = 0;
  int32_t cols = 1;
  int32_t rows = 1;
  double gap = 0.0;
  bool fit = false;
  bool operator==(const ScaleSettings &o) const {
    return width == o.width && height == o.height && cols == o.cols && rows == o.rows &&
           gap == o.gap && fit == o.fit;
  }
  bool operator!=(const ScaleSettings &o) const { return !(*this == o); }
};

// The figures as the settings and the grid hold them now.
ScaleSettings scaleSettingsOf(const Settings &settings, const GridState &grid);
