/*
 * Turns the log's raw bytes, coordinates and paths into text that can go into the page. htmlText
 * walks its input one UTF-8 sequence at a time: utf8Length judges what starts at each position,
 * and the answer decides between a hex escape, an entity and a plain copy. The functions share no
 * state.
 */
#include "report/text_format.h"

#include "platform/decimal_text.h"
#include "platform/markup_entity.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace report {

namespace {

// Length of the well-formed UTF-8 sequence at p (at most left bytes), 0 when there is none.
size_t utf8Length(const unsigned char *p, size_t left) {
  unsigned char c = p[0];
  size_t len;
  // Bounds for the second byte, narrowed after E0 and F0 to refuse overlong forms, after ED
  // surrogates, and after F4 values beyond U+10FFFF.
  unsigned char lo = 0x80, hi = 0xBF;
  if (c < 0x80)
    return 1;
  if (c >= 0xC2 && c <= 0xDF) {
    len = 2;
  } else if (c >= 0xE0 && c <= 0xEF) {
    len = 3;
    if (c == 0xE0)
      lo = 0xA0;
    if (c == 0xED)
      hi = 0x9F;
  } else if (c >= 0xF0 && c <= 0xF4) {
    len = 4;
    if (c == 0xF0)
      lo = 0x90;
    if (c == 0xF4)
      hi = 0x8F;
  } else {
    return 0;
  }
  // The length test comes first so that p[1] is not read past the end.
  if (left < len || p[1] < lo || p[1] > hi)
    return 0;
  for (size_t i = 2; i < len; ++i)
    if (p[i] < 0x80 || p[i] > 0xBF)
      return 0;
  return len;
}

} // namespace

std::string htmlText(const std::string &raw) {
  std::string out;
  out.reserve(raw.size());
  const unsigned char *p = reinterpret_cast<const unsigned char *>(raw.data());
  size_t n = raw.size();
  for (size_t i = 0; i < n;) {
    unsigned char c = p[i];
    size_t len = utf8Length(p + i, n - i);
    if (len == 0 || (c < 0x20 && c != '\t' && c != '\n') || c == 0x7F) {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02X", c);
      out += hex;
      ++i;
      continue;
    }
    if (const char *entity = platform::markupEntity(c, "&#39;"))
      out += entity;
    else
      out.append(raw, i, len);
    i += len;
  }
  return out;
}

std::string svgNumber(double value) { return platform::decimalText(value, 2); }

std::string baseName(const std::string &path) {
  size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

} // namespace report
