/*
 * Builds the window title from the planned pace and the time since the last display. captionText,
 * rateCaptionText and linkCaptionText each word the planned part and hand it to caption, which
 * appends the elapsed time and its rates. updateCaption picks the frame rate's wording while the
 * schedule is active and the delay's otherwise, then sets the title.
 */
#include "show/caption.h"

#include "platform/clock.h"
#include "platform/decimal_text.h"
#include "platform/digits.h"
#include "state/pacing.h"
#include "state/settings.h"

#include <cmath>
#include <string>

std::string rateText(double rate) {
  if (!std::isfinite(rate))
    return "inf";
  int decpt = 0;
  int sign = 0;
  std::string digits = platform::significantDigits(rate, 3, &decpt, &sign);
  std::string text = sign ? "-" : "";
  if (decpt > 3) {
    // 1000 pictures a second and more (a time of 1 ms): all integer digits, no fraction.
    text += digits + std::string(decpt - 3, '0') + ".";
  } else if (decpt >= 0) {
    // decpt tells how many digits stand before the point: 667 with 1 gives 6.67, and 143 with 3
    // leaves nothing after the point.
    text += digits.substr(0, decpt) + "." + digits.substr(decpt, 2);
  } else {
    // Below 0.1: the fraction to two places, as with the slower rates above.
    std::string fraction = std::string(-decpt, '0') + digits;
    // Example: 0.05 has digits 500 and decpt -1, so the fraction 0500 is cut to .05.
    text += "." + fraction.substr(0, 2);
  }
  return text;
}

std::string beatText(double rate) {
  if (!std::isfinite(rate))
    return "inf";
  // The cast drops the fraction: 700 ms is 85.7 a minute, shown as 85. Infinity has no int value,
  // hence the test above.
  return std::to_string(static_cast<int>(rate * 60.0));
}

namespace {

// The name, the planned pace and, in brackets, the time since the last display with its rates.
std::string caption(const std::string &planned, int elapsedMs) {
  // Floating-point division: 0 ms elapsed gives infinity, which both rate functions write as inf.
  double actual = 1000.0 / elapsedMs;
  return std::string("Zelvaronix ") + version + "  -  " + planned + "   (" +
         std::to_string(elapsedMs) + " ms  " + rateText(actual) + " fps  " + beatText(actual) +
         " bpm) ";
}

} // namespace

std::string captionText(int delayMs, int elapsedMs) {
  std::string planned = std::to_string(delayMs) + " ms  ";
  if (delayMs > 0) {
    double rate = 1000.0 / delayMs;
    planned += rateText(rate) + " fps  " + beatText(rate) + " bpm";
  }
  return caption(planned, elapsedMs);
}

std::string rateCaptionText(const platform::FrameRate &rate, int elapsedMs) {
  // num becomes a double before the division: 24000/1001 gives 1438 bpm, where whole-number
  // division would give 23 and so 1380.
  return caption(platform::frameRateText(rate) + " fps  " +
                     beatText(static_cast<double>(rate.num) / rate.den) + " bpm",
                 elapsedMs);
}

std::string linkCaptionText(double tempo, const std::string &beats, size_t peers, int elapsedMs) {
  std::string planned = "Link " + platform::decimalText(tempo, 2) + " bpm  " + beats +
                        (beats == "1" ? " beat  " : " beats  ") + std::to_string(peers) +
                        (peers == 1 ? " peer" : " peers");
  return caption(planned, elapsedMs);
}

void updateCaption(const Pacing &pacing, int delay) {
  int elapsed = static_cast<Sint32>(platform::getTicks()) - pacing.lastShowTicks;
  std::string text = pacing.schedule.active() ? rateCaptionText(pacing.schedule.rate(), elapsed)
                                              : captionText(delay, elapsed);
  SDL_WM_SetCaption(text.c_str(), nullptr);
}
