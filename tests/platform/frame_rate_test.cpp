/*
 * Checks how frame rates are read as exact fractions and how a schedule turns them into whole
 * milliseconds. parseFrameRate fills a FrameRate, which start hands to a FrameSchedule. nextDue
 * and nextSpan then describe the coming display and displayed moves on to the one after it, so a
 * loop has to read them before that call. Due times are the exact ones rounded down, which keeps
 * rounding from adding up.
 */
#include "platform/frame_rate.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

using platform::FrameRate;
using platform::FrameSchedule;

// Fractions come out in lowest terms: 23.976 is 23976/1000, and dividing both by 8 gives 2997/125.
// 30000/1001 has no decimal that ends, so its text stays a fraction.
TEST(FrameRateTest, ReadsNumbersAndFractions) {
  struct Case {
    const char *text;
    int64_t num, den;
    const char *shown;
  } cases[] = {
      {"24", 24, 1, "24"},
      {"25", 25, 1, "25"},
      {"29.97", 2997, 100, "29.97"},
      {"23.976", 2997, 125, "23.976"},
      {"30000/1001", 30000, 1001, "30000/1001"},
      {"24000/1001", 24000, 1001, "24000/1001"},
      {"60/2", 30, 1, "30"},
      {"24.000", 24, 1, "24"},
      {"0.5", 1, 2, "0.5"},
      {"1.", 1, 1, "1"},
      {"1000", 1000, 1, "1000"},
      {"1000.000", 1000, 1, "1000"},
      {"0024", 24, 1, "24"},
      {"0.000000001", 1, 1000000000, "0.000000001"},
  };
  for (const Case &c : cases) {
    FrameRate rate;
    ASSERT_TRUE(platform::parseFrameRate(c.text, &rate)) << c.text;
    EXPECT_EQ(c.num, rate.num) << c.text;
    EXPECT_EQ(c.den, rate.den) << c.text;
    EXPECT_EQ(c.shown, platform::frameRateText(rate)) << c.text;
  }
}

TEST(FrameRateTest, RefusesWhatIsNotARateAboveZeroAndUpTo1000) {
  const char *refused[] = {"",        "0",           "0.0",          "0/5",          "-24",
                           "+24",     "abc",         "24fps",        " 24",          "24 ",
                           "1e3",     ".",           "1.2.3",        "24/",          "/1001",
                           "30000/0", "1000.001",    "1001",         "2001/2",       "30/-1",
                           "0x18",    "99999999999", "0.0000000001", "1/99999999999"};
  for (const char *text : refused) {
    // Starting from 7/3 shows that a refused text leaves the caller's rate as it was.
    FrameRate rate{7, 3};
    EXPECT_FALSE(platform::parseFrameRate(text, &rate)) << '"' << text << '"';
    EXPECT_EQ(7, rate.num) << text;
    EXPECT_EQ(3, rate.den) << text;
  }
}

FrameRate rateOf(const char *text) {
  FrameRate rate;
  EXPECT_TRUE(platform::parseFrameRate(text, &rate)) << text;
  return rate;
}

TEST(FrameRateTest, DueTimesStayWithinAMillisecondOfTheExactOnes) {
  struct Case {
    const char *rate;
    int displays;
    int64_t total; // ms planned for all of them
  } cases[] = {
      {"24", 240, 10000},         {"25", 500, 20000},       {"29.97", 2997, 100000},
      {"30000/1001", 300, 10010}, {"23.976", 2997, 125000}, {"1000", 777, 777},
  };
  for (const Case &c : cases) {
    FrameRate rate = rateOf(c.rate);
    FrameSchedule schedule;
    schedule.start(rate, 5000);
    double exactPeriod = 1000.0 * rate.den / rate.num;
    int64_t sum = 0;
    for (int n = 1; n <= c.displays; ++n) {
      int64_t due = schedule.nextDue();
      double exact = 5000 + n * exactPeriod;
      // The due time may equal the exact one but not pass it; 1e-6 absorbs the error of the double
      // where the exact time is a whole millisecond.
      ASSERT_LE(static_cast<double>(due), exact + 1e-6) << c.rate << " display " << n;
      ASSERT_GT(static_cast<double>(due), exact - 1.0) << c.rate << " display " << n;
      sum += schedule.nextSpan();
      schedule.displayed();
    }
    EXPECT_EQ(c.total, sum) << c.rate;
    EXPECT_EQ(5000 + c.total, schedule.nextDue() - schedule.nextSpan()) << c.rate;
  }
}

// A period is 41.67 ms, so the due times 41, 83 and 125 give spans of 41, 42 and 42. Spans all
// rounded to 42 would run 8 ms late each second.
TEST(FrameRateTest, SpansAlternateInsteadOfRoundingOneWay) {
  FrameSchedule schedule;
  schedule.start(rateOf("24"), 0);
  std::vector<int64_t> spans;
  for (int n = 0; n < 9; ++n) {
    spans.push_back(schedule.nextSpan());
    schedule.displayed();
  }
  EXPECT_EQ((std::vector<int64_t>{41, 42, 42, 41, 42, 42, 41, 42, 42}), spans);
}

TEST(FrameRateTest, RestartMakesTheGivenTickDisplayZero) {
  FrameSchedule schedule;
  schedule.start(rateOf("30000/1001"), 100);
  for (int n = 0; n < 17; ++n)
    schedule.displayed();
  // The 17 displays are forgotten but the rate is kept: periods of 33.37 ms count from 12345
  // again, giving 33, then 66.
  schedule.restart(12345);
  EXPECT_EQ(12345 + 33, schedule.nextDue());
  EXPECT_EQ(33, schedule.nextSpan());
  schedule.displayed();
  EXPECT_EQ(12345 + 66, schedule.nextDue());
  schedule.stop();
  EXPECT_FALSE(schedule.active());
}

TEST(FrameRateTest, SlowRatesAndLongShowsDoNotOverflow) {
  FrameSchedule schedule;
  schedule.start(rateOf("0.000000001"), 0);
  EXPECT_EQ(int64_t{1000000000000}, schedule.nextSpan());
  schedule.start(rateOf("30000/1001"), 0);
  // A year of displays: still exact.
  int64_t n = int64_t{365} * 24 * 3600 * 30000 / 1001;
  // n is about 945 million, so n * 1001 * 1000 is near 9.5e14: far past 32 bits, well inside 64.
  EXPECT_EQ(n * 1001 * 1000 / 30000, schedule.offset(n));
}

} // namespace
