/*
 * Checks the caption text built from a delay, a frame rate or a Link session together with an
 * elapsed time in milliseconds, and the rate and beat texts it contains. Four tests walk tables of
 * cases, call the function under test once per row and compare the whole string, so spacing,
 * plurals and the trailing blank count too. No state is shared between the tests.
 */
#include "show/caption.h"

#include <gtest/gtest.h>

namespace {

// Rates are 1000 / ms and beats 60000 / ms: 152 ms gives 6.578, shown as 6.58 fps, and 394.7, cut
// to 394 bpm. A delay of zero or less shows no rate of its own, only the milliseconds.
TEST(CaptionTest, WorkedExamples) {
  struct Case {
    int delay, elapsed;
    const char *caption;
  } cases[] = {
      {150, 152,
       "Zelvaronix 1.0 beta 4.05  -  150 ms  6.67 fps  400 bpm   (152 ms  6.58 fps  394 bpm) "},
      {0, 152, "Zelvaronix 1.0 beta 4.05  -  0 ms     (152 ms  6.58 fps  394 bpm) "},
      {100, 2000,
       "Zelvaronix 1.0 beta 4.05  -  100 ms  10.0 fps  600 bpm   (2000 ms  .50 fps  30 bpm) "},
      {-20, 7, "Zelvaronix 1.0 beta 4.05  -  -20 ms     (7 ms  143. fps  8571 bpm) "},
  };
  for (const Case &c : cases)
    EXPECT_EQ(c.caption, captionText(c.delay, c.elapsed)) << c.delay << " " << c.elapsed;
}

// The beats come from the exact rate: 2997/100 is 29.97 fps, times 60 is 1798.2, shown as 1798
// bpm.
TEST(CaptionTest, ARateTakesThePlaceOfTheDelay) {
  struct Case {
    platform::FrameRate rate;
    int elapsed;
    const char *caption;
  } cases[] = {
      {{24, 1}, 42, "Zelvaronix 1.0 beta 4.05  -  24 fps  1440 bpm   (42 ms  23.8 fps  1428 bpm) "},
      {{2997, 100},
       33,
       "Zelvaronix 1.0 beta 4.05  -  29.97 fps  1798 bpm   (33 ms  30.3 fps  1818 bpm) "},
      {{30000, 1001},
       34,
       "Zelvaronix 1.0 beta 4.05  -  30000/1001 fps  1798 bpm   (34 ms  29.4 fps  1764 bpm) "},
  };
  for (const Case &c : cases)
    EXPECT_EQ(c.caption, rateCaptionText(c.rate, c.elapsed));
}

TEST(CaptionTest, ALinkSessionsTempoAndPeersTakeThePlaceOfTheDelay) {
  struct Case {
    double tempo;
    const char *beats;
    size_t peers;
    int elapsed;
    const char *caption;
  } cases[] = {
      {120, "1", 0, 500,
       "Zelvaronix 1.0 beta 4.05  -  Link 120 bpm  1 beat  0 peers   (500 ms  2.00 fps  120 bpm) "},
      {127.5, "1/2", 1, 235,
       "Zelvaronix 1.0 beta 4.05  -  Link 127.5 bpm  1/2 beats  1 peer   (235 ms  4.26 fps  255 "
       "bpm) "},
      {90, "4", 3, 2667,
       "Zelvaronix 1.0 beta 4.05  -  Link 90 bpm  4 beats  3 peers   (2667 ms  .37 fps  22 bpm) "},
  };
  for (const Case &c : cases)
    EXPECT_EQ(c.caption, linkCaptionText(c.tempo, c.beats, c.peers, c.elapsed));
}

TEST(CaptionTest, RateTextPlacesThreeDigitsAroundThePoint) {
  struct Case {
    int ms;
    const char *text;
  } cases[] = {
      {2000, ".50"},
      {10005, ".10"},
      {150, "6.67"},
      {152, "6.58"},
      {1000, "1.00"},
      {400, "2.50"},
      {100, "10.0"},
      {13, "76.9"},
      {32, "31.3"},
      {10, "100."},
      {7, "143."},
      {2, "500."},
      // Beyond the three-digit placements: a 1 ms time and times above 10005 ms.
      {1, "1000."},
      {20000, ".05"},
      {300000, ".00"},
  };
  for (const Case &c : cases)
    EXPECT_EQ(c.text, rateText(1000.0 / c.ms)) << c.ms << " ms";
}

// 1000 / 9 is 111.11 a second, or 6666.7 a minute, cut to 6666; starting from a rounded 111 would
// give 6660.
TEST(CaptionTest, BeatCountTruncatesTheUnroundedRate) {
  EXPECT_EQ("400", beatText(1000.0 / 150));
  EXPECT_EQ("394", beatText(1000.0 / 152));
  EXPECT_EQ("8571", beatText(1000.0 / 7));
  EXPECT_EQ("20000", beatText(1000.0 / 3));
  EXPECT_EQ("6666", beatText(1000.0 / 9));
}

TEST(CaptionTest, ZeroElapsedShowsAnInfiniteRate) {
  EXPECT_EQ("Zelvaronix 1.0 beta 4.05  -  150 ms  6.67 fps  400 bpm   (0 ms  inf fps  inf bpm) ",
            captionText(150, 0));
}

} // namespace
