#include "platform/digits.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace platform {

const char *significantDigits(double value, int ndigits, int *decpt, int *sign) {
  static char out[20];
  *sign = std::signbit(value) ? 1 : 0;
  *decpt = 0;
  out[0] = '\0';
  if (!std::isfinite(value))
    return out;
  if (ndigits < 1)
    ndigits = 1;
  if (ndigits > 17)
    ndigits = 17;
  if (value == 0.0) {
    std::memset(out, '0', ndigits);
    out[ndigits] = '\0';
    return out;
  }
  // 17 significant digits name the double exactly enough that a half (31.25) shows as
  // the digit 5 followed by zeros, so rounding half up on them matches the decimal value.
  char sci[40];
  std::snprintf(sci, sizeof sci, "%.16e", std::fabs(value));
  char digits[18];
  int n = 0;
  const char *p = sci;
  for (; *p && *p != 'e'; ++p)
    if (*p >= '0' && *p <= '9')
      digits[n++] = *p;
  int exponent = std::atoi(p + 1);
  int point = exponent + 1;
  bool roundUp = ndigits < n && digits[ndigits] >= '5';
  std::memcpy(out, digits, ndigits);
  out[ndigits] = '\0';
  if (roundUp) {
    int i = ndigits - 1;
    while (i >= 0 && out[i] == '9')
      out[i--] = '0';
    if (i >= 0) {
      ++out[i];
    } else {
      out[0] = '1';
      ++point;
    }
  }
  *decpt = point;
  return out;
}

} // namespace platform
