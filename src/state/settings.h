// What the command line sets and the keys change: the pace, the screen asked for, the folder,
// how pictures are prepared and drawn.
#pragma once

#include <SDL.h>

#include <string>

struct Settings {
  int delay = 0;
  int delayStep = 0;
  bool pause = false;
  bool recDir = false;
  int nofade = 0;
  int speedy = 0;
  int flip = 0;
  int desired_bpp = 0;
  Uint32 video_flags = 0;
  const char *filefilter = nullptr;
  int width = 0;
  int height = 0;
  std::string rootDir;
  Uint32 initFlags = 0;
  // -fit: pictures keep their proportions, framed in black, instead of being stretched.
  bool fit = false;
  // -workers: processes that prepare pictures ahead; negative for the default the machine
  // suggests, 0 to prepare each picture in the show's own process at its turn.
  int workers = -1;
  // -memory: the MB the show and its workers may use together; 0 for the default.
  int memoryMb = 0;
  // Remote control: the JSON socket's path, where OSC is heard (PORT or ADDR:PORT) and where
  // each display is told over OSC (HOST:PORT); empty when not used.
  std::string ipcPath;
  std::string oscListen;
  std::string oscSend;
  // -link: the show follows the tempo session of the local network, a picture every beats
  // beats counted at quantum, each display aimed linkOffset ms early. The texts are the
  // values as the log and the caption give them ("1/2", "4").
  bool link = false;
  // Whether -delay or -fps was given, which then sets the tempo a new session starts at.
  bool paceGiven = false;
  double beats = 1;
  std::string beatsText = "1";
  double quantum = 4;
  std::string quantumText = "4";
  int linkOffset = 0;
  // -crossfade: each picture blends in over the last one for this many ms before it is due;
  // 0 for a cut.
  int crossfade = 0;
  // -list: the file naming the pictures ("-" for standard input), instead of a folder.
  std::string listFile;
  // -replay: the show log whose show is played back.
  std::string replayLog;
  // -watch: pictures added below the folder during the show join it; -newest (which watches
  // too) shows each new picture as soon as it is complete.
  bool watch = false;
  bool newest = false;
  // -cdda (with -audio): the CD keys play a disc read digitally through the sound card, in
  // SDL's place, from cddaSource (a drive or a disc image; empty for the first drive found).
  bool cdda = false;
  std::string cddaSource;
};

// The settings before the command line is read.
Settings startupSettings();

extern const char *const version;
