/*
 * Turns SDL events into commands through the key bindings: commandOfEvent for an event being
 * handled, with its printed line, and eventEndsShow for a silent look at one.
 */
#include "input/events.h"

#include "input/key_bindings.h"

#include <cstdio>

void printModifiers(Uint32 mod) {
  std::printf("Modifers: ");
  if (mod == 0) {
    std::printf("None\n");
    return;
  }
  static const struct {
    Uint32 mask;
    const char *name;
  } names[] = {
      {0x1000, "NUMLOCK "}, {0x2000, "CAPSLOCK "}, {0x0040, "LCTRL "}, {0x0080, "RCTRL "},
      {0x0002, "RSHIFT "},  {0x0001, "LSHIFT "},   {0x0200, "RALT "},  {0x0100, "LALT "},
      {0x00C0, "CTRL "},    {0x0003, "SHIFT "},    {0x0300, "ALT "},
  };
  // Masks of a pair match either key, so left Ctrl with left Shift, 0x0041, prints "LCTRL LSHIFT
  // CTRL SHIFT ".
  for (const auto &n : names)
    if (mod & n.mask)
      std::printf("%s", n.name);
  std::printf("\n");
}

bool commandOfEvent(const SDL_Event &event, Command *command) {
  bool isKey = event.type == SDL_KEYDOWN || event.type == SDL_KEYUP;
  // Only key events carry modifier state; in other events those bytes belong to other fields.
  printModifiers(isKey ? static_cast<Uint32>(event.key.keysym.mod) : 0);
  switch (event.type) {
  case SDL_KEYDOWN:
    return commandForKeyDown(event.key.keysym.sym, event.key.keysym.mod, command);
  case SDL_KEYUP:
    return commandForKeyUp(event.key.keysym.sym, command);
  case SDL_QUIT:
    *command = Command{CommandId::close, {}};
    return true;
  default:
    return false;
  }
}

bool eventEndsShow(const SDL_Event &event) {
  if (event.type == SDL_QUIT)
    return true;
  // Filled only to read its id. Asking the same bindings means that any key bound to quit counts
  // here, without a second list to keep in step.
  Command command;
  return event.type == SDL_KEYDOWN &&
         commandForKeyDown(event.key.keysym.sym, event.key.keysym.mod, &command) &&
         command.id == CommandId::quit;
}
