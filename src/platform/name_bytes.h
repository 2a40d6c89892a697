// How the show log carries a name's bytes that XML cannot: each travels as the private-use
// character U+F700 + byte, which the show writes and the report turns back into the byte.
// Header-only: the report tool uses it without linking the show's platform library.
#pragma once

#include <string>

namespace platform {

const unsigned nameByteBase = 0xF700;

// Bytes outside UTF-8's single-byte range, and control characters other than tab, line feed
// and carriage return (which XML allows, and the log writes as character references).
inline bool travelsAsPrivateUse(unsigned b) {
  return b >= 0x80 || (b > 0 && b < 0x20 && b != '\t' && b != '\n' && b != '\r');
}

inline void appendUtf8(std::string &out, unsigned long code) {
  if (code < 0x80) {
    out += static_cast<char>(code);
  } else if (code < 0x800) {
    out += static_cast<char>(0xC0 | (code >> 6));
    out += static_cast<char>(0x80 | (code & 0x3F));
  } else if (code < 0x10000) {
    out += static_cast<char>(0xE0 | (code >> 12));
    out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (code >> 18));
    out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code & 0x3F));
  }
}

} // namespace platform
