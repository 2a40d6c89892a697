#include "platform/random.h"

namespace platform {

// The additive feedback generator of degree 31 that glibc's rand() uses, seeded by its
// Park-Miller sequence and run 310 times before the first draw.
void Random::seed_(unsigned seed) {
  int32_t word = seed == 0 ? 1 : static_cast<int32_t>(seed);
  table_[0] = word;
  for (int i = 1; i < 31; ++i) {
    int32_t hi = word / 127773;
    int32_t lo = word % 127773;
    word = 16807 * lo - 2836 * hi;
    if (word < 0)
      word += 2147483647;
    table_[i] = word;
  }
  front_ = 3;
  rear_ = 0;
  for (int i = 0; i < 310; ++i)
    next();
}

int Random::next() {
  uint32_t sum = static_cast<uint32_t>(table_[front_]) + static_cast<uint32_t>(table_[rear_]);
  table_[front_] = static_cast<int32_t>(sum);
  front_ = front_ + 1 == 31 ? 0 : front_ + 1;
  rear_ = rear_ + 1 == 31 ? 0 : rear_ + 1;
  return static_cast<int>(sum >> 1);
}

} // namespace platform
