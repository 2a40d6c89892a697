// Tap tempo: the ring of the last 13 show times recorded while a tempo is tapped, and the
// step that turns their median into the delay and puts the next display on the beat.
#pragma once

#include "input/action.h"

#include <cstdint>

class DelayMedianList {
public:
  DelayMedianList();
  virtual ~DelayMedianList();
  DelayMedianList(const DelayMedianList &) = delete;
  DelayMedianList &operator=(const DelayMedianList &) = delete;

  // Stores value over the oldest entry once the ring is full; returns the new writeIndex.
  virtual int32_t push(int32_t value);
  // Prints the entries (and again sorted when they were not), returns the middle entry, the
  // upper of the two for an even count. Not for an empty list.
  virtual int32_t median();
  virtual int32_t count();
  virtual void reset();

  int32_t *slots;
  bool sorted;
  int32_t capacity;
  int32_t filled;
  int32_t writeIndex;
};

// Run on the release of Space or keypad / while a tempo is being recorded: delay becomes the
// median minus 13 ms, and the action asks the loop to wait for the next whole beat after the
// last display and then end the recording. An empty recording, or a delay of 0 or less, ends
// the recording at once and asks for nothing.
Action tapTempoStep();

// Ends the recording, whichever list is recording now.
void endTapRecording();
