/*
 * Checks how two logs are compared and how the result is put into words. Log texts are built from
 * lists of show times, parsed, and handed to compareShowLogs as display passes. The expected
 * figures follow from running sums: a display's time is the sum of the show times before it, and
 * differences are taken over the displays both logs have. comparisonLines is tested apart from
 * that, on results filled in by hand.
 */
#include "report/show_compare.h"
#include "sample_logs.h"

#include <gtest/gtest.h>

using showlogtest::Display;
using showlogtest::makeLog;
using showlogtest::parsed;

namespace {

// A log of displays pics/<stem><k>.jpg with these show times.
std::string logOf(const std::vector<long long> &showtimes, const std::string &stem = "p") {
  // Planned time, sleep and pause are the same for every display, so two logs with the same stem
  // differ in nothing but their show times and length.
  std::vector<Display> show;
  for (size_t k = 0; k < showtimes.size(); ++k)
    show.push_back({"pics/" + stem + std::to_string(k) + ".jpg", showtimes[k], 100, 10, 0, 0});
  return makeLog(show);
}

// Compares without start marks, so both shows count from their first display. A refusal is
// recorded as a failure and the result still returned, for the caller's own checks to go on.
report::Comparison compared(const std::string &a, const std::string &b) {
  showlog::ShowLog logA = parsed(a), logB = parsed(b);
  report::Comparison c;
  std::string error;
  EXPECT_TRUE(
      report::compareShowLogs(showlog::displaysOf(logA), showlog::displaysOf(logB), c, error))
      << error;
  return c;
}

// text up to and a little into the element of display k, as a killed show leaves it.
std::string cutInto(const std::string &text, size_t k) {
  // The searched text is 23 characters long for a one-digit k, so 40 keeps 17 more and the cut
  // falls just after the show time, with the element still open. The log must hold display k under
  // the stem p: otherwise find gives npos and the sum wraps round to 39.
  return text.substr(0, text.find("<img file=\"pics/p" + std::to_string(k) + ".jpg\"") + 40);
}

} // namespace

TEST(ShowCompare, SetsTheTimeOfEachDisplayFromTheFirstAgainstTheOtherLogs) {
  const std::string steady = logOf({100, 100, 100, 100, 100, 100});
  std::string slowStart = logOf({100, 100, 100, 100, 100, 100});
  // The 20 characters replaced are exactly the init element's opening and its 120, so no display's
  // show time is touched.
  slowStart.replace(slowStart.find("<init showtime=\"120\""), 20, "<init showtime=\"5000\"");
  // With B held 130 and then 70 ms, its displays start at 0, 100, 230 and 300 against A's 0, 100,
  // 200 and 300. The differences 0, 0, 30, 0 give the largest, 30, at display 2, and a median of
  // 0. In the running-ahead case they are 0, 10, 20, 30, and the lower middle is 10.
  struct Case {
    const char *what;
    std::string a, b;
    size_t displaysA, displaysB, compared;
    long long largest;
    size_t largestAt;
    long long median;
  } cases[] = {
      {"the same show", steady, steady, 6, 6, 6, 0, 0, 0},
      // A display's own show time moves only the displays after it.
      {"one display held, the next shortened", logOf({100, 100, 100, 100}),
       logOf({100, 130, 70, 100}), 4, 4, 4, 30, 2, 0},
      {"drifting behind", logOf({100, 100, 100, 100, 100}), logOf({110, 110, 110, 110, 110}), 5, 5,
       5, 40, 4, 20},
      // Ahead counts as much as behind; an even count takes the lower middle.
      {"running ahead", logOf({100, 100, 100, 100}), logOf({90, 90, 90, 90}), 4, 4, 4, 30, 3, 10},
      {"the largest difference first reached", logOf({100, 100, 100, 100}),
       logOf({150, 100, 50, 150}), 4, 4, 4, 50, 1, 0},
      {"the start-up is no display's time", steady, slowStart, 6, 6, 6, 0, 0, 0},
      {"the second log shorter", steady, logOf({100, 150, 100}), 6, 3, 3, 50, 2, 0},
      {"the first log shorter", logOf({100, 150}), steady, 2, 6, 2, 0, 0, 0},
      {"a log cut inside display 4", logOf({100, 120, 100, 100, 100, 100}),
       cutInto(logOf({100, 100, 100, 100, 100, 100}), 4), 6, 4, 4, 20, 2, 0},
      {"one display each", logOf({100}), logOf({900}), 1, 1, 1, 0, 0, 0},
      {"a log cut before its first display", steady, cutInto(steady, 0), 6, 0, 0, 0, 0, 0},
  };
  for (const Case &k : cases) {
    report::Comparison c = compared(k.a, k.b);
    EXPECT_EQ(k.displaysA, c.displaysA) << k.what;
    EXPECT_EQ(k.displaysB, c.displaysB) << k.what;
    EXPECT_EQ(k.compared, c.compared) << k.what;
    EXPECT_EQ(k.largest, c.largest) << k.what;
    EXPECT_EQ(k.largestAt, c.largestAt) << k.what;
    EXPECT_EQ(k.median, c.median) << k.what;
    // Every log here uses the stem p, so the names agree however far the times drift.
    EXPECT_EQ(0u, c.filesDiffer) << k.what;
  }
}

// From the start marks, a show that started later is that much later at every display, and a
// replay whose first display was late but whose later ones kept their times differs there only.
TEST(ShowCompare, FromTheStartMarksTheTimeToTheFirstDisplayCounts) {
  // In the last case A's displays start at 120, 220, 320 and 420 and B's at 152, 220, 320 and 420.
  // The 32 ms B lost at the start are made up by its shorter first display, so only display 0
  // differs and the median is 0.
  struct Case {
    const char *what;
    long long startA, startB;
    std::vector<long long> a, b;
    long long largest;
    size_t largestAt;
    long long median;
  } cases[] = {
      {"the same start", 120, 120, {100, 100, 100}, {100, 100, 100}, 0, 0, 0},
      {"a later start", 120, 5000, {100, 100, 100}, {100, 100, 100}, 4880, 0, 4880},
      {"a first display late, the rest on time",
       120,
       152,
       {100, 100, 100, 100},
       {68, 100, 100, 100},
       32,
       0,
       0},
  };
  for (const Case &k : cases) {
    showlog::ShowLog logA = parsed(logOf(k.a)), logB = parsed(logOf(k.b));
    report::Comparison c;
    std::string error;
    // The start marks come from the two functions passed in, as logOf gives every log the same
    // start-up of 120 ms.
    ASSERT_TRUE(report::compareShowLogs(
        showlog::displaysOf(logA), showlog::displaysOf(logB), c, error, [&k] { return k.startA; },
        [&k] { return k.startB; }))
        << error;
    EXPECT_EQ(k.largest, c.largest) << k.what;
    EXPECT_EQ(k.largestAt, c.largestAt) << k.what;
    EXPECT_EQ(k.median, c.median) << k.what;
  }
}

TEST(ShowCompare, CountsTheComparedDisplaysWhoseFilesDifferAndNamesTheFirst) {
  std::vector<Display> other;
  for (int k = 0; k < 6; ++k)
    other.push_back({"pics/p" + std::to_string(k) + ".jpg", 100, 100, 10, 0, 0});
  other[1].file = "pics/x1.jpg";
  // Just a space at the end, which must count as another file: names are compared exactly.
  other[3].file = "pics/p3.jpg ";
  // Beyond the shorter log, files are not compared.
  other[5].file = "pics/x5.jpg";
  // Five displays against six leaves display 5 out, so the count is 2 and not 3.
  report::Comparison c = compared(logOf({100, 100, 100, 100, 100}), makeLog(other));
  EXPECT_EQ(5u, c.compared);
  EXPECT_EQ(2u, c.filesDiffer);
  EXPECT_EQ(1u, c.firstFileDiffer);
  EXPECT_EQ("pics/p1.jpg", c.firstFileA);
  EXPECT_EQ("pics/x1.jpg", c.firstFileB);
}

TEST(ShowCompare, PassesOnTheMessageOfALogThatCannotBeRead) {
  showlog::ShowLog good = parsed(logOf({100, 100}));
  // A pass that hands over no display and fails with a message, as for a file that cannot be
  // opened.
  showlog::DisplayPass failing = [](const showlog::DisplaySink &, std::string &error) {
    error = "b.xml: cannot open: No such file or directory";
    return false;
  };
  // Each side fails in turn, since a failure of the second log must not be lost after the first
  // was read well.
  for (bool firstFails : {true, false}) {
    report::Comparison c;
    // A count that two displays could never give, so a result cleared or partly filled before the
    // failure would show.
    c.compared = 99;
    std::string error;
    EXPECT_FALSE(report::compareShowLogs(firstFails ? failing : showlog::displaysOf(good),
                                         firstFails ? showlog::displaysOf(good) : failing, c,
                                         error));
    EXPECT_EQ("b.xml: cannot open: No such file or directory", error);
    EXPECT_EQ(99u, c.compared) << "a failed comparison leaves the result alone";
  }
}

TEST(ShowCompare, LinesSayWhatWasComparedAndWhatWasNot) {
  report::Comparison full;
  full.displaysA = 7;
  full.displaysB = 5;
  full.compared = 5;
  full.largest = 48;
  full.largestAt = 3;
  full.median = 12;
  full.filesDiffer = 2;
  full.firstFileDiffer = 1;
  full.firstFileA = "pics/b.jpg";
  full.firstFileB = "pics/z.jpg";
  // The fields not set here stay at their defaults, which is where the zeros of the expected line
  // come from. With counts of one it tests the singular wording on both the compared and the
  // left-out side.
  report::Comparison single;
  single.displaysA = 1;
  single.displaysB = 2;
  single.compared = 1;
  single.filesDiffer = 1;
  single.firstFileA = "a.jpg";
  single.firstFileB = "b.jpg";
  // With nothing compared there is neither a largest difference nor a median to tell, so the first
  // line stops after the count and no line about files follows.
  report::Comparison none;
  none.displaysB = 3;
  struct Case {
    // Held by reference, so the three results above must outlive the table.
    const report::Comparison &comparison;
    std::vector<std::string> lines;
  } cases[] = {
      {full,
       {"compared 5 displays: largest difference 48 ms (display 3), median 12 ms",
        "A.xml has 7 displays, B.xml has 5 displays: the last 2 displays of A.xml are not "
        "compared",
        "the files of 2 displays differ, the first at display 1: pics/b.jpg in A.xml, "
        "pics/z.jpg in B.xml"}},
      {single,
       {"compared 1 display: largest difference 0 ms (display 0), median 0 ms",
        "A.xml has 1 display, B.xml has 2 displays: the last 1 display of B.xml is not compared",
        "the files of 1 display differ, the first at display 0: a.jpg in A.xml, b.jpg in B.xml"}},
      {none,
       {"compared 0 displays",
        "A.xml has 0 displays, B.xml has 3 displays: the last 3 displays of B.xml are not "
        "compared"}},
  };
  for (const Case &k : cases)
    EXPECT_EQ(k.lines, report::comparisonLines(k.comparison, "A.xml", "B.xml"));
}
