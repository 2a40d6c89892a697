/*
 * Checks how numbers become text: significantDigits gives bare digits with the point's place and
 * the sign apart, decimalText a finished number.
 */
#include "platform/decimal_text.h"
#include "platform/digits.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace {

TEST(DigitsTest, SignificantDigitsRoundHalvesUpAndPlaceThePoint) {
  // decpt counts the digits before the point: "313" with 2 is 31.3. Rounding up may move it: 999.6
  // becomes 1000, so "100" with 4.
  struct Case {
    double value;
    const char *digits;
    int decpt;
  } cases[] = {
      {31.25, "313", 2},          {1000.0 / 150, "667", 1}, {0.5, "500", 0},
      {1000.0 / 10005, "100", 0}, {999.6, "100", 4},        {0.05, "500", -1},
      {1000.0, "100", 4},         {0.0, "000", 0},          {123456.0, "123", 6},
  };
  for (const Case &c : cases) {
    // Starting at 99 shows that the call sets both.
    int decpt = 99, sign = 99;
    std::string digits = platform::significantDigits(c.value, 3, &decpt, &sign);
    EXPECT_EQ(c.digits, digits) << c.value;
    EXPECT_EQ(c.decpt, decpt) << c.value;
    EXPECT_EQ(0, sign) << c.value;
  }
  int decpt = 0, sign = 0;
  EXPECT_STREQ("250", platform::significantDigits(-2.5, 3, &decpt, &sign));
  EXPECT_EQ(1, sign);
  EXPECT_STREQ("", platform::significantDigits(INFINITY, 3, &decpt, &sign));
}

TEST(DigitsTest, DecimalTextDropsTrailingZerosAndThePoint) {
  // A negative value that rounds to nothing loses its sign too, while zeros before the point stay.
  struct Case {
    double value;
    int places;
    const char *text;
  } cases[] = {
      {120, 2, "120"},   {127.5, 2, "127.5"},   {99.256, 2, "99.26"},    {0.0004, 3, "0"},
      {-0.0004, 3, "0"}, {-15.25, 2, "-15.25"}, {2.6510001, 3, "2.651"}, {1e6, 0, "1000000"},
      {NAN, 2, "nan"},   {INFINITY, 2, "inf"},
  };
  for (const Case &c : cases)
    EXPECT_EQ(c.text, platform::decimalText(c.value, c.places)) << c.value << " at " << c.places;
}

} // namespace
