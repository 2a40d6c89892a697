// A pseudo-random sequence held as a value: copies draw the same numbers as the original
// from the point where they were made, and no draw touches another generator. The numbers
// are those of the C library's rand() after srand() with the same seed.
#pragma once

#include <cstdint>

namespace platform {

class Random {
public:
  // Seeded 1, as rand() is before any srand().
  Random() { seed_(1); }
  explicit Random(unsigned seed) { seed_(seed); }
  void seed(unsigned seed) { seed_(seed); }
  // The next number, from 0 to 2147483647.
  int next();

private:
  void seed_(unsigned seed);
  int32_t table_[31];
  int front_ = 3;
  int rear_ = 0;
};

} // namespace platform
