// The show's commands as values: a name from the command table and its arguments. Keys,
// tests and remote control all say what they want as a Command; the show carries it out in
// one place (app/commands.h). Texts such as "set delay 40" parse into the same values.
#pragma once

#include <string>
#include <vector>

enum class CommandId {
  next,
  tap,
  pause,
  resume,
  togglePause,
  faster,
  slower,
  fixedDelay,
  nextFolder,
  direction,
  random,
  repeat,
  restart,
  grid,
  layout,
  gap,
  clear,
  fillOrder,
  fullscreen,
  cdPlay,
  cdPause,
  cdStop,
  cdNext,
  cdPrev,
  quit,
  close,
  set,
  get,
};

struct Command {
  CommandId id = CommandId::next;
  std::vector<std::string> args;
};

// One row of the command table: the name a command is given by, the arguments it takes (as
// the usage and the manual page show them; an empty text for none) and what it does.
struct CommandInfo {
  CommandId id;
  const char *name;
  const char *arguments;
  const char *text;
};

// Every command, in the order the manual page lists them; ends with a row whose name is
// nullptr.
extern const CommandInfo commandTable[];

// The properties `set` and `get` take, and whether set may change them.
struct PropertyInfo {
  const char *name;
  bool settable;
  const char *text;
};
extern const PropertyInfo propertyTable[];

const CommandInfo &commandInfo(CommandId id);

// Reads "name arg ..." (words separated by blanks). false with the reason in *error for an
// unknown name, a missing, surplus or unknown argument, or a value that is not a number where
// one is needed; *command is then left as it was.
bool parseCommand(const std::string &text, Command *command, std::string *error);

// A whole decimal number in the int range, nothing before or after it; false, leaving *value
// as it was, for anything else.
bool parseInteger(const std::string &text, int *value);

// Whether text reads as one word of a command: not empty, without blanks (which would part it
// into other words) or a NUL (which would end it).
bool isCommandWord(const std::string &text);

// The command as parseCommand reads it back.
std::string commandText(const Command &command);
