/*
 * Reduces the displays of a show to totals, percentiles, tempo changes, a histogram and buckets
 * for a chart, and words the totals as labelled lines. The gatherers take one record at a time, in
 * show order, and keep running sums and counts, so the displays need not be in memory. Results
 * that depend on the log's own marks are worked out when asked for, after the last record, because
 * the log may still be filling while records arrive. The functions that take a vector or a whole
 * log feed the same gatherers and counts.
 */
#include "report/show_stats.h"

#include "platform/decimal_text.h"
#include "report/text_format.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>

namespace report {

// Rounds up to 1, 2 or 5 times a power of ten, which gives the histogram round bin edges. For 23
// the steps 1, 2, 5, 10 and 20 are too small and 50 is returned; anything up to 1 gives 1.
long long niceCeil(double value) {
  if (value <= 1)
    return 1;
  long long power = 1;
  while (true) {
    for (long long step : {1LL, 2LL, 5LL})
      if (static_cast<double>(step * power) >= value)
        return step * power;
    power *= 10;
  }
}

// Nearest rank, without interpolation, so the result is a value that occurs. sorted must be
// ascending. For four values and p = 0.5 the rank is 2, hence index 1, the lower middle.
long long percentile(const std::vector<long long> &sorted, double p) {
  if (sorted.empty())
    return 0;
  double rank = std::ceil(p * static_cast<double>(sorted.size()));
  size_t index = rank < 1 ? 0 : static_cast<size_t>(rank) - 1;
  return sorted[std::min(index, sorted.size() - 1)];
}

long long saturatingAdd(long long a, long long b) {
  long long sum;
  // A sum overflows only when both operands have the same sign, so the sign of b tells which end
  // was passed.
  if (__builtin_add_overflow(a, b, &sum))
    return b > 0 ? LLONG_MAX : LLONG_MIN;
  return sum;
}

// The same rank as the percentile over a sorted vector, found by walking the counts in ascending
// order of value. With 10 counted three times and 20 once, p = 0.5 asks for index 1; the first
// count reaches 3, so 10 is returned.
long long ValueCounts::percentile(double p) const {
  if (!size_)
    return 0;
  double rank = std::ceil(p * static_cast<double>(size_));
  size_t index = rank < 1 ? 0 : std::min(static_cast<size_t>(rank) - 1, size_ - 1);
  size_t below = 0;
  for (const auto &vc : counts_) {
    below += vc.second;
    if (below > index)
      return vc.first;
  }
  return counts_.rbegin()->first;
}

void FactsGatherer::add(const showlog::Record &r) {
  ++f_.displays;
  f_.total = saturatingAdd(f_.total, r.showtime);
  f_.planned = saturatingAdd(f_.planned, r.planned);
  if (r.late()) {
    ++f_.late;
    // The lowest long long has no positive counterpart, so negating it would overflow; it counts
    // as the largest lateness instead.
    f_.lateness = saturatingAdd(f_.lateness, r.sleep == LLONG_MIN ? LLONG_MAX : -r.sleep);
  }
  if (r.wasPaused()) {
    ++f_.pausedDisplays;
    f_.paused = saturatingAdd(f_.paused, r.paused);
  }
  if (r.forced())
    ++f_.forced;
  shows_.add(r.showtime);
  tempo_.add(r);
}

// Works on a copy of the running figures, so records may still be added afterwards. The marks of
// log have to be read by then.
Facts FactsGatherer::facts(const showlog::ShowLog &log) const {
  Facts f = f_;
  // Without planned time there is nothing to divide by, and drift keeps its default.
  if (f.planned > 0)
    f.drift = static_cast<double>(f.total) / static_cast<double>(f.planned);
  if (log.start.present && log.end.present) {
    f.hasRunTime = true;
    // The reader keeps marks within maxLogValue, so this cannot wrap.
    f.runTime = (log.end.sec - log.start.sec) * 1000 + (log.end.ms - log.start.ms);
  }
  f.minShow = shows_.min();
  f.medianShow = shows_.percentile(0.5);
  f.maxShow = shows_.max();
  f.tempoChanges = tempo_.count(log);
  return f;
}

// The first display is only remembered, because the tempo it has to be compared with is in the
// log's init record; changedAtFirst does that later. For the others a change needs a known tempo
// on both sides: 120, 0, 130 counts as none.
void TempoChangeGatherer::add(const showlog::Record &r) {
  if (seen_ == 0) {
    firstFile_ = r.file;
    firstTempo_ = r.tempo;
  } else if (r.tempo > 0 && last_ > 0 && r.tempo != last_) {
    ++count_;
    // Past keep_ the changes are still counted but no longer listed. seen_ and at_ are not
    // advanced yet, so they are this display's index and its start.
    if (kept_.size() < keep_)
      kept_.push_back({seen_, r.file, at_, last_, r.tempo});
  }
  ++seen_;
  at_ = saturatingAdd(at_, r.showtime);
  last_ = r.tempo;
}

bool TempoChangeGatherer::changedAtFirst(const showlog::ShowLog &log) const {
  return seen_ > 0 && log.hasInit && log.init.tempo > 0 && firstTempo_ > 0 &&
         firstTempo_ != log.init.tempo;
}

size_t TempoChangeGatherer::count(const showlog::ShowLog &log) const {
  return count_ + (changedAtFirst(log) ? 1 : 0);
}

std::vector<TempoChange> TempoChangeGatherer::changes(const showlog::ShowLog &log) const {
  std::vector<TempoChange> changes = kept_;
  if (changedAtFirst(log)) {
    // This change precedes all the kept ones. If kept_ was already full, the last row makes way so
    // that the list stays within keep_.
    changes.insert(changes.begin(), {0, firstFile_, 0, log.init.tempo, firstTempo_});
    if (changes.size() > keep_)
      changes.pop_back();
  }
  return changes;
}

Facts computeFacts(const showlog::ShowLog &log) {
  FactsGatherer g;
  for (const showlog::Record &r : log.displays)
    g.add(r);
  return g.facts(log);
}

namespace {

long long floorDiv(long long a, long long b) {
  long long q = a / b;
  // Division in C++ rounds toward zero, which is one too high for a negative quotient with a
  // remainder: -3 / 5 gives 0, while the floor is -1.
  return (a % b != 0 && (a < 0) != (b < 0)) ? q - 1 : q;
}

} // namespace

Histogram realMinusPlanned(const std::vector<showlog::Record> &displays, size_t maxBins) {
  ValueCounts values;
  for (const showlog::Record &r : displays)
    values.add(r.showtime - r.planned);
  return histogramOf(values, maxBins);
}

Histogram histogramOf(const ValueCounts &values, size_t maxBins) {
  Histogram h;
  if (!values.size())
    return h;
  h.minValue = values.min();
  h.maxValue = values.max();
  long long lo = h.minValue;
  long long hi = h.maxValue;
  // A show of a few hundred displays with one long pause would put everything else into a
  // single bin; the outer percent goes to the end bins instead.
  if (values.size() >= 100) {
    long long p1 = values.percentile(0.01);
    long long p99 = values.percentile(0.99);
    // Narrows only when the full range is more than four times the middle one. With percentiles -5
    // and 14 the middle spans 20 values, so a range above 80 is cut down to them.
    if (hi - lo > 4 * (p99 - p1 + 1)) {
      lo = p1;
      hi = p99;
    }
  }
  // maxBins is the divisor of the next step and must not be zero.
  if (maxBins == 0)
    maxBins = 1;
  h.width = niceCeil(static_cast<double>(hi - lo + 1) / static_cast<double>(maxBins));
  // Bin edges fall on multiples of the width, so 0 is an edge whenever it lies in the range. For
  // -3 to 16 and 4 bins the width is 5, lo becomes -5 and 5 bins result: the alignment can cost
  // one bin more than maxBins.
  h.lo = floorDiv(lo, h.width) * h.width;
  size_t bins = static_cast<size_t>((hi - h.lo) / h.width) + 1;
  h.counts.assign(bins, 0);
  // One past the last bin. Values outside go to under and over, which stay 0 unless the range was
  // narrowed above.
  long long end = h.lo + static_cast<long long>(bins) * h.width;
  for (const auto &vc : values.counts()) {
    if (vc.first < h.lo)
      h.under += vc.second;
    else if (vc.first >= end)
      h.over += vc.second;
    else
      h.counts[static_cast<size_t>((vc.first - h.lo) / h.width)] += vc.second;
  }
  return h;
}

std::vector<Bucket> bucketDisplays(const std::vector<showlog::Record> &displays, size_t maxBars) {
  BucketGatherer g(displays.size(), maxBars);
  for (const showlog::Record &r : displays)
    g.add(r);
  return g.buckets();
}

BucketGatherer::BucketGatherer(size_t count, size_t maxBars) {
  // Division rounded up, so there are never more than maxBars buckets: 2500 displays on 1000 bars
  // go three to a bucket, which makes 834, the last holding one.
  if (count && maxBars)
    size_ = (count + maxBars - 1) / maxBars;
}

void BucketGatherer::add(const showlog::Record &r) {
  if (!size_)
    return;
  // Taken before seen_ moves on, so first is the index of the bucket's first display.
  if (current_.count == 0)
    current_.first = seen_;
  ++seen_;
  ++current_.count;
  shows_.push_back(r.showtime);
  planned_.push_back(r.planned);
  current_.late += r.late();
  current_.paused += r.wasPaused();
  current_.forced += r.forced();
  if (current_.count == size_)
    close();
}

// Ends the current bucket and clears the working lists for the next. Show times and planned times
// are sorted apart, so the two medians may come from different displays.
void BucketGatherer::close() {
  if (!current_.count)
    return;
  std::sort(shows_.begin(), shows_.end());
  std::sort(planned_.begin(), planned_.end());
  current_.minShow = shows_.front();
  current_.medianShow = percentile(shows_, 0.5);
  current_.maxShow = shows_.back();
  current_.medianPlanned = percentile(planned_, 0.5);
  buckets_.push_back(current_);
  current_ = Bucket();
  shows_.clear();
  planned_.clear();
}

std::vector<Bucket> BucketGatherer::buckets() {
  // The last bucket is usually not full and would otherwise be lost. Adding a display after this
  // call would start a new bucket, so it belongs after the last one.
  close();
  return buckets_;
}

std::string formatDuration(long long ms) {
  char text[64];
  const char *sign = ms < 0 ? "-" : "";
  // Negated as unsigned, because the lowest long long cannot be negated in its own type.
  unsigned long long a =
      ms < 0 ? 0ULL - static_cast<unsigned long long>(ms) : static_cast<unsigned long long>(ms);
  unsigned long long s = a / 1000, frac = a % 1000;
  // The largest unit needed leads and the smaller ones are padded: 999 gives "999 ms", 61005 gives
  // "1 min 01.005 s" and 3723004 gives "1 h 02 min 03.004 s".
  if (a < 1000)
    std::snprintf(text, sizeof text, "%s%llu ms", sign, a);
  else if (s < 60)
    std::snprintf(text, sizeof text, "%s%llu.%03llu s", sign, s, frac);
  else if (s < 3600)
    std::snprintf(text, sizeof text, "%s%llu min %02llu.%03llu s", sign, s / 60, s % 60, frac);
  else
    std::snprintf(text, sizeof text, "%s%llu h %02llu min %02llu.%03llu s", sign, s / 3600,
                  s / 60 % 60, s % 60, frac);
  return text;
}

namespace {

// One of 8 gives "12.5 %"; an empty whole gives "0.0 %" instead of a division by zero.
std::string share(size_t part, size_t whole) {
  char text[32];
  std::snprintf(text, sizeof text, "%.1f %%",
                whole ? 100.0 * static_cast<double>(part) / static_cast<double>(whole) : 0.0);
  return text;
}

// "Link, every 1/2 beat, quantum 4, offset 0 ms, starting at 120 BPM".
std::string beatSyncText(const showlog::BeatSync &link) {
  // The reader took only digits and one slash, so the numbers read back as written.
  unsigned long long num = 0, den = 1;
  // A plain number such as "4" leaves den at 1. The plural follows the value of the fraction, so
  // "1/2" is a beat and "3/2" is beats.
  std::sscanf(link.beats.c_str(), "%llu/%llu", &num, &den);
  return "Link, every " + link.beats + (num > den ? " beats" : " beat") + ", quantum " +
         platform::decimalText(link.quantum, 3) + ", offset " + std::to_string(link.offsetMs) +
         " ms, starting at " + platform::decimalText(link.tempo, 2) + " BPM";
}

} // namespace

std::vector<std::pair<std::string, std::string>> factLines(const showlog::ShowLog &log,
                                                           const Facts &facts) {
  std::vector<std::pair<std::string, std::string>> lines;
  std::string program = log.appName;
  if (!log.version.empty())
    program += (program.empty() ? "" : " ") + log.version;
  lines.push_back({"Program", program.empty() ? "\u2014" : program});
  lines.push_back({"Folder", log.hasBasedir ? log.basedir : "\u2014 (not recorded)"});
  if (log.link.present)
    lines.push_back({"Beat sync", beatSyncText(log.link)});
  lines.push_back({"Start", log.start.present ? log.start.text : "\u2014"});
  // A missing end mark has two causes that the reader should tell apart: a finished log that never
  // recorded one, and a log that broke off.
  std::string end = log.end.present ? log.end.text
                    : log.finished  ? "\u2014 (not recorded)"
                                    : "\u2014 (the log is unfinished)";
  lines.push_back({"End", end});
  if (facts.hasRunTime)
    lines.push_back({"Run time (start to end mark)", formatDuration(facts.runTime)});
  if (log.hasInit)
    lines.push_back({"Start-up (start mark to first display)", formatDuration(log.init.showtime)});
  lines.push_back({"Displays", std::to_string(facts.displays)});
  lines.push_back({"Total show time",
                   formatDuration(facts.total) + " (" + std::to_string(facts.total) + " ms)"});
  lines.push_back({"Planned time",
                   formatDuration(facts.planned) + " (" + std::to_string(facts.planned) + " ms)"});
  // The dash stays when nothing was planned. A total of 10500 against 10000 planned prints "1.0500
  // (+5.00 %)".
  char drift[64] = "\u2014";
  if (facts.planned > 0)
    std::snprintf(drift, sizeof drift, "%.4f (%+.2f %%)", facts.drift, (facts.drift - 1.0) * 100.0);
  lines.push_back({"Drift (total / planned)", drift});
  std::string late = std::to_string(facts.late) + " of " + std::to_string(facts.displays) + " (" +
                     share(facts.late, facts.displays) + ")";
  if (facts.late)
    late += ", " + formatDuration(facts.lateness) + " late in all";
  lines.push_back({"Late displays (sleep < 0)", late});
  lines.push_back({"Time paused", formatDuration(facts.paused) + " in " +
                                      std::to_string(facts.pausedDisplays) + " displays"});
  lines.push_back({"Forced displays (nextPic > 0)", std::to_string(facts.forced) + " of " +
                                                        std::to_string(facts.displays) + " (" +
                                                        share(facts.forced, facts.displays) + ")"});
  if (facts.displays)
    lines.push_back({"Show time per display", "min " + formatDuration(facts.minShow) + ", median " +
                                                  formatDuration(facts.medianShow) + ", max " +
                                                  formatDuration(facts.maxShow)});
  if (log.link.present)
    lines.push_back({"Tempo changes", std::to_string(facts.tempoChanges)});
  if (log.hasPending)
    lines.push_back({"On screen when the log stops", log.pendingFile + " (no record)"});
  return lines;
}

} // namespace report
