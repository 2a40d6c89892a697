// An ffmpeg concat script that plays every picture for as long as the show really showed it:
//   ffmpeg -f concat -safe 0 -i show.ffconcat -vf scale=640:480 show.mp4
#pragma once

#include "showlog/show_log_reader.h"

#include <functional>
#include <string>
#include <vector>

namespace report {

// One frame of the image demuxers' default rate of 25 per second.
const long long concatFrameMs = 40;

struct ConcatEntry {
  std::string path;
  long long ms = 0;
};

// Where ffmpeg finds a picture: an absolute file as it is, a relative one under the log's
// basedir, or under the log's own folder when the log names none (the show writes its log
// into the folder it works in).
std::string picturePath(const showlog::ShowLog &log, const std::string &logPath,
                        const std::string &file);

// The path in single quotes, each quote inside written as '\''.
std::string concatQuote(const std::string &path);

// The pictures in show order with their real show times. The init element has no picture
// and records without show time have nothing to show, so both are left out.
std::vector<ConcatEntry> showEntries(const showlog::ShowLog &log, const std::string &logPath);

// The entries as written: the last three frames of the show become one-frame entries.
std::vector<ConcatEntry> concatEntries(const std::vector<ConcatEntry> &show);

struct ConcatScript {
  std::string text;
  std::vector<std::string> warnings;
};

// Writes the script of the displays pass hands over through out (false: a failed write),
// reading them twice: once for the total, the formats and the names, once for the entries,
// so that a show of any length costs only the entries of its last frames. Returns false with
// a message when the log holds nothing to render, a path cannot be written into the script,
// or out failed; out is not called when the script cannot be made.
bool writeFfconcat(const showlog::ShowLog &log, const std::string &logPath,
                   const showlog::DisplayPass &pass,
                   const std::function<bool(const std::string &)> &out,
                   std::vector<std::string> &warnings, std::string &error);

// The same into memory.
bool renderFfconcat(const showlog::ShowLog &log, const std::string &logPath, ConcatScript &script,
                    std::string &error);

} // namespace report
