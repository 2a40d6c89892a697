/*
 * Answers the arguments that ask for information and prints the help and version texts. One table
 * drives both the argument scan and the help: the scan reads its value placeholders to tell which
 * arguments belong to the option before them, and the help prints its rows in order. The scan
 * writes nothing and returns a choice, while the printers write to the stream they are given.
 * Nothing here changes the table, so the calls may come in any order.
 */
#include "app/usage.h"

#include "state/settings.h"

#include <cstring>
#include <string>

// The placeholder also steers parsing: a plain one such as "MS" makes findInfoOption pass over the
// next argument, while one that starts with '[' or is nullptr does not. Continuation lines in a
// text carry 16 spaces, the column where printUsage starts its texts (2 + 13 + 1). New rows go
// before the nullptr row, which is what ends both loops.
const OptionHelp optionHelp[] = {
    {"-delay", nullptr, "MS", "show each picture MS ms (default 150; 0 or less: when ready)"},
    {"-fps", nullptr, "RATE", "RATE pictures a second, keeping time (25, 29.97, 30000/1001)"},
    {"-width", nullptr, "N", "width of the window or full-screen mode (default 640)"},
    {"-height", nullptr, "N", "height of the window or full-screen mode (default 480)"},
    {"-bpp", nullptr, "N", "bits per pixel of the screen (default 0: the display's own)"},
    {"-fullscreen", nullptr, nullptr, "start full screen"},
    {"-fit", nullptr, nullptr, "keep each picture's proportions, centred in black"},
    {"-fade", nullptr, nullptr, "fade out and in after each picture (on palette screens)"},
    {"-speedy", nullptr, nullptr, "convert each picture to the screen's format before drawing"},
    {"-warp", nullptr, nullptr, "ask for a hardware palette"},
    {"-hw", nullptr, nullptr, "ask for a video surface in video memory"},
    {"-flip", nullptr, nullptr, "ask for double buffering"},
    {"-norec", nullptr, nullptr, "report folders as not recursed (still scanned in full)"},
    {"-audio", nullptr, nullptr, "enable audio CD control (keys x c v b y z)"},
    {"-cdda", nullptr, "[DEVICE]",
     "the CD keys read the disc digitally and play it through the sound\n"
     "                card: DEVICE is a drive or a .cue, .toc or .nrg disc image\n"
     "                (default: the first drive found)"},
    {"-workers", nullptr, "N",
     "N processes prepare pictures ahead (default: one a core, up to 16;\n"
     "                0: each at its turn in the show's own process)"},
    {"-memory", nullptr, "MB",
     "the show and its workers use at most MB MB together (default: an\n"
     "                eighth of the RAM)"},
    {"-ipc", nullptr, "PATH", "take commands as JSON lines on a Unix socket at PATH"},
    {"-osc", nullptr, "PORT", "take commands as OSC on UDP PORT (or ADDR:PORT; 127.0.0.1)"},
    {"-osc-send", nullptr, "HOST:PORT", "send /zelvaronix/display over OSC after each display"},
    {"-crossfade", nullptr, "MS",
     "blend each picture in over the last for MS ms (15 bits or more)"},
    {"-list", nullptr, "FILE", "show the pictures FILE names, one a line, with times (-: stdin)"},
    {"-replay", nullptr, "LOG", "play the show a show log recorded again, as it was shown"},
    {"-watch", nullptr, nullptr, "pictures added to the folder during the show join it"},
    {"-newest", nullptr, nullptr, "show each new picture once complete, else the one before"},
    {"-link", nullptr, nullptr, "change pictures on the beat of the network's Link session"},
    {"-beats", nullptr, "B", "a picture every B beats of the session (default 1; 1/4, 1/2, 2)"},
    {"-quantum", nullptr, "Q", "beats in a bar, in phase with the session's peers (default 4)"},
    {"-link-offset", nullptr, "MS", "show each picture MS ms before its beat (may be negative)"},
    {"-h", "--help", nullptr, "print this help and exit"},
    {"--version", nullptr, nullptr, "print the version and exit"},
    {nullptr, nullptr, nullptr, nullptr},
};

// The first match wins, so "--version -h" gives version. An argument that matches nothing is
// passed over without complaint.
InfoOption findInfoOption(int argc, char **argv) {
  for (int i = 1; i < argc; ++i) {
    const char *arg = argv[i];
    if (std::strcmp(arg, "-h") == 0 || std::strcmp(arg, "--help") == 0)
      return InfoOption::help;
    if (std::strcmp(arg, "--version") == 0)
      return InfoOption::version;
    // The lookup compares name and not alias, which is enough while no option with an alias takes
    // a value.
    for (const OptionHelp *o = optionHelp; o->name; ++o)
      // A value in brackets may be left out, so what follows is looked at as it stands.
      if (o->value && o->value[0] != '[' && std::strcmp(arg, o->name) == 0) {
        // This steps onto the value and the outer loop's own increment steps past it: with "-delay
        // --help", i goes from 1 to 2 to 3 and the result is none. When the value is absent at the
        // end, i passes argc and argv is not read again.
        ++i;
        break;
      }
  }
  return InfoOption::none;
}

void printUsage(FILE *out) {
  std::fputs("usage: zelvaronix [options] [folder]\n"
             "Shows the pictures below folder (default: the current folder) one after another\n"
             "and writes a show log, imgseq_YYYYMMDD_HHMMSS.xml, into the current folder.\n\n",
             out);
  for (const OptionHelp *o = optionHelp; o->name; ++o) {
    std::string left = o->name;
    // The std::string around the separator is needed, since two C strings cannot be joined with +.
    if (o->alias)
      left += std::string(", ") + o->alias;
    if (o->value)
      left += std::string(" ") + o->value;
    // Shorter left parts are padded to 13 characters; a longer one, such as "-osc-send HOST:PORT"
    // with 19, is printed whole and pushes its text to the right.
    std::fprintf(out, "  %-13s %s\n", left.c_str(), o->text);
  }
  std::fputs("\nFor example:\n"
             "$ zelvaronix -fit -fullscreen ~/Pictures    photos in their own proportions\n"
             "$ zelvaronix -fps 29.97 timelapse           a time-lapse at 29.97 a second\n"
             "$ zelvaronix -crossfade 1000 -delay 4000 .  each picture blends in over 1 s\n"
             "$ zelvaronix -list show.txt                 the listed pictures, each its time\n"
             "$ zelvaronix -replay imgseq_20261224_201500.xml  that show as it was\n"
             "$ zelvaronix -newest ~/camera               each new photo once it is written\n"
             "$ zelvaronix -audio -cdda /dev/sr0 ~/Pictures  x plays the CD through the speakers\n",
             out);
  // The path form works because findInfoOption compares whole arguments, and "./--help" differs
  // from "--help".
  std::fputs("\nA folder named like an option is given with its path, e.g. ./--help.\n"
             "The keys that steer the show are described in zelvaronix(1): man zelvaronix\n",
             out);
}

void printVersion(FILE *out) {
  std::fprintf(out,
               "zelvaronix %s\n"
               "License GPL-3.0-or-later: GNU GPL version 3 or later "
               "<https://gnu.org/licenses/gpl.html>\n",
               version);
}
