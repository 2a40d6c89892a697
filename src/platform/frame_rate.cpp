#include "platform/frame_rate.h"

#include <algorithm>
#include <cctype>
#include <climits>
#include <numeric>

namespace platform {

namespace {

// Enough for any rate written with sense, small enough that n * 1000 * den never leaves
// 128 bits.
constexpr int64_t largestPart = 1000000000;

// Reads the digits at *p into *value; false when there are none or too many.
bool readDigits(const char **p, int64_t *value) {
  const char *first = *p;
  *value = 0;
  for (; std::isdigit(static_cast<unsigned char>(**p)); ++*p) {
    *value = *value * 10 + (**p - '0');
    if (*value > largestPart)
      return false;
  }
  return *p > first;
}

} // namespace

bool parseFrameRate(const char *text, FrameRate *rate) {
  const char *p = text;
  int64_t num = 0;
  int64_t den = 1;
  bool whole = readDigits(&p, &num);
  if (*p == '/') {
    ++p;
    if (!whole || !readDigits(&p, &den) || den == 0)
      return false;
  } else if (*p == '.') {
    const char *first = ++p;
    while (std::isdigit(static_cast<unsigned char>(*p)))
      ++p;
    if (!whole && p == first)
      return false;
    // Trailing zeros say nothing, so they do not count towards the limit.
    const char *last = p;
    while (last > first && last[-1] == '0')
      --last;
    for (const char *d = first; d < last; ++d) {
      if (den == largestPart)
        return false;
      num = num * 10 + (*d - '0');
      den *= 10;
    }
  } else if (!whole) {
    return false;
  }
  if (*p != '\0' || num <= 0 || num > 1000 * den)
    return false;
  int64_t g = std::gcd(num, den);
  rate->num = num / g;
  rate->den = den / g;
  return true;
}

int nearestDelay(const FrameRate &rate) {
  if (rate.num <= 0)
    return 0;
  int64_t period = (2000 * rate.den + rate.num) / (2 * rate.num);
  return static_cast<int>(std::min<int64_t>(period, INT_MAX));
}

std::string frameRateText(const FrameRate &rate) {
  // A finite decimal exists when den divides a power of ten.
  int64_t scale = 1;
  int places = 0;
  while (scale % rate.den != 0 && places < 9) {
    scale *= 10;
    ++places;
  }
  if (scale % rate.den != 0)
    return std::to_string(rate.num) + "/" + std::to_string(rate.den);
  int64_t scaled = rate.num * (scale / rate.den);
  std::string text = std::to_string(scaled / scale);
  if (places > 0) {
    std::string fraction = std::to_string(scaled % scale);
    text += "." + std::string(places - fraction.size(), '0') + fraction;
  }
  return text;
}

void FrameSchedule::start(const FrameRate &rate, int64_t origin) {
  rate_ = rate;
  restart(origin);
}

void FrameSchedule::restart(int64_t ticks) {
  origin_ = ticks;
  count_ = 0;
  restartPending_ = false;
}

void FrameSchedule::displayedAt(int64_t ticks, bool newStart) {
  if (newStart || restartPending_)
    restart(ticks);
  else
    displayed();
}

int64_t FrameSchedule::offset(int64_t n) const {
  if (!active())
    return 0;
  __int128 ms = static_cast<__int128>(n) * 1000 * rate_.den;
  return static_cast<int64_t>(ms / rate_.num);
}

} // namespace platform
