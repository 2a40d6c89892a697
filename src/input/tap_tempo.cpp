/*
 * Records show times in a fixed ring and turns their median into a delay and a wait. push fills
 * the ring, and tapTempoStep reads it through median without emptying it.
 */
#include "input/tap_tempo.h"

#include "platform/clock.h"
#include "state/pacing.h"

#include <algorithm>
#include <climits>
#include <cstdio>

namespace {

constexpr int32_t ringSize = 13;
constexpr int64_t medianOffset = 13;

} // namespace

DelayMedianList::DelayMedianList()
    : slots(new int32_t[ringSize]), sorted(false), capacity(ringSize), filled(0), writeIndex(0) {}

DelayMedianList::~DelayMedianList() { delete[] slots; }

int32_t DelayMedianList::push(int32_t value) {
  // After the 13th entry writeIndex is 13, so the next push starts again at slot 0 while filled
  // stays at 13.
  if (writeIndex >= capacity)
    writeIndex = 0;
  slots[writeIndex] = value;
  ++writeIndex;
  if (writeIndex > filled)
    filled = writeIndex;
  sorted = false;
  return writeIndex;
}

int32_t DelayMedianList::median() {
  auto print = [this] {
    std::printf("DelayMedianList with %d %ssorted entries: ", filled, sorted ? "  " : "un");
    for (int32_t i = 0; i < filled; ++i)
      std::printf("%d, ", slots[i]);
    std::printf("\n");
  };
  print();
  if (!sorted) {
    std::sort(slots, slots + filled);
    sorted = true;
    print();
  }
  return slots[filled / 2];
}

void DelayMedianList::reset() {
  writeIndex = 0;
  filled = 0;
  sorted = false;
}

int tapTempoStep(DelayMedianList &list, int *delay, Pacing &pacing) {
  if (list.count() <= 0)
    return 0;
  // Taken in 64 bits, as subtracting from a very small entry could overflow an int.
  int64_t median = int64_t{list.median()} - medianOffset;
  *delay = static_cast<int>(std::max<int64_t>(median, INT_MIN));
  pacing.schedule.stop();
  std::printf("SPACE (KeyUp) -> calculated delay (out of %d): %d ms\n", list.count(), *delay);
  if (*delay <= 0)
    return 0;
  Sint32 elapsed =
      static_cast<Sint32>(platform::getTicks() - static_cast<Uint32>(pacing.lastShowTicks));
  // The smallest whole number of beats, at least one, that reaches past elapsed.
  int64_t beats = elapsed <= *delay ? 1 : (int64_t{elapsed} + *delay - 1) / *delay;
  // With a delay of 100, 80 ms elapsed gives 1 beat and 100; 250 ms gives (250 + 99) / 100 = 3
  // beats and 300.
  return static_cast<int>(std::min<int64_t>(beats * *delay, INT_MAX));
}
