#include "cdaudio/cd_audio.h"
#include "cdaudio/disc_player.h"

#include "cdaudio/test_disc.h"
#include "support/sdl_fixture.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <mutex>
#include <thread>

namespace {

using cdaudio::DiscCommand;
using cdaudio::DiscPlayer;
using cdaudio::sectorFrames;
using testing_support::CapturedStream;
using testing_support::TempDir;

// A sound output the test listens to itself: it hears as much as it asks for, when it asks.
struct Listener {
  std::mutex mutex;
  cdaudio::SoundOutput::Pull pull;
  int starts = 0;
  bool refuse = false;
  // A sound output, or drive, that takes its time to answer.
  std::chrono::milliseconds startTakes{0};
  bool stopped = false;
};

class ListenedOutput : public cdaudio::SoundOutput {
public:
  explicit ListenedOutput(std::shared_ptr<Listener> listener) : listener_(std::move(listener)) {}
  bool start(Pull pull, std::string *why) override {
    std::unique_lock<std::mutex> lock(listener_->mutex);
    if (!listener_->pull) {
      lock.unlock();
      std::this_thread::sleep_for(listener_->startTakes);
      lock.lock();
    }
    if (listener_->refuse) {
      *why = "no sound card here";
      return false;
    }
    if (!listener_->pull) {
      listener_->pull = std::move(pull);
      ++listener_->starts;
    }
    return true;
  }
  void stop() override {
    std::lock_guard<std::mutex> lock(listener_->mutex);
    listener_->pull = nullptr;
    listener_->stopped = true;
  }

private:
  std::shared_ptr<Listener> listener_;
};

// Three tones of 3, 4 and 2 seconds.
const std::vector<testdisc::Track> threeTones = {{300, 225}, {600, 300}, {1200, 150}};

class DiscPlayerTest : public ::testing::Test {
protected:
  void SetUp() override { image = testdisc::makeDisc(dir.path(), "disc", threeTones); }

  std::unique_ptr<DiscPlayer> playerOf(const std::string &source) {
    return std::make_unique<DiscPlayer>(source, std::make_unique<ListenedOutput>(listener));
  }

  // What the next sectors sound like, once the player has read them ahead (it reads on a
  // thread of its own) or has nothing more to read.
  std::string hear(DiscPlayer &player, int sectors) {
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    for (;;) {
      cdaudio::DiscPlayerView v = player.view();
      if (v.buffered >= sectors || v.status != CD_PLAYING || v.readAll ||
          std::chrono::steady_clock::now() > until)
        break;
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    std::vector<int16_t> samples(2 * sectorFrames * sectors, 0);
    std::lock_guard<std::mutex> lock(listener->mutex);
    if (listener->pull)
      listener->pull(samples.data(), sectorFrames * sectors);
    return testdisc::soundOf(samples.data(), samples.size() / 2);
  }

  // Waits, listening, for a status the player comes to of its own accord.
  bool comesTo(DiscPlayer &player, int status) {
    for (int i = 0; i < 2000; ++i) {
      if (player.view().status == status)
        return true;
      hear(player, 10);
    }
    return false;
  }

  TempDir dir;
  std::string image;
  std::shared_ptr<Listener> listener = std::make_shared<Listener>();
};

TEST_F(DiscPlayerTest, TheKeysFollowTheRulesAndWhatIsHeardFollowsTheKeys) {
  auto player = playerOf(image);
  const int any = -9;
  struct Step {
    const char *key;
    DiscCommand command;
    int result;
    int status;
    int track;
    const char *heard; // over the next 20 sectors
  } steps[] = {
      {"x", DiscCommand::play, 0, CD_PLAYING, 0, "300"},
      {"c", DiscCommand::togglePause, 0, CD_PAUSED, 0, "silence"},
      {"b", DiscCommand::nextTrack, -1, CD_PAUSED, 0, "silence"},
      {"c", DiscCommand::togglePause, 0, CD_PLAYING, 0, "300"},
      {"b", DiscCommand::nextTrack, 0, CD_PLAYING, 1, "600"},
      {"b", DiscCommand::nextTrack, 0, CD_PLAYING, 2, "1200"},
      {"b", DiscCommand::nextTrack, 1, CD_PLAYING, 2, "1200"},
      {"y", DiscCommand::prevTrack, 0, CD_PLAYING, 1, "600"},
      {"z", DiscCommand::prevTrack, 0, CD_PLAYING, 0, "300"},
      {"z", DiscCommand::prevTrack, 1, CD_PLAYING, 0, "300"},
      {"x", DiscCommand::play, 0, CD_PLAYING, 0, "300"},
      {"v", DiscCommand::stop, 0, CD_STOPPED, any, "silence"},
      {"c", DiscCommand::togglePause, -1, CD_STOPPED, any, "silence"},
      {"b", DiscCommand::nextTrack, -1, CD_STOPPED, any, "silence"},
      {"y", DiscCommand::prevTrack, -1, CD_STOPPED, any, "silence"},
      {"x", DiscCommand::play, 0, CD_PLAYING, 0, "300"},
  };
  CapturedStream out(1), err(2);
  std::string keys;
  for (const Step &s : steps) {
    keys += s.key;
    int32_t before = player->view().heard;
    ASSERT_EQ(s.result, player->perform(s.command)) << keys;
    EXPECT_EQ(s.heard, hear(*player, 20)) << keys;
    cdaudio::DiscPlayerView v = player->view();
    EXPECT_EQ(s.status, v.status) << keys;
    if (s.track != any) {
      EXPECT_EQ(s.track, v.track) << keys;
    }
    // A pause holds the place, a resume goes on from it, a restart begins the track again.
    if (keys == "xc" || keys == "xcb") {
      EXPECT_EQ(before, v.heard) << keys;
    } else if (keys == "xcbc") {
      EXPECT_EQ(before + 20, v.heard) << keys;
    } else if (keys == "xcbcbbbyzzx") {
      EXPECT_EQ(19, v.heard) << keys;
    }
  }
  EXPECT_EQ("Found 1 CDROM devices\n"
            "Name of device 0: " +
                image +
                "\n"
                "Device 0 contains 3 tracks\n"
                "\tTrack 0: Length 0:3\n"
                "\tTrack 1: Length 0:4\n"
                "\tTrack 2: Length 0:2\n",
            out.text());
  EXPECT_EQ("", err.text());
  EXPECT_EQ(1, listener->starts);
}

TEST_F(DiscPlayerTest, PlayGoesOnFromTrackToTrackToTheEndOfTheDisc) {
  auto player = playerOf(image);
  CapturedStream out(1);
  ASSERT_EQ(-1, player->perform(DiscCommand::playFrom, 1)) << "no drive is open before x";
  ASSERT_EQ(0, player->perform(DiscCommand::play));
  ASSERT_EQ(0, player->perform(DiscCommand::playFrom, 1));
  EXPECT_EQ("600", hear(*player, 300));
  EXPECT_EQ(1, player->view().track);
  EXPECT_EQ("1200", hear(*player, 20));
  EXPECT_EQ(2, player->view().track);
  EXPECT_EQ("1200", hear(*player, 120));
  ASSERT_TRUE(comesTo(*player, CD_STOPPED));
  EXPECT_EQ(2, player->view().track);
  EXPECT_EQ(674, player->view().heard);
  // A track past the last is the last.
  ASSERT_EQ(0, player->perform(DiscCommand::playFrom, 7));
  EXPECT_EQ("1200", hear(*player, 20));
}

TEST_F(DiscPlayerTest, DataTracksAreListedButPassedOver) {
  std::string mixed = testdisc::makeDisc(dir.path(), "mixed", {{300, 60}, {0, 60}, {1200, 60}});
  auto player = playerOf(mixed);
  CapturedStream out(1), err(2);
  ASSERT_EQ(0, player->perform(DiscCommand::play));
  EXPECT_EQ("300", hear(*player, 60));
  // From the first track into the data track, and over it.
  EXPECT_EQ("1200", hear(*player, 30));
  EXPECT_EQ(2, player->view().track);
  EXPECT_EQ(0, player->perform(DiscCommand::prevTrack));
  EXPECT_EQ("1200", hear(*player, 20));
  EXPECT_NE(std::string::npos, out.text().find("Device 0 contains 3 tracks\n"));

  player->close();
  // An enhanced CD: the data track last, which b does not go to.
  std::string enhanced =
      testdisc::makeDisc(dir.path(), "enhanced", {{300, 60}, {600, 60}, {0, 60}});
  auto second = playerOf(enhanced);
  ASSERT_EQ(0, second->perform(DiscCommand::play));
  EXPECT_EQ(0, second->perform(DiscCommand::nextTrack));
  EXPECT_EQ("600", hear(*second, 20));
  EXPECT_EQ(-1, second->perform(DiscCommand::nextTrack));
  EXPECT_EQ("600", hear(*second, 20));
  EXPECT_EQ(1, second->view().track);
  ASSERT_TRUE(comesTo(*second, CD_STOPPED));
  EXPECT_EQ(119, second->view().heard);
  EXPECT_EQ("", err.text());
}

TEST_F(DiscPlayerTest, AFaultSaysWhatWentWrongOnceAndThePlayerStaysUsable) {
  std::string dataOnly = testdisc::makeDisc(dir.path(), "data", {{0, 100}});
  std::string none = dir.path() + "/none.cue";
  struct Case {
    std::string source;
    bool refuseSound;
    const char *out; // the start of standard output after two x
    std::string err;
    int status;
  } cases[] = {
      {none, false, "Found 1 CDROM devices\nFound 1 CDROM devices\n",
       "Couldn't open drive: " + none + ": No such file or directory\n", CD_ERROR},
      {dataOnly, false, "Found 1 CDROM devices\nName of device 0: ",
       "The disc in " + dataOnly + " holds no audio track to play\n", CD_STOPPED},
      {image, true, "Found 1 CDROM devices\nName of device 0: ",
       "Couldn't play the disc in " + image + ": no sound output (no sound card here)\n",
       CD_STOPPED},
  };
  for (const Case &c : cases) {
    listener->refuse = c.refuseSound;
    auto player = playerOf(c.source);
    CapturedStream out(1), err(2);
    EXPECT_EQ(-1, player->perform(DiscCommand::play)) << c.source;
    EXPECT_EQ(-1, player->perform(DiscCommand::play)) << c.source;
    std::string said = out.text();
    EXPECT_EQ(c.out, said.substr(0, std::string(c.out).size())) << c.source;
    EXPECT_EQ(c.err + c.err, err.text()) << c.source;
    EXPECT_EQ(c.status, player->view().status) << c.source;
    EXPECT_EQ(-1, player->perform(DiscCommand::nextTrack)) << c.source;
  }
  // With a sound card the same disc plays.
  listener->refuse = false;
  auto player = playerOf(image);
  CapturedStream out(1);
  EXPECT_EQ(0, player->perform(DiscCommand::play));
  EXPECT_EQ("300", hear(*player, 20));
}

// A device that holds no disc: /dev/null opens as a drive would, and has no table of contents.
TEST_F(DiscPlayerTest, ADriveWithoutADiscIsListedEmptyAndSaysSoOnce) {
  auto player = playerOf("/dev/null");
  CapturedStream out(1), err(2);
  EXPECT_EQ(-1, player->perform(DiscCommand::play));
  EXPECT_EQ(-1, player->perform(DiscCommand::play));
  EXPECT_EQ(-1, player->perform(DiscCommand::togglePause));
  EXPECT_EQ(CD_TRAYEMPTY, player->view().status);
  EXPECT_EQ("Found 1 CDROM devices\n"
            "Name of device 0: /dev/null\n"
            "Device 0 contains 0 tracks\n",
            out.text());
  std::string said = err.text();
  EXPECT_EQ("No disc in /dev/null (", said.substr(0, 22)) << said;
  EXPECT_EQ(1, std::count(said.begin(), said.end(), '\n')) << said;
}

TEST_F(DiscPlayerTest, WithoutADriveEveryPlaySaysSo) {
  if (!cdaudio::findDrives().empty())
    GTEST_SKIP() << "this machine has a CD drive";
  auto player = playerOf("");
  CapturedStream out(1), err(2);
  EXPECT_EQ(-1, player->perform(DiscCommand::play));
  EXPECT_EQ(-1, player->perform(DiscCommand::play));
  EXPECT_EQ(-1, player->perform(DiscCommand::stop));
  EXPECT_EQ("No CDROM devices available (no CD drive found)\n"
            "No CDROM devices available (no CD drive found)\n",
            err.text());
  EXPECT_EQ("", out.text());
}

TEST_F(DiscPlayerTest, ADiscTakenOutWhilePlayingEndsPlayAndOnePutInPlays) {
  // Long enough that paranoia has not read it all ahead when it goes.
  const std::vector<testdisc::Track> tracks = {{300, 1500}, {600, 1500}};
  std::string disc = testdisc::makeDisc(dir.path(), "long", tracks);
  auto player = playerOf(disc);
  CapturedStream out(1), err(2);
  ASSERT_EQ(0, player->perform(DiscCommand::play));
  EXPECT_EQ("300", hear(*player, 20));
  ASSERT_EQ(0, std::remove(disc.c_str()));
  ASSERT_EQ(0, truncate((dir.path() + "/long.bin").c_str(), 0));
  ASSERT_TRUE(comesTo(*player, CD_TRAYEMPTY));
  EXPECT_EQ("The disc in " + disc + " was taken out while playing\n", err.text());
  EXPECT_EQ(-1, player->perform(DiscCommand::play));
  EXPECT_EQ("silence", hear(*player, 20));

  // The disc again: x finds it, lists it and plays it from the start.
  testdisc::makeDisc(dir.path(), "long", tracks);
  std::string before = out.text();
  EXPECT_EQ(0, player->perform(DiscCommand::play));
  EXPECT_EQ("300", hear(*player, 20));
  EXPECT_EQ(0, player->view().track);
  EXPECT_EQ("Device 0 contains 2 tracks\n"
            "\tTrack 0: Length 0:20\n"
            "\tTrack 1: Length 0:20\n",
            out.text().substr(before.size()));
  EXPECT_EQ("The disc in " + disc + " was taken out while playing\n", err.text());
}

// Every operation asks the drive afresh: another disc put in while stopped or paused is the one
// listed and played.
TEST_F(DiscPlayerTest, AnotherDiscInThePlaceOfTheLastIsListedAndPlayed) {
  auto player = playerOf(image);
  CapturedStream out(1), err(2);
  ASSERT_EQ(0, player->perform(DiscCommand::play));
  EXPECT_EQ("300", hear(*player, 20));
  ASSERT_EQ(0, player->perform(DiscCommand::togglePause));
  testdisc::makeDisc(dir.path(), "disc", {{1200, 100}, {600, 100}});
  std::string before = out.text();
  // Resuming is no longer possible: what was paused was the other disc.
  EXPECT_EQ(-1, player->perform(DiscCommand::togglePause));
  EXPECT_EQ("Device 0 contains 2 tracks\n"
            "\tTrack 0: Length 0:1\n"
            "\tTrack 1: Length 0:1\n",
            out.text().substr(before.size()));
  EXPECT_EQ("silence", hear(*player, 20));
  EXPECT_EQ(0, player->perform(DiscCommand::play));
  EXPECT_EQ("1200", hear(*player, 20));
  EXPECT_EQ(0, player->perform(DiscCommand::nextTrack));
  EXPECT_EQ("600", hear(*player, 20));
  EXPECT_EQ("", err.text());
}

TEST_F(DiscPlayerTest, WhatCannotBeReadIsHeardAsSilenceWithOneMessage) {
  // One track of 40 s, its last 12 s gone from the image once play has begun: paranoia reads
  // as much as 1200 sectors (16 s) ahead of what it hands out, and the player 300 more.
  std::string long_ = testdisc::makeDisc(dir.path(), "long", {{600, 3000}});
  auto player = playerOf(long_);
  CapturedStream out(1), err(2);
  ASSERT_EQ(0, player->perform(DiscCommand::play));
  ASSERT_EQ(0, truncate((dir.path() + "/long.bin").c_str(), 2100 * 2352L));
  int tone = 0, silence = 0;
  for (int i = 0; i < 300; ++i)
    (hear(*player, 10) == "600" ? tone : silence) += 1;
  ASSERT_TRUE(comesTo(*player, CD_STOPPED));
  // What paranoia had read ahead before the cut is heard, so the silence may begin late.
  EXPECT_GE(tone, 200) << silence;
  EXPECT_LE(tone, 260) << silence;
  EXPECT_GE(silence, 30) << tone;
  std::string said = err.text();
  std::string start = "Couldn't read the disc in " + long_ + " in track 0 at 0:";
  EXPECT_EQ(start, said.substr(0, start.size())) << said;
  EXPECT_EQ(std::string::npos, said.find('\n', said.find('\n') + 1)) << said;
  EXPECT_NE(std::string::npos, said.find(": what cannot be read is played as silence\n"));
}

TEST_F(DiscPlayerTest, CloseStopsPlayAndTheSoundOutputAndTakesNoMoreKeys) {
  auto player = playerOf(image);
  CapturedStream out(1);
  ASSERT_EQ(0, player->perform(DiscCommand::play));
  EXPECT_EQ("300", hear(*player, 10));
  player->close();
  EXPECT_EQ(CD_ERROR, player->view().status);
  EXPECT_EQ(nullptr, listener->pull);
  EXPECT_EQ(-1, player->perform(DiscCommand::play));
  player->send(DiscCommand::play);
  player->close();
  EXPECT_EQ(nullptr, listener->pull);
  // A player never used ends without a thread to wait for.
  auto unused = playerOf(image);
  unused->close();
  EXPECT_EQ(CD_ERROR, unused->view().status);
}

// The keys never wait for the drive, and the end of the show waits for it a few seconds only.
TEST_F(DiscPlayerTest, NeitherAKeyNorTheEndOfTheShowWaitsForADriveThatDoesNotAnswer) {
  listener->startTakes = std::chrono::seconds(5);
  auto player = playerOf(image);
  CapturedStream out(1), err(2);
  auto begun = std::chrono::steady_clock::now();
  player->send(DiscCommand::play);
  player->send(DiscCommand::nextTrack);
  EXPECT_LT(std::chrono::steady_clock::now() - begun, std::chrono::seconds(1));
  player->close();
  auto took = std::chrono::steady_clock::now() - begun;
  EXPECT_GE(took, std::chrono::milliseconds(2500));
  EXPECT_LT(took, std::chrono::milliseconds(4700));
  EXPECT_EQ("The CD drive " + image + " does not answer: the show ends without waiting for it\n",
            err.text());
  // Left to itself, the player ends once the drive answers, and touches the sound output no
  // more: the show's end owns it now.
  EXPECT_TRUE(player->view().running);
  for (int i = 0; i < 1000 && player->view().running; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_FALSE(player->view().running);
  std::lock_guard<std::mutex> lock(listener->mutex);
  EXPECT_FALSE(listener->stopped);
}

// With -cdda the show's CD operations hand their work to the player and return at once.
TEST_F(DiscPlayerTest, TheCdOperationsHandTheDiscPlayerTheirWork) {
  CdDrive drive;
  drive.digital = playerOf(image);
  CapturedStream out(1);
  EXPECT_EQ(0, cdPlay(drive));
  EXPECT_EQ(nullptr, cdOpen(drive));
  for (int i = 0; i < 1000 && drive.digital->view().status != CD_PLAYING; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  EXPECT_EQ("300", hear(*drive.digital, 20));
  EXPECT_EQ(0, cdNextTrack(drive));
  EXPECT_EQ(0, cdTogglePause(drive));
  EXPECT_EQ(0, cdStop(drive));
  EXPECT_EQ(0, cdPlayFrom(drive, 2));
  EXPECT_EQ(0, cdPrevTrack(drive));
  // The operations are carried out in their order, so once a pause and a resume are done,
  // so are they all: next, pause, stop, from track 2, back to track 1.
  EXPECT_EQ(0, drive.digital->perform(DiscCommand::togglePause));
  EXPECT_EQ(0, drive.digital->perform(DiscCommand::togglePause));
  EXPECT_EQ(CD_PLAYING, drive.digital->view().status);
  EXPECT_EQ(1, drive.digital->view().track);
  EXPECT_EQ("600", hear(*drive.digital, 20));
  cdClose(drive);
  EXPECT_EQ(CD_ERROR, drive.digital->view().status);
  EXPECT_EQ(nullptr, drive.cdrom);
}

} // namespace
