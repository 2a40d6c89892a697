// Reads a show log into memory. The log is streamed through expat, so a show of any length
// costs only its records; a log cut off by a killed show yields what it holds.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

namespace showlog {

// The largest magnitude of a figure the reader accepts: 2^40 ms are 35 years, far beyond any
// show, and sums of millions of such figures stay far from the 64-bit limit.
const long long maxLogValue = 1LL << 40;

// One init or img element. Texts keep the bytes the show wrote (entities resolved), which
// are the file system's bytes and need not be UTF-8.
struct Record {
  std::string file;
  long long showtime = 0;
  long long planned = 0;
  long long planned2 = 0;
  long long sleep = 0;
  long long paused = 0;
  long long nextPic = 0;
  // The beat session's tempo in BPM when the display that closed this record was made; 0
  // when the record has none (a show without a session, and the final record of every show).
  double tempo = 0;
  long line = 0;

  bool late() const { return sleep < 0; }
  bool wasPaused() const { return paused > 0; }
  bool forced() const { return nextPic > 0; }
};

struct TimeMark {
  bool present = false;
  std::string text;
  long long sec = 0;
  long long ms = 0;
};

// What a show that follows a beat session writes of it before its start mark.
struct BeatSync {
  bool present = false;
  // One picture every this many beats, as the log gives it: "2", "1/2", "3/2".
  std::string beats;
  // The bar length in beats.
  double quantum = 0;
  long long offsetMs = 0;
  // The session's tempo in BPM when the show started.
  double tempo = 0;
};

struct ShowLog {
  std::string appName;
  std::string version;
  bool hasBasedir = false;
  std::string basedir;
  BeatSync link;
  TimeMark start;
  TimeMark end;
  bool hasInit = false;
  Record init;
  // Every display, unless they were handed to a DisplaySink instead.
  std::vector<Record> displays;
  size_t displayCount = 0;

  // False when the log stops before its root element closes.
  bool finished = false;
  long stopLine = 0;
  std::string stopReason;
  // The picture whose element was opened but never got its figures: the one on screen when
  // the show stopped.
  bool hasPending = false;
  std::string pendingFile;
};

// Takes each display in show order, so that a show of any length costs only what the
// sink keeps.
using DisplaySink = std::function<void(const Record &)>;

// Hands every display to the sink in show order, or returns false with a message.
using DisplayPass = std::function<bool(const DisplaySink &, std::string &)>;

// Passes over the displays of a log in memory, and over those of the log file at path, read
// anew each time (a show still running may have added displays since).
DisplayPass displaysOf(const ShowLog &log);
DisplayPass displaysInFile(const std::string &path);

// Fills log from the file at path. Returns false with a message in error (without the
// program name) when the file cannot be read or is not a show log. With a sink, the displays
// go to the sink instead of log.displays; displayCount counts them either way.
bool readShowLog(const std::string &path, ShowLog &log, std::string &error,
                 const DisplaySink &sink = nullptr);

// The same for a log held in memory; name stands for the file in messages.
bool parseShowLog(const std::string &text, const std::string &name, ShowLog &log,
                  std::string &error);

} // namespace showlog
