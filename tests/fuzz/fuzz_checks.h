// What the fuzz targets ask of a result beyond not crashing: a broken rule aborts with what
// broke it, which libFuzzer then keeps as the reproducer.
#pragma once

#include "input/command.h"

#include <cstdio>
#include <cstdlib>
#include <string>

namespace fuzz {

inline void require(bool holds, const std::string &what, const std::string &detail) {
  if (holds)
    return;
  std::fprintf(stderr, "broken rule: %s: %s\n", what.c_str(), detail.substr(0, 400).c_str());
  std::abort();
}

// A command a parser gave reads back as itself.
inline void requireReadsBack(const Command &command) {
  std::string text = commandText(command);
  Command again;
  std::string error;
  require(parseCommand(text, &again, &error) && commandText(again) == text,
          "a command that does not read back as itself", text);
}

} // namespace fuzz
