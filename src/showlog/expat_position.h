// Where expat stands in its input: the line and the byte offset, through the 64-bit calls
// when the installed expat has them (newer ones deprecate the older calls).
#pragma once

#include <expat.h>

inline long long xmlLine(XML_Parser parser) {
#ifdef ZV_EXPAT_HAS_64
  return static_cast<long long>(XML_GetCurrentLineNumber64(parser));
#else
  return static_cast<long long>(XML_GetCurrentLineNumber(parser));
#endif
}

inline long long xmlByteIndex(XML_Parser parser) {
#ifdef ZV_EXPAT_HAS_64
  return static_cast<long long>(XML_GetCurrentByteIndex64(parser));
#else
  return static_cast<long long>(XML_GetCurrentByteIndex(parser));
#endif
}
