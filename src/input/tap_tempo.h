// Tap tempo: the ring of the last 13 show times recorded while a tempo is tapped, and the
// step that turns their median into the delay and puts the next display on the beat.
#pragma once

#include <cstdint>

struct Pacing;

class DelayMedianList {
public:
  DelayMedianList();
  ~DelayMedianList();
  DelayMedianList(const DelayMedianList &) = delete;
  DelayMedianList &operator=(const DelayMedianList &) = delete;

  // Stores value over the oldest entry once the ring is full; returns the new writeIndex.
  int32_t push(int32_t value);
  // Prints the entries (and again sorted when they were not), returns the middle entry, the
  // upper of the two for an even count. Not for an empty list.
  int32_t median();
  int32_t count() const { return filled; }
  void reset();

  int32_t *slots;
  bool sorted;
  int32_t capacity;
  int32_t filled;
  int32_t writeIndex;
};

// Run on the release of Space or keypad / while a tempo is being recorded: delay becomes the
// median minus 13 ms (the rate stops), and the result is how long after the last display the
// next one is due: the next whole beat after now. 0 when the recording is empty or the delay
// is 0 or less: the recording then ends at once and nothing is waited for.
int tapTempoStep(DelayMedianList &list, int *delay, Pacing &pacing);
