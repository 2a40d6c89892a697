/*
 * Turns a line of text into a checked Command and back. parseCommand looks the first word up in
 * commandTable, takes the remaining words as arguments and lets argumentsFit judge them by the
 * command's id and, for set and get, by propertyTable. Both tables are constant and are searched
 * from the top until a row with a null name. Nothing here carries a command out.
 */
#include "input/command.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <sstream>

// clang-format off
const CommandInfo commandTable[] = {
    {CommandId::next, "next", "", "show the next picture at once"},
    {CommandId::tap, "tap", "", "show the next picture at once and start tapping a tempo"},
    {CommandId::pause, "pause", "", "hold the show"},
    {CommandId::resume, "resume", "", "end the pause; while a tempo is tapped, take it over"},
    {CommandId::togglePause, "toggle-pause", "", "hold the show or let it go on"},
    {CommandId::faster, "faster", "[step|five|fifth|half]",
     "shorten the delay by a step, five steps, a fifth of a step, or halve it and go on at once"},
    {CommandId::slower, "slower", "[step|five|fifth|double]",
     "lengthen the delay by a step, five steps, a fifth of a step, or double it"},
    {CommandId::fixedDelay, "fixed-delay", "MS", "set the delay to MS and go on at once"},
    {CommandId::nextFolder, "next-folder", "", "jump to the next folder"},
    {CommandId::direction, "direction", "", "turn the walk's direction"},
    {CommandId::random, "random", "", "turn random order on or off"},
    {CommandId::repeat, "repeat", "", "turn repeating on or off"},
    {CommandId::restart, "restart", "", "start the walk again from its first picture"},
    {CommandId::grid, "grid", "N [rows|columns|strip]",
     "an N x N grid, or N rows, N columns, or a strip of N cells"},
    {CommandId::layout, "layout", "", "the next of the four grid layouts"},
    {CommandId::gap, "gap", "wider|narrower", "widen or narrow the gap between the cells"},
    {CommandId::clear, "clear", "", "clear the screen before the next picture"},
    {CommandId::fillOrder, "fill-order", "forward|backward|toggle|random",
     "the order the grid's cells are filled in"},
    {CommandId::fullscreen, "fullscreen", "", "switch between window and full screen"},
    {CommandId::cdPlay, "cd-play", "", "play the audio CD"},
    {CommandId::cdPause, "cd-pause", "", "pause or resume the audio CD"},
    {CommandId::cdStop, "cd-stop", "", "stop the audio CD"},
    {CommandId::cdNext, "cd-next", "", "the audio CD's next track"},
    {CommandId::cdPrev, "cd-prev", "", "the audio CD's previous track"},
    {CommandId::quit, "quit", "[STATUS]", "end the show (exit status STATUS, default 0)"},
    {CommandId::close, "close", "", "end the show as the window's close button does"},
    {CommandId::set, "set", "NAME VALUE", "set a property"},
    {CommandId::get, "get", "NAME", "tell a property's value"},
    {CommandId::next, nullptr, nullptr, nullptr},
};

// argumentsFit looks names up here, so a new row is accepted at once. With settable false, "get
// peers" fits while "set peers 2" is refused.
const PropertyInfo propertyTable[] = {
    {"delay", true, "the planned show time in ms"},
    {"fps", true, "the picture rate, or 0 when the show keeps a delay"},
    {"pause", true, "true while the show is held"},
    {"grid", true, "the grid as COLSxROWS (set: N or COLSxROWS)"},
    {"layout", true, "the grid layout, 0 to 3"},
    {"random", true, "true while the walk is in random order"},
    {"repeat", true, "true while the walk repeats"},
    {"fit", true, "true while pictures keep their proportions"},
    {"picture", false, "the picture on the screen"},
    {"displays", false, "the displays made since start-up"},
    {"tempo", true, "the Link session's tempo in beats a minute, 20 to 999 (with -link)"},
    {"peers", false, "the other programs in the Link session (with -link)"},
    {"beat", false, "the Link session's beat now, at the quantum: the peers agree on it within "
                    "the bar (with -link)"},
    {nullptr, false, nullptr},
};
// clang-format on

const CommandInfo &commandInfo(CommandId id) {
  // The walk stops at the closing row at the latest, so an id without a row gives that one, with a
  // null name.
  const CommandInfo *row = commandTable;
  while (row->name && row->id != id)
    ++row;
  return *row;
}

bool isCommandWord(const std::string &text) {
  if (text.empty())
    return false;
  // These are the characters operator>> parts words at in the "C" locale, and NUL.
  for (char c : text)
    if (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f' || c == '\0')
      return false;
  return true;
}

bool parseInteger(const std::string &text, int *value) {
  if (text.empty())
    return false;
  // strtol sets errno on overflow but does not clear it on success, so an older error would make a
  // good number fail.
  errno = 0;
  char *end = nullptr;
  long v = std::strtol(text.c_str(), &end, 10);
  // end stands on the first character that was not read: "12x" stops at x and "abc" at a, and both
  // are refused. Where long is wider than int, strtol takes 3000000000 without an error and the
  // range test refuses it.
  if (*end != '\0' || errno != 0 || v < INT_MIN || v > INT_MAX)
    return false;
  *value = static_cast<int>(v);
  return true;
}

namespace {

bool isInteger(const std::string &text) {
  int ignored;
  return parseInteger(text, &ignored);
}

bool oneOf(const std::string &word, std::initializer_list<const char *> choices) {
  for (const char *c : choices)
    if (word == c)
      return true;
  return false;
}

const PropertyInfo *property(const std::string &name) {
  for (const PropertyInfo *p = propertyTable; p->name; ++p)
    if (name == p->name)
      return p;
  return nullptr;
}

// Whether args fit the command; the reason otherwise.
bool argumentsFit(CommandId id, const std::vector<std::string> &args, std::string *error) {
  size_t n = args.size();
  // word reads args[0], so the cases call count first and go on only when it held. Where the
  // argument is optional, they test n before word as well.
  auto count = [&](size_t least, size_t most) {
    if (n >= least && n <= most)
      return true;
    *error = "wrong number of arguments";
    return false;
  };
  auto word = [&](std::initializer_list<const char *> choices) {
    if (oneOf(args[0], choices))
      return true;
    *error = "unknown argument: " + args[0];
    return false;
  };
  // A command without a case of its own falls to default and takes no arguments, so a new command
  // that takes some needs a case here besides its table row.
  switch (id) {
  case CommandId::faster:
    return count(0, 1) && (n == 0 || word({"step", "five", "fifth", "half"}));
  case CommandId::slower:
    return count(0, 1) && (n == 0 || word({"step", "five", "fifth", "double"}));
  case CommandId::fixedDelay:
    if (!count(1, 1))
      return false;
    if (!isInteger(args[0])) {
      *error = "not a number: " + args[0];
      return false;
    }
    return true;
  case CommandId::grid:
    if (!count(1, 2))
      return false;
    // size serves this test alone; the Command keeps the argument as text. "grid 3 rows" fits,
    // while "grid 10" and "grid x" fail with the same message.
    if (int size = 0; !parseInteger(args[0], &size) || size < 1 || size > 9) {
      *error = "a grid size is 1 to 9: " + args[0];
      return false;
    }
    if (n == 2 && !oneOf(args[1], {"rows", "columns", "strip"})) {
      *error = "unknown argument: " + args[1];
      return false;
    }
    return true;
  case CommandId::gap:
    return count(1, 1) && word({"wider", "narrower"});
  case CommandId::fillOrder:
    return count(1, 1) && word({"forward", "backward", "toggle", "random"});
  case CommandId::quit:
    if (!count(0, 1))
      return false;
    if (n == 1 && !isInteger(args[0])) {
      *error = "not a number: " + args[0];
      return false;
    }
    return true;
  case CommandId::set:
  case CommandId::get: {
    // Equal bounds make the count exact: 2 for set, 1 for get. Below, only the name is looked at.
    if (!count(id == CommandId::set ? 2 : 1, id == CommandId::set ? 2 : 1))
      return false;
    const PropertyInfo *p = property(args[0]);
    if (!p) {
      *error = "unknown property: " + args[0];
      return false;
    }
    if (id == CommandId::set && !p->settable) {
      *error = "read-only property: " + args[0];
      return false;
    }
    return true;
  }
  default:
    return count(0, 0);
  }
}

} // namespace

bool parseCommand(const std::string &text, Command *command, std::string *error) {
  std::istringstream in(text);
  std::string name;
  if (!(in >> name)) {
    *error = "empty command";
    return false;
  }
  const CommandInfo *row = commandTable;
  while (row->name && name != row->name)
    ++row;
  if (!row->name) {
    *error = "unknown command: " + name;
    return false;
  }
  // Filled aside and copied out only after argumentsFit agrees, which is what keeps *command
  // unchanged on failure.
  Command parsed;
  parsed.id = row->id;
  // Blanks part the words and nothing quotes them: "set delay 40" gives the arguments "delay" and
  // "40", and no argument can contain a blank.
  for (std::string arg; in >> arg;)
    parsed.args.push_back(arg);
  if (!argumentsFit(parsed.id, parsed.args, error))
    return false;
  *command = parsed;
  return true;
}

// The id needs a row in the table, since its name starts the text. Single blanks join the rest, so
// fillOrder with "toggle" gives "fill-order toggle"; arguments that fail isCommandWord would not
// read back as the same words.
std::string commandText(const Command &command) {
  std::string text = commandInfo(command.id).name;
  for (const std::string &arg : command.args)
    text += " " + arg;
  return text;
}
