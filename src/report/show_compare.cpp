/*
 * Sets two shows against each other display by display, in three passes at most. The first pass
 * over a stores when each display began and a digest of its file name; the pass over b replaces
 * each stored time with the difference, so one array serves both. The median is then picked from
 * that array, and a is read again only if a file name differed. comparisonLines turns the result
 * into text.
 */
#include "report/show_compare.h"

#include "report/show_stats.h"

#include <algorithm>
#include <climits>
#include <cstdint>

namespace report {

namespace {

// FNV-1a. Two different names of one display that share a digest (odds of 2^-64) would go
// uncounted; keeping the names instead would cost a long show hundreds of megabytes.
uint64_t digest(const std::string &text) {
  uint64_t hash = 14695981039346656037ull;
  // Taken as unsigned, since a signed char above 127 would spread its sign over the upper bits and
  // change the digest between platforms.
  for (unsigned char c : text) {
    hash ^= c;
    hash *= 1099511628211ull;
  }
  return hash;
}

// Subtracts the smaller from the larger, so the result is never negative. A gap too wide for the
// type becomes LLONG_MAX.
long long distance(long long a, long long b) {
  long long d;
  if (__builtin_sub_overflow(std::max(a, b), std::min(a, b), &d))
    return LLONG_MAX;
  return d;
}

// Where each display of one log began: from the start mark when start is given, else from the
// first display; then the show times of those before it.
class DisplayClock {
public:
  explicit DisplayClock(const StartOf &start) : start_(start) {}
  // Returns the time before this display's own show time is added. With a start of 500 and show
  // times 2000 and 3000 the first two displays are at 500 and 2500. The start is asked for only at
  // the first display, and a negative one counts as 0.
  long long add(const showlog::Record &r) {
    if (!begun_ && start_)
      next_ = std::max(start_(), 0LL);
    begun_ = true;
    long long at = next_;
    next_ = saturatingAdd(next_, r.showtime);
    return at;
  }

private:
  const StartOf &start_;
  bool begun_ = false;
  long long next_ = 0;
};

std::string displays(size_t n) { return std::to_string(n) + (n == 1 ? " display" : " displays"); }

} // namespace

bool compareShowLogs(const showlog::DisplayPass &a, const showlog::DisplayPass &b,
                     Comparison &comparison, std::string &error, const StartOf &startA,
                     const StartOf &startB) {
  Comparison c;
  std::vector<long long> times;
  std::vector<uint64_t> files;
  DisplayClock clockA(startA);
  if (!a(
          [&](const showlog::Record &r) {
            times.push_back(clockA.add(r));
            files.push_back(digest(r.file));
          },
          error))
    return false;
  c.displaysA = times.size();

  DisplayClock clockB(startB);
  bool read = b(
      [&](const showlog::Record &r) {
        size_t k = c.displaysB++;
        long long at = clockB.add(r);
        // Displays beyond a's end are counted for the length but have no partner.
        if (k >= c.displaysA)
          return;
        // a's time of display k is not needed again; its place keeps the difference.
        times[k] = distance(times[k], at);
        // Strictly greater, so that among equal differences the earliest display is named.
        if (times[k] > c.largest) {
          c.largest = times[k];
          c.largestAt = k;
        }
        // The count goes up only when the digests differ, and the first time also keeps b's name,
        // as b is not read again.
        if (files[k] != digest(r.file) && c.filesDiffer++ == 0) {
          c.firstFileDiffer = k;
          c.firstFileB = r.file;
        }
      },
      error);
  if (!read)
    return false;

  c.compared = std::min(c.displaysA, c.displaysB);
  if (c.compared > 0) {
    // Drops a's surplus entries, which still hold times and not differences and would distort the
    // median.
    times.resize(c.compared);
    // The lower middle: index 1 of 4 values, index 2 of 5.
    auto middle = times.begin() + static_cast<std::ptrdiff_t>((c.compared + 1) / 2 - 1);
    std::nth_element(times.begin(), middle, times.end());
    c.median = *middle;
  }
  if (c.filesDiffer > 0) {
    size_t k = 0;
    if (!a(
            [&](const showlog::Record &r) {
              if (k++ == c.firstFileDiffer)
                c.firstFileA = r.file;
            },
            error))
      return false;
  }
  // Copied out only now, so a failed reading leaves the caller's comparison untouched.
  comparison = c;
  return true;
}

std::vector<std::string> comparisonLines(const Comparison &c, const std::string &nameA,
                                         const std::string &nameB) {
  std::vector<std::string> lines;
  std::string head = "compared " + displays(c.compared);
  if (c.compared > 0)
    head += ": largest difference " + std::to_string(c.largest) + " ms (display " +
            std::to_string(c.largestAt) + "), median " + std::to_string(c.median) + " ms";
  lines.push_back(head);
  if (c.displaysA != c.displaysB) {
    bool aLonger = c.displaysA > c.displaysB;
    // The surplus of the longer log: with 10 and 12 displays 10 are compared and 2 are left.
    size_t left = (aLonger ? c.displaysA : c.displaysB) - c.compared;
    lines.push_back(nameA + " has " + displays(c.displaysA) + ", " + nameB + " has " +
                    displays(c.displaysB) + ": the last " + displays(left) + " of " +
                    (aLonger ? nameA : nameB) + (left == 1 ? " is" : " are") + " not compared");
  }
  if (c.filesDiffer > 0)
    lines.push_back("the files of " + displays(c.filesDiffer) + " differ, the first at display " +
                    std::to_string(c.firstFileDiffer) + ": " + c.firstFileA + " in " + nameA +
                    ", " + c.firstFileB + " in " + nameB);
  return lines;
}

} // namespace report
