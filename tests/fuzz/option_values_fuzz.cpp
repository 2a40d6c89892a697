// The values of the command line's options (its parser, parseCommandLine, sits in the show's
// start-up with all of SDL and cannot be linked alone): the first byte picks the reader, the rest
// up to a NUL is the text. Beyond not crashing or stalling: a rate read lies above 0 and at most
// 1000, is reduced, reads back from its own text and gives a delay and display times that fit
// it; a refused one leaves the old rate; a number reads back from its own text; and a decimal
// text stands for its value.
#include "fuzz_checks.h"
#include "input/command.h"
#include "platform/decimal_text.h"
#include "platform/frame_rate.h"

#include <climits>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <numeric>
#include <string>

using fuzz::require;
using platform::FrameRate;

namespace {

std::string shown(const FrameRate &r) {
  return std::to_string(r.num) + "/" + std::to_string(r.den);
}

void checkRate(const std::string &text) {
  FrameRate rate{7, 3};
  if (!platform::parseFrameRate(text.c_str(), &rate)) {
    require(rate.num == 7 && rate.den == 3, "a refused rate changed the old one", text);
    return;
  }
  require(rate.num > 0 && rate.den > 0 && rate.num <= 1000 * rate.den &&
              std::gcd(rate.num, rate.den) == 1,
          "a rate outside (0, 1000] or not reduced", text + " gave " + shown(rate));
  std::string written = platform::frameRateText(rate);
  FrameRate again;
  require(platform::parseFrameRate(written.c_str(), &again) && again.num == rate.num &&
              again.den == rate.den,
          "a rate whose text does not read back", text + " gave " + written);
  // The delay nearest to the period, within half a ms of it, as far as an int goes.
  int delay = platform::nearestDelay(rate);
  double period = 1000.0 * double(rate.den) / double(rate.num);
  require(delay >= 1 && (delay == INT_MAX ? period >= INT_MAX - 0.5
                                          : std::fabs(delay - period) <= 0.5 + 1e-6),
          "a delay that is not the nearest to the period", text + " gave " + std::to_string(delay));
  // Display n is due at floor(n * 1000 / rate): each span is the period rounded down or up.
  platform::FrameSchedule schedule;
  schedule.start(rate, 1000);
  int64_t longest = (1000 * rate.den + rate.num - 1) / rate.num;
  for (int64_t n : {int64_t(0), int64_t(1), int64_t(2), int64_t(999), int64_t(1) << 20}) {
    int64_t span = schedule.offset(n + 1) - schedule.offset(n);
    require(span >= longest - 1 && span <= longest, "a display span that does not fit the rate",
            text + " at display " + std::to_string(n) + ": " + std::to_string(span));
  }
}

void checkInteger(const std::string &text) {
  int value = 12345;
  if (!parseInteger(text, &value)) {
    require(value == 12345, "a refused number changed the old value", text);
    return;
  }
  int again = 0;
  require(parseInteger(std::to_string(value), &again) && again == value,
          "a number whose text does not read back", text);
  require(std::strtoll(text.c_str(), nullptr, 10) == value, "a number that is not the text's",
          text + " gave " + std::to_string(value));
}

void checkDecimal(const std::string &text, int places) {
  char *end = nullptr;
  double value = std::strtod(text.c_str(), &end);
  if (end == text.c_str() || !std::isfinite(value) || std::fabs(value) > 1e15)
    return;
  std::string written = platform::decimalText(value, places);
  double back = std::strtod(written.c_str(), nullptr);
  int p = places < 0 ? 0 : places > 9 ? 9 : places;
  require(std::fabs(back - value) <=
              0.5 * std::pow(10.0, -p) * (1 + 1e-9) + 1e-15 * std::fabs(value),
          "a decimal text that does not stand for its value",
          text + " at " + std::to_string(places) + " places gave " + written);
  require(written.find('.') == std::string::npos || written.back() != '0',
          "a decimal text with trailing zeros", written);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size == 0)
    return 0;
  std::string text(reinterpret_cast<const char *>(data + 1), size - 1);
  text = text.substr(0, text.find('\0'));
  switch (data[0] % 3) {
  case 0:
    checkRate(text);
    break;
  case 1:
    checkInteger(text);
    break;
  default:
    checkDecimal(text, int(data[0] / 3) % 12 - 1);
    break;
  }
  return 0;
}
