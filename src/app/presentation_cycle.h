// The presentation cycle as a step of the loop: one picture prepared, made visible when it is
// due, recorded and captioned, then faded. A reverse skip drops the picture, the pause holds
// it, a folder jump skips its display but not the fade. Failures are reported on standard
// error and the picture is dropped.
#pragma once

#include "app/show_loop.h"

#include <memory>
#include <string>

std::unique_ptr<Step> pictureStep(const std::string &path);
