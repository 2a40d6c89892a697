// Compares when two show logs made their displays: a display's time is its offset from the
// log's start mark (its init record's show time, then the show times of the displays before
// it), and display k of one log is set against display k of the other, up to the shorter log.
// Fails, with the reader's message, only when a log cannot be read.
#pragma once

#include "showlog/show_log_reader.h"

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

namespace report {

struct Comparison {
  size_t displaysA = 0;
  size_t displaysB = 0;
  size_t compared = 0;
  // Differences in ms, whichever log was ahead; the first display of the largest one, and the
  // median as the report's other medians take it (the lower middle of an even count).
  long long largest = 0;
  size_t largestAt = 0;
  long long median = 0;
  // Displays whose files differ, counted among the compared ones, and the first of them.
  size_t filesDiffer = 0;
  size_t firstFileDiffer = 0;
  std::string firstFileA;
  std::string firstFileB;
};

// Reads a's displays and keeps their times and a digest of their files (16 bytes a display),
// then sets b's against them as they come; a is read once more only to name the first file
// that differs.
// The time from a log's start mark to its first display, asked when that display comes (the
// reader has the init record by then).
using StartOf = std::function<long long()>;

// Without startA and startB the displays count from each log's first display.
bool compareShowLogs(const showlog::DisplayPass &a, const showlog::DisplayPass &b,
                     Comparison &comparison, std::string &error, const StartOf &startA = {},
                     const StartOf &startB = {});

// The lines the tool prints, naming the logs as nameA and nameB.
std::vector<std::string> comparisonLines(const Comparison &comparison, const std::string &nameA,
                                         const std::string &nameB);

} // namespace report
