/*
 * Checks how a grid of pictures is scaled, placed, filled and resized. The tests set the grid
 * fields directly, then call the functions that work on them: advancing picks the next cell, and
 * placing turns it into a position on the screen. The two share cellIndex, which placing may
 * rewrite, so several tests check the stored index as well as the position.
 */
#include "show/grid.h"

#include "state/show_state.h"
#include "support/sdl_fixture.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// Holds a 640 x 480 screen and a picture of the size an 800 x 600 one has in a 3 x 2 grid: 800 *
// 0.264 = 211.2 and 600 * 0.396 = 237.6, cut to 211 x 237.
class GridTest : public ::testing::Test {
protected:
  void SetUp() override {
    screenSurface = SDL_CreateRGBSurface(SDL_SWSURFACE, 640, 480, 32, 0, 0, 0, 0);
    picture = SDL_CreateRGBSurface(SDL_SWSURFACE, 211, 237, 32, 0, 0, 0, 0);
    state.screen.surface = screenSurface;
  }
  void TearDown() override {
    SDL_FreeSurface(picture);
    SDL_FreeSurface(screenSurface);
    // The state only borrows the screen surface, so the pointer is cleared once the surface is
    // freed.
    state.screen.surface = nullptr;
  }
  ShowState state = testing_support::startupShowState();
  SDL_Surface *screenSurface = nullptr;
  SDL_Surface *picture = nullptr;
};

TEST_F(GridTest, CellFactorsOfTheWorkedExample) {
  state.grid.cols = 3;
  state.grid.rows = 2;
  double zx = 0, zy = 0;
  cellFactors(scaleSettingsOf(state.settings, state.grid), 800, 600, &zx, &zy);
  // 0.8 is the fit to the window, 640 / 800 and 480 / 600 alike; 0.99 is what the gap leaves of a
  // cell.
  EXPECT_DOUBLE_EQ(0.99 / 3 * 0.8, zx);
  EXPECT_DOUBLE_EQ(0.99 / 2 * 0.8, zy);
}

TEST_F(GridTest, PlacementsOfTheWorkedExampleForEveryLayout) {
  state.grid.cols = 3;
  state.grid.rows = 2;
  struct Expect {
    // stored is the index left in the grid afterwards. It differs from the one put in where a
    // layout has fewer cells: in the last two layouts 4 becomes 0 and 5 becomes 3.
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
      state.grid.layoutMode = layout;
      // Set anew for each placement, because the call before may have changed it.
      state.grid.cellIndex = cell;
      SDL_Rect r;
      placePicture(state.grid, state.screen.surface, picture, &r);
      const Expect &e = table[cell][layout];
      EXPECT_EQ(e.x, r.x) << "layout " << layout << " cell " << cell;
      EXPECT_EQ(e.y, r.y) << "layout " << layout << " cell " << cell;
      EXPECT_EQ(e.stored, state.grid.cellIndex) << "layout " << layout << " cell " << cell;
      EXPECT_EQ(211, r.w);
      EXPECT_EQ(237, r.h);
    }
  }
}

// The grid keeps its startup columns and rows here. Even the strip layout must give y = 0, not the
// centred (480 - 237) / 2 = 121.
TEST_F(GridTest, SinglePictureModeAlwaysPlacesAtTheCorner) {
  for (int layout = 0; layout < 4; ++layout) {
    state.grid.layoutMode = layout;
    state.grid.cellIndex = 5;
    SDL_Rect r;
    placePicture(state.grid, state.screen.surface, picture, &r);
    EXPECT_EQ(0, r.x);
    EXPECT_EQ(0, r.y);
  }
}

TEST_F(GridTest, StripCentresATallerPictureAboveTheTop) {
  state.grid.cols = 2;
  state.grid.rows = 2;
  state.grid.layoutMode = 1;
  state.grid.cellIndex = 3;
  SDL_Surface *tall = SDL_CreateRGBSurface(SDL_SWSURFACE, 10, 483, 32, 0, 0, 0, 0);
  SDL_Rect r;
  placePicture(state.grid, state.screen.surface, tall, &r);
  SDL_FreeSurface(tall);
  EXPECT_EQ(320, r.x);
  // (480 - 483) / 2 is -1, as integer division cuts towards zero; rounding down would give -2.
  EXPECT_EQ(-1, r.y);
}

TEST_F(GridTest, ACellOutsideTheGridPlacesInTheFirstCell) {
  state.grid.cols = 2;
  state.grid.rows = 2;
  for (int layout = 0; layout < 4; ++layout) {
    // One before the first cell, one just past the last of four, and one far outside.
    for (int cell : {-1, 4, 9}) {
      state.grid.layoutMode = layout;
      state.grid.cellIndex = cell;
      SDL_Rect r;
      placePicture(state.grid, state.screen.surface, picture, &r);
      EXPECT_EQ(0, r.x) << "layout " << layout << " cell " << cell;
      EXPECT_EQ(layout == 1 ? 121 : 0, r.y) << "layout " << layout << " cell " << cell;
      EXPECT_EQ(0, state.grid.cellIndex) << "layout " << layout << " cell " << cell;
    }
  }
}

// The cells a run of n pictures lands in, as stored after placement.
std::vector<int> cellOrder(GridState &grid, const SDL_Surface *screen, int n) {
  std::vector<int> order;
  SDL_Surface *p = SDL_CreateRGBSurface(SDL_SWSURFACE, 4, 4, 32, 0, 0, 0, 0);
  for (int i = 0; i < n; ++i) {
    // Advancing comes first, so a start at -1 puts the first picture in cell 0 when filling
    // forwards.
    advanceCell(grid);
    SDL_Rect r;
    placePicture(grid, screen, p, &r);
    // Read after placement, which has the last word on the index.
    order.push_back(grid.cellIndex);
  }
  SDL_FreeSurface(p);
  return order;
}

// The expected runs go on past the end to show the wrap: forwards in the plain layout 5 is
// followed by 0, backwards 0 by 5. Layouts 2 and 3 wrap after four cells.
TEST_F(GridTest, FillOrdersRunThroughTheGridOrItsHalf) {
  state.grid.cols = 3;
  state.grid.rows = 2;
  struct Case {
    int layout, fill;
    std::vector<int> order;
  } cases[] = {
      {0, 0, {0, 1, 2, 3, 4, 5, 0}}, {1, 0, {0, 1, 2, 3, 4, 5, 0}}, {2, 0, {0, 1, 2, 3, 0, 1}},
      {3, 0, {0, 1, 2, 3, 0}},       {0, 1, {5, 4, 3, 2, 1, 0, 5}}, {2, 1, {3, 2, 1, 0, 3, 2}},
      {3, 1, {3, 2, 1, 0, 3}},
  };
  for (const Case &c : cases) {
    state.grid.layoutMode = c.layout;
    state.grid.fillOrder = c.fill;
    state.grid.cellIndex = -1;
    EXPECT_EQ(c.order,
              cellOrder(state.grid, state.screen.surface, static_cast<int>(c.order.size())))
        << "layout " << c.layout << " fill " << c.fill;
  }
}

TEST_F(GridTest, ShrinkingTheGridBringsTheCellBack) {
  state.grid.cols = 2;
  state.grid.rows = 2;
  state.grid.cellIndex = 7;
  state.grid.fillOrder = 0;
  advanceCell(state.grid);
  EXPECT_EQ(0, state.grid.cellIndex);
  // Put back out of range, since the advance above has already brought it to 0.
  state.grid.cellIndex = 7;
  state.grid.fillOrder = 1;
  advanceCell(state.grid);
  EXPECT_EQ(3, state.grid.cellIndex);
  state.grid.fillOrder = 2;
  state.grid.random.seed(7);
  for (int i = 0; i < 50; ++i) {
    advanceCell(state.grid);
    // The third fill order picks at random, so the range is checked, not the sequence.
    EXPECT_GE(state.grid.cellIndex, 0);
    EXPECT_LT(state.grid.cellIndex, 4);
  }
}

TEST_F(GridTest, DigitKeysSetColumnsRowsAndStrip) {
  struct Case {
    GridShape shape;
    int cols, rows, layout;
  } cases[] = {
      {GridShape::square, 4, 4, 2},
      {GridShape::rows, 1, 4, 2},
      {GridShape::columns, 4, 1, 2},
      {GridShape::strip, 4, 4, 1},
  };
  for (const Case &c : cases) {
    state.grid.cols = 1;
    state.grid.rows = 1;
    state.grid.layoutMode = 2;
    // Starts as false so that the true below can only come from setGrid.
    state.grid.clearScreen = false;
    state.grid.cellIndex = 9;
    setGrid(state.grid, c.shape, 4);
    EXPECT_EQ(c.cols, state.grid.cols) << "shape " << static_cast<int>(c.shape);
    EXPECT_EQ(c.rows, state.grid.rows) << "shape " << static_cast<int>(c.shape);
    EXPECT_EQ(c.layout, state.grid.layoutMode) << "shape " << static_cast<int>(c.shape);
    EXPECT_TRUE(state.grid.clearScreen);
    // Changing the shape leaves the index alone, even outside the new grid; the next advance or
    // placement brings it into range.
    EXPECT_EQ(9, state.grid.cellIndex);
  }
}

} // namespace
