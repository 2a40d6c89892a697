// The XML show log: a header, a start mark, one record per display and the close sequence.
// The first failed write is reported once on standard error; the show goes on and nothing more
// is written to that log, which ends after its last complete record.
#pragma once

#include <SDL.h>

#include <cstdio>
#include <ctime>
#include <string>

// Creates imgseq_YYYYMMDD_HHMMSS.xml in the current folder, never replacing a file: when the
// name is taken, imgseq_YYYYMMDD_HHMMSS_2.xml, _3, ... When no file can be created the log
// goes to standard output, and everything else the program prints there from then on goes to
// standard error. Sets showLog and writes the header.
void openShowLog();

// Text for the log as it is, such as the opening of the init element.
void writeShowLogText(const char *text);

// Into the show log when stream is showLog.
void writeTimeMark(FILE *stream, const char *tag);
// The time mark text for the given instant (exposed for tests).
std::string timeMarkText(const char *tag, time_t sec, unsigned short ms);

// One display as the log records it: the picture that was shown and how long the one before
// it stayed on the screen (real, planned, early or late, paused, forced).
struct DisplayRecord {
  const char *path;
  int showtime;
  int delay; // the plan: delay, or with a rate the span it gives this display
  int sleep;
  int paused;
  int nextPic;
};

// The record of a display made at now, from the show state.
DisplayRecord displayRecord(Sint32 now, const char *path);

// Closes the open element with the figures of the record and opens the element of its path.
void writeShowRecord(const DisplayRecord &record);

// Final record, end mark, closing tags, every file closed.
void closeShowLog();

// The text as an attribute value that an XML parser gives back byte for byte: the five special
// characters as entities, tab and line ends as character references, and each byte that is
// not part of a character XML allows as the private-use character U+F700 + byte.
std::string xmlEscape(const char *text);
