// Start-up: show log, command line, banner, SDL and the video mode, caption and icon, then
// the loop over the start-up picture and the collection. A start-up failure ends the show
// with status 1 after its message on standard error.
#pragma once

#include <string>
#include <vector>

struct Pacing;
struct Settings;
struct Show;

struct CommandLineOption {
  std::string name;
  bool takesValue;
};

// The options parseCommandLine reads, for the checks that --help and the manual page name
// every one of them.
std::vector<CommandLineOption> commandLineOptions();

// Reads the arguments (argv[1] to argv[argc-1]) into the settings and the pacing. Returns false
// with the failure message in *error when an option lacks its value or -width/-height is below 1.
bool parseCommandLine(int argc, char **argv, Settings *settings, Pacing *pacing,
                      std::string *error);

void printBanner(const Settings &settings, const Pacing &pacing);

// Runs the whole show and returns its exit status once it ends. *begun tells whether the show
// got as far as its loop: only then is there a show log to finish and a CD to close
// (finishShow).
int runShow(Show &show, int argc, char **argv, bool *begun);

// Finishes the show log (final record, end mark, every file closed) and closes the CD.
void finishShow(Show &show);

// Makes every C++ allocation that fails end the show: "Out of memory!\n" on standard error,
// the show finished, then the process ends with status 1. A new-handler cannot give a status
// back to main, so this is the one ending that does not return there. Allocations in C
// (SDL's among them) still fail by returning nullptr.
void endShowWhenMemoryRunsOut(Show &show);
