#include "show/grid.h"

#include "state/show_state.h"
#include "support/sdl_fixture.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

namespace {

class GridTest : public ::testing::Test {
protected:
  void SetUp() override {
    testing_support::resetShowState();
    screenSurface = SDL_CreateRGBSurface(SDL_SWSURFACE, 640, 480, 32, 0, 0, 0, 0);
    picture = SDL_CreateRGBSurface(SDL_SWSURFACE, 211, 237, 32, 0, 0, 0, 0);
    state.screen = screenSurface;
  }
  void TearDown() override {
    SDL_FreeSurface(picture);
    SDL_FreeSurface(screenSurface);
    state.screen = nullptr;
  }
  SDL_Surface *screenSurface = nullptr;
  SDL_Surface *picture = nullptr;
};

TEST_F(GridTest, CellFactorsOfTheWorkedExample) {
  state.cols = 3;
  state.rows = 2;
  double zx = 0, zy = 0;
  cellFactors(800, 600, &zx, &zy);
  EXPECT_DOUBLE_EQ(0.99 / 3 * 0.8, zx);
  EXPECT_DOUBLE_EQ(0.99 / 2 * 0.8, zy);
}

TEST_F(GridTest, PlacementsOfTheWorkedExampleForEveryLayout) {
  state.cols = 3;
  state.rows = 2;
  struct Expect {
    int x, y, stored;
  };
  // Rows: cellIndex 0..5; columns: plain, strip, wide cells, staggered.
  const Expect table[6][4] = {
      {{0, 0, 0}, {0, 121, 0}, {0, 0, 0}, {0, 0, 0}},
      {{213, 0, 1}, {213, 121, 1}, {426, 0, 1}, {426, 0, 1}},
      {{426, 0, 2}, {426, 121, 2}, {0, 240, 2}, {213, 240, 2}},
      {{0, 240, 3}, {0, 121, 3}, {426, 240, 3}, {0, 480, 3}},
      {{213, 240, 4}, {213, 121, 4}, {0, 0, 0}, {0, 0, 0}},
      {{426, 240, 5}, {426, 121, 5}, {426, 240, 3}, {0, 480, 3}},
  };
  for (int layout = 0; layout < 4; ++layout) {
    for (int cell = 0; cell < 6; ++cell) {
      state.layoutMode = layout;
      state.cellIndex = cell;
      SDL_Rect r;
      placePicture(picture, &r);
      const Expect &e = table[cell][layout];
      EXPECT_EQ(e.x, r.x) << "layout " << layout << " cell " << cell;
      EXPECT_EQ(e.y, r.y) << "layout " << layout << " cell " << cell;
      EXPECT_EQ(e.stored, state.cellIndex) << "layout " << layout << " cell " << cell;
      EXPECT_EQ(211, r.w);
      EXPECT_EQ(237, r.h);
    }
  }
}

TEST_F(GridTest, SinglePictureModeAlwaysPlacesAtTheCorner) {
  for (int layout = 0; layout < 4; ++layout) {
    state.layoutMode = layout;
    state.cellIndex = 5;
    SDL_Rect r;
    placePicture(picture, &r);
    EXPECT_EQ(0, r.x);
    EXPECT_EQ(0, r.y);
  }
}

TEST_F(GridTest, StripCentresATallerPictureAboveTheTop) {
  state.cols = 2;
  state.rows = 2;
  state.layoutMode = 1;
  state.cellIndex = 3;
  SDL_Surface *tall = SDL_CreateRGBSurface(SDL_SWSURFACE, 10, 483, 32, 0, 0, 0, 0);
  SDL_Rect r;
  placePicture(tall, &r);
  SDL_FreeSurface(tall);
  EXPECT_EQ(320, r.x);
  EXPECT_EQ(-1, r.y);
}

TEST_F(GridTest, ACellOutsideTheGridPlacesInTheFirstCell) {
  state.cols = 2;
  state.rows = 2;
  for (int layout = 0; layout < 4; ++layout) {
    for (int cell : {-1, 4, 9}) {
      state.layoutMode = layout;
      state.cellIndex = cell;
      SDL_Rect r;
      placePicture(picture, &r);
      EXPECT_EQ(0, r.x) << "layout " << layout << " cell " << cell;
      EXPECT_EQ(layout == 1 ? 121 : 0, r.y) << "layout " << layout << " cell " << cell;
      EXPECT_EQ(0, state.cellIndex) << "layout " << layout << " cell " << cell;
    }
  }
}

// The cells a run of n pictures lands in, as stored after placement.
std::vector<int> cellOrder(int n) {
  std::vector<int> order;
  SDL_Surface *p = SDL_CreateRGBSurface(SDL_SWSURFACE, 4, 4, 32, 0, 0, 0, 0);
  for (int i = 0; i < n; ++i) {
    advanceCell();
    SDL_Rect r;
    placePicture(p, &r);
    order.push_back(state.cellIndex);
  }
  SDL_FreeSurface(p);
  return order;
}

TEST_F(GridTest, FillOrdersRunThroughTheGridOrItsHalf) {
  state.cols = 3;
  state.rows = 2;
  struct Case {
    int layout, fill;
    std::vector<int> order;
  } cases[] = {
      {0, 0, {0, 1, 2, 3, 4, 5, 0}}, {1, 0, {0, 1, 2, 3, 4, 5, 0}}, {2, 0, {0, 1, 2, 3, 0, 1}},
      {3, 0, {0, 1, 2, 3, 0}},       {0, 1, {5, 4, 3, 2, 1, 0, 5}}, {2, 1, {3, 2, 1, 0, 3, 2}},
      {3, 1, {3, 2, 1, 0, 3}},
  };
  for (const Case &c : cases) {
    state.layoutMode = c.layout;
    state.fillOrder = c.fill;
    state.cellIndex = -1;
    EXPECT_EQ(c.order, cellOrder(static_cast<int>(c.order.size())))
        << "layout " << c.layout << " fill " << c.fill;
  }
}

TEST_F(GridTest, ShrinkingTheGridBringsTheCellBack) {
  state.cols = 2;
  state.rows = 2;
  state.cellIndex = 7;
  state.fillOrder = 0;
  advanceCell();
  EXPECT_EQ(0, state.cellIndex);
  state.cellIndex = 7;
  state.fillOrder = 1;
  advanceCell();
  EXPECT_EQ(3, state.cellIndex);
  state.fillOrder = 2;
  std::srand(7);
  for (int i = 0; i < 50; ++i) {
    advanceCell();
    EXPECT_GE(state.cellIndex, 0);
    EXPECT_LT(state.cellIndex, 4);
  }
}

TEST_F(GridTest, DigitKeysSetColumnsRowsAndStrip) {
  struct Case {
    Uint32 mod;
    int cols, rows, layout;
  } cases[] = {
      {0, 4, 4, 2},      {0x0001, 4, 4, 2},          {0x0040, 1, 4, 2},
      {0x0200, 4, 1, 2}, {0x0080 | 0x0100, 4, 4, 1},
  };
  for (const Case &c : cases) {
    state.cols = 1;
    state.rows = 1;
    state.layoutMode = 2;
    state.clearScreen = false;
    state.cellIndex = 9;
    setGrid(c.mod, 4);
    EXPECT_EQ(c.cols, state.cols) << std::hex << c.mod;
    EXPECT_EQ(c.rows, state.rows) << std::hex << c.mod;
    EXPECT_EQ(c.layout, state.layoutMode) << std::hex << c.mod;
    EXPECT_TRUE(state.clearScreen);
    EXPECT_EQ(9, state.cellIndex);
  }
}

} // namespace
