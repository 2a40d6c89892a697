// Figures drawn from a show log: the facts, the histogram and the buckets of a long show.
#pragma once

#include "showlog/show_log_reader.h"

#include <cstddef>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace report {

struct Facts {
  size_t displays = 0;
  long long total = 0;
  long long planned = 0;
  // Total over planned; meaningful only when planned > 0.
  double drift = 0;
  size_t late = 0;
  // Sum of -sleep over the late displays.
  long long lateness = 0;
  size_t pausedDisplays = 0;
  long long paused = 0;
  size_t forced = 0;
  bool hasRunTime = false;
  long long runTime = 0;
  long long minShow = 0;
  long long medianShow = 0;
  long long maxShow = 0;
  // Of a show that followed a beat session.
  size_t tempoChanges = 0;
};

// A display during which the beat session's tempo changed: its record carries another tempo
// than the record before it (for the first display, the init record), both having one.
struct TempoChange {
  // From 0, as the table's rows.
  size_t display = 0;
  std::string file;
  // Into the show when the display began: the show times of the displays before it.
  long long at = 0;
  double from = 0;
  double to = 0;
};

// The tempo changes gathered one display at a time: every one counted, the first keep kept.
class TempoChangeGatherer {
public:
  explicit TempoChangeGatherer(size_t keep) : keep_(keep) {}
  void add(const showlog::Record &r);
  // Both take in the change during the first display, which the init record's tempo tells,
  // so that the log may be read in the same pass as the displays.
  size_t count(const showlog::ShowLog &log) const;
  std::vector<TempoChange> changes(const showlog::ShowLog &log) const;

private:
  bool changedAtFirst(const showlog::ShowLog &log) const;
  size_t keep_;
  size_t seen_ = 0;
  long long at_ = 0;
  double last_ = 0;
  std::string firstFile_;
  double firstTempo_ = 0;
  size_t count_ = 0;
  std::vector<TempoChange> kept_;
};

// How often each value occurs: the percentiles of a long show in the memory of its distinct
// values (show times in ms repeat a lot) rather than of its displays.
class ValueCounts {
public:
  void add(long long value) {
    ++counts_[value];
    ++size_;
  }
  size_t size() const { return size_; }
  // As percentile() over the sorted values; 0 when there are none.
  long long percentile(double p) const;
  long long min() const { return size_ ? counts_.begin()->first : 0; }
  long long max() const { return size_ ? counts_.rbegin()->first : 0; }
  const std::map<long long, size_t> &counts() const { return counts_; }

private:
  std::map<long long, size_t> counts_;
  size_t size_ = 0;
};

// The facts gathered one display at a time.
class FactsGatherer {
public:
  void add(const showlog::Record &r);
  Facts facts(const showlog::ShowLog &log) const;

private:
  Facts f_;
  ValueCounts shows_;
  TempoChangeGatherer tempo_{0};
};

// Sums saturate at the ends of the 64-bit range instead of wrapping.
Facts computeFacts(const showlog::ShowLog &log);

// a + b, held at the largest or smallest 64-bit value where it would wrap.
long long saturatingAdd(long long a, long long b);

// Counts of showtime minus showtime_planned in bins [lo + k*width, lo + (k+1)*width).
// Values below lo or from lo + counts.size()*width on fall into under and over; these are
// used only when a few outliers would otherwise squeeze the bulk into one bin.
struct Histogram {
  long long lo = 0;
  long long width = 1;
  std::vector<size_t> counts;
  size_t under = 0;
  size_t over = 0;
  long long minValue = 0;
  long long maxValue = 0;
};

Histogram realMinusPlanned(const std::vector<showlog::Record> &displays, size_t maxBins = 40);
// The same from the counts of showtime - showtime_planned.
Histogram histogramOf(const ValueCounts &values, size_t maxBins = 40);

// Displays first .. first+count-1 seen as one bar of a long show.
struct Bucket {
  size_t first = 0;
  size_t count = 0;
  long long minShow = 0;
  long long medianShow = 0;
  long long maxShow = 0;
  long long medianPlanned = 0;
  size_t late = 0;
  size_t paused = 0;
  size_t forced = 0;
};

// At most maxBars buckets of equal size (the last may be smaller), in show order.
std::vector<Bucket> bucketDisplays(const std::vector<showlog::Record> &displays, size_t maxBars);

// The same one display at a time, for a show of count displays; holds one bucket's figures.
class BucketGatherer {
public:
  BucketGatherer(size_t count, size_t maxBars);
  void add(const showlog::Record &r);
  std::vector<Bucket> buckets();

private:
  void close();
  size_t size_ = 0;
  size_t seen_ = 0;
  Bucket current_;
  std::vector<long long> shows_;
  std::vector<long long> planned_;
  std::vector<Bucket> buckets_;
};

// The smallest of 1, 2, 5 times a power of ten that is >= value (1 for value <= 1).
long long niceCeil(double value);

// The value at rank ceil(p * n) of the sorted values (p in [0, 1]); values must be sorted.
long long percentile(const std::vector<long long> &sorted, double p);

// The facts as label/value lines, shared by the page and the text summary. Values are the
// log's raw bytes where they quote it.
std::vector<std::pair<std::string, std::string>> factLines(const showlog::ShowLog &log,
                                                           const Facts &facts);

// "451 ms", "2.693 s", "12 min 03.456 s", "1 h 02 min 03.456 s".
std::string formatDuration(long long ms);

} // namespace report
