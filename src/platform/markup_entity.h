// The entities of the characters that would end or open markup, shared by the show log's XML
// and the report's HTML. Header-only, like name_bytes.h, for the report tool.
#pragma once

namespace platform {

// The entity of &, <, > or ", or for the apostrophe the given one (the log's XML writes
// &apos;, which HTML 4 lacks, so the page writes &#39;); nullptr for any other byte.
inline const char *markupEntity(unsigned char c, const char *apostrophe) {
  switch (c) {
  case '&':
    return "&amp;";
  case '<':
    return "&lt;";
  case '>':
    return "&gt;";
  case '"':
    return "&quot;";
  case '\'':
    return apostrophe;
  default:
    return nullptr;
  }
}

} // namespace platform
