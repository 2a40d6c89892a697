// The XML show log: a header, a start mark, one record per display and the close sequence.
// The first failed write is reported once on standard error; the show goes on and nothing more
// is written to that log, which ends after its last complete record.
#pragma once

#include <SDL.h>

#include <cstdio>
#include <ctime>
#include <string>

struct Pacing;

// One display as the log records it: the picture that was shown and how long the one before
// it stayed on the screen (real, planned, early or late, paused, forced).
struct DisplayRecord {
  const char *path;
  int showtime;
  int delay; // the plan: delay, or with a rate the span it gives this display
  int sleep;
  int paused;
  int nextPic;
  double tempo = 0; // the beat session's tempo when the display was made; 0 without one
};

// The planned show time the log gives the record (showtime_planned).
long long plannedShowtime(const DisplayRecord &record);

// The record of a display made at now; delay is the settings' delay, which a rate overrides.
DisplayRecord displayRecord(const Pacing &pacing, int delay, Sint32 now, const char *path);

// One show's log and what became of writing it. The show owns it and hands it to whoever
// writes into it.
class ShowLog {
public:
  ShowLog() = default;
  ShowLog(const ShowLog &) = delete;
  ShowLog &operator=(const ShowLog &) = delete;

  // Creates imgseq_YYYYMMDD_HHMMSS.xml in the current folder, never replacing a file: when the
  // name is taken, imgseq_YYYYMMDD_HHMMSS_2.xml, _3, ... When no file can be created the log
  // goes to standard output, and everything else the program prints there from then on goes
  // to standard error. Writes the header.
  void open();
  // Writes into stream from now on, as into a log already begun.
  void attach(FILE *stream);
  FILE *stream() const { return stream_; }

  // Text for the log as it is, such as the opening of the init element.
  void writeText(const char *text);
  void writeTimeMark(const char *tag);
  // Closes the open element with the figures of the record and opens the element of its path.
  void writeRecord(const DisplayRecord &record);

  // Final record from pacing, end mark, closing tags, every file closed. Only the first call
  // does anything.
  void close(const Pacing &pacing);

private:
  // Writes text to the log, and with flush lets it reach the file.
  void put(const std::string &text, bool flush);
  void failed(int error);

  FILE *stream_ = nullptr;
  std::string name_;
  // How much of the log reached the file at the last flush: what a failed write cuts it back to.
  long written_ = 0;
  // After the first failure nothing more is written, so that the file stays a clean prefix of
  // the show.
  bool failed_ = false;
  bool closed_ = false;
};

// The time mark text for the given instant (exposed for tests).
std::string timeMarkText(const char *tag, time_t sec, unsigned short ms);

// The text as an attribute value that an XML parser gives back byte for byte: the five special
// characters as entities, tab and line ends as character references, and each byte that is
// not part of a character XML allows as the private-use character U+F700 + byte.
std::string xmlEscape(const char *text);
