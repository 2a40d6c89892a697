/*
 * Turns one request line into a Request, and results and displays into JSON lines to send back.
 * parseRequest joins a command given as a list of words into one text, the form a string command
 * already has, so that parseCommand reads both. What cannot be read comes back as a Request of
 * kind invalid that carries the error text. The request_id travels as JSON text from parseRequest
 * to replyLine, which parses it again to put it in the reply.
 */
#include "remote/json_protocol.h"

#include <nlohmann/json.hpp>

#include <cmath>

namespace remote {
namespace {

using nlohmann::json;

Request invalid(std::string error, const std::string &requestId = "0") {
  Request r;
  r.kind = Request::Kind::invalid;
  r.error = std::move(error);
  r.requestId = requestId;
  return r;
}

// A command's words as parseCommand takes them.
bool argumentText(const json &value, std::string *text) {
  switch (value.type()) {
  case json::value_t::string:
    *text = value.get<std::string>();
    break;
  case json::value_t::number_integer:
  case json::value_t::number_unsigned:
    *text = value.dump();
    break;
  case json::value_t::number_float: {
    double d = value.get<double>();
    // A value that is not finite would be dumped as the word null.
    if (!std::isfinite(d))
      return false;
    *text = value.dump();
    break;
  }
  case json::value_t::boolean:
    *text = value.get<bool>() ? "true" : "false";
    break;
  default:
    return false;
  }
  return isCommandWord(*text);
}

} // namespace

Request parseRequest(const std::string &line) {
  if (line.size() > maxRequestLine)
    return invalid("line too long");
  // With exceptions turned off, bad JSON comes back as a discarded value, which the next check
  // catches.
  json request = json::parse(line, nullptr, false);
  if (request.is_discarded())
    return invalid("invalid JSON");
  if (!request.is_object())
    return invalid("a request is a JSON object");
  // Errors found before the id is known are answered with "0"; the later ones pass on the client's
  // own id.
  std::string requestId = "0";
  auto id = request.find("request_id");
  if (id != request.end()) {
    if (!id->is_number_integer() && !id->is_number_unsigned())
      return invalid("request_id is not an integer");
    // Kept as text, so that a 64-bit id such as 9007199254740993 goes back digit for digit.
    requestId = id->dump();
  }
  auto words = request.find("command");
  if (words == request.end())
    return invalid("no command", requestId);
  std::string text;
  if (words->is_string()) {
    text = words->get<std::string>();
  } else if (words->is_array() && !words->empty()) {
    for (const json &word : *words) {
      std::string w;
      if (!argumentText(word, &w))
        return invalid("a command's words are strings, numbers or booleans without blanks",
                       requestId);
      // The list ["delay", 120] becomes "delay 120", just as if it had been sent as a string.
      text += (text.empty() ? "" : " ") + w;
    }
  } else {
    return invalid("command is a list of words or a text", requestId);
  }

  Request r;
  r.requestId = requestId;
  // Without a blank, find gives npos and the name is the whole text.
  std::string name = text.substr(0, text.find(' '));
  if (name == "subscribe" || name == "unsubscribe") {
    if (text != name + " display")
      return invalid("the only event is display: " + name + " display", requestId);
    r.kind = name == "subscribe" ? Request::Kind::subscribe : Request::Kind::unsubscribe;
    return r;
  }
  std::string error;
  if (!parseCommand(text, &r.command, &error))
    return invalid(error, requestId);
  r.kind = Request::Kind::command;
  return r;
}

// Replies and events keep their fields in the order the documentation shows them.
using ordered = nlohmann::ordered_json;

std::string replyLine(const std::string &requestId, const std::string &error,
                      const std::string &value) {
  ordered reply = ordered::object();
  // An id that is not JSON text is sent as 0, so that the reply stays a valid line.
  ordered id = ordered::parse(requestId, nullptr, false);
  reply["request_id"] = id.is_discarded() ? ordered(0) : id;
  reply["error"] = error;
  int number = 0;
  // An empty value becomes null, "true" a bool and "120" the number 120; what fits none of these
  // stays a string.
  if (value.empty())
    reply["data"] = nullptr;
  else if (value == "true" || value == "false")
    reply["data"] = value == "true";
  else if (parseInteger(value, &number))
    reply["data"] = number;
  else
    reply["data"] = value;
  // Names that are not UTF-8 go out with the bytes replaced rather than as an invalid line.
  return reply.dump(-1, ' ', false, ordered::error_handler_t::replace) + "\n";
}

std::string displayEventLine(const DisplayEvent &e) {
  ordered event = {{"event", "display"},   {"n", e.n},
                   {"file", e.file},       {"showtime", e.showtime},
                   {"planned", e.planned}, {"time_us", e.timeUs}};
  if (e.link) {
    // Rounded as the log rounds: a micro-beat is far below what a display can be off.
    event["beat"] = std::round(e.beat * 1e6) / 1e6;
    // Two decimals: a tempo of 119.996 goes out as 120.0.
    event["tempo"] = std::round(e.tempo * 100) / 100;
  }
  return event.dump(-1, ' ', false, ordered::error_handler_t::replace) + "\n";
}

} // namespace remote
