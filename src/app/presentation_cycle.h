// The presentation cycle as a step of the loop: one picture prepared, made visible when it is
// due, recorded and captioned, then faded. A reverse skip drops the picture, the pause holds
// it, a folder jump skips its display but not the fade. Failures are reported on standard
// error and the picture is dropped.
#pragma once

#include "app/show_loop.h"

#include <memory>
#include <string>

// The time from the last display to when the next one is due: the show time of the picture on
// the screen when it has one, else by the rate while there is one (both keep late displays from
// moving the later ones), else the delay.
int dueSpan(const ShowState &state);

// A picture's turn: its path, the ms it asks to stay on the screen (below 0: the delay), and
// whether a picture that cannot be loaded keeps its time as a black cell instead of being
// dropped.
struct PictureTurn {
  std::string path;
  int showTime = -1;
  bool blackWhenMissing = false;
};

std::unique_ptr<Step> pictureStep(const std::string &path);
std::unique_ptr<Step> pictureStep(const PictureTurn &turn);
