/*
 * Holds platform::Random to the exact numbers of the C library's rand. libraryDraws reseeds the
 * library's single shared generator on each call, so its results don't depend on earlier ones,
 * while draws takes its Random by reference and moves it on.
 */
#include "platform/random.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

namespace {

std::vector<int> draws(platform::Random &random, int n) {
  std::vector<int> out;
  for (int i = 0; i < n; ++i)
    out.push_back(random.next());
  return out;
}

std::vector<int> libraryDraws(unsigned seed, int n) {
  std::srand(seed);
  std::vector<int> out;
  for (int i = 0; i < n; ++i)
    out.push_back(std::rand());
  return out;
}

TEST(RandomTest, GivesTheLibrarysNumbersForTheSameSeed) {
  // 0 and 1 seed the library alike; the largest seed overflows its first step if mishandled.
  const unsigned seeds[] = {0, 1, 2, 7, 42, 12345, 2147483647u, 2147483648u, 4294967295u};
  const int n = 10000;
  for (unsigned seed : seeds) {
    platform::Random random(seed);
    EXPECT_EQ(libraryDraws(seed, n), draws(random, n)) << "seed " << seed;
    // Seeding again has to discard the state left by the 10000 draws above.
    random.seed(seed);
    EXPECT_EQ(libraryDraws(seed, n), draws(random, n)) << "seed " << seed << " again";
  }
  platform::Random unseeded;
  EXPECT_EQ(libraryDraws(1, n), draws(unseeded, n));
}

TEST(RandomTest, ACopyGoesOnWithTheSameNumbersWithoutMovingTheOriginal) {
  platform::Random original(99);
  draws(original, 57);
  platform::Random copy = original;
  std::vector<int> fromCopy = draws(copy, 500);
  std::vector<int> expected = libraryDraws(99, 557);
  // The copy was made after 57 draws, so its 500 numbers are the library's draws 58 to 557.
  EXPECT_EQ(std::vector<int>(expected.begin() + 57, expected.end()), fromCopy);
  EXPECT_EQ(fromCopy, draws(original, 500));
}

} // namespace
