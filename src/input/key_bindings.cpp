/*
 * Maps a key and its modifiers to a command text and has parseCommand turn that text into a
 * Command. A pressed key is first replaced by the key it acts as, then the rows are tried from the
 * top until key and modifiers both match. A release goes through the same replacement but has one
 * fixed meaning and no table. The tables are constant, so the same key and modifiers give the same
 * answer each time.
 */
#include "input/key_bindings.h"

namespace {

// CTRL and ALT as the bindings test them: either key of the pair.
constexpr Uint32 ctrlMask = 0x00C0;
constexpr Uint32 altMask = 0x0300;

// The modifiers a row asks for; a row applies when all of them are held, Shift never counts.
enum Held : Uint32 { any = 0, ctrl = ctrlMask, alt = altMask, ctrlAlt = ctrlMask | altMask };

// Each half passes when the row does not ask for that modifier or when either key of the pair is
// down. Left Ctrl with left Alt, 0x0140, therefore satisfies ctrlAlt, but also ctrl, alt and any:
// modifiers beyond those asked for do not rule a row out.
bool held(Uint32 mod, Uint32 wanted) {
  return (!(wanted & ctrlMask) || (mod & ctrlMask)) && (!(wanted & altMask) || (mod & altMask));
}

struct KeyBinding {
  SDLKey sym;
  Uint32 held;
  const char *command;
};

// Keys that do what another key does. Where + is a shifted key (Shift with = on US and UK
// layouts) SDL reports =, so = is +.
const struct {
  SDLKey key;
  SDLKey actsAs;
} sameKeys[] = {
    {SDLK_EQUALS, SDLK_PLUS},     {SDLK_KP_PLUS, SDLK_PLUS},    {SDLK_KP_MINUS, SDLK_MINUS},
    {SDLK_KP_ENTER, SDLK_RETURN}, {SDLK_KP_DIVIDE, SDLK_SPACE}, {SDLK_z, SDLK_y},
};

// One step only: the result is not looked up again, so actsAs must name a key that has its own
// rows. Keypad / becomes Space here, for press and release alike.
SDLKey actingKey(SDLKey sym) {
  for (const auto &same : sameKeys)
    if (same.key == sym)
      return same.actsAs;
  return sym;
}

// The first row of a key whose modifiers are held applies.
const KeyBinding keyDownBindings[] = {
    {SDLK_BACKSPACE, any, "layout"},
    {SDLK_RETURN, alt, "tap"},
    {SDLK_RETURN, any, "next"},
    {SDLK_ESCAPE, any, "quit"},
    {SDLK_SPACE, any, "pause"},
    {SDLK_PLUS, ctrlAlt, "faster half"},
    {SDLK_PLUS, ctrl, "faster five"},
    {SDLK_PLUS, alt, "faster fifth"},
    {SDLK_PLUS, any, "faster"},
    {SDLK_MINUS, ctrlAlt, "slower double"},
    {SDLK_MINUS, ctrl, "slower five"},
    {SDLK_MINUS, alt, "slower fifth"},
    {SDLK_MINUS, any, "slower"},
    {SDLK_KP_MULTIPLY, ctrl, "fixed-delay 0"},
    {SDLK_KP_MULTIPLY, any, "fixed-delay 150"},
    {SDLK_1, ctrlAlt, "grid 1 strip"},
    {SDLK_1, ctrl, "grid 1 rows"},
    {SDLK_1, alt, "grid 1 columns"},
    {SDLK_1, any, "grid 1"},
    {SDLK_2, ctrlAlt, "grid 2 strip"},
    {SDLK_2, ctrl, "grid 2 rows"},
    {SDLK_2, alt, "grid 2 columns"},
    {SDLK_2, any, "grid 2"},
    {SDLK_3, ctrlAlt, "grid 3 strip"},
    {SDLK_3, ctrl, "grid 3 rows"},
    {SDLK_3, alt, "grid 3 columns"},
    {SDLK_3, any, "grid 3"},
    {SDLK_4, ctrlAlt, "grid 4 strip"},
    {SDLK_4, ctrl, "grid 4 rows"},
    {SDLK_4, alt, "grid 4 columns"},
    {SDLK_4, any, "grid 4"},
    {SDLK_5, ctrlAlt, "grid 5 strip"},
    {SDLK_5, ctrl, "grid 5 rows"},
    {SDLK_5, alt, "grid 5 columns"},
    {SDLK_5, any, "grid 5"},
    {SDLK_6, ctrlAlt, "grid 6 strip"},
    {SDLK_6, ctrl, "grid 6 rows"},
    {SDLK_6, alt, "grid 6 columns"},
    {SDLK_6, any, "grid 6"},
    {SDLK_7, ctrlAlt, "grid 7 strip"},
    {SDLK_7, ctrl, "grid 7 rows"},
    {SDLK_7, alt, "grid 7 columns"},
    {SDLK_7, any, "grid 7"},
    {SDLK_8, ctrlAlt, "grid 8 strip"},
    {SDLK_8, ctrl, "grid 8 rows"},
    {SDLK_8, alt, "grid 8 columns"},
    {SDLK_8, any, "grid 8"},
    {SDLK_9, ctrlAlt, "grid 9 strip"},
    {SDLK_9, ctrl, "grid 9 rows"},
    {SDLK_9, alt, "grid 9 columns"},
    {SDLK_9, any, "grid 9"},
    {SDLK_b, ctrl, "gap wider"},
    {SDLK_b, alt, "gap narrower"},
    {SDLK_b, any, "cd-next"},
    {SDLK_c, ctrl, "clear"},
    {SDLK_c, any, "cd-pause"},
    {SDLK_v, any, "cd-stop"},
    {SDLK_x, any, "cd-play"},
    {SDLK_y, any, "cd-prev"},
    {SDLK_f, any, "fullscreen"},
    {SDLK_p, any, "toggle-pause"},
    {SDLK_r, ctrl, "random"},
    {SDLK_r, any, "repeat"},
    {SDLK_RIGHT, any, "next-folder"},
    {SDLK_LEFT, any, "direction"},
    {SDLK_HOME, ctrl, "restart"},
    {SDLK_F1, ctrl, "fill-order forward"},
    {SDLK_F1, alt, "fill-order backward"},
    {SDLK_F1, any, "fill-order toggle"},
    {SDLK_F2, any, "fill-order random"},
};

// The reason for a failure is dropped, so a row whose text parseCommand refuses makes its key do
// nothing, without a message. Check a new row's text against the command table.
bool parsed(const char *text, Command *command) {
  std::string error;
  return parseCommand(text, command, &error);
}

} // namespace

bool commandForKeyDown(SDLKey pressed, Uint32 mod, Command *command) {
  SDLKey sym = actingKey(pressed);
  // Rows for one key must run from the most modifiers to the fewest. With Ctrl+Alt held, "slower
  // double" is found first; if the row with any stood above it, plain "slower" would win every
  // time.
  for (const KeyBinding &binding : keyDownBindings)
    if (binding.sym == sym && held(mod, binding.held))
      return parsed(binding.command, command);
  return false;
}

bool commandForKeyUp(SDLKey sym, Command *command) {
  // Modifiers are not asked about, so Space ends the pause whatever else is held when it is let
  // go.
  return actingKey(sym) == SDLK_SPACE && parsed("resume", command);
}
