// Talking to a running show over its remote socket (zelvaronix -ipc PATH), one JSON object a
// line: one request and its reply, or the display events as they come. Nothing throws; what a
// session came to is an Outcome, which carries what to print or the message to give.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

namespace msg {

struct Outcome {
  enum class Status {
    success, // the show answered "success"
    refused, // the show answered with the reason it did not do it
    failed   // no answer: the socket was out of reach, the connection ended or time ran out
  };
  Status status = Status::failed;
  // success: what goes to standard output (the reply's data and a newline, empty when the
  // reply has none); refused: the show's error text; failed: a message naming the socket.
  std::string text;
};

// How long a request waits for its reply, and --events for the answer to subscribing.
constexpr int replyTimeoutMs = 10000;

// The request line for words (the command and its arguments, all sent as strings), newline
// included. Empty when a word is not UTF-8 text, which the socket's JSON cannot carry.
std::string requestLine(const std::vector<std::string> &words, long long requestId);

// Sends words as one request and waits up to timeoutMs for its reply, skipping event lines.
Outcome sendCommand(const std::string &socketPath, const std::vector<std::string> &words,
                    int timeoutMs);

// Subscribes to the display events and writes each event line to out as the show sent it,
// flushed at once. Ends in success when the show closes the connection or stopFd becomes
// readable; the answer to subscribing has timeoutMs to come, the events all the time they need.
Outcome followEvents(const std::string &socketPath, int stopFd, std::FILE *out, int timeoutMs);

} // namespace msg
