// The show's report as one self-contained HTML page: inline CSS, inline SVG, nothing fetched.
// The markup is also well-formed XML, which lets tools and tests read it with any XML parser.
#pragma once

#include "report/show_log_reader.h"

#include <cstddef>
#include <string>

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
};

// logName is what the page calls the log (usually the file's name).
std::string renderHtmlReport(const ShowLog &log, const std::string &logName,
                             const HtmlOptions &options = HtmlOptions());

} // namespace report
