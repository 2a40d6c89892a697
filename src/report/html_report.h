// The show's report as one self-contained HTML page: inline CSS, inline SVG, nothing fetched.
// The markup is also well-formed XML, which lets tools and tests read it with any XML parser.
#pragma once

#include "report/show_stats.h"
#include "showlog/show_log_reader.h"

#include <cstddef>
#include <string>
#include <utility>
#include <vector>

namespace report {

struct HtmlOptions {
  // Up to this many displays the timeline draws one bar each; beyond, it draws buckets.
  size_t barLimit = 2000;
  size_t buckets = 1000;
  // Up to tableFull displays the table lists every one; beyond, it lists the first
  // tableHead, the last tableTail and up to tableFlagged late, paused or forced ones.
  size_t tableFull = 1000;
  size_t tableHead = 100;
  size_t tableTail = 100;
  size_t tableFlagged = 300;
  // The tempo changes of a show that followed a beat session: the first this many are listed.
  size_t tempoChangeRows = 200;
};

// What the page shows of the displays. Its size is bounded by the options (bars, buckets,
// table rows, tempo changes) and by the distinct values of the show times, not by the number
// of displays.
struct ShowFigures {
  Facts facts;
  Histogram histogram;
  // Of the taller of each display's real and planned time.
  long long highest = 0;
  long long heightP99 = 0;
  // Every display when there are at most barLimit, else none and the buckets.
  std::vector<showlog::Record> displays;
  std::vector<Bucket> buckets;
  // The table's rows with their display's index from 0, in show order.
  std::vector<std::pair<size_t, showlog::Record>> rows;
  // The first tempo changes, in show order.
  std::vector<TempoChange> tempoChanges;
};

// Gathers the figures from one pass over the displays, or two for a show beyond barLimit.
bool gatherFigures(const showlog::ShowLog &log, const showlog::DisplayPass &pass,
                   const HtmlOptions &options, ShowFigures &figures, std::string &error);

// logName is what the page calls the log (usually the file's name).
std::string renderHtmlReport(const showlog::ShowLog &log, const ShowFigures &figures,
                             const std::string &logName,
                             const HtmlOptions &options = HtmlOptions());
// The same for a log whose displays are in memory.
std::string renderHtmlReport(const showlog::ShowLog &log, const std::string &logName,
                             const HtmlOptions &options = HtmlOptions());

} // namespace report
