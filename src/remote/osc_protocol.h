// OSC packets as the show reads them: each message /zelvaronix/NAME with its arguments is a
// command of the command table; /zelvaronix/PROPERTY with one argument sets a property and
// with none gets it, where no command has that name (/zelvaronix/delay 120). A bundle gives
// its messages in their order; its time tag is not waited for. A packet that is not OSC, an
// unknown address or a wrong argument type gives an error in place of its command.
#pragma once

#include "input/command.h"

#include <cstddef>
#include <string>
#include <vector>

namespace remote {

constexpr const char *oscPrefix = "/zelvaronix/";

struct OscCommand {
  bool ok = false;
  Command command;
  std::string error; // when !ok: one line, without a newline
};

// Every command of one UDP packet, in order; a bundle nested deeper than a few levels, or
// holding more than a few hundred messages, ends with an error.
std::vector<OscCommand> readOscPacket(const void *data, size_t size);

// The packet that tells name = value (a get's answer), and the one sent after each display.
std::vector<char> oscValuePacket(const std::string &name, const std::string &value);
std::vector<char> oscDisplayPacket(int n, const std::string &file);

} // namespace remote
