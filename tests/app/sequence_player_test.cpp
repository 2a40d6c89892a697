/*
 * Plays whole walks with sequenceStep on a virtual clock and checks what each run leaves behind:
 * the entry lines on standard output, the load failures on standard error, the pictures in the log
 * and the time that passed. Some tests walk real files in a temporary folder, others an in-memory
 * tree or an empty folder entry. Keys and pending folder skips have to be set up before
 * playSequence, since it returns only once the run is over. The expected times follow from the
 * clock's start at 1000 and 150 ms for each picture shown.
 */
#include "app/walk_steps.h"

#include "walk_fixture.h"

#include "collection/collection_fixtures.h"
#include "state/show_state.h"
#include "support/files.h"
#include "support/sdl_fixture.h"
#include "support/virtual_clock.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace {

using collection_test::CurrentFolder;
using testing_support::CapturedStream;
using testing_support::TempDir;
using testing_support::VirtualClock;
using Lines = std::vector<std::string>;

// The lines of text that begin with one of the prefixes, in order.
Lines linesStartingWith(const std::string &text, const std::vector<std::string> &prefixes) {
  Lines out;
  std::istringstream in(text);
  // A line is added once for each prefix it matches, so overlapping prefixes would list it twice.
  for (std::string line; std::getline(in, line);)
    for (const std::string &prefix : prefixes)
      if (line.rfind(prefix, 0) == 0)
        out.push_back(line);
  return out;
}

// The worked example on disk, played from the current folder as start-up does.
class SequencePlayerTest : public app_test::WalkTest {
protected:
  // files are written as small pictures when pictures is set, else as text.
  void build(bool pictures) {
    for (const char *name : {"a.jpg", "b/c.jpg", "b/d.jpg", "e.jpg"}) {
      if (!pictures) {
        dir.writeFile(name, "not a picture");
        continue;
      }
      // The empty file comes first because writeFile also makes the folder b, which has to be
      // there before the bitmap is written over it. The contents are BMP data in spite of the .jpg
      // names.
      dir.writeFile(name, "");
      testing_support::writeBmp(dir.path() + "/" + name, 64, 48, 20, 120, 220);
    }
    // Kept in a member so that the folder stays current after build returns. Walking "." from
    // there gives the "./" paths that the tests compare.
    inside = std::make_unique<CurrentFolder>(dir.path());
    ASSERT_TRUE(inside->ok());
    walkFolder(".");
  }

  void playSequence(EntryIterator &walk) { app_test::runToEnd(show, sequenceStep(walk)); }

  // Stays null in tests that don't call build. As a member of the derived class it is destroyed
  // before the inherited dir.
  std::unique_ptr<CurrentFolder> inside;
};

TEST_F(SequencePlayerTest, PrintsEveryEntryAndPassesOverWhatCannotBeLoaded) {
  build(false);
  CapturedStream err(2);
  CapturedStream out(1);
  playSequence(*walker);
  EXPECT_EQ(" entry: ./a.jpg\n entry: ./b/c.jpg\n entry: ./b/d.jpg\n entry: ./e.jpg\n", out.text());
  Lines failures = linesStartingWith(err.text(), {"Couldn't load "});
  Lines paths = {"./a.jpg", "./b/c.jpg", "./b/d.jpg", "./e.jpg"};
  ASSERT_EQ(paths.size(), failures.size()) << err.text();
  // Only the start of each line is compared, so the loader's own reason after the colon may vary.
  for (size_t i = 0; i < paths.size(); ++i)
    EXPECT_EQ(0u, failures[i].rfind("Couldn't load " + paths[i] + ": ", 0)) << failures[i];
  EXPECT_TRUE(walker->isDone());
}

TEST_F(SequencePlayerTest, EveryPictureIsPacedAndRecordedInWalkOrder) {
  build(true);
  CapturedStream out(1);
  playSequence(*walker);
  EXPECT_EQ((Lines{" entry: ./a.jpg", " entry: ./b/c.jpg", " entry: ./b/d.jpg", " entry: ./e.jpg"}),
            linesStartingWith(out.text(), {" entry: "}));
  // Four pictures at 150 ms each bring the clock from 1000 to 1600.
  EXPECT_EQ(1000u + 4 * 150, clock->now());
  std::string log = logText();
  size_t a = log.find("<img file=\"./a.jpg\"");
  size_t e = log.find("<img file=\"./e.jpg\"");
  ASSERT_NE(std::string::npos, a);
  ASSERT_NE(std::string::npos, e);
  EXPECT_LT(a, e);
}

TEST_F(SequencePlayerTest, FAtTheCyclesFirstPollDrawsOnTheNewScreen) {
  // The new mode may free the screen surface the cycle would otherwise have kept: palette,
  // blit, update and fade must all take the screen that is there after the poll.
  for (const char *name : {"a.bmp", "b.bmp"})
    testing_support::writeBmp(dir.path() + "/" + name, 640, 480, 200, 40, 40);
  walkFolder(dir.path());
  state.settings.nofade = 0;
  // A palette screen shows the nearest colour of its palette.
  struct Case {
    int bpp;
    int slack;
  } cases[] = {{8, 40}, {32, 0}};
  for (const Case &c : cases) {
    // The case before ended in full screen, so the mode is set back to a window for F to switch
    // again.
    state.settings.desired_bpp = c.bpp;
    state.settings.video_flags = 0;
    openScreen(640, 480, c.bpp);
    SDL_FillRect(state.screen.surface, nullptr, 0);
    // The walker is shared by both cases and stands at its end after the first.
    walker->first();
    // Read after openScreen, so that the one further mode set expected below can only come from F.
    int modeSets = state.screen.videoModeSets;
    testing_support::pushKey(SDL_KEYDOWN, SDLK_f);
    CapturedStream out(1);
    playSequence(*walker);
    EXPECT_EQ(modeSets + 1, state.screen.videoModeSets) << c.bpp;
    ASSERT_EQ(SDL_GetVideoSurface(), state.screen.surface) << c.bpp;
    EXPECT_TRUE(state.screen.surface->flags & SDL_FULLSCREEN) << c.bpp;
    ASSERT_EQ(c.bpp, state.screen.surface->format->BitsPerPixel);
    ASSERT_EQ(0, SDL_LockSurface(state.screen.surface));
    // Row 10, column 10: ten pitches down, then 10 bytes along at 8 bpp or 40 at 32 bpp.
    Uint8 *pixel = static_cast<Uint8 *>(state.screen.surface->pixels) +
                   10 * state.screen.surface->pitch +
                   10 * state.screen.surface->format->BytesPerPixel;
    // Has to start at zero, since at 8 bpp only one of its four bytes is copied into.
    Uint32 value = 0;
    std::memcpy(&value, pixel, state.screen.surface->format->BytesPerPixel);
    SDL_UnlockSurface(state.screen.surface);
    Uint8 r = 0, g = 0, b = 0;
    SDL_GetRGB(value, state.screen.surface->format, &r, &g, &b);
    EXPECT_NEAR(200, r, c.slack) << c.bpp;
    EXPECT_NEAR(40, g, c.slack) << c.bpp;
    EXPECT_NEAR(40, b, c.slack) << c.bpp;
  }
  std::string log = logText();
  // Both cases write to the same log, so each picture is there twice.
  for (const char *name : {"/a.bmp\"", "/b.bmp\""})
    EXPECT_EQ(2u, app_test::countOf(log, "<img file=\"" + dir.path() + name)) << log;
}

TEST_F(SequencePlayerTest, TheFileAJumpLandsOnIsPassedOver) {
  build(true);
  // Right arrow while a.jpg waits to be displayed: the jump lands on c.jpg.
  clock->at(1050, [] { testing_support::pushKey(SDL_KEYDOWN, SDLK_RIGHT); });
  CapturedStream out(1);
  playSequence(*walker);
  // a.jpg is printed before its wait begins, so it is listed here though the log never gets it.
  // The advance after the jump moves on from c.jpg, which is therefore not even printed.
  EXPECT_EQ(
      (Lines{" entry: ./a.jpg", "changeDir(1): next", " entry: ./b/d.jpg", " entry: ./e.jpg"}),
      linesStartingWith(out.text(), {" entry: ", "changeDir"}));
  EXPECT_EQ(0, state.pacing.changeDirCount);
  std::string log = logText();
  EXPECT_EQ(std::string::npos, log.find("file=\"./a.jpg\""));
  EXPECT_EQ(std::string::npos, log.find("file=\"./b/c.jpg\""));
  EXPECT_NE(std::string::npos, log.find("file=\"./b/d.jpg\""));
}

TEST_F(SequencePlayerTest, PendingFolderSkipsAreCountedDownOnePerEntry) {
  build(true);
  // a.jpg uses up one skip and b/c.jpg the other, so display starts with b/d.jpg.
  state.pacing.changeDirCount = 2;
  CapturedStream out(1);
  playSequence(*walker);
  EXPECT_EQ(4u, linesStartingWith(out.text(), {" entry: "}).size());
  EXPECT_EQ(0, state.pacing.changeDirCount);
  std::string log = logText();
  EXPECT_EQ(std::string::npos, log.find("file=\"./a.jpg\""));
  EXPECT_EQ(std::string::npos, log.find("file=\"./b/c.jpg\""));
  EXPECT_NE(std::string::npos, log.find("file=\"./b/d.jpg\""));
  EXPECT_NE(std::string::npos, log.find("file=\"./e.jpg\""));
  // Skipped entries are printed but take no time: only two waits of 150 ms pass, ending at 1300.
  EXPECT_EQ(1000u + 2 * 150, clock->now());
}

TEST_F(SequencePlayerTest, AJumpThatEndsTheWalkBeforeAStepShowsNothing) {
  // On c.jpg the jump reaches n, which holds no file, and the advance after it runs out.
  auto tree = collection_test::makeTree("", {"a.jpg", "b/c.jpg", "n/e/"});
  tree->sort();
  std::unique_ptr<EntryIterator> it{tree->createIterator()};
  it->next();
  ASSERT_EQ("b/c.jpg", collection_test::current(*it));
  // The jump acts on the show's walker, so it has to be the same iterator that the sequence plays.
  show.walker = it.get();
  testing_support::pushKey(SDL_KEYDOWN, SDLK_RIGHT);
  CapturedStream out(1);
  playSequence(*it);
  EXPECT_EQ((Lines{"changeDir(1): next"}),
            linesStartingWith(out.text(), {" entry: ", "changeDir"}));
  EXPECT_TRUE(it->isDone());
  EXPECT_EQ(0, state.pacing.changeDirCount);
  // The iterator dies with this test body, before the fixture is torn down, so the show must not
  // keep pointing to it.
  show.walker = nullptr;
}

TEST_F(SequencePlayerTest, AWalkThatIsDoneReturnsWithoutPollingOrShowing) {
  FolderEntry empty(".");
  std::unique_ptr<EntryIterator> it{empty.createIterator()};
  // This key is a probe: a poll would take it off the queue.
  testing_support::pushKey(SDL_KEYDOWN, SDLK_RETURN);
  CapturedStream out(1);
  playSequence(*it);
  EXPECT_EQ("", out.text());
  SDL_Event waiting;
  // SDL_PEEKEVENT leaves the queue as it is, and a result of 1 means an event is still waiting.
  EXPECT_EQ(1, SDL_PeepEvents(&waiting, 1, SDL_PEEKEVENT, SDL_ALLEVENTS));
  EXPECT_EQ(1000u, clock->now());
}

} // namespace
