// The XML show log: a header, a start mark, one record per display and the close sequence.
// Write failures are ignored; the show goes on whatever happens to the log.
#pragma once

#include <SDL.h>

#include <cstdio>
#include <ctime>
#include <string>

// Creates imgseq_YYYYMMDD_HHMMSS.xml in the current folder (standard output when it cannot be
// created), sets showLog and writes the header.
void openShowLog();

void writeTimeMark(FILE *stream, const char *tag);
// The time mark text for the given instant (exposed for tests).
std::string timeMarkText(const char *tag, time_t sec, unsigned short ms);

// Closes the open element with the figures of the display at now and opens the element of
// path. Reads lastShowTicks, delay, sleep, paused and nextPic.
void writeShowRecord(Sint32 now, const char *path);

// Final record, end mark, closing tags, every file closed.
void closeShowLog();

// The five XML special characters replaced by their entities.
std::string xmlEscape(const char *text);
