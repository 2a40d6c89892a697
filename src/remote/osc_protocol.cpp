#include "remote/osc_protocol.h"

#include <lo/lo.h>

#include <cinttypes>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <type_traits>

namespace remote {
namespace {

constexpr int deepestBundle = 8;
constexpr size_t mostMessages = 256;

OscCommand failure(std::string error) {
  OscCommand c;
  c.error = std::move(error);
  return c;
}

uint32_t bigEndian32(const unsigned char *p) {
  return uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 | uint32_t{p[3]};
}

// The shortest text that reads back as the same value: a sender's float 29.97 is 29.97, not
// 29.9699993.
template <typename T> std::string shortestText(T value) {
  char text[40];
  for (int digits = 1; digits <= std::numeric_limits<T>::max_digits10; ++digits) {
    std::snprintf(text, sizeof text, "%.*g", digits, static_cast<double>(value));
    T back;
    if constexpr (std::is_same_v<T, float>)
      back = std::strtof(text, nullptr);
    else
      back = std::strtod(text, nullptr);
    if (back == value)
      break;
  }
  return text;
}

// The value an argument holds. liblo's arguments point into the packet, 4-aligned at best, so
// they are copied out as bytes rather than read through lo_arg, whose 64-bit members want 8
// (and a checked build objects even to copying from a misaligned lo_arg pointer).
template <typename T> T valueAt(const void *arg) {
  T value;
  std::memcpy(&value, arg, sizeof value);
  return value;
}

// One argument as a word of the command's text; false for a type no command takes.
bool argumentText(char type, const void *arg, std::string *text) {
  switch (type) {
  case LO_INT32:
    *text = std::to_string(valueAt<int32_t>(arg));
    return true;
  case LO_INT64:
    *text = std::to_string(valueAt<int64_t>(arg));
    return true;
  case LO_FLOAT: {
    float f = valueAt<float>(arg);
    if (!std::isfinite(f))
      return false;
    *text = shortestText(f);
    return true;
  }
  case LO_DOUBLE: {
    double d = valueAt<double>(arg);
    if (!std::isfinite(d))
      return false;
    *text = shortestText(d);
    return true;
  }
  case LO_STRING:
  case LO_SYMBOL:
    *text = reinterpret_cast<const char *>(arg);
    return isCommandWord(*text);
  case LO_TRUE:
    *text = "true";
    return true;
  case LO_FALSE:
    *text = "false";
    return true;
  default:
    return false;
  }
}

bool isCommandName(const std::string &name) {
  for (const CommandInfo *row = commandTable; row->name; ++row)
    if (name == row->name)
      return true;
  return false;
}

bool isPropertyName(const std::string &name) {
  for (const PropertyInfo *p = propertyTable; p->name; ++p)
    if (name == p->name)
      return true;
  return false;
}

// The address as an error line shows it: a sender's control bytes would break the line in two
// or drive the terminal.
std::string printable(std::string path) {
  for (char &c : path)
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f)
      c = '?';
  return path;
}

OscCommand readMessage(const unsigned char *data, size_t size) {
  // liblo reads the message in place and may turn its bytes around: it gets its own copy.
  std::vector<unsigned char> copy(data, data + size);
  int result = 0;
  lo_message message = lo_message_deserialise(copy.data(), copy.size(), &result);
  if (!message)
    return failure("not an OSC message (" + std::to_string(result) + ")");
  // The message was checked: its address is a terminated string at the start.
  std::string path(reinterpret_cast<const char *>(copy.data()),
                   strnlen(reinterpret_cast<const char *>(copy.data()), copy.size()));
  // The type tags live in the message: they are kept for the error after it is freed.
  const std::string types = lo_message_get_types(message);
  int argc = lo_message_get_argc(message);
  lo_arg **argv = lo_message_get_argv(message);

  OscCommand out;
  size_t prefix = std::strlen(oscPrefix);
  std::string name = path.compare(0, prefix, oscPrefix) == 0 ? path.substr(prefix) : "";
  std::vector<std::string> words;
  bool typesFit = true;
  for (int i = 0; i < argc && typesFit; ++i) {
    std::string word;
    typesFit = argumentText(types[i], argv[i], &word);
    words.push_back(word);
  }
  lo_message_free(message);

  if (name.empty() || name.find('/') != std::string::npos ||
      (!isCommandName(name) && !isPropertyName(name)))
    return failure("unknown OSC address " + printable(path));
  if (!typesFit)
    return failure("wrong argument types for " + printable(path) + ": ," + types);
  std::string text;
  if (isCommandName(name))
    text = name;
  else
    text = words.empty() ? "get " + name : "set " + name;
  for (const std::string &w : words)
    text += " " + w;
  std::string error;
  if (!parseCommand(text, &out.command, &error))
    return failure(printable(path) + ": " + error);
  out.ok = true;
  return out;
}

// false once the packet has given as many results as it may: the rest of it is dropped, and
// the one error saying so is the last result.
bool readElement(const unsigned char *data, size_t size, int depth,
                 std::vector<OscCommand> *commands) {
  static const char bundleTag[] = "#bundle";
  if (size < sizeof bundleTag || std::memcmp(data, bundleTag, sizeof bundleTag) != 0) {
    commands->push_back(readMessage(data, size));
    return true;
  }
  if (depth >= deepestBundle) {
    commands->push_back(failure("OSC bundles nested too deep"));
    return true;
  }
  // "#bundle\0", an 8-byte time tag, then elements each led by its size.
  size_t at = 16;
  if (size < at) {
    commands->push_back(failure("truncated OSC bundle"));
    return true;
  }
  while (at < size) {
    if (size - at < 4) {
      commands->push_back(failure("truncated OSC bundle"));
      return true;
    }
    uint32_t length = bigEndian32(data + at);
    at += 4;
    if (length > size - at || length % 4 != 0) {
      commands->push_back(failure("truncated OSC bundle"));
      return true;
    }
    if (commands->size() >= mostMessages) {
      commands->push_back(failure("too many messages in one OSC packet"));
      return false;
    }
    if (!readElement(data + at, length, depth + 1, commands))
      return false;
    at += length;
  }
  return true;
}

std::vector<char> serialised(lo_message message, const char *path) {
  if (!message)
    return {};
  std::vector<char> packet(lo_message_length(message, path));
  size_t size = packet.size();
  lo_message_serialise(message, path, packet.data(), &size);
  lo_message_free(message);
  packet.resize(size);
  return packet;
}

} // namespace

std::vector<OscCommand> readOscPacket(const void *data, size_t size) {
  std::vector<OscCommand> commands;
  if (size == 0 || size % 4 != 0) {
    commands.push_back(failure("not an OSC packet (" + std::to_string(size) + " bytes)"));
    return commands;
  }
  readElement(static_cast<const unsigned char *>(data), size, 0, &commands);
  return commands;
}

std::vector<char> oscValuePacket(const std::string &name, const std::string &value) {
  lo_message message = lo_message_new();
  if (message && (lo_message_add_string(message, name.c_str()) != 0 ||
                  lo_message_add_string(message, value.c_str()) != 0)) {
    lo_message_free(message);
    return {};
  }
  return serialised(message, "/zelvaronix/value");
}

std::vector<char> oscDisplayPacket(int n, const std::string &file) {
  lo_message message = lo_message_new();
  if (message && (lo_message_add_int32(message, n) != 0 ||
                  lo_message_add_string(message, file.c_str()) != 0)) {
    lo_message_free(message);
    return {};
  }
  return serialised(message, "/zelvaronix/display");
}

} // namespace remote
