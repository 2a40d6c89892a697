/*
 * Checks the figures the report draws from a show and the text it makes of them. Tests of whole
 * shows build a log text, parse it and pass the log to computeFacts, whose result goes with the
 * same log into factLines; the histogram and bucket tests fill records directly. The expected
 * values are worked out by hand from the input, so a change to the sample logs reaches these tests
 * as well. Medians of an even count are the lower of the two middle values throughout.
 */
#include "report/ffconcat_script.h"
#include "report/html_report.h"
#include "report/show_stats.h"
#include "sample_logs.h"

#include <gtest/gtest.h>

#include <climits>
#include <numeric>

using showlogtest::parsed;

TEST(ShowStats, FactsOfTheExampleShow) {
  report::Facts f = report::computeFacts(parsed(showlogtest::exampleLog()));
  EXPECT_EQ(6u, f.displays);
  EXPECT_EQ(451 + 151 + 1151 + 797 + 91 + 52, f.total);
  // The fourth display has 797 and 796 as its two planned times; the first of them is the one
  // summed.
  EXPECT_EQ(150 + 150 + 1150 + 797 + 91 + 52, f.planned);
  EXPECT_NEAR(2693.0 / 2390.0, f.drift, 1e-12);
  EXPECT_EQ(2u, f.late);
  // Lateness adds up the negative sleeps as positive amounts, here -299 and -146. Positive sleeps
  // do not offset them.
  EXPECT_EQ(299 + 146, f.lateness);
  EXPECT_EQ(2u, f.pausedDisplays);
  EXPECT_EQ(1500, f.paused);
  EXPECT_EQ(1u, f.forced);
  ASSERT_TRUE(f.hasRunTime);
  // Taken from sec and ms of the two marks: 3 s less 156 ms, as the end's 47 ms lie below the
  // start's 203.
  EXPECT_EQ(2844, f.runTime);
  EXPECT_EQ(52, f.minShow);
  // Sorted, the show times are 52, 91, 151, 451, 797 and 1151, and the third is taken.
  EXPECT_EQ(151, f.medianShow);
  EXPECT_EQ(1151, f.maxShow);
}

TEST(ShowStats, SleepOfZeroIsNotLate) {
  report::Facts f = report::computeFacts(
      parsed(showlogtest::makeLog({{"a.jpg", 150, 150, 0, 0, 0}, {"b.jpg", 151, 150, -1, 0, 0}})));
  EXPECT_EQ(1u, f.late);
  EXPECT_EQ(1, f.lateness);
}

TEST(ShowStats, FactLinesOfAnUnfinishedLog) {
  std::string text = showlogtest::exampleLog();
  // The 22 characters reach just past the closing quote of the file name. The reader thus knows
  // which picture was up but has no figures for it, leaving three full displays.
  showlog::ShowLog log = parsed(text.substr(0, text.find("<img file=\"pics/c.jpg\"") + 22));
  auto lines = report::factLines(log, report::computeFacts(log));
  // Gives a marker text for a label that is not there, so the absence of a line can be checked
  // like a value.
  auto value = [&](const std::string &label) {
    for (const auto &l : lines)
      if (l.first == label)
        return l.second;
    return std::string("(missing)");
  };
  EXPECT_EQ("\u2014 (the log is unfinished)", value("End"));
  EXPECT_EQ("(missing)", value("Run time (start to end mark)"));
  EXPECT_EQ("3", value("Displays"));
  EXPECT_EQ("pics/c.jpg (no record)", value("On screen when the log stops"));
  // Over the three complete displays: 1753 ms shown against 1450 ms planned.
  EXPECT_EQ("1.2090 (+20.90 %)", value("Drift (total / planned)"));
}

TEST(ShowStats, HistogramCountsEveryDisplayOnce) {
  std::vector<showlog::Record> d;
  // In bins of 5 from -5 on, -2 falls in the first, 0, 0, 1 and 3 in the second, the three 7s in
  // the third and 25 in the seventh. A value on an edge belongs to the bin above it, and the empty
  // bins between are kept.
  for (long long diff : {0, 0, 1, 3, -2, 25, 7, 7, 7}) {
    showlog::Record r;
    r.planned = 150;
    r.showtime = 150 + diff;
    d.push_back(r);
  }
  report::Histogram h = report::realMinusPlanned(d, 10);
  EXPECT_EQ(5, h.width);
  EXPECT_EQ(-5, h.lo);
  EXPECT_EQ((std::vector<size_t>{1, 4, 3, 0, 0, 0, 1}), h.counts);
  EXPECT_EQ(0u, h.under);
  EXPECT_EQ(0u, h.over);
  EXPECT_EQ(-2, h.minValue);
  EXPECT_EQ(25, h.maxValue);
}

TEST(ShowStats, HistogramGathersOutliersInTheEndBins) {
  std::vector<showlog::Record> d(300);
  for (size_t i = 0; i < d.size(); ++i) {
    d[i].planned = 150;
    d[i].showtime = 150 + static_cast<long long>(i % 20) - 10;
  }
  // Two extremes, 60000 and -5150 ms off plan, among differences of -10 to 9. They must not
  // stretch the bins, which stay 1 ms wide, and are counted as over and under instead.
  d[17].showtime = 60150;
  d[18].showtime = -5000;
  report::Histogram h = report::realMinusPlanned(d, 40);
  EXPECT_EQ(1, h.width);
  EXPECT_EQ(1u, h.under);
  EXPECT_EQ(1u, h.over);
  // The 2 stands for the display under and the one over, so that none of the 300 is lost or
  // counted twice.
  EXPECT_EQ(300u, std::accumulate(h.counts.begin(), h.counts.end(), size_t(0)) + 2);
  // The true extreme is still reported, although its display has no bin of its own.
  EXPECT_EQ(60000, h.maxValue);
}

TEST(ShowStats, BucketsSummariseTheirDisplays) {
  std::vector<showlog::Record> d(10);
  long long shows[] = {5, 1, 9, 3, 7, 2, 8, 4, 6, 10};
  for (size_t i = 0; i < d.size(); ++i) {
    d[i].showtime = shows[i];
    d[i].planned = static_cast<long long>(i);
  }
  d[1].sleep = -1;
  d[2].sleep = -1;
  d[5].paused = 10;
  d[9].nextPic = 1;
  // Ten displays in at most three buckets makes four to a bucket, rounded up, and leaves two for
  // the last. The first holds 5, 1, 9 and 3, whose lower middle is 3.
  auto b = report::bucketDisplays(d, 3);
  ASSERT_EQ(3u, b.size());
  EXPECT_EQ(0u, b[0].first);
  EXPECT_EQ(4u, b[0].count);
  EXPECT_EQ(1, b[0].minShow);
  EXPECT_EQ(3, b[0].medianShow);
  EXPECT_EQ(9, b[0].maxShow);
  EXPECT_EQ(1, b[0].medianPlanned);
  EXPECT_EQ(2u, b[0].late);
  EXPECT_EQ(4u, b[1].first);
  EXPECT_EQ(1u, b[1].paused);
  EXPECT_EQ(2, b[1].minShow);
  EXPECT_EQ(8, b[1].maxShow);
  EXPECT_EQ(8u, b[2].first);
  EXPECT_EQ(2u, b[2].count);
  EXPECT_EQ(6, b[2].minShow);
  EXPECT_EQ(10, b[2].maxShow);
  EXPECT_EQ(1u, b[2].forced);

  EXPECT_EQ(1000u, report::bucketDisplays(std::vector<showlog::Record>(100000), 1000).size());
  // One display short of a full division: 999 buckets of 100 and a last one of 99.
  EXPECT_EQ(1000u, report::bucketDisplays(std::vector<showlog::Record>(99999), 1000).size());
}

TEST(ShowStats, NiceNumbersAndDurations) {
  struct {
    double value;
    // The results are 1, 2 or 5 times a power of ten, the smallest not below the value. An exact 5
    // stays 5, 1.01 already goes to 2, and 0 gives 1.
    long long nice;
  } nice[] = {{0, 1},  {1, 1},    {1.01, 2},  {3, 5},      {5, 5},
              {7, 10}, {99, 100}, {101, 200}, {4500, 5000}};
  for (const auto &k : nice)
    EXPECT_EQ(k.nice, report::niceCeil(k.value)) << k.value;
  struct {
    long long ms;
    // Smaller units are padded once a larger one stands before them: 723456 ms is 12 minutes and
    // 3456 ms, written 03.456 s.
    const char *text;
  } durations[] = {{0, "0 ms"},
                   {451, "451 ms"},
                   {-299, "-299 ms"},
                   {2693, "2.693 s"},
                   {60000, "1 min 00.000 s"},
                   {723456, "12 min 03.456 s"},
                   {3723456, "1 h 02 min 03.456 s"}};
  for (const auto &k : durations)
    EXPECT_EQ(k.text, report::formatDuration(k.ms));
}

TEST(ShowStats, FiguresAtTheEdgeOfTheRangeNeitherWrapNorFail) {
  // The largest figures the reader takes, through every view of the report.
  const long long m = showlog::maxLogValue;
  // The signs are mixed so that sums come back into range while single differences double: the
  // total is m - m + m = m, but real minus planned is 2m for a.jpg and -2m for b.jpg.
  showlog::ShowLog log = parsed(showlogtest::makeLog(
      {{"a.jpg", m, -m, -m, m, m}, {"b.jpg", -m, m, m, -m, 0}, {"c.jpg", m, m, -m, m, 0}}));
  report::Facts f = report::computeFacts(log);
  EXPECT_EQ(m, f.total);
  EXPECT_EQ(m, f.planned);
  EXPECT_EQ(2 * m, f.lateness);
  EXPECT_EQ(-m, f.minShow);
  EXPECT_EQ(m, f.maxShow);
  report::Histogram h = report::realMinusPlanned(log.displays);
  EXPECT_EQ(-2 * m, h.minValue);
  EXPECT_EQ(2 * m, h.maxValue);
  EXPECT_LE(h.counts.size(), 41u);
  // The sum starts from under plus over, so all three displays must be found wherever they were
  // put.
  EXPECT_EQ(3u, std::accumulate(h.counts.begin(), h.counts.end(), h.under + h.over));
  std::string page = report::renderHtmlReport(log, "edge.xml");
  EXPECT_NE(std::string::npos, page.find("</html>"));
  report::ConcatScript script;
  std::string error;
  EXPECT_TRUE(report::renderFfconcat(log, "/x/edge.xml", script, error)) << error;

  // Sums of figures a reader never delivers still hold at the ends instead of wrapping.
  showlog::ShowLog huge;
  huge.displays.assign(3, showlog::Record());
  // Three halves of the range overflow a plain sum in either direction. The sleep is harder still:
  // LLONG_MIN has no positive counterpart, so even one display's lateness cannot be had by
  // negating it.
  for (showlog::Record &r : huge.displays) {
    r.showtime = LLONG_MAX / 2;
    r.planned = LLONG_MIN / 2;
    r.sleep = LLONG_MIN;
    r.paused = LLONG_MAX;
  }
  f = report::computeFacts(huge);
  EXPECT_EQ(LLONG_MAX, f.total);
  EXPECT_EQ(LLONG_MIN, f.planned);
  EXPECT_EQ(LLONG_MAX, f.lateness);
  EXPECT_EQ(LLONG_MAX, f.paused);
  // A total held at the end of the range is no real length, so the script is refused with a reason
  // instead of being written.
  EXPECT_FALSE(report::renderFfconcat(huge, "/x/huge.xml", script, error));
  EXPECT_EQ("/x/huge.xml: the show's total time is too long to render", error);
}

TEST(ShowStats, TempoChangesAreDisplaysWhoseTempoDiffersFromTheRecordBefore) {
  struct Change {
    size_t display;
    long long at;
    double from, to;
  };
  // More than any case has changes, so nothing is dropped where the limit is not under test.
  const size_t all = 1000;
  // A change belongs to the display whose record first has the new tempo, and its time is that
  // display's start: 0, 100, 300, 600 and 1000 ms for displays 0 to 4. An empty tempo breaks the
  // chain, so 120, none, 128 is no change.
  struct Case {
    const char *what;
    std::string initTempo;
    std::vector<std::string> tempos;
    size_t keep;
    size_t count;
    std::vector<Change> kept;
  } cases[] = {
      {"steady", "120", {"120", "120", "120", ""}, all, 0, {}},
      {"one", "120", {"120", "128", "128", ""}, all, 1, {{1, 100, 120, 128}}},
      {"several and back",
       "120",
       {"120", "128", "99.25", "128", "120", ""},
       all,
       4,
       {{1, 100, 120, 128}, {2, 300, 128, 99.25}, {3, 600, 99.25, 128}, {4, 1000, 128, 120}}},
      {"during the first display", "120", {"128", "128", ""}, all, 1, {{0, 0, 120, 128}}},
      {"no init tempo", "", {"128", "120"}, all, 1, {{1, 100, 128, 120}}},
      {"a record without tempo on either side", "120", {"120", "", "128", "128"}, all, 0, {}},
      {"the first kept",
       "120",
       {"120", "128", "120", "128"},
       2,
       3,
       {{1, 100, 120, 128}, {2, 300, 128, 120}}},
      {"the first display's first",
       "120",
       {"128", "120", "128"},
       2,
       3,
       {{0, 0, 120, 128}, {1, 100, 128, 120}}},
      {"counted only", "120", {"128", "120"}, 0, 2, {}},
  };
  for (const Case &k : cases) {
    showlogtest::Session session;
    session.initTempo = k.initTempo;
    // Display i stays (i + 1) * 100 ms, so that each change's time names its place.
    std::vector<showlogtest::Display> show;
    for (size_t i = 0; i < k.tempos.size(); ++i)
      show.push_back({"p" + std::to_string(i) + ".jpg", static_cast<long long>(i + 1) * 100, 100,
                      10, 0, 0, k.tempos[i]});
    showlog::ShowLog log = parsed(showlogtest::makeLinkLog(show, session));
    // The gatherer sees the records in show order and without the init tempo, which only the log
    // passed to count and changes can supply. A change at display 0 therefore turns up last but
    // must still come first in the list and take one of the kept places, while the count goes on
    // past the limit.
    report::TempoChangeGatherer g(k.keep);
    for (const showlog::Record &r : log.displays)
      g.add(r);
    EXPECT_EQ(k.count, g.count(log)) << k.what;
    EXPECT_EQ(k.count, report::computeFacts(log).tempoChanges) << k.what;
    std::vector<report::TempoChange> kept = g.changes(log);
    // Must stop the test on a mismatch, as the loop below indexes both lists by the length of one.
    ASSERT_EQ(k.kept.size(), kept.size()) << k.what;
    for (size_t i = 0; i < kept.size(); ++i) {
      EXPECT_EQ(k.kept[i].display, kept[i].display) << k.what << ", change " << i;
      EXPECT_EQ("p" + std::to_string(k.kept[i].display) + ".jpg", kept[i].file) << k.what;
      EXPECT_EQ(k.kept[i].at, kept[i].at) << k.what << ", change " << i;
      EXPECT_EQ(k.kept[i].from, kept[i].from) << k.what << ", change " << i;
      EXPECT_EQ(k.kept[i].to, kept[i].to) << k.what << ", change " << i;
    }
  }
}

TEST(ShowStats, FactLinesOfABeatSession) {
  auto value = [](const showlog::ShowLog &log, const std::string &label) {
    for (const auto &l : report::factLines(log, report::computeFacts(log)))
      if (l.first == label)
        return l.second;
    return std::string("(missing)");
  };
  // Numbers lose their trailing zeros, 120.50 becoming 120.5, and beats are plural only above one:
  // 1/2 beat, but 3/2 beats.
  struct Case {
    showlogtest::Session session;
    const char *line;
  } cases[] = {
      {{"1/2", "4", "0", "120", "120"},
       "Link, every 1/2 beat, quantum 4, offset 0 ms, starting at 120 BPM"},
      {{"1", "2.5", "-20", "127.5", "120"},
       "Link, every 1 beat, quantum 2.5, offset -20 ms, starting at 127.5 BPM"},
      {{"3/2", "0.125", "35", "99.25", "120"},
       "Link, every 3/2 beats, quantum 0.125, offset 35 ms, starting at 99.25 BPM"},
      {{"4", "4.000", "0", "120.50", "120"},
       "Link, every 4 beats, quantum 4, offset 0 ms, starting at 120.5 BPM"},
  };
  for (const Case &k : cases) {
    // No displays at all, so the line comes from the session alone, and the tempo changes are
    // given as 0 instead of being left out.
    showlog::ShowLog log = parsed(showlogtest::makeLinkLog({}, k.session));
    EXPECT_EQ(k.line, value(log, "Beat sync"));
    EXPECT_EQ("0", value(log, "Tempo changes"));
  }
  showlog::ShowLog link = parsed(showlogtest::linkLog());
  EXPECT_EQ("Link, every 1/2 beat, quantum 4, offset -20 ms, starting at 120 BPM",
            value(link, "Beat sync"));
  EXPECT_EQ("2", value(link, "Tempo changes"));
  // A log without a beat session has neither line, which sets it apart from a session whose tempo
  // held.
  showlog::ShowLog old = parsed(showlogtest::exampleLog());
  EXPECT_EQ("(missing)", value(old, "Beat sync"));
  EXPECT_EQ("(missing)", value(old, "Tempo changes"));
}
