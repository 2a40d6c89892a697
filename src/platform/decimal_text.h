// Numbers as the show log, the caption, the remote replies and the report write them: rounded
// to a few decimals without trailing zeros. Header-only, like markup_entity.h, for the report.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>

namespace platform {

// value rounded half away from zero to at most places decimals (0 to 9), without trailing
// zeros or a trailing point: 120 gives "120", 127.5 "127.5", 99.256 at 2 places "99.26", and
// what rounds to zero "0"; "nan", "inf" or "-inf" for those.
inline std::string decimalText(double value, int places) {
  places = std::clamp(places, 0, 9);
  double unit = std::pow(10.0, places);
  double rounded = std::round(value * unit) / unit;
  if (rounded == 0)
    rounded = 0;
  char text[400];
  std::snprintf(text, sizeof text, "%.*f", places, rounded);
  std::string s = text;
  if (s.find('.') != std::string::npos) {
    while (s.back() == '0')
      s.pop_back();
    if (s.back() == '.')
      s.pop_back();
  }
  return s;
}

} // namespace platform
