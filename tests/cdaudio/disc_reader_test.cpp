#include "cdaudio/disc_reader.h"
#include "cdaudio/sector_ring.h"

#include "cdaudio/test_disc.h"
#include "support/sdl_fixture.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>

namespace {

using cdaudio::DiscContents;
using cdaudio::DiscReader;
using cdaudio::sectorSamples;
using testing_support::TempDir;

std::string tracksOf(const DiscContents &contents) {
  std::string text;
  for (const cdaudio::DiscTrack &t : contents.tracks)
    text += std::to_string(t.start) + "+" + std::to_string(t.frames) + (t.audio ? " " : "d ");
  return text;
}

TEST(DiscReaderTest, ReadsTheContentsOfEachKindOfImage) {
  TempDir dir;
  struct Case {
    const char *name;
    std::vector<testdisc::Track> tracks;
    bool toc;
    const char *contents;
  } cases[] = {
      {"three", {{300, 225}, {600, 300}, {1200, 150}}, false, "0+225 225+300 525+150 "},
      {"data", {{300, 100}, {0, 50}, {1200, 80}}, false, "0+100 100+50d 150+80 "},
      {"onlydata", {{0, 120}}, false, "0+120d "},
      {"cdrdao", {{300, 100}, {600, 75}}, true, "0+100 100+75 "},
  };
  for (const Case &c : cases) {
    std::string image = testdisc::makeDisc(dir.path(), c.name, c.tracks, c.toc);
    DiscReader reader;
    std::string why;
    ASSERT_TRUE(reader.open(image, &why)) << c.name << ": " << why;
    EXPECT_EQ(c.contents, tracksOf(reader.contents())) << c.name;
    EXPECT_EQ(image, reader.source());
    DiscContents again;
    EXPECT_TRUE(reader.look(&again)) << c.name;
    EXPECT_TRUE(again == reader.contents()) << c.name;
  }
}

TEST(DiscReaderTest, RefusesWhatIsNeitherADriveNorADiscImage) {
  TempDir dir;
  dir.writeFile("notes.cue", "hello\n");
  dir.writeFile("lonely.cue",
                "FILE \"gone.bin\" BINARY\n  TRACK 01 AUDIO\n    INDEX 01 00:00:00\n");
  dir.makeDir("folder");
  std::string fifo = dir.path() + "/pipe.cue";
  ASSERT_EQ(0, mkfifo(fifo.c_str(), 0600));
  // libcdio divides by the block size of a .toc track that names no mode.
  dir.writeFile("disc.bin", std::string(10 * 2352, '\0'));
  dir.writeFile("nomode.toc", "TRACK\nFILE \"" + dir.path() + "/disc.bin\" 0\n");
  // A .cue whose .bin is a pipe: opening it waits for a writer that never comes.
  ASSERT_EQ(0, mkfifo((dir.path() + "/piped.bin").c_str(), 0600));
  dir.writeFile("piped.cue",
                "FILE \"piped.bin\" BINARY\n  TRACK 01 AUDIO\n    INDEX 01 00:00:00\n");
  struct Case {
    std::string source;
    std::string why;
  } cases[] = {
      {dir.path() + "/none.cue", dir.path() + "/none.cue: No such file or directory"},
      {dir.path() + "/folder", dir.path() + "/folder: neither a CD drive nor a disc image"},
      {fifo, fifo + ": neither a CD drive nor a disc image"},
      {dir.path() + "/notes.cue",
       dir.path() + "/notes.cue: not a disc image (.cue with its .bin, .toc or .nrg)"},
      {dir.path() + "/lonely.cue",
       dir.path() + "/lonely.cue: not a disc image (.cue with its .bin, .toc or .nrg)"},
      {dir.path() + "/nomode.toc",
       dir.path() + "/nomode.toc: a damaged disc image (reading it crashed libcdio)"},
      {dir.path() + "/piped.cue",
       dir.path() + "/piped.cue: reading it did not end within 5 s (is a file it names a pipe?)"},
  };
  for (const Case &c : cases) {
    DiscReader reader;
    std::string why;
    EXPECT_FALSE(reader.open(c.source, &why)) << c.source;
    // libcdio's own explanation may follow in brackets.
    EXPECT_EQ(c.why, why.substr(0, c.why.size())) << why;
    EXPECT_FALSE(reader.isOpen());
  }
}

// The check of an image in a child process needs to see how the child ended.
TEST(DiscReaderTest, AnImageThatCannotBeCheckedIsNotRead) {
  TempDir dir;
  dir.writeFile("disc.bin", std::string(10 * 2352, '\0'));
  dir.writeFile("nomode.toc", "TRACK\nFILE \"" + dir.path() + "/disc.bin\" 0\n");
  struct sigaction ignore {
  }, saved{};
  ignore.sa_handler = SIG_IGN;
  ASSERT_EQ(0, sigaction(SIGCHLD, &ignore, &saved));
  DiscReader reader;
  std::string why;
  EXPECT_FALSE(reader.open(dir.path() + "/nomode.toc", &why));
  sigaction(SIGCHLD, &saved, nullptr);
  EXPECT_EQ(dir.path() + "/nomode.toc: cannot be checked before it is read (No child processes)",
            why);
}

// On an enhanced CD the audio session's last track ends before the gap to the data session.
TEST(DiscContentsTest, TheLastAudioTrackBeforeAnotherSessionEndsWhereTheGapBegins) {
  struct Case {
    std::vector<cdaudio::DiscTrack> tracks;
    int32_t session;
    const char *contents;
  } cases[] = {
      // One session: as the table of contents has it.
      {{{0, 1000, true}, {1000, 13900, true}, {14900, 500, false}},
       0,
       "0+1000 1000+13900 14900+500d "},
      // The data in a session of its own, 11400 sectors after the audio's end.
      {{{0, 1000, true}, {1000, 13900, true}, {14900, 500, false}},
       14900,
       "0+1000 1000+2500 14900+500d "},
      // A data track first (a mixed-mode disc) is left as it is.
      {{{0, 1000, false}, {1000, 500, true}}, 1000, "0+1000d 1000+500 "},
      // A gap that would leave no audio at all is no such gap.
      {{{0, 5000, true}, {5000, 500, false}}, 5000, "0+5000 5000+500d "},
  };
  for (const Case &c : cases) {
    DiscContents contents;
    contents.tracks = c.tracks;
    cdaudio::endAudioBeforeSession(&contents, c.session);
    EXPECT_EQ(c.contents, tracksOf(contents)) << c.session;
  }
}

TEST(DiscReaderTest, ReadsTheSamplesOfTheImageAsTheyAreWritten) {
  TempDir dir;
  std::string image = testdisc::makeDisc(dir.path(), "disc", {{300, 40}, {600, 40}});
  std::ifstream in(dir.path() + "/disc.bin", std::ios::binary);
  std::string bin((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  DiscReader reader;
  std::string why;
  ASSERT_TRUE(reader.open(image, &why)) << why;
  // Across the start of the second track.
  ASSERT_TRUE(reader.seek(38, &why)) << why;
  for (int sector = 38; sector < 43; ++sector) {
    bool damaged = true;
    const int16_t *samples = reader.read(&damaged);
    EXPECT_FALSE(damaged) << sector;
    EXPECT_EQ(0, std::memcmp(samples, bin.data() + sector * 2352L, 2352)) << sector;
  }
}

TEST(DiscReaderTest, LookingAgainFindsTheDiscGoneOnceItsImageIs) {
  TempDir dir;
  std::string image = testdisc::makeDisc(dir.path(), "disc", {{300, 40}});
  DiscReader reader;
  std::string why;
  ASSERT_TRUE(reader.open(image, &why)) << why;
  ASSERT_EQ(0, std::remove(image.c_str()));
  DiscContents now;
  EXPECT_FALSE(reader.look(&now));
  EXPECT_TRUE(now.tracks.empty());
  // What was read stays until it is read again.
  EXPECT_TRUE(reader.hasDisc());
  reader.reread();
  EXPECT_FALSE(reader.hasDisc());
  EXPECT_TRUE(reader.isOpen());
}

TEST(SectorRingTest, GivesTheSamplesInOrderInPiecesOfAnyLengthWithTheirSector) {
  cdaudio::SectorRing ring(2);
  auto sectorOf = [](int16_t value) { return std::vector<int16_t>(sectorSamples, value); };
  ring.push(10, sectorOf(1).data());
  ring.push(11, sectorOf(2).data());
  EXPECT_TRUE(ring.full());
  ring.push(12, sectorOf(3).data()); // no room: left out
  std::vector<int16_t> out(2 * 1000, -1);
  int32_t last = -1;
  EXPECT_EQ(100u, ring.take(out.data(), 100, &last));
  EXPECT_EQ(10, last);
  EXPECT_EQ(1, out[0]);
  EXPECT_EQ(1, out[199]);
  // Over the end of the first sector, which makes room for one more at the far end.
  EXPECT_EQ(600u, ring.take(out.data(), 600, &last));
  EXPECT_EQ(11, last);
  EXPECT_EQ(1, out[2 * 487 + 1]);
  EXPECT_EQ(2, out[2 * 488]);
  EXPECT_EQ(1u, ring.size());
  ring.push(12, sectorOf(3).data());
  EXPECT_EQ(1000u, ring.take(out.data(), 1000, &last));
  EXPECT_EQ(12, last);
  EXPECT_EQ(2, out[2 * 475]);
  EXPECT_EQ(3, out[2 * 476]);
  EXPECT_EQ(64u, ring.take(out.data(), 1000, &last));
  EXPECT_TRUE(ring.empty());
  EXPECT_EQ(0u, ring.take(out.data(), 1000, &last));
  EXPECT_EQ(12, last);
  ring.push(20, sectorOf(4).data());
  ring.take(out.data(), 10, &last);
  ring.clear();
  EXPECT_TRUE(ring.empty());
  ring.push(21, sectorOf(5).data());
  EXPECT_EQ(588u, ring.take(out.data(), 1000, &last));
  EXPECT_EQ(5, out[0]);
  EXPECT_EQ(21, last);
}

} // namespace
