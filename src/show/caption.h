// The window title as the show's status line: planned delay and the time since the last
// display, each with its rate in pictures per second and beats per minute.
#pragma once

#include "platform/frame_rate.h"

#include <cstddef>
#include <string>

struct Pacing;

// The rate in three significant digits placed around one point (6.67, 10.0, 143., .50).
std::string rateText(double rate);
// The rate times 60 truncated, as decimal text.
std::string beatText(double rate);

std::string captionText(int delayMs, int elapsedMs);
// The same with a picture rate in the place of the delay: "24 fps  1440 bpm".
std::string rateCaptionText(const platform::FrameRate &rate, int elapsedMs);
// While the show follows a Link session: its tempo, the beats a picture and the peers in the
// place of the delay: "Link 120 bpm  1/2 beat  1 peer".
std::string linkCaptionText(double tempo, const std::string &beats, size_t peers, int elapsedMs);

// Sets the title from delay, or the pacing's rate while there is one, and the time since its
// lastShowTicks; the icon title stays.
void updateCaption(const Pacing &pacing, int delay);
