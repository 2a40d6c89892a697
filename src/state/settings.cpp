/*
 * Gives the settings that hold until the command line is read; fields not assigned here keep their
 * declared defaults.
 */
#include "state/settings.h"

const char *const version = "1.0 beta 4.05";

Settings startupSettings() {
  Settings s;
  s.speedy = 0;
  s.flip = 0;
  s.nofade = 1;
  s.delay = 150;
  s.delayStep = 10;
  s.width = 640;
  s.height = 480;
  s.desired_bpp = 0;
  s.video_flags = 0;
  s.rootDir = ".";
  s.pause = false;
  s.recDir = true;
  return s;
}
