// The remote socket's language: one JSON object a line each way. A request names a command of
// the command table (or subscribe/unsubscribe) with its arguments; every request gets one reply
// carrying its request_id, and subscribers get an event line after each display. Whatever a
// line holds, reading it gives a request or the error text its reply carries.
#pragma once

#include "input/command.h"

#include <cstdint>
#include <string>

namespace remote {

// Longer request lines are answered with "line too long" and skipped.
constexpr size_t maxRequestLine = 64 * 1024;

struct Request {
  enum class Kind { command, subscribe, unsubscribe, invalid };
  Kind kind = Kind::invalid;
  // The request_id as the reply gives it back: JSON text, "0" when the request had none.
  std::string requestId = "0";
  Command command;
  // For invalid: what the reply's "error" says.
  std::string error;
};

Request parseRequest(const std::string &line);

// The reply to a request, ending in a newline. error is "success" or the reason; value is a
// get's answer (sent as a number or a bool when it reads as one), empty for none.
std::string replyLine(const std::string &requestId, const std::string &error,
                      const std::string &value);

struct DisplayEvent {
  long long n = 0;
  std::string file;
  long long showtime = 0;
  long long planned = 0;
  int64_t timeUs = 0; // when the screen update finished, on CLOCK_MONOTONIC
  // While the show follows a beat session: the session's beat at timeUs and its tempo.
  bool link = false;
  double beat = 0;
  double tempo = 0;
};

std::string displayEventLine(const DisplayEvent &event);

} // namespace remote
