/*
 * Checks the default palette and the palette fade on an 8-bit screen, without waiting for real
 * time. The fixture replaces the program's clock: ticks stand still, and each delay stores a copy
 * of the screen's palette. The fade test steps and delays until the fade ends, then looks up
 * single moments by their number in that list.
 */
#include "show/palette.h"

#include "platform/clock.h"
#include "state/show_state.h"
#include "support/sdl_fixture.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using testing_support::CapturedStream;

// The screen palette seen at every delay of a fade.
std::vector<std::vector<SDL_Color>> snapshots;
SDL_Surface *watched = nullptr;
uint32_t fakeTicks() { return 0; }
// Runs in place of a real wait, so there is one entry for each platform::delay call. The colours
// are copied because the next step overwrites them.
void snapshotDelay(uint32_t) {
  SDL_Palette *p = watched->format->palette;
  snapshots.emplace_back(p->colors, p->colors + p->ncolors);
}

class PaletteTest : public testing_support::SdlTest {
protected:
  void SetUp() override {
    SdlTest::SetUp();
    openScreen(64, 48, 8);
    snapshots.clear();
    // The screen has to be open before this line, and the hook reads the pointer at each delay.
    watched = state.screen.surface;
    platform::setClock(fakeTicks, snapshotDelay);
  }
  void TearDown() override {
    // Puts the real clock back before the screen is torn down, so that no later delay reads a
    // surface that is gone.
    platform::useSdlClock();
    SdlTest::TearDown();
  }
};

bool same(const SDL_Color &a, int r, int g, int b) { return a.r == r && a.g == g && a.b == b; }

TEST_F(PaletteTest, DefaultPaletteReadsTheIndexAsRrrgggbb) {
  EXPECT_TRUE(same(defaultPaletteColor(0), 0, 0, 0));
  EXPECT_TRUE(same(defaultPaletteColor(255), 224, 224, 192));
  // The index is 118: red 3 and green 5 count in steps of 32, giving 96 and 160, and blue 2 in
  // steps of 64, giving 128.
  EXPECT_TRUE(same(defaultPaletteColor(32 * 3 + 4 * 5 + 2), 96, 160, 128));
}

TEST_F(PaletteTest, TrueColourPictureSetsTheDefaultPaletteOnAnEightBitScreen) {
  SDL_Surface *pic = SDL_CreateRGBSurface(SDL_SWSURFACE, 4, 4, 32, 0, 0, 0, 0);
  PaletteTables t;
  CapturedStream err(2);
  // A 32-bit picture has no palette of its own, so the tables take the full 256 default colours.
  preparePalette(state.screen.surface, pic, &t);
  EXPECT_EQ(256, t.paletteSize);
  const SDL_Color *screenColors = state.screen.surface->format->palette->colors;
  EXPECT_TRUE(same(screenColors[0], 0, 0, 0));
  EXPECT_TRUE(same(screenColors[255], 224, 224, 192));
  EXPECT_EQ("", err.text());
  releasePalette(&t);
  SDL_FreeSurface(pic);
}

TEST_F(PaletteTest, FadeGoesHalfwayToRedThenBlackThenBack) {
  SDL_Surface *pic = SDL_CreateRGBSurface(SDL_SWSURFACE, 4, 4, 8, 0, 0, 0, 0);
  SDL_Color colors[16] = {};
  colors[0] = {0, 0, 0, 0};
  colors[1] = {255, 255, 255, 0};
  colors[2] = {10, 200, 30, 0};
  SDL_SetColors(pic, colors, 0, 16);
  pic->format->palette->ncolors = 16;
  PaletteTables t;
  preparePalette(state.screen.surface, pic, &t);
  ASSERT_EQ(16, t.paletteSize);
  // Put just past the picture's 16 colours, and only after preparePalette, so that a change to it
  // can come from the fade alone.
  SDL_Color marker = {1, 2, 3, 0};
  SDL_SetColors(state.screen.surface, &marker, 16, 1);
  CapturedStream out(1);
  PaletteFade fade(&t);
  while (fade.step(state.screen.surface))
    platform::delay(1);
  // A fade that is over stays over, without a second closing message.
  EXPECT_FALSE(fade.step(state.screen.surface));
  EXPECT_EQ("testwin: fading out...\ntestwin: fading in...\ntestwin: fading over\n", out.text());
  // Three phases of 16 steps, with one delay after each: entries 0-15, 16-31 and 32-47.
  ASSERT_EQ(48u, snapshots.size());
  // End of phase 1: 15/31 of the way to red.
  EXPECT_TRUE(same(snapshots[15][0], 123, 0, 0));
  // White keeps its red, while green and blue lose 255 * 15 / 31, cut to 123, which leaves 132.
  // Black gains the same 123 in red.
  EXPECT_TRUE(same(snapshots[15][1], 255, 132, 132));
  // End of phase 2: black.
  for (int c = 0; c < 16; ++c)
    EXPECT_TRUE(same(snapshots[31][c], 0, 0, 0)) << c;
  // Step 0 of phase 3 is all black again; the end restores the picture's colours.
  EXPECT_TRUE(same(snapshots[32][2], 0, 0, 0));
  EXPECT_TRUE(same(snapshots[47][2], 10, 200, 30));
  EXPECT_TRUE(same(snapshots[47][1], 255, 255, 255));
  // Only the picture's 16 entries take part.
  EXPECT_TRUE(same(snapshots[15][16], 1, 2, 3));
  EXPECT_TRUE(same(snapshots[31][16], 1, 2, 3));
  releasePalette(&t);
  SDL_FreeSurface(pic);
}

} // namespace
