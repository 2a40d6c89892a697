/*
 * Checks DelayMedianList, a ring of 13 delays that sorts itself in place when asked for its
 * median. The tests push values, call median() and look at the list's fields directly, as the
 * sorting changes which slot holds which value. median() also prints the entries, so each call
 * runs under a capture, either to compare the text or to keep it off the screen.
 */
#include "input/tap_tempo.h"

#include "support/sdl_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

using testing_support::CapturedStream;

namespace {

// The filled slots as they are stored, which is the order of pushing only until the ring wraps or
// is sorted.
std::vector<int32_t> entries(const DelayMedianList &list) {
  return std::vector<int32_t>(list.slots, list.slots + list.filled);
}

TEST(DelayMedianListTest, ANewListIsEmpty) {
  DelayMedianList list;
  ASSERT_NE(nullptr, list.slots);
  EXPECT_EQ(13, list.capacity);
  EXPECT_EQ(0, list.filled);
  EXPECT_EQ(0, list.writeIndex);
  EXPECT_FALSE(list.sorted);
  EXPECT_EQ(0, list.count());
}

TEST(DelayMedianListTest, PrintsTheEntriesBeforeAndAfterSorting) {
  DelayMedianList list;
  for (int32_t v : {410, 395, 402})
    list.push(v);
  CapturedStream out(1);
  // The capture has to be in place before this call, which does the printing.
  EXPECT_EQ(402, list.median());
  EXPECT_EQ("DelayMedianList with 3 unsorted entries: 410, 395, 402, \n"
            "DelayMedianList with 3   sorted entries: 395, 402, 410, \n",
            out.text());
  EXPECT_TRUE(list.sorted);
  EXPECT_EQ((std::vector<int32_t>{395, 402, 410}), entries(list));
}

TEST(DelayMedianListTest, ASortedListPrintsOnlyOnce) {
  DelayMedianList list;
  for (int32_t v : {410, 395, 402})
    list.push(v);
  {
    // The first call sorts and prints both lines. Its capture ends with this block, so the next
    // one sees the second call alone.
    CapturedStream quiet(1);
    list.median();
  }
  CapturedStream out(1);
  EXPECT_EQ(402, list.median());
  EXPECT_EQ("DelayMedianList with 3   sorted entries: 395, 402, 410, \n", out.text());
}

TEST(DelayMedianListTest, APushAfterTheMedianNeedsANewSort) {
  DelayMedianList list;
  for (int32_t v : {410, 395, 402})
    list.push(v);
  CapturedStream out(1);
  list.median();
  // The sort reordered the ring, so the next push lands after the sorted entries.
  EXPECT_EQ(4, list.push(100));
  EXPECT_FALSE(list.sorted);
  // The slots hold 395, 402, 410, 100 before this call. Sorted they are 100, 395, 402, 410, and
  // index 4 / 2 = 2 gives 402.
  EXPECT_EQ(402, list.median());
  EXPECT_EQ((std::vector<int32_t>{100, 395, 402, 410}), entries(list));
}

TEST(DelayMedianListTest, OneEntryIsItsOwnMedian) {
  DelayMedianList list;
  list.push(400);
  CapturedStream out(1);
  EXPECT_EQ(400, list.median());
  EXPECT_EQ("DelayMedianList with 1 unsorted entries: 400, \n"
            "DelayMedianList with 1   sorted entries: 400, \n",
            out.text());
}

TEST(DelayMedianListTest, AnEvenCountTakesTheUpperMiddle) {
  DelayMedianList list;
  for (int32_t v : {300, 500, 400, 600})
    list.push(v);
  CapturedStream out(1);
  // Sorted: 300, 400, 500, 600. Index 2 is taken as it is, with no mean of 400 and 500.
  EXPECT_EQ(500, list.median());
}

TEST(DelayMedianListTest, TheRingKeepsTheLastThirteen) {
  DelayMedianList list;
  std::vector<int32_t> returned;
  for (int32_t v = 1; v <= 14; ++v)
    returned.push_back(list.push(v * 10));
  // push returns the place it filled, counted from 1, and not the number of entries: the 14th push
  // gives 1, as it replaces the 10 in the first slot with 140.
  EXPECT_EQ((std::vector<int32_t>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 1}), returned);
  EXPECT_EQ(13, list.count());
  EXPECT_EQ((std::vector<int32_t>{140, 20, 30, 40, 50, 60, 70, 80, 90, 100, 110, 120, 130}),
            entries(list));
  CapturedStream out(1);
  // The 13 values left run from 20 to 140, and the seventh of them is 80.
  EXPECT_EQ(80, list.median());
}

TEST(DelayMedianListTest, ResetEmptiesTheRing) {
  DelayMedianList list;
  for (int32_t v : {1, 2, 3})
    list.push(v);
  {
    CapturedStream quiet(1);
    // Sorts first, so that reset has a set flag to clear.
    list.median();
  }
  list.reset();
  EXPECT_EQ(0, list.count());
  EXPECT_EQ(0, list.writeIndex);
  EXPECT_FALSE(list.sorted);
  EXPECT_EQ(1, list.push(7));
  EXPECT_EQ((std::vector<int32_t>{7}), entries(list));
}

// Takes 1 to 13 values: with more the ring would drop the oldest, and with none there is no middle
// to look up.
void expectSortedLikeStdSort(const std::vector<int32_t> &values) {
  DelayMedianList list;
  for (int32_t v : values)
    list.push(v);
  std::vector<int32_t> expected = values;
  std::sort(expected.begin(), expected.end());
  CapturedStream quiet(1);
  EXPECT_EQ(expected[expected.size() / 2], list.median());
  EXPECT_EQ(expected, entries(list)) << ::testing::PrintToString(values);
}

TEST(DelayMedianListTest, SortsAnyEntries) {
  // Includes both ends of the 32-bit range, where comparing by subtraction would overflow, as well
  // as equal, rising, falling and alternating values.
  const std::vector<std::vector<int32_t>> shapes = {
      {2, 1},
      {1, 2},
      {5, 5},
      {3, 1, 2},
      {13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1},
      {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13},
      {4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4},
      {1, 9, 1, 9, 1, 9, 1, 9, 1, 9, 1, 9, 1},
      {-5, 400, -2147483647 - 1, 2147483647, 0, 0, 13},
      {7, 1, 1, 1, 1, 1, 9},
  };
  for (const auto &values : shapes)
    expectSortedLikeStdSort(values);
  // The fixed seed gives the same 500 lists on every run, so a failure can be repeated.
  std::mt19937 random(20240601);
  for (int round = 0; round < 500; ++round) {
    // Lengths of 1 to 13, up to a full ring.
    std::vector<int32_t> values(1 + random() % 13);
    // Only eight different values, 0 to 350 in steps of 50, so equal entries are frequent.
    for (int32_t &v : values)
      v = static_cast<int32_t>(random() % 8) * 50;
    expectSortedLikeStdSort(values);
  }
}

} // namespace
