/*
 * Turns the command line into one call of sendCommand or followEvents, and the Outcome of that
 * call into output and an exit status. Options are read first, then the socket; what is left
 * becomes the words of the request. With --events the stop pipe and its handlers must be set up
 * before following starts, since followEvents waits on the pipe's read end.
 */
#include "msg/client.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

const char *const program = "zelvaronix-msg";

const char *const usageText =
    "usage: zelvaronix-msg SOCKET COMMAND [ARG...]\n"
    "       zelvaronix-msg --events SOCKET\n"
    "Sends COMMAND with its arguments to the show listening on SOCKET (zelvaronix -ipc\n"
    "SOCKET) and prints the data of its reply, if any. --events prints each display event\n"
    "of the show, one JSON line each, until interrupted or the show ends.\n"
    "Exit status: 0 done, 1 the show answered with an error, 2 no answer or a wrong command\n"
    "line. -h, --help prints this text.\n"
    "More in zelvaronix-msg(1): man zelvaronix-msg\n";

int usageError(const std::string &message) {
  std::fprintf(stderr, "%s: %s\n%s", program, message.c_str(), usageText);
  return 2;
}

// SIGINT and SIGTERM end --events through this pipe, which its wait watches beside the socket,
// so that a line being written is written whole.
int stopPipe[2] = {-1, -1};

// Runs inside a signal handler, so it keeps to write, which is async-signal-safe, and puts errno
// back for the code it interrupted.
void onStopSignal(int) {
  int saved = errno;
  if (::write(stopPipe[1], "", 1) < 0) {
    // Full already: one byte is enough to stop.
  }
  errno = saved;
}

bool catchStopSignals() {
  // The pipe comes before the handlers that write into it; non-blocking, so that a handler cannot
  // hang when it is full.
  if (::pipe2(stopPipe, O_CLOEXEC | O_NONBLOCK) != 0)
    return false;
  struct sigaction action {};
  action.sa_handler = onStopSignal;
  sigemptyset(&action.sa_mask);
  // Restartable calls cut short by the signal resume instead of failing with EINTR.
  action.sa_flags = SA_RESTART;
  return sigaction(SIGINT, &action, nullptr) == 0 && sigaction(SIGTERM, &action, nullptr) == 0;
}

int finish(const msg::Outcome &outcome) {
  switch (outcome.status) {
  case msg::Outcome::Status::success:
    // An empty text passes, as 0 bytes written equals its size. The flush makes a late write
    // error, such as a full disk, show while it can still change the exit status.
    if (std::fwrite(outcome.text.data(), 1, outcome.text.size(), stdout) != outcome.text.size() ||
        std::fflush(stdout) != 0) {
      std::fprintf(stderr, "%s: cannot write standard output: %s\n", program, std::strerror(errno));
      return 2;
    }
    return 0;
  case msg::Outcome::Status::refused:
    std::fprintf(stderr, "%s: %s\n", program, outcome.text.c_str());
    return 1;
  case msg::Outcome::Status::failed:
    break;
  }
  std::fprintf(stderr, "%s: %s\n", program, outcome.text.c_str());
  return 2;
}

} // namespace

int main(int argc, char **argv) {
  bool events = false;
  int at = 1;
  // Options stand before the socket only: what follows it is the show's, "set delay -5" too.
  for (; at < argc; ++at) {
    std::string arg = argv[at];
    if (arg == "--") {
      ++at;
      break;
    }
    if (arg == "-h" || arg == "--help") {
      std::fputs(usageText, stdout);
      return 0;
    }
    if (arg == "--events")
      events = true;
    else if (arg.size() > 1 && arg[0] == '-')
      return usageError("unknown option " + arg);
    else
      break;
  }
  if (at >= argc)
    return usageError("no socket given");
  // at now stands on the socket: with "-- sock next" it is 2, and words becomes {"next"}. A lone
  // "-" counts as a socket too.
  std::string socketPath = argv[at++];
  std::vector<std::string> words(argv + at, argv + argc);
  if (!events) {
    if (words.empty())
      return usageError("no command given");
    return finish(msg::sendCommand(socketPath, words, msg::replyTimeoutMs));
  }
  if (!words.empty())
    return usageError("--events takes the socket alone");
  if (!catchStopSignals()) {
    std::fprintf(stderr, "%s: cannot catch SIGINT and SIGTERM: %s\n", program,
                 std::strerror(errno));
    return 2;
  }
  return finish(msg::followEvents(socketPath, stopPipe[0], stdout, msg::replyTimeoutMs));
}
