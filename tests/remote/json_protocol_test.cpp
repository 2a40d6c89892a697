// Request lines become commands or say why not, whatever the line holds; replies and display
// events are one valid JSON line each with their fields in the documented order.
#include "remote/json_protocol.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <random>
#include <string>
#include <vector>

namespace {

using Kind = remote::Request::Kind;
using ordered = nlohmann::ordered_json;

// The switch has no default, so a compiler that warns about unhandled enumerators points here when
// a Kind is added. The "?" after it is reached only by a value outside the four cases.
const char *kindName(Kind kind) {
  switch (kind) {
  case Kind::command:
    return "command";
  case Kind::subscribe:
    return "subscribe";
  case Kind::unsubscribe:
    return "unsubscribe";
  case Kind::invalid:
    return "invalid";
  }
  return "?";
}

// What a reply would tell about the request: its kind and command text, or its error.
std::string outcome(const remote::Request &r) {
  std::string text = kindName(r.kind);
  // The text is rendered from the parsed command, not copied from the line, so "  grid 3   strip "
  // is expected back as "grid 3 strip". Only a command and an invalid request add detail; the two
  // subscription kinds show just their name.
  if (r.kind == Kind::command)
    text += ": " + commandText(r.command);
  if (r.kind == Kind::invalid)
    text += ": " + r.error;
  return text;
}

// Ids are compared as text, which holds both -3 and 18446744073709551615, the largest unsigned
// 64-bit value. The expected id is "0" when the line has none or has one that is not an integer. A
// usable id must survive a bad command: {"request_id": 4} fails with "no command" but still gives
// "4", so the client can match the error to its request.
TEST(JsonProtocolTest, RequestsBecomeCommandsOrSayWhyNot) {
  const struct {
    const char *line;
    const char *outcome;
    const char *requestId;
  } cases[] = {
      {R"({"command": ["next"]})", "command: next", "0"},
      {R"({"command": ["set", "delay", 120], "request_id": 7})", "command: set delay 120", "7"},
      {R"({"request_id": -3, "command": "set fps 30000/1001"})", "command: set fps 30000/1001",
       "-3"},
      {R"({"command": "  grid 3   strip "})", "command: grid 3 strip", "0"},
      {R"({"command": ["set", "fps", 29.97]})", "command: set fps 29.97", "0"},
      {R"({"command": ["set", "pause", true], "request_id": 0})", "command: set pause true", "0"},
      {R"({"command": ["set", "random", false]})", "command: set random false", "0"},
      {R"({"command": ["quit", 3], "request_id": 18446744073709551615})", "command: quit 3",
       "18446744073709551615"},
      {R"({"command": ["get", "delay"], "extra": {"ignored": [1]}})", "command: get delay", "0"},
      {R"({"command": ["subscribe", "display"], "request_id": 1})", "subscribe", "1"},
      {R"({"command": "unsubscribe display"})", "unsubscribe", "0"},
      {R"({"command": ["subscribe", "keys"], "request_id": 2})",
       "invalid: the only event is display: subscribe display", "2"},
      {R"({"command": ["unsubscribe"]})", "invalid: the only event is display: unsubscribe display",
       "0"},
      {R"({"request_id": 4})", "invalid: no command", "4"},
      {R"({"command": ["next"], "request_id": "4"})", "invalid: request_id is not an integer", "0"},
      {R"({"command": ["next"], "request_id": 1.5})", "invalid: request_id is not an integer", "0"},
      {R"({"command": ["next"], "request_id": 99999999999999999999999})",
       "invalid: request_id is not an integer", "0"},
      {R"({"command": [], "request_id": 5})", "invalid: command is a list of words or a text", "5"},
      {R"({"command": 5})", "invalid: command is a list of words or a text", "0"},
      {R"({"command": null})", "invalid: command is a list of words or a text", "0"},
      {R"({"command": ["jump"], "request_id": 9})", "invalid: unknown command: jump", "9"},
      {R"({"command": ["fixed-delay"]})", "invalid: wrong number of arguments", "0"},
      {R"({"command": ["set", "picture", "a.jpg"]})", "invalid: read-only property: picture", "0"},
      {R"({"command": "   "})", "invalid: empty command", "0"},
      {R"(["next"])", "invalid: a request is a JSON object", "0"},
      {R"("next")", "invalid: a request is a JSON object", "0"},
      {R"({"command": ["next"]} {"command": ["quit"]})", "invalid: invalid JSON", "0"},
      {"", "invalid: invalid JSON", "0"},
  };
  for (const auto &c : cases) {
    remote::Request r = remote::parseRequest(c.line);
    EXPECT_EQ(c.outcome, outcome(r)) << c.line;
    EXPECT_EQ(c.requestId, r.requestId) << c.line;
  }
}

// The fixed seed gives the same bytes on every run, so a failing row can be repeated.
std::string randomBytes(size_t size) {
  std::mt19937 generator(20240611);
  std::string bytes(size, '\0');
  for (char &b : bytes)
    b = static_cast<char>(generator() & 0xff);
  return bytes;
}

// nested(2, "1") gives "[[1]]": the brackets balance, so depth is the only unusual thing about the
// line.
std::string nested(size_t depth, const std::string &inside) {
  return std::string(depth, '[') + inside + std::string(depth, ']');
}

// Each row must yield an error and id "0". The 10 MB row holds request_id 3 and still expects "0",
// since a line that is too long is refused without its id. Two rows bound the limit: the word
// nested 30000 deep makes a line of 60024 characters that must still be parsed, while 100000
// brackets must be too long, so changing maxRequestLine beyond that range breaks this table.
TEST(JsonProtocolTest, HostileLinesGiveAnErrorAndNoCommand) {
  // Shared by the rows whose JSON is valid but where one element cannot be a command word, through
  // its type, a blank or control character in it, or being empty.
  const std::string badWord = "a command's words are strings, numbers or booleans";
  const struct {
    const char *what;
    std::string line;
    std::string error; // a part of the error the reply carries
  } cases[] = {
      {"random bytes", randomBytes(4096), "invalid JSON"},
      {"a 10 MB line that would be a request",
       R"({"command": ["quit"], "request_id": 3, "pad": ")" + std::string(10 << 20, 'x') + "\"}",
       "line too long"},
      {"100000 brackets", std::string(100000, '['), "line too long"},
      {"brackets unclosed to just below the limit", std::string(remote::maxRequestLine, '['),
       "invalid JSON"},
      {"a word nested 30000 deep", R"({"command": ["next", )" + nested(30000, "1") + "]}", badWord},
      {"a request nested in arrays", nested(30000, R"({"command": ["next"]})"),
       "a request is a JSON object"},
      {"1e400 as a delay", R"({"command": ["fixed-delay", 1e400]})", "invalid JSON"},
      {"a delay beyond every integer type",
       R"({"command": ["fixed-delay", 99999999999999999999999]})", "not a number"},
      {"a delay beyond int", R"({"command": ["fixed-delay", 2147483648]})", "not a number"},
      {"a delay as a fraction", R"({"command": ["fixed-delay", 40.5]})", "not a number"},
      {"NaN", R"({"command": ["set", "fps", NaN]})", "invalid JSON"},
      {"nan", R"({"command": ["set", "fps", nan]})", "invalid JSON"},
      {"Infinity", R"({"command": ["set", "fps", Infinity]})", "invalid JSON"},
      {"-Infinity", R"({"command": ["set", "delay", -Infinity]})", "invalid JSON"},
      {"null as a word", R"({"command": ["set", "delay", null]})", badWord},
      {"an object as a word", R"({"command": ["set", {"delay": 40}]})", badWord},
      {"an array as a word", R"({"command": ["set", ["delay", 40]]})", badWord},
      {"a word with a blank", R"({"command": ["set", "fps", "30000 /1001"]})", badWord},
      {"a word with a tab", R"({"command": ["set\tdelay", 40]})", badWord},
      {"a word with a newline", R"({"command": ["next", "\nquit"]})", badWord},
      {"a word with a NUL", R"({"command": ["set", "delay", "4\u00000"]})", badWord},
      {"an empty word", R"({"command": ["next", ""]})", badWord},
      {"an empty first word", R"({"command": ["", "next"]})", badWord},
      {"bytes that are not UTF-8", "{\"command\": [\"next\xff\"]}", "invalid JSON"},
      {"a lone surrogate", R"({"command": ["next\ud800"]})", "invalid JSON"},
      {"a truncated request", R"({"command": ["next")", "invalid JSON"},
      {"a comment", R"({"command": ["next"] /* quit */})", "invalid JSON"},
  };
  // The rows separate two kinds of number overflow. 1e400 fits no double and fails as JSON, while
  // 99999999999999999999999 and 2147483648, one past a 32-bit int, parse as JSON and are refused
  // later as "not a number".
  for (const auto &c : cases) {
    remote::Request r = remote::parseRequest(c.line);
    EXPECT_EQ(Kind::invalid, r.kind) << c.what << ": " << outcome(r);
    // Only a part of the error is matched, so the wording around it may change without touching
    // the table.
    EXPECT_NE(std::string::npos, r.error.find(c.error))
        << c.what << ": expected an error with \"" << c.error << "\", got \"" << r.error << "\"";
    EXPECT_EQ("0", r.requestId) << c.what;
  }
}

TEST(JsonProtocolTest, LinesUpToTheLimitAreReadAndLongerOnesAreNot) {
  const std::string request = R"({"command": ["next"], "request_id": 11})";
  // Blanks after a JSON value are allowed, so the padding brings the line to exactly
  // maxRequestLine without changing its meaning. The subtraction is unsigned and needs a limit no
  // smaller than the 39 characters of the request.
  std::string atLimit = request + std::string(remote::maxRequestLine - request.size(), ' ');
  remote::Request read = remote::parseRequest(atLimit);
  EXPECT_EQ("command: next", outcome(read));
  EXPECT_EQ("11", read.requestId);

  // One more blank is the only difference from the line just accepted, so length alone must cause
  // the refusal, and id 11 is lost with it.
  remote::Request skipped = remote::parseRequest(atLimit + " ");
  EXPECT_EQ("invalid: line too long", outcome(skipped));
  EXPECT_EQ("0", skipped.requestId);
}

// This relies on ordered_json keeping keys in the order they were read. Plain nlohmann::json would
// sort them, giving data, error, request_id whatever the line held.
std::vector<std::string> keys(const ordered &object) {
  std::vector<std::string> names;
  for (auto it = object.begin(); it != object.end(); ++it)
    names.push_back(it.key());
  return names;
}

// One line, a newline at its end and none before: what a client reading lines needs.
ordered parsedLine(const std::string &line) {
  // These are EXPECT checks because ASSERT needs a function returning void. An empty line
  // therefore carries on, and the next check must avoid calling back() on it.
  EXPECT_FALSE(line.empty());
  EXPECT_EQ('\n', line.empty() ? '\0' : line.back()) << line;
  // The first newline has to be the last character, so a newline within a value must have been
  // escaped.
  EXPECT_EQ(line.size() - 1, line.find('\n')) << line;
  // With exceptions turned off, bad JSON comes back as a discarded value, which the next check
  // reports together with the line.
  ordered parsed = ordered::parse(line, nullptr, false);
  EXPECT_FALSE(parsed.is_discarded()) << "not valid JSON: " << line;
  return parsed;
}

TEST(JsonProtocolTest, RepliesCarryIdErrorAndDataInThatOrder) {
  // Values go in as text, and the expected data is JSON so that its type is checked too: "40"
  // becomes the number 40 and "true" a boolean, while "3x3", "29.97" and "99999999999" stay
  // strings. An empty value becomes null, and an id that is not a number becomes 0.
  const std::vector<std::string> fieldOrder = {"request_id", "error", "data"};
  const struct {
    const char *requestId;
    const char *error;
    const char *value;
    ordered id;
    ordered data;
  } cases[] = {
      {"7", "success", "", 7, nullptr},
      {"0", "success", "40", 0, 40},
      {"-2", "success", "-15", -2, -15},
      {"3", "success", "true", 3, true},
      {"3", "success", "false", 3, false},
      {"18446744073709551615", "success", "3x3", 18446744073709551615ull, "3x3"},
      {"1", "success", "pics/a b.jpg", 1, "pics/a b.jpg"},
      {"1", "success", "99999999999", 1, "99999999999"},
      {"1", "success", "29.97", 1, "29.97"},
      {"1", "success", "say \"hi\"\\\n", 1, "say \"hi\"\\\n"},
      {"5", "unknown command: jump", "", 5, nullptr},
      {"not an id", "invalid JSON", "", 0, nullptr},
  };
  for (const auto &c : cases) {
    std::string line = remote::replyLine(c.requestId, c.error, c.value);
    SCOPED_TRACE(line);
    ordered reply = parsedLine(line);
    // The keys are compared before any lookup, because operator[] on a non-const object adds a
    // missing key as null. A reply without "data" would then pass the rows that expect null.
    EXPECT_EQ(fieldOrder, keys(reply));
    EXPECT_EQ(c.id, reply["request_id"]);
    EXPECT_EQ(c.error, reply["error"]);
    EXPECT_EQ(c.data, reply["data"]);
  }
}

TEST(JsonProtocolTest, DisplayEventsCarryTheirFieldsInThatOrder) {
  remote::DisplayEvent event;
  event.n = 12;
  // The quotes and the backslash must be escaped in the line and come back unchanged after
  // parsing.
  event.file = "pics/\"b\"\\c d.jpg";
  event.showtime = 2000;
  event.planned = 1990;
  event.timeUs = 81234567890123;
  std::string line = remote::displayEventLine(event);
  SCOPED_TRACE(line);
  ordered parsed = parsedLine(line);
  const std::vector<std::string> fieldOrder = {"event",    "n",       "file",
                                               "showtime", "planned", "time_us"};
  // The link flag has not been set yet, so exactly these six keys also shows that beat and tempo
  // are left out.
  EXPECT_EQ(fieldOrder, keys(parsed));
  EXPECT_EQ("display", parsed["event"]);
  EXPECT_EQ(12, parsed["n"]);
  EXPECT_EQ(event.file, parsed["file"]);
  EXPECT_EQ(2000, parsed["showtime"]);
  EXPECT_EQ(1990, parsed["planned"]);
  EXPECT_EQ(81234567890123, parsed["time_us"]);

  // Following a beat session: its beat and tempo after them.
  event.link = true;
  // Rounding has to drop the tail: 37.50000049 becomes 37.5 at six decimals, whereas seven would
  // leave 37.5000005. The tempo below is cut to two decimals, 127.456 to 127.46.
  event.beat = 37.50000049;
  event.tempo = 127.456;
  parsed = parsedLine(remote::displayEventLine(event));
  std::vector<std::string> linkOrder = fieldOrder;
  linkOrder.push_back("beat");
  linkOrder.push_back("tempo");
  EXPECT_EQ(linkOrder, keys(parsed));
  EXPECT_DOUBLE_EQ(37.5, parsed["beat"].get<double>());
  EXPECT_DOUBLE_EQ(127.46, parsed["tempo"].get<double>());
}

// Names come from the file system and values from the show: neither need be UTF-8.
TEST(JsonProtocolTest, BytesThatAreNotUtf8StillMakeOneValidLine) {
  const std::string replaced = "\xef\xbf\xbd"; // U+FFFD
  const struct {
    const char *what;
    std::string bytes;
  } cases[] = {
      {"a stray byte", "\xff"},
      {"a sequence cut short", "\xc3"},
      {"an overlong slash", "\xc0\xaf"},
      {"an encoded surrogate", "\xed\xa0\x80"},
      {"Latin-1", "caf\xe9"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    remote::DisplayEvent event;
    event.n = 1;
    // The newline right after the bad bytes checks that a sequence cut short, such as \xc3, does
    // not swallow the character following it.
    event.file = "pics/" + c.bytes + "\n.jpg";
    ordered parsed = parsedLine(remote::displayEventLine(event));
    // value() returns the given default when the key is missing, so the checks below fail with a
    // message instead of an exception.
    std::string file = parsed.value("file", "");
    EXPECT_EQ(0u, file.find("pics/")) << file;
    // One replacement character is enough; how many a bad sequence turns into is left open.
    EXPECT_NE(std::string::npos, file.find(replaced)) << file;
    // "\n.jpg" is five characters long, so finding it at size - 5 means the name's ending is
    // intact.
    EXPECT_EQ(file.size() - 5, file.find("\n.jpg")) << file;

    // Here the bad bytes end the text, so a cut sequence meets the end of the string instead of
    // another character.
    ordered reply = parsedLine(remote::replyLine("4", "success", "pics/" + c.bytes));
    std::string value = reply.value("data", "");
    EXPECT_EQ(0u, value.find("pics/")) << value;
    EXPECT_NE(std::string::npos, value.find(replaced)) << value;
    EXPECT_EQ(4, reply["request_id"]);

    // Error texts can quote what the client sent, so they need the same replacement as data.
    ordered failed = parsedLine(remote::replyLine("4", "unknown property: " + c.bytes, ""));
    EXPECT_NE(std::string::npos, failed.value("error", "").find(replaced));
  }
}

} // namespace
