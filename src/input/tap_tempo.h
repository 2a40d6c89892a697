// Tap tempo: the ring of the last 13 show times recorded while a tempo is tapped, and the
// step that turns their median into the delay and puts the next display on the beat.
#pragma once

#include <cstdint>

class DelayMedianList {
 public:
  DelayMedianList();
  virtual ~DelayMedianList();
  DelayMedianList(const DelayMedianList&) = delete;
  DelayMedianList& operator=(const DelayMedianList&) = delete;

  virtual int32_t push(int32_t value);
  // Prints the entries (and again sorted when they were not), returns the middle entry.
  virtual int32_t median();
  virtual int32_t count();
  virtual void reset();

  int32_t* slots;
  bool sorted;
  int32_t capacity;
  int32_t filled;
  int32_t writeIndex;
};

// Run on the release of Space or keypad / while a tempo is being recorded.
void tapTempoStep();
