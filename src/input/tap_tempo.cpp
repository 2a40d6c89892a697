#include "input/tap_tempo.h"

#include "platform/clock.h"
#include "state/show_state.h"

#include <algorithm>
#include <climits>
#include <cstdio>
#include <utility>

namespace {

// Sorts a[start..end] ascending: middle element as pivot, recursion on the left part only.
void quickSort(int32_t *a, int start, int end) {
  while (end - start >= 1) {
    if (end - start == 1) {
      if (a[start] > a[end])
        std::swap(a[start], a[end]);
      return;
    }
    std::swap(a[start], a[(start + end) / 2]);
    int32_t pivot = a[start];
    int i = start + 1;
    int j = end;
    for (;;) {
      while (i <= j && a[i] <= pivot)
        ++i;
      while (a[j] > pivot)
        --j;
      if (i >= j)
        break;
      std::swap(a[i], a[j]);
    }
    a[start] = a[j];
    a[j] = pivot;
    if (j - 1 - start >= 1)
      quickSort(a, start, j - 1);
    start = j + 1;
  }
}

constexpr int32_t ringSize = 13;
constexpr int64_t medianOffset = 13;

} // namespace

DelayMedianList::DelayMedianList()
    : slots(new int32_t[ringSize]), sorted(false), capacity(ringSize), filled(0), writeIndex(0) {}

DelayMedianList::~DelayMedianList() { delete[] slots; }

int32_t DelayMedianList::push(int32_t value) {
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
    quickSort(slots, 0, filled - 1);
    sorted = true;
    print();
  }
  return slots[filled / 2];
}

int32_t DelayMedianList::count() { return filled; }

void DelayMedianList::reset() {
  writeIndex = 0;
  filled = 0;
  sorted = false;
}

Action tapTempoStep() {
  if (state.tapList && state.tapList->count() > 0) {
    int64_t delay = int64_t{state.tapList->median()} - medianOffset;
    state.delay = static_cast<int>(std::max<int64_t>(delay, INT_MIN));
    state.schedule.stop();
    std::printf("SPACE (KeyUp) -> calculated delay (out of %d): %d ms\n", state.tapList->count(),
                state.delay);
    if (state.delay > 0) {
      Sint32 elapsed =
          static_cast<Sint32>(platform::getTicks() - static_cast<Uint32>(state.lastShowTicks));
      // The smallest whole number of beats, at least one, that reaches past elapsed.
      int64_t beats =
          elapsed <= state.delay ? 1 : (int64_t{elapsed} + state.delay - 1) / state.delay;
      return waitForBeatAction(static_cast<int>(std::min<int64_t>(beats * state.delay, INT_MAX)));
    }
  }
  endTapRecording();
  return noAction();
}

void endTapRecording() {
  delete state.tapList;
  state.tapList = nullptr;
}
