/*
 * Plays passes over a folder, and once the whole collection, on a virtual clock, to check what
 * happens when a pass shows nothing: how long the loop rests, and that events still get through
 * meanwhile. The tests set up files and delay first, then run a step through runToEnd and read the
 * clock, which stands at 1000 when a test begins. Where the show is meant to end, the step runs in
 * a child process, because runToEnd then exits.
 */
#include "app/walk_steps.h"

#include "walk_fixture.h"

#include "collection/entry.h"
#include "collection/iterators.h"
#include "state/show_state.h"
#include "support/files.h"
#include "support/sdl_fixture.h"
#include "support/virtual_clock.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>

namespace {

using testing_support::CapturedStream;
using testing_support::pushKey;
using testing_support::readFile;

class MainLoopTest : public app_test::WalkTest {
protected:
  // Three files that are no pictures, and the pictures named.
  void build(std::initializer_list<const char *> pictures = {}) {
    for (const char *name : {"a.jpg", "b/c.jpg", "d.jpg"})
      dir.writeFile(name, "not a picture");
    for (const char *name : pictures)
      testing_support::writeBmp(dir.path() + "/" + name, 64, 48, 20, 120, 220);
    walkFolder(dir.path());
  }
  void playPass(EntryIterator &walk) { app_test::runToEnd(show, passStep(walk)); }
  void playCollection() { app_test::runToEnd(show, collectionStep()); }
};

TEST_F(MainLoopTest, APassThatShowsNothingRestsTheDelayAndAtLeastASecond) {
  build();
  struct Case {
    int delay;
    uint32_t rest;
  } cases[] = {{150, 1000}, {2500, 2500}, {0, 1000}, {-40, 1000}};
  // The rest is the larger of the delay and 1000 ms: 2500 stays 2500, while 0 and -40 become 1000.
  // The clock runs on from case to case, so the start is read anew.
  for (const Case &c : cases) {
    state.settings.delay = c.delay;
    uint32_t start = clock->now();
    CapturedStream err(2);
    for (int pass = 0; pass < 3; ++pass)
      playPass(*walker);
    EXPECT_EQ(start + 3 * c.rest, clock->now()) << "delay " << c.delay;
    // The messages come once per pass.
    EXPECT_EQ(9u, app_test::countOf(err.text(), "Couldn't load ")) << "delay " << c.delay;
    // The walker must be ready for another pass, although the one before ran to its end.
    EXPECT_FALSE(walker->isDone());
  }
}

TEST_F(MainLoopTest, TheRestPollsTheEvents) {
  build();
  state.settings.delay = 150;
  clock->at(1500, [] { pushKey(SDL_KEYDOWN, SDLK_p); });
  CapturedStream out(1);
  CapturedStream err(2);
  playPass(*walker);
  // The key comes halfway through the rest from 1000 to 2000. It turns the pause on, but the pause
  // doesn't lengthen the rest.
  EXPECT_EQ(2000u, clock->now());
  EXPECT_TRUE(state.settings.pause);
  SDL_Event left;
  EXPECT_EQ(0, SDL_PeepEvents(&left, 1, SDL_PEEKEVENT, SDL_ALLEVENTS));
}

TEST_F(MainLoopTest, APassThatShowsAPictureGoesOnWithoutARest) {
  build({"e.bmp"});
  state.settings.delay = 150;
  CapturedStream out(1);
  CapturedStream err(2);
  playPass(*walker);
  // 1150 is the due time of the one display, 1000 + 150. The three files that fail to load add
  // nothing.
  EXPECT_EQ(1150u, clock->now());
  EXPECT_EQ(1, state.pacing.displays);
}

TEST_F(MainLoopTest, AnEmptyTreeRestsBetweenPasses) {
  FolderEntry empty(dir.path());
  std::unique_ptr<EntryIterator> it{empty.createIterator()};
  playPass(*it);
  playPass(*it);
  EXPECT_EQ(3000u, clock->now());
}

TEST_F(MainLoopTest, EscapeDuringTheRestEndsTheShow) {
  build();
  // The exit with 3 is reached only if Escape left the show running, and then the expected status
  // 0 is missed.
  EXPECT_EXIT(
      {
        clock->at(1300, [] { pushKey(SDL_KEYDOWN, SDLK_ESCAPE); });
        playPass(*walker);
        std::exit(3);
      },
      ::testing::ExitedWithCode(0), "");
}

TEST_F(MainLoopTest, AQuitWaitingWhenTheScanBeginsEndsItAtOnce) {
  // A folder that cannot be read says so as soon as the scan lists it: here it never does.
  std::string outPath = dir.path() + "/stdout.txt";
  // Standard output is redirected inside the child, so the parent can compare all of it
  // afterwards.
  EXPECT_EXIT(
      {
        std::freopen(outPath.c_str(), "w", stdout);
        state.settings.rootDir = dir.path() + "/missing";
        SDL_Event quit{};
        quit.type = SDL_QUIT;
        SDL_PushEvent(&quit);
        playCollection();
      },
      ::testing::ExitedWithCode(0), "");
  EXPECT_EQ("Modifers: None\n", readFile(outPath));
}

} // namespace
