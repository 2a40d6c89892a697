// Digit texts for the caption: the significant digits of a double.
#pragma once

namespace platform {

// The first ndigits (1 to 17) significant decimal digits of value, rounded half up on the
// value's shortest exact-enough expansion. *decpt receives the position of the decimal
// point relative to the digits (digits "667" with *decpt 1 mean 6.67), *sign is non-zero
// for a negative value. The text lives in a static buffer until the next call. Zero gives
// all zeros with *decpt 0; infinities and NaN give an empty text with *decpt 0.
const char *significantDigits(double value, int ndigits, int *decpt, int *sign);

} // namespace platform
