// Start-up: show state, show log, command line, banner, SDL and the video mode, caption and
// icon, the start-up picture, the collection and the main loop. Start-up failures end the
// process with status 1 after their message on standard error.
#pragma once

#include <string>
#include <vector>

struct CommandLineOption {
  std::string name;
  bool takesValue;
};

// The options parseCommandLine reads, for the checks that --help and the manual page name
// every one of them.
std::vector<CommandLineOption> commandLineOptions();

// Reads the arguments (argv[1] to argv[argc-1]) into the show state. Returns false with the
// failure message in *error when an option lacks its value or -width/-height is below 1.
bool parseCommandLine(int argc, char **argv, std::string *error);

void printBanner();

// Runs the whole show; never returns.
[[noreturn]] void runShow(int argc, char **argv);
