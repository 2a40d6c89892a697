// What the fuzz targets ask of a result beyond not crashing: a broken rule aborts with what
// broke it, which libFuzzer then keeps as the reproducer.
#pragma once

#include "input/command.h"

#include <sys/socket.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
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

// The one datagram socket pair a target feeds its inputs through, made on first use, with room
// for the largest datagram a worker protocol side may send.
inline int *socketPair() {
  static int pair[2] = {-1, -1};
  if (pair[0] < 0) {
    require(socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, pair) == 0, "no socket pair",
            std::strerror(errno));
    int room = 1 << 20;
    setsockopt(pair[0], SOL_SOCKET, SO_SNDBUF, &room, sizeof room);
  }
  return pair;
}

} // namespace fuzz
