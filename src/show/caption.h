// The window title as the show's status line: planned delay and the time since the last
// display, each with its rate in pictures per second and beats per minute.
#pragma once

#include <string>

// The rate in three significant digits placed around one point (6.67, 10.0, 143., .50).
std::string rateText(double rate);
// The rate times 60 truncated, as decimal text.
std::string beatText(double rate);

std::string captionText(int delayMs, int elapsedMs);

// Sets the title from delay and the time since lastShowTicks; the icon title stays.
void updateCaption();
