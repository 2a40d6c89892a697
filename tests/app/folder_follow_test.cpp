#include "app/folder_follow.h"

#include "walk_fixture.h"

#include "app/walk_steps.h"
#include "support/files.h"
#include "support/sdl_fixture.h"
#include "support/virtual_clock.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace {

using testing_support::CapturedStream;
using testing_support::writeBmp;

// The collection played on the virtual clock over a watched temporary folder, the folder
// changed at chosen ticks, and the show ended by a quit at a chosen tick.
class FolderFollowTest : public app_test::ShowTest {
protected:
  void TearDown() override {
    show.walker = nullptr;
    show.walk.reset();
    show.tree.reset();
    show.follow = nullptr;
    ShowTest::TearDown();
  }
  void picture(const std::string &name) {
    ASSERT_TRUE(writeBmp(dir.path() + "/" + name, 64, 48, 20, 120, 220));
  }
  void pictureAt(uint32_t tick, const std::string &name) {
    clock->at(tick, [this, name] { picture(name); });
  }
  // Plays until the quit at endTick; the files taken, in order, relative to the folder (the
  // last one is on its way when the quit comes).
  std::vector<std::string> play(bool newest, uint32_t endTick) {
    follow = std::make_unique<FolderFollow>(newest);
    std::string error;
    EXPECT_TRUE(follow->open(&error)) << error;
    show.follow = follow.get();
    state.settings.rootDir = dir.path();
    state.settings.watch = true;
    state.settings.newest = newest;
    state.settings.delay = 100;
    clock->at(endTick, [] {
      SDL_Event quit{};
      quit.type = SDL_QUIT;
      SDL_PushEvent(&quit);
    });
    CapturedStream out(1);
    CapturedStream err(2);
    LoopEnd end = runLoop(show, collectionStep());
    EXPECT_TRUE(end.showEnded);
    errors = err.text();
    std::vector<std::string> entries;
    std::istringstream lines(out.text());
    std::string prefix = " entry: " + dir.path() + "/";
    for (std::string line; std::getline(lines, line);)
      if (line.rfind(prefix, 0) == 0)
        entries.push_back(line.substr(prefix.size()));
    return entries;
  }

  // The pictures the log records as displayed, relative to the folder.
  std::vector<std::string> displayed() {
    std::vector<std::string> files;
    std::string text = logText();
    std::string prefix = "<img file=\"" + dir.path() + "/";
    for (size_t at = text.find(prefix); at != std::string::npos; at = text.find(prefix, at + 1)) {
      size_t start = at + prefix.size();
      files.push_back(text.substr(start, text.find('"', start) - start));
    }
    return files;
  }

  testing_support::TempDir dir;
  std::unique_ptr<FolderFollow> follow;
  std::string errors;
};

using Names = std::vector<std::string>;

TEST_F(FolderFollowTest, PicturesThatComeInJoinInNameOrderOnceTheyAreClosed) {
  picture("b.bmp");
  picture("d.bmp");
  int half = -1;
  // While d waits for its turn (1100 to 1200), pictures come in on both sides of it, and one
  // whose writer keeps it open until 1550.
  clock->at(1150, [&] {
    picture("e.bmp");
    picture("a.bmp");
    picture("c.bmp");
    half = open((dir.path() + "/f.bmp").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ASSERT_EQ(2, write(half, "BM", 2));
  });
  clock->at(1550, [&] {
    close(half);
    picture("f.bmp");
  });
  Names shown = play(false, 1950);
  EXPECT_EQ((Names{"b.bmp", "d.bmp", "e.bmp", "a.bmp", "b.bmp", "c.bmp", "d.bmp", "e.bmp", "f.bmp",
                   "a.bmp"}),
            shown);
  EXPECT_EQ("", errors) << "the half-written file was taken";
  EXPECT_EQ(9, state.pacing.displays);
}

TEST_F(FolderFollowTest, WhatLeavesIsPassedOverWithoutAWordAndFoldersComeAndGo) {
  picture("a.bmp");
  picture("b.bmp");
  picture("c.bmp");
  dir.makeDir("sub");
  picture("sub/x.bmp");
  // b is on its way to the screen (1100 to 1200) when it, c and sub go.
  clock->at(1150, [&] {
    for (const char *name : {"b.bmp", "c.bmp", "sub/x.bmp"})
      ASSERT_EQ(0, unlink((dir.path() + "/" + name).c_str()));
    ASSERT_EQ(0, rmdir((dir.path() + "/sub").c_str()));
  });
  // A folder made with a picture in it, and one moved in whole.
  clock->at(1250, [&] {
    dir.makeDir("new");
    picture("new/y.bmp");
    testing_support::TempDir outside;
    ASSERT_TRUE(writeBmp(outside.path() + "/z.bmp", 64, 48, 1, 2, 3));
    ASSERT_EQ(0, rename(outside.path().c_str(), (dir.path() + "/moved").c_str()));
  });
  Names shown = play(false, 1750);
  EXPECT_EQ((Names{"a.bmp", "b.bmp", "a.bmp", "moved/z.bmp", "new/y.bmp", "a.bmp", "moved/z.bmp",
                   "new/y.bmp"}),
            shown);
  EXPECT_EQ("", errors);
}

TEST_F(FolderFollowTest, NewestShowsEachNewPictureAtOnceThenTheOnesBeforeIt) {
  for (const char *name : {"a.bmp", "b.bmp", "c.bmp"})
    picture(name);
  std::string shownSoonAfter;
  long displaysBefore = 0;
  clock->at(1240, [&] { displaysBefore = state.pacing.displays; });
  pictureAt(1250, "d.bmp");
  clock->at(1262, [&] { shownSoonAfter = show.shownPath; });
  // Between b and c by name, while c waits for its turn.
  pictureAt(1450, "bb.bmp");
  Names entries = play(true, 1850);
  EXPECT_EQ(dir.path() + "/d.bmp", shownSoonAfter);
  EXPECT_EQ(2, displaysBefore);
  // a and b were on their way when d and bb came: taken, but never displayed.
  EXPECT_EQ((Names{"c.bmp", "b.bmp", "a.bmp", "d.bmp", "c.bmp", "b.bmp", "bb.bmp", "b.bmp", "a.bmp",
                   "d.bmp", "c.bmp"}),
            entries);
  EXPECT_EQ((Names{"c.bmp", "b.bmp", "d.bmp", "c.bmp", "bb.bmp", "b.bmp", "a.bmp", "d.bmp"}),
            displayed());
}

// An empty folder gets a picture at 1200, during the rest of at least a second that follows
// the empty pass: -watch finds it when the rest is over, -newest at once.
TEST_F(FolderFollowTest, AnEmptyFolderTakesPicturesWhileTheShowRests) {
  long before = -1;
  long after = -1;
  pictureAt(1200, "a.bmp");
  clock->at(1990, [&] { before = state.pacing.displays; });
  clock->at(2050, [&] { after = state.pacing.displays; });
  EXPECT_EQ((Names{"a.bmp", "a.bmp"}), play(false, 2060));
  EXPECT_EQ(0, before);
  EXPECT_EQ(1, after);
}

TEST_F(FolderFollowTest, AnEmptyFolderShowsTheNewestAtOnce) {
  long before = -1;
  long after = -1;
  pictureAt(1200, "a.bmp");
  clock->at(1199, [&] { before = state.pacing.displays; });
  clock->at(1230, [&] { after = state.pacing.displays; });
  EXPECT_EQ((Names{"a.bmp", "a.bmp"}), play(true, 1240));
  EXPECT_EQ(0, before);
  EXPECT_EQ(1, after);
}

} // namespace
