// The options that only inform (-h, --help, --version) and the option table they print. They
// are answered before the show log, SDL or a window exist.
#pragma once

#include <cstdio>

struct OptionHelp {
  const char *name;
  const char *alias; // a second name for the same option, or nullptr
  const char *value; // the value's placeholder, or nullptr for an option without one
  const char *text;
};

// Every option the program accepts, in the order --help lists them; the table ends with an
// entry whose name is nullptr.
extern const OptionHelp optionHelp[];

enum class InfoOption { none, help, version };

// The first -h, --help or --version among the arguments, skipping the values of options that
// take one (so "-delay --help" is a delay, as the show reads it, and "./--help" is a folder).
InfoOption findInfoOption(int argc, char **argv);

void printUsage(FILE *out);
void printVersion(FILE *out);
