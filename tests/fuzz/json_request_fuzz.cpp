// Any bytes as a request line. Beyond not crashing, leaking or stalling, what the parser
// answers must hold together: a command reads back as itself, a refusal has a reason, and the
// reply to the request is one line of JSON that carries its request_id.
#include "fuzz_checks.h"
#include "remote/json_protocol.h"

#include <nlohmann/json.hpp>

#include <cstddef>
#include <cstdint>
#include <string>

using fuzz::require;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  std::string line(reinterpret_cast<const char *>(data), size);
  remote::Request request = remote::parseRequest(line);
  bool refused = request.kind == remote::Request::Kind::invalid;
  if (request.kind == remote::Request::Kind::command) {
    fuzz::requireReadsBack(request.command);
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
