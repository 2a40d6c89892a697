/*
 * Checks commands in their two forms, as text and as the result of a key. parseCommand and
 * commandText are first shown to undo each other, which the later tests lean on: they compare a
 * command by the text it prints. Then come the refusals with their exact messages, the table's
 * unique names and ids, the key table for presses and releases, and the events that end the show.
 */
#include "input/command.h"

#include "input/events.h"
#include "input/key_bindings.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(CommandTest, TextsParseIntoCommandsAndBack) {
  // Each text is in the form commandText prints, with single blanks and no argument left out or
  // added, so it must come back letter for letter.
  const char *texts[] = {
      "next",
      "tap",
      "pause",
      "resume",
      "toggle-pause",
      "faster",
      "faster half",
      "slower double",
      "fixed-delay 0",
      "grid 3",
      "grid 9 strip",
      "grid 1 rows",
      "gap narrower",
      "fill-order toggle",
      "fullscreen",
      "cd-prev",
      "quit",
      "quit 3",
      "close",
      "set delay 40",
      "set fps 30000/1001",
      "get picture",
      "get displays",
      "next-folder",
  };
  for (const char *text : texts) {
    Command command;
    std::string error;
    // A fatal check, because after a refusal there is no parsed command to print.
    ASSERT_TRUE(parseCommand(text, &command, &error)) << text << ": " << error;
    EXPECT_EQ(text, commandText(command));
  }
  // Blanks of any kind and number separate the words.
  Command spaced;
  std::string error;
  // Kept out of the list above, as this text does not come back as it was: tabs and runs of blanks
  // shrink to one blank.
  ASSERT_TRUE(parseCommand("  set\tdelay   40 ", &spaced, &error)) << error;
  EXPECT_EQ("set delay 40", commandText(spaced));
}

TEST(CommandTest, WhatDoesNotParseSaysWhyAndLeavesTheCommandAlone) {
  // The message repeats the offending word, and the command's name counts as one only when it is
  // unknown. An argument is judged by its command: "half" goes with faster and "double" with
  // slower, so swapping them is refused. A number too large, such as 99999999999, is reported as
  // no number, while 0 and 10 are numbers outside the grid's range and get a message of their own.
  const struct {
    const char *text;
    const char *error;
  } cases[] = {
      {"", "empty command"},
      {"   ", "empty command"},
      {"jump", "unknown command: jump"},
      {"NEXT", "unknown command: NEXT"},
      {"next 1", "wrong number of arguments"},
      {"faster double", "unknown argument: double"},
      {"slower half", "unknown argument: half"},
      {"fixed-delay", "wrong number of arguments"},
      {"fixed-delay fast", "not a number: fast"},
      {"fixed-delay 99999999999", "not a number: 99999999999"},
      {"grid 0", "a grid size is 1 to 9: 0"},
      {"grid 10", "a grid size is 1 to 9: 10"},
      {"grid 3 diagonal", "unknown argument: diagonal"},
      {"gap", "wrong number of arguments"},
      {"fill-order sideways", "unknown argument: sideways"},
      {"quit now", "not a number: now"},
      {"set delay", "wrong number of arguments"},
      {"set speed 4", "unknown property: speed"},
      {"set picture a.jpg", "read-only property: picture"},
      {"set displays 0", "read-only property: displays"},
      {"get", "wrong number of arguments"},
      {"get delay fps", "wrong number of arguments"},
  };
  for (const auto &c : cases) {
    // Filled beforehand with something no case could produce, so that a parser that writes its
    // result before it has checked everything is caught by the last comparison.
    Command command{CommandId::layout, {"kept"}};
    std::string error;
    EXPECT_FALSE(parseCommand(c.text, &command, &error)) << c.text;
    EXPECT_EQ(c.error, error) << c.text;
    EXPECT_EQ("layout kept", commandText(command)) << c.text;
  }
}

TEST(CommandTest, EveryCommandOfTheTableIsNamedOnceAndFoundByItsName) {
  // The table ends with a row whose name is null.
  for (const CommandInfo *row = commandTable; row->name; ++row) {
    // One side is a std::string so that the characters are compared and not the two pointers.
    EXPECT_EQ(row->name, std::string(commandInfo(row->id).name));
    // Looking only at later rows covers each pair once and never compares a row with itself.
    for (const CommandInfo *other = row + 1; other->name; ++other) {
      EXPECT_NE(std::string(row->name), other->name);
      // Two rows with one id would leave commandInfo able to find only one of them.
      EXPECT_NE(row->id, other->id) << row->name << " and " << other->name;
    }
  }
}

// Only the key table reads modifiers: Ctrl and Alt choose the row, Shift, Num Lock and the
// rest never count; keys that act as another key give that key's command.
TEST(KeyTableTest, KeysAndTheirModifiersGiveTheirCommands) {
  // Left Ctrl and right Alt stand for their pairs; the "grid 2 strip" case takes the opposite
  // sides, so either key of a pair has to count.
  const Uint32 ctrl = KMOD_LCTRL;
  const Uint32 alt = KMOD_RALT;
  // The digits show the four rows of the table: 3 alone gives a plain grid, Ctrl adds rows, Alt
  // columns, and both together a strip. A key may be bound in some rows only: Home does nothing
  // alone but restarts with Ctrl.
  const struct {
    SDLKey sym;
    Uint32 mod;
    const char *command; // nullptr: no command
  } cases[] = {
      {SDLK_RETURN, 0, "next"},
      {SDLK_KP_ENTER, KMOD_LSHIFT, "next"},
      {SDLK_RETURN, alt, "tap"},
      {SDLK_RETURN, ctrl | alt, "tap"},
      {SDLK_ESCAPE, ctrl | KMOD_NUM, "quit"},
      {SDLK_SPACE, 0, "pause"},
      {SDLK_KP_DIVIDE, 0, "pause"},
      {SDLK_p, KMOD_CAPS, "toggle-pause"},
      {SDLK_PLUS, 0, "faster"},
      {SDLK_EQUALS, KMOD_LSHIFT, "faster"},
      {SDLK_KP_PLUS, alt, "faster fifth"},
      {SDLK_EQUALS, ctrl, "faster five"},
      {SDLK_EQUALS, 0x0141, "faster half"},
      {SDLK_MINUS, ctrl | alt, "slower double"},
      {SDLK_KP_MINUS, 0, "slower"},
      {SDLK_KP_MULTIPLY, alt, "fixed-delay 150"},
      {SDLK_KP_MULTIPLY, ctrl | alt, "fixed-delay 0"},
      {SDLK_3, 0, "grid 3"},
      {SDLK_3, KMOD_LSHIFT, "grid 3"},
      {SDLK_4, ctrl, "grid 4 rows"},
      {SDLK_9, alt, "grid 9 columns"},
      {SDLK_2, KMOD_RCTRL | KMOD_LALT, "grid 2 strip"},
      {SDLK_0, 0, nullptr},
      {SDLK_b, 0, "cd-next"},
      {SDLK_b, ctrl | alt, "gap wider"},
      {SDLK_b, alt, "gap narrower"},
      {SDLK_c, ctrl, "clear"},
      {SDLK_c, alt, "cd-pause"},
      {SDLK_z, 0, "cd-prev"},
      {SDLK_r, 0, "repeat"},
      {SDLK_r, ctrl, "random"},
      {SDLK_HOME, 0, nullptr},
      {SDLK_HOME, ctrl, "restart"},
      {SDLK_F1, ctrl | alt, "fill-order forward"},
      {SDLK_F1, alt, "fill-order backward"},
      {SDLK_F1, KMOD_LSHIFT, "fill-order toggle"},
      {SDLK_F2, 0, "fill-order random"},
      {SDLK_RIGHT, 0, "next-folder"},
      {SDLK_LEFT, 0, "direction"},
      {SDLK_f, 0, "fullscreen"},
      {SDLK_a, 0, nullptr},
  };
  for (const auto &c : cases) {
    Command command;
    bool bound = commandForKeyDown(c.sym, c.mod, &command);
    EXPECT_EQ(c.command != nullptr, bound) << SDL_GetKeyName(c.sym) << " mod " << c.mod;
    // Both are asked so that a wrongly bound key fails above without a null text being compared
    // here.
    if (bound && c.command) {
      EXPECT_EQ(c.command, commandText(command)) << SDL_GetKeyName(c.sym) << " mod " << c.mod;
    }
  }
  // The two keys that pause on being pressed resume on release, so the show stands still while
  // they are held.
  for (SDLKey released : {SDLK_SPACE, SDLK_KP_DIVIDE}) {
    Command command;
    ASSERT_TRUE(commandForKeyUp(released, &command));
    EXPECT_EQ("resume", commandText(command));
  }
  Command none;
  // Return acts on the press, and its release must not give a second command.
  EXPECT_FALSE(commandForKeyUp(SDLK_RETURN, &none));
}

TEST(KeyTableTest, TheWindowsQuitAndEscapeEndTheShow) {
  SDL_Event quit{};
  quit.type = SDL_QUIT;
  EXPECT_TRUE(eventEndsShow(quit));
  // One event is changed step by step: Escape pressed with Shift ends the show, another key does
  // not, and neither does letting go of Escape.
  SDL_Event key{};
  key.type = SDL_KEYDOWN;
  key.key.keysym.sym = SDLK_ESCAPE;
  key.key.keysym.mod = KMOD_LSHIFT;
  EXPECT_TRUE(eventEndsShow(key));
  key.key.keysym.sym = SDLK_q;
  EXPECT_FALSE(eventEndsShow(key));
  key.type = SDL_KEYUP;
  key.key.keysym.sym = SDLK_ESCAPE;
  EXPECT_FALSE(eventEndsShow(key));
}

} // namespace
