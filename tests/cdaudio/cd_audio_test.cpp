/*
 * Tests the CD operations in three settings: the track length line by itself, a machine where SDL
 * offers no drive, and a drive that the SDL 1.2 compatibility layer makes of MP3 files. The
 * operations work on one CdDrive, whose cdrom is null while no drive is open. The surroundings
 * decide which tests run, and the others are skipped. With a drive, playback moves on in a thread
 * of the layer, so the tests poll for a status or frame through settles() and playsOnTo(), each
 * with a time limit.
 */
#include "cdaudio/cd_audio.h"

#include "support/sdl_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>

namespace {

using testing_support::CapturedStream;

// CD control needs the CD-ROM subsystem only, as the show starts it with -audio.
class CdAudioTest : public ::testing::Test {
protected:
  void SetUp() override { ASSERT_EQ(0, SDL_Init(SDL_INIT_CDROM)) << SDL_GetError(); }

  // Runs after a skipped or failed SetUp as well, so cdClose has to accept a drive that was never
  // opened. It comes before SDL_Quit because the handle belongs to SDL.
  void TearDown() override {
    cdClose(drive);
    SDL_Quit();
  }

  CdDrive drive;
};

// A second has 75 frames and the remainder is dropped: 13875 / 75 is 185 s, shown as 3:5 without a
// leading zero, and 4499 frames are still 59 s.
TEST(CdTrackListingTest, cdOpenListsLengthsInWholeMinutesAndSeconds) {
  struct Case {
    int track;
    Uint32 frames;
    const char *line;
  } cases[] = {
      {0, 13875, "\tTrack 0: Length 3:5\n"},     {1, 0, "\tTrack 1: Length 0:0\n"},
      {2, 74, "\tTrack 2: Length 0:0\n"},        {3, 4499, "\tTrack 3: Length 0:59\n"},
      {4, 4500, "\tTrack 4: Length 1:0\n"},      {5, 4575, "\tTrack 5: Length 1:1\n"},
      {98, 333000, "\tTrack 98: Length 74:0\n"},
  };
  for (const Case &c : cases)
    EXPECT_EQ(c.line, trackLengthLine(c.track, c.frames)) << c.frames;
}

class CdWithoutDriveTest : public CdAudioTest {
protected:
  // The base SetUp goes first, since SDL can count the drives only once the CD-ROM subsystem is
  // running.
  void SetUp() override {
    CdAudioTest::SetUp();
    if (SDL_CDNumDrives() > 0)
      GTEST_SKIP() << "this SDL offers a CD drive";
  }
};

TEST_F(CdWithoutDriveTest, cdPlayReportsTheMissingDriveEveryTime) {
  for (const char *error : {"", "earlier failure"}) {
    SCOPED_TRACE(error);
    // The message quotes SDL's error as it stands at the call, so a known text is set first. An
    // empty one leaves the parentheses with nothing between them.
    SDL_SetError("%s", error);
    std::string expected = std::string("No CDROM devices available (") + error + ")\n";
    CapturedStream out(1), err(2);
    EXPECT_EQ(-1, cdPlay(drive));
    EXPECT_EQ(expected, err.text());
    // The captured text accumulates, so a second call must add the same line again, with SDL's
    // error text unchanged.
    EXPECT_EQ(-1, cdPlay(drive));
    EXPECT_EQ(expected + expected, err.text());
    EXPECT_EQ("", out.text());
    EXPECT_EQ(nullptr, drive.cdrom);
  }
}

// Without a drive each of these returns -1 and writes nothing, where cdPlay writes its message.
TEST_F(CdWithoutDriveTest, cdKeysOtherThanPlayFailSilently) {
  struct Case {
    const char *key;
    std::function<int(CdDrive &)> op;
  } cases[] = {
      {"v", cdStop},
      {"c", cdTogglePause},
      {"b", cdNextTrack},
      {"y", cdPrevTrack},
      {"track 0", [](CdDrive &d) { return cdPlayFrom(d, 0); }},
  };
  CapturedStream out(1), err(2);
  for (const Case &c : cases)
    EXPECT_EQ(-1, c.op(drive)) << c.key;
  cdClose(drive);
  EXPECT_EQ(nullptr, drive.cdrom);
  EXPECT_EQ("", out.text());
  EXPECT_EQ("", err.text());
}

TEST_F(CdWithoutDriveTest, cdCloseAtTheEndOfAShowWithoutAudioDoesNothing) {
  // With the subsystem stopped, cdClose meets the state of a show that never started CD audio. It
  // must be harmless there, and when repeated.
  SDL_QuitSubSystem(SDL_INIT_CDROM);
  CapturedStream out(1), err(2);
  cdClose(drive);
  cdClose(drive);
  EXPECT_EQ(nullptr, drive.cdrom);
  EXPECT_EQ("", out.text());
  EXPECT_EQ("", err.text());
}

// The drive of the SDL 1.2 layer over SDL 2, made of the MP3 files that fake_drive_run.sh puts
// into SDL12COMPAT_FAKE_CDROM_PATH: three tones of 4, 6 and 5.5 seconds.
class CdDriveTest : public CdAudioTest {
protected:
  void SetUp() override {
    CdAudioTest::SetUp();
    const char *tracks = std::getenv("SDL12COMPAT_FAKE_CDROM_PATH");
    // No variable means a skip, but a variable without a drive is a failure: the wrong SDL library
    // was loaded, and a skip would hide that.
    if (!tracks)
      GTEST_SKIP() << "needs the drive of MP3 files (fake_drive_run.sh)";
    folder = tracks;
    const SDL_version *linked = SDL_Linked_Version();
    ASSERT_EQ(1, SDL_CDNumDrives())
        << "SDL12COMPAT_FAKE_CDROM_PATH is set but SDL " << int(linked->major) << "."
        << int(linked->minor) << "." << int(linked->patch)
        << " offers no drive: LD_LIBRARY_PATH must name the SDL 1.2 compatibility library";
  }

  // The layer's playback thread moves cur_track a little after SDL has taken the request, so
  // the drive is watched for a while, far longer than it needs.
  ::testing::AssertionResult settles(int status, int track) {
    // A negative track accepts whichever track is current. SDL_CDStatus is called before cur_track
    // is read because that call refreshes the fields of the handle.
    Uint32 start = SDL_GetTicks();
    int now;
    do {
      now = SDL_CDStatus(drive.cdrom);
      if (now == status && (track < 0 || drive.cdrom->cur_track == track))
        return ::testing::AssertionSuccess();
      SDL_Delay(10);
    } while (SDL_GetTicks() - start < settleMs);
    return ::testing::AssertionFailure()
           << "expected status " << status << " on track " << track << ", still status " << now
           << " on track " << (drive.cdrom ? drive.cdrom->cur_track : -1) << " after " << settleMs
           << " ms";
  }

  // Lets the drive play on until the current track reaches frame; lowest is the lowest
  // frame seen on the way.
  ::testing::AssertionResult playsOnTo(int frame, int *lowest = nullptr) {
    // Gives up at once when the drive is not playing, as the frame would then never be reached.
    // lowest is written on each poll that finds it playing, so without such a poll it keeps the
    // caller's value.
    Uint32 start = SDL_GetTicks();
    int low = INT_MAX;
    do {
      if (SDL_CDStatus(drive.cdrom) != CD_PLAYING)
        break;
      low = std::min(low, drive.cdrom->cur_frame);
      if (lowest)
        *lowest = low;
      if (drive.cdrom->cur_frame >= frame)
        return ::testing::AssertionSuccess();
      SDL_Delay(10);
    } while (SDL_GetTicks() - start < settleMs);
    return ::testing::AssertionFailure()
           << "expected to play on to frame " << frame << ", status " << SDL_CDStatus(drive.cdrom)
           << " at frame " << (drive.cdrom ? drive.cdrom->cur_frame : -1);
  }

  // At 75 frames a second this limit lets playsOnTo() get about 225 frames ahead, so a target must
  // lie nearer than that.
  static constexpr Uint32 settleMs = 3000;
  std::string folder;
};

TEST_F(CdDriveTest, cdOpenListsTheTracksOfTheDisc) {
  std::string listing = "Found 1 CDROM devices\n"
                        "Name of device 0: " +
                        folder +
                        "\n"
                        "Device 0 contains 3 tracks\n"
                        "\tTrack 0: Length 0:4\n"
                        "\tTrack 1: Length 0:6\n"
                        "\tTrack 2: Length 0:5\n";
  CapturedStream out(1), err(2);
  SDL_CD *first = cdOpen(drive);
  ASSERT_NE(nullptr, first);
  EXPECT_EQ(first, drive.cdrom);
  EXPECT_EQ(CD_STOPPED, SDL_CDStatus(drive.cdrom));
  EXPECT_EQ(listing, out.text());

  // The new result is compared with drive.cdrom and not with first, as a second cdOpen may give
  // another handle.
  SDL_CD *again = cdOpen(drive);
  ASSERT_NE(nullptr, again);
  EXPECT_EQ(again, drive.cdrom);
  EXPECT_EQ(listing + listing, out.text());
  EXPECT_EQ("", err.text());
}

TEST_F(CdDriveTest, cdKeysFollowTheDriveStatus) {
  const int any = -1;
  // The steps run on one drive, so their order matters. Next and previous are refused with -1
  // while paused and leave the track alone, x resumes a pause on track 1, and after a stop x
  // begins at track 0 again.
  struct Step {
    const char *key;
    int (*op)(CdDrive &);
    int result;
    int status;
    int track;
  } steps[] = {
      {"x", cdPlay, 0, CD_PLAYING, 0},         {"c", cdTogglePause, 0, CD_PAUSED, any},
      {"b", cdNextTrack, -1, CD_PAUSED, 0},    {"y", cdPrevTrack, -1, CD_PAUSED, 0},
      {"c", cdTogglePause, 0, CD_PLAYING, 0},  {"b", cdNextTrack, 0, CD_PLAYING, 1},
      {"c", cdTogglePause, 0, CD_PAUSED, 1},   {"x", cdPlay, 0, CD_PLAYING, 1},
      {"v", cdStop, 0, CD_STOPPED, any},       {"c", cdTogglePause, -1, CD_STOPPED, any},
      {"b", cdNextTrack, -1, CD_STOPPED, any}, {"z", cdPrevTrack, -1, CD_STOPPED, any},
      {"x", cdPlay, 0, CD_PLAYING, 0},         {"v", cdStop, 0, CD_STOPPED, any},
  };
  std::string keys;
  for (const Step &s : steps) {
    keys += s.key;
    SCOPED_TRACE("keys " + keys);
    // Each step starts from the drive status the step before left.
    ASSERT_EQ(s.result, s.op(drive));
    ASSERT_NE(nullptr, drive.cdrom);
    ASSERT_TRUE(settles(s.status, s.track));
  }
}

TEST_F(CdDriveTest, cdNextAndPrevTrackStopAtTheEndsOfTheDisc) {
  // The result tells a move (0) from a key at the end of the disc (1), where the drive plays on: b
  // on track 2, the last of three, gives 1 and stays on 2.
  struct Step {
    const char *key;
    int (*op)(CdDrive &);
    int result;
    int track;
  } steps[] = {
      {"x", cdPlay, 0, 0},      {"y", cdPrevTrack, 1, 0}, {"z", cdPrevTrack, 1, 0},
      {"b", cdNextTrack, 0, 1}, {"b", cdNextTrack, 0, 2}, {"b", cdNextTrack, 1, 2},
      {"y", cdPrevTrack, 0, 1}, {"z", cdPrevTrack, 0, 0}, {"z", cdPrevTrack, 1, 0},
  };
  std::string keys;
  for (const Step &s : steps) {
    keys += s.key;
    SCOPED_TRACE("keys " + keys);
    ASSERT_EQ(s.result, s.op(drive));
    ASSERT_TRUE(settles(CD_PLAYING, s.track));
  }
}

TEST_F(CdDriveTest, cdPlayFromTakesATrackBeyondTheDiscAsTheLastOne) {
  // Tracks count from 0, so on this disc of three, 7 is taken as 2.
  ASSERT_NE(nullptr, cdOpen(drive));
  ASSERT_EQ(0, cdPlayFrom(drive, 7));
  ASSERT_TRUE(settles(CD_PLAYING, 2));
  ASSERT_EQ(0, cdPlayFrom(drive, 1));
  EXPECT_TRUE(settles(CD_PLAYING, 1));
}

TEST_F(CdDriveTest, cdPlayRestartsTheCurrentTrackWhilePlaying) {
  ASSERT_EQ(0, cdPlay(drive));
  ASSERT_EQ(0, cdNextTrack(drive));
  ASSERT_TRUE(settles(CD_PLAYING, 1));
  // The track has to run for a while, here 40 frames or about half a second, so that a restart
  // shows as a lower frame. Using track 1 tells a restart of the track from one of the disc.
  ASSERT_TRUE(playsOnTo(40));
  int reached = drive.cdrom->cur_frame;

  EXPECT_EQ(0, cdPlay(drive));
  Uint32 start = SDL_GetTicks();
  // Ends when the frame falls below the one reached, when play stops or when time is up; the
  // checks after it tell which.
  while (SDL_CDStatus(drive.cdrom) == CD_PLAYING && drive.cdrom->cur_frame >= reached &&
         SDL_GetTicks() - start < settleMs)
    SDL_Delay(10);
  EXPECT_LT(drive.cdrom->cur_frame, reached);
  EXPECT_EQ(1, drive.cdrom->cur_track);
  EXPECT_EQ(CD_PLAYING, SDL_CDStatus(drive.cdrom));
}

TEST_F(CdDriveTest, cdPlayAndTogglePauseResumeWherePauseLeftOff) {
  struct Case {
    const char *key;
    int (*op)(CdDrive &);
  } cases[] = {{"x", cdPlay}, {"c", cdTogglePause}};
  ASSERT_EQ(0, cdPlay(drive));
  for (const Case &c : cases) {
    SCOPED_TRACE(c.key);
    // Each case plays about 30 frames, pauses, and plays 15 more. Both together use some 90 of the
    // 300 frames of track 0, so the pause stays on that track.
    ASSERT_TRUE(playsOnTo(drive.cdrom->cur_frame + 30));
    ASSERT_EQ(0, cdTogglePause(drive));
    ASSERT_TRUE(settles(CD_PAUSED, 0));
    int held = drive.cdrom->cur_frame;
    EXPECT_EQ(0, c.op(drive));
    int lowest = INT_MAX;
    // Reaching the frame is not enough, since a track begun again would get there too. The lowest
    // frame seen shows whether play dropped back behind the pause.
    EXPECT_TRUE(playsOnTo(held + 15, &lowest));
    EXPECT_GE(lowest, held) << "play started again from the beginning of the track";
  }
}

TEST_F(CdDriveTest, cdKeysDoNothingWithAnEmptyTray) {
  // The layer reads the folder when SDL starts; a folder without track01.mp3 is an empty tray.
  testing_support::TempDir empty;
  SDL_Quit();
  setenv("SDL12COMPAT_FAKE_CDROM_PATH", empty.path().c_str(), 1);
  int started = SDL_Init(SDL_INIT_CDROM);
  // The variable is put back before the assertion, so a failed start does not leave the empty
  // folder to the tests that follow.
  setenv("SDL12COMPAT_FAKE_CDROM_PATH", folder.c_str(), 1);
  ASSERT_EQ(0, started) << SDL_GetError();

  CapturedStream out(1);
  // The drive itself exists, so cdPlay opens and lists it before failing, and drive.cdrom is set,
  // unlike on a machine without a drive.
  EXPECT_EQ(-1, cdPlay(drive));
  EXPECT_EQ("Found 1 CDROM devices\nName of device 0: " + empty.path() +
                "\nDevice 0 contains 0 tracks\n",
            out.text());
  ASSERT_NE(nullptr, drive.cdrom);
  EXPECT_EQ(CD_TRAYEMPTY, SDL_CDStatus(drive.cdrom));
  struct Case {
    const char *key;
    std::function<int(CdDrive &)> op;
  } cases[] = {
      {"x", cdPlay},        {"v", cdStop},
      {"c", cdTogglePause}, {"b", cdNextTrack},
      {"y", cdPrevTrack},   {"track 0", [](CdDrive &d) { return cdPlayFrom(d, 0); }},
  };
  for (const Case &c : cases)
    EXPECT_EQ(-1, c.op(drive)) << c.key;
}

TEST_F(CdDriveTest, cdCloseStopsPlayAndReleasesTheDrive) {
  ASSERT_EQ(0, cdPlay(drive));
  ASSERT_TRUE(settles(CD_PLAYING, 0));
  CapturedStream out(1), err(2);
  cdClose(drive);
  EXPECT_EQ(nullptr, drive.cdrom);
  // For a null handle SDL answers for the drive opened last, and CD_ERROR means that none is open.
  EXPECT_EQ(CD_ERROR, SDL_CDStatus(nullptr)) << "SDL still has a drive open";
  cdClose(drive);
  EXPECT_EQ("", out.text());
  EXPECT_EQ("", err.text());

  // Opened through SDL directly, the drive must report stopped: closing ended the play and did not
  // merely drop the handle. This handle is outside drive, so the test closes it itself.
  SDL_CD *fresh = SDL_CDOpen(0);
  ASSERT_NE(nullptr, fresh) << SDL_GetError();
  EXPECT_EQ(CD_STOPPED, SDL_CDStatus(fresh));
  SDL_CDClose(fresh);
}

} // namespace
