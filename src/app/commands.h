// Carrying out the show's commands: one function for every command, whichever way it came (a
// key, a test, a remote). It changes the show and says what only the loop can do.
#pragma once

#include "app/show.h"
#include "input/command.h"

#include <string>

enum class LoopAction {
  none,
  // End the show with status (value).
  endShow,
  // Hold the show until value ms after the last display, hearing events as any wait does,
  // then end the tempo recording.
  waitForBeat,
};

struct CommandResult {
  LoopAction action = LoopAction::none;
  int value = 0;
  // false when the command could not be carried out; reply then says why.
  bool ok = true;
  // What a get tells; empty for the other commands.
  std::string reply;
};

CommandResult carryOut(Show &show, const Command &command);

// The same for a command given as text ("set delay 40"); a text that does not parse gives
// ok = false and the parser's reason.
CommandResult carryOut(Show &show, const std::string &text);
