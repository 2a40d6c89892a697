// Show logs for the report's tests, written the way the show writes them.
#pragma once

#include "report/show_log_reader.h"

#include <string>
#include <vector>

namespace reporttest {

// The six-display log of a short show: one late, two paused (one of them late too), one
// forced, with start-up and end mark. It is example_show.xml, which the show log's own tests
// check the writer against.
std::string exampleLog();

struct Display {
  std::string file;
  long long showtime;
  long long planned;
  long long sleep;
  long long paused;
  long long nextPic;
};

// A complete log of the given displays; basedir is left out when empty.
std::string makeLog(const std::vector<Display> &displays, const std::string &basedir = "/shows");

// count displays of 150 ms planned; every 37th late, every 101st paused, every 251st forced.
std::vector<Display> longShow(size_t count);

// The five XML special characters as entities, as the show writes names.
std::string xmlEscape(const std::string &text);

// Parses text, failing the calling test when the reader refuses it.
report::ShowLog parsed(const std::string &text);

} // namespace reporttest
