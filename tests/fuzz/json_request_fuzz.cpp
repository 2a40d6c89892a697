// Any bytes as a request line. Beyond not crashing, leaking or stalling, what the parser
// answers must hold together: a command reads back as itself, a refusal has a reason, and the
// reply to the request is one line of JSON that carries its request_id.
#include "remote/json_protocol.h"

#include <nlohmann/json.hpp>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

void require(bool holds, const std::string &what, const std::string &detail) {
  if (holds)
    return;
  std::fprintf(stderr, "%s: %s\n", what.c_str(), detail.substr(0, 400).c_str());
  std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  std::string line(reinterpret_cast<const char *>(data), size);
  remote::Request request = remote::parseRequest(line);
  bool refused = request.kind == remote::Request::Kind::invalid;
  if (request.kind == remote::Request::Kind::command) {
    std::string text = commandText(request.command);
    Command again;
    std::string error;
    require(parseCommand(text, &again, &error) && commandText(again) == text,
            "a command that does not read back as itself", text);
  }
  require(!refused || !request.error.empty(), "a refusal without a reason", line);

  std::string reply = remote::replyLine(request.requestId, refused ? request.error : "success", "");
  require(!reply.empty() && reply.find('\n') == reply.size() - 1, "a reply that is not one line",
          reply);
  nlohmann::json parsed = nlohmann::json::parse(reply, nullptr, false);
  require(!parsed.is_discarded() && parsed.is_object() && parsed.contains("request_id") &&
              parsed["request_id"].dump() == request.requestId,
          "a reply that does not carry the request's id " + request.requestId, reply);
  return 0;
}
