#include "app/replay.h"
#include "app/walk_steps.h"

#include "walk_fixture.h"

#include "collection/picture_list.h"
#include "state/pacing.h"
#include "support/files.h"
#include "support/sdl_fixture.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <memory>
#include <regex>
#include <string>
#include <vector>

namespace {

using testing_support::CapturedStream;

// The due times a chain of displays gives: each display's tick, the time its picture asked
// for, and whether the pause held it or a key hurried it.
TEST(PictureTimes, EachDueTimeCountsFromTheDueTimeBeforeItUnlessTheShowWasHeld) {
  struct Display {
    int64_t ticks;
    int showTime;
    bool newStart;
    bool active;
    int64_t due;
  } chain[] = {
      {1000, 500, false, true, 1500}, // the first on the chain counts from its display
      {1507, 500, false, true, 2000}, // late by 7 ms: the next is due on time all the same
      {2000, 250, false, true, 2250},
      {2400, 300, true, true, 2700},  // held by the pause: from the display
      {2700, -1, false, false, 2700}, // a picture without a time leaves the chain
      {2850, 100, false, true, 2950}, // and the next one with a time starts it afresh
  };
  PictureTimes times;
  for (const Display &d : chain) {
    times.displayedAt(d.ticks, d.showTime, d.newStart);
    EXPECT_EQ(times.active, d.active) << d.ticks;
    if (d.active) {
      EXPECT_EQ(times.due, d.due) << d.ticks;
      EXPECT_EQ(times.span, d.showTime) << d.ticks;
    }
  }
}

struct Logged {
  std::string file;
  int showtime;
  int planned;
  bool operator==(const Logged &o) const {
    return file == o.file && showtime == o.showtime && planned == o.planned;
  }
};

std::ostream &operator<<(std::ostream &out, const Logged &l) {
  return out << l.file << " " << l.showtime << "/" << l.planned;
}

// Each img element of a log with the figures that closed it.
std::vector<Logged> imgElements(const std::string &log) {
  std::vector<Logged> out;
  std::regex element(R"re(<img file="([^"]*)" showtime="(-?\d+)" showtime_planned="(-?\d+)")re");
  for (std::sregex_iterator it(log.begin(), log.end(), element), end; it != end; ++it)
    out.push_back({(*it)[1], std::stoi((*it)[2]), std::stoi((*it)[3])});
  return out;
}

class PictureTimesTest : public app_test::WalkTest {
protected:
  std::string picture(const std::string &name) {
    std::string path = dir.path() + "/" + name;
    testing_support::writeBmp(path, 32, 24, 10, 200, 30);
    return path;
  }
  void play(std::unique_ptr<FolderEntry> tree) {
    root = std::move(tree);
    walker.reset(root->createIterator());
    show.walker = walker.get();
    CapturedStream out(1);
    app_test::runToEnd(show, sequenceStep(*walker));
    // The record that closes the last picture's element.
    showLog.close(state.pacing);
  }
};

TEST_F(PictureTimesTest, AListsTimesAreThePlannedShowTimesOfItsPictures) {
  std::string a = picture("a.bmp"), b = picture("b.bmp"), c = picture("c.bmp");
  std::string text = a + "\t250\n" + b + "\n\n" + c + "\t400\n";
  FILE *in = fmemopen(text.data(), text.size(), "r");
  std::string error;
  std::unique_ptr<FolderEntry> tree = readPictureList(in, "list", &error);
  std::fclose(in);
  ASSERT_TRUE(tree) << error;
  play(std::move(tree));
  // a is due a delay after the start, b its own 250 ms after a, c a delay after b; c's own
  // time stands in its record when the show ends on time.
  EXPECT_EQ(clock->now(), 1000u + 150 + 250 + 150);
  std::vector<Logged> logged = imgElements(logText());
  ASSERT_EQ(logged.size(), 3u) << logText();
  EXPECT_EQ(logged[0], (Logged{a, 250, 250}));
  EXPECT_EQ(logged[1], (Logged{b, 150, 150}));
  EXPECT_EQ(logged[2].file, c);
}

// With a rate, a picture with a time of its own holds the rate back by that time rather than
// leaving the pictures after it late.
TEST_F(PictureTimesTest, ARateGoesOnFromThePictureAListTimed) {
  std::string a = picture("a.bmp"), b = picture("b.bmp"), c = picture("c.bmp");
  auto tree = std::make_unique<FolderEntry>("");
  auto *group = new FolderEntry("");
  tree->add(group);
  for (const std::string &path : {a, b, c})
    group->add(new FileEntry(path));
  dynamic_cast<FileEntry &>(*group->children[0]).showTime = 500;
  platform::FrameRate tenASecond{10, 1};
  state.pacing.schedule.start(tenASecond, 1000);
  play(std::move(tree));
  std::vector<Logged> logged = imgElements(logText());
  ASSERT_EQ(logged.size(), 3u) << logText();
  EXPECT_EQ(logged[0], (Logged{a, 500, 500}));
  EXPECT_EQ(logged[1], (Logged{b, 100, 100}));
  EXPECT_EQ(clock->now(), 1000u + 100 + 500 + 100);
}

TEST_F(PictureTimesTest, AReplayShowsEachPictureForItsRealTimeAndKeepsAMissingOnesAsBlack) {
  std::string a = picture("a.bmp"), b = picture("b.bmp");
  std::string missing = dir.path() + "/gone.bmp";
  std::string original = dir.path() + "/imgseq_original.xml";
  std::ofstream(original)
      << "<zvs>\n<app name=\"zelvaronix\" version=\"1.0 beta 4.05\"/>\n"
         "<imgseq basedir=\"" +
             dir.path() +
             "\">\n"
             "<start time=\"Fri Mar 19 14:05:31.203 2004\" sec=\"1\" ms=\"203\"/>\n"
             "<init showtime=\"120\" showtime_planned=\"150\" "
             "showtime_planned2=\"150\" sleep=\"1\" paused=\"0\" nextPic=\"0\"/>\n"
             "<img file=\"00_dscf2602.jpg\" showtime=\"333\" showtime_planned=\"150\" "
             "showtime_planned2=\"150\" sleep=\"1\" paused=\"0\" nextPic=\"0\"/>\n"
             "<img file=\"a.bmp\" showtime=\"1207\" showtime_planned=\"1150\" "
             "showtime_planned2=\"150\" sleep=\"3\" paused=\"1000\" "
             "nextPic=\"0\"/>\n"
             "<img file=\"" +
             missing +
             "\" showtime=\"41\" showtime_planned=\"41\" "
             "showtime_planned2=\"41\" sleep=\"3\" paused=\"0\" "
             "nextPic=\"1\"/>\n"
             "<img file=\"" +
             b +
             "\" showtime=\"77\" showtime_planned=\"77\" "
             "showtime_planned2=\"77\" sleep=\"3\" paused=\"0\" "
             "nextPic=\"0\"/>\n"
             "<end   time=\"Fri Mar 19 14:05:34.47 2004\" sec=\"4\" "
             "ms=\"47\"/>\n</imgseq>\n</zvs>";
  std::string startup = picture("startup.bmp");
  Replay replay;
  std::string error;
  ASSERT_TRUE(readReplay(original, "00_dscf2602.jpg", startup, &replay, &error)) << error;
  EXPECT_EQ(replay.firstDue, 120);
  ASSERT_EQ(replay.tree->children.size(), 1u);
  EXPECT_EQ(dynamic_cast<FolderEntry &>(*replay.tree->children[0]).children.size(), 4u);

  state.settings.replayLog = original;
  show.tree = std::move(replay.tree);
  state.pacing.times = {true, 1000 + 120, 120};
  CapturedStream err(2);
  CapturedStream out(1);
  app_test::runToEnd(show, replayStep());
  showLog.close(state.pacing);
  show.walker = nullptr;

  // Every picture stayed as long as it did in the original, the missing one as a black cell,
  // and the replay ended when the last one's time was up. The relative path was found from
  // where the original ran.
  EXPECT_EQ(clock->now(), 1000u + 120 + 333 + 1207 + 41 + 77);
  EXPECT_EQ(
      imgElements(logText()),
      (std::vector<Logged>{{startup, 333, 333}, {a, 1207, 1207}, {missing, 41, 41}, {b, 77, 77}}));
  EXPECT_NE(err.text().find("Couldn't load " + missing), std::string::npos) << err.text();
}

TEST_F(PictureTimesTest, LogsThatCannotBeReplayedAreTold) {
  struct Case {
    const char *text;
    const char *error;
  } cases[] = {
      {"not a log", "Couldn't read the show log "},
      {"<zvs>\n<imgseq>\n<start time=\"x\" sec=\"1\" ms=\"2\"/>\n<init showtime=\"5\" "
       "showtime_planned=\"5\" showtime_planned2=\"5\" sleep=\"0\" paused=\"0\" nextPic=\"0\"/>\n"
       "</imgseq>\n</zvs>",
       "holds no display to replay"},
  };
  for (const Case &c : cases) {
    std::string path = dir.path() + "/log.xml";
    std::ofstream(path) << c.text;
    Replay replay;
    std::string error;
    EXPECT_FALSE(readReplay(path, "00_dscf2602.jpg", "s.jpg", &replay, &error)) << c.text;
    EXPECT_NE(error.find(c.error), std::string::npos) << error;
  }
  Replay replay;
  std::string error;
  EXPECT_FALSE(readReplay(dir.path() + "/none.xml", "00_dscf2602.jpg", "s.jpg", &replay, &error));
  EXPECT_NE(error.find("none.xml"), std::string::npos) << error;
}

} // namespace
