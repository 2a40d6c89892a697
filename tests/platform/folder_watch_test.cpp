/*
 * Runs a FolderWatch on a real temporary folder: each test changes the folder, reads what the
 * watch tells and compares it as short texts. Reading takes the changes out of the queue, so every
 * read shows only what happened since the one before. The tests cover which entries are told and
 * when, reading in portions, one watch for a folder reached by two paths, the end of a watch, and
 * a queue that ran over.
 */
#include "platform/folder_watch.h"

#include "support/sdl_fixture.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

namespace {

using platform::FolderChange;
using testing_support::TempDir;
using Kind = FolderChange::Kind;

std::string kindName(Kind kind) {
  switch (kind) {
  case Kind::fileAdded:
    return "file";
  case Kind::folderAdded:
    return "folder";
  case Kind::removed:
    return "removed";
  case Kind::overflow:
    return "overflow";
  case Kind::watchEnded:
    return "ended";
  }
  // Reached only by a value that is none of the enumerators.
  return "?";
}

// The changes as "kind name" texts: the order they came in, and easy to read when they differ.
std::vector<std::string> described(const std::vector<FolderChange> &changes) {
  std::vector<std::string> out;
  // Changes that carry no name are shown by their kind alone.
  for (const FolderChange &c : changes)
    out.push_back(c.name.empty() ? kindName(c.kind) : kindName(c.kind) + " " + c.name);
  return out;
}

class FolderWatchTest : public ::testing::Test {
protected:
  void SetUp() override {
    // Fatal checks here keep the test itself from running without a working watch.
    ASSERT_TRUE(watch.open());
    ASSERT_GE(watch.fd(), 0);
    dirWatch = watch.add(dir.path());
    ASSERT_GE(dirWatch, 0);
  }
  std::string at(const std::string &name) const { return dir.path() + "/" + name; }
  std::vector<std::string> readAll(size_t max = 1000) {
    std::vector<FolderChange> changes;
    watch.read(&changes, max);
    return described(changes);
  }

  TempDir dir;
  platform::FolderWatch watch;
  int dirWatch = -1;
};

// Each way an entry comes or goes, and what the watch makes of it; the outside folder is there
// to be linked to and moved from.
TEST_F(FolderWatchTest, TellsCompleteFilesFoldersAndRemovalsAndLeavesTheRestOut) {
  TempDir outside;
  outside.writeFile("far.png", "x");
  outside.makeDir("farfolder");
  struct Case {
    const char *what;
    std::function<void()> act;
    // Empty for what must not be told: hidden files, dangling links and FIFOs.
    std::vector<std::string> expected;
  };
  // The order matters, as later cases use what earlier ones made: a.png is the target of l.png and
  // gets the second name h.png, which is deleted further down; m.png is moved in and then away
  // again; sub is made and removed.
  const Case cases[] = {
      {"written and closed", [this] { std::ofstream(at("a.png")) << "x"; }, {"file a.png"}},
      {"hidden", [this] { std::ofstream(at(".h.png")) << "x"; }, {}},
      {"moved in",
       [this, &outside] {
         std::rename((outside.path() + "/far.png").c_str(), at("m.png").c_str());
       },
       {"file m.png"}},
      {"link to a file",
       [this] { ASSERT_EQ(0, symlink("a.png", at("l.png").c_str())); },
       {"file l.png"}},
      {"second name of a file",
       [this] { ASSERT_EQ(0, link(at("a.png").c_str(), at("h.png").c_str())); },
       {"file h.png"}},
      {"dangling link", [this] { ASSERT_EQ(0, symlink("nothing", at("d.png").c_str())); }, {}},
      {"FIFO", [this] { ASSERT_EQ(0, mkfifo(at("f").c_str(), 0600)); }, {}},
      {"folder made", [this] { ASSERT_EQ(0, mkdir(at("sub").c_str(), 0700)); }, {"folder sub"}},
      {"link to a folder",
       [this, &outside] {
         // An absolute target, since a relative one would be looked up from the watched folder.
         ASSERT_EQ(0, symlink((outside.path() + "/farfolder").c_str(), at("lf").c_str()));
       },
       {"folder lf"}},
      {"folder moved in",
       [this, &outside] { std::rename((outside.path() + "/farfolder").c_str(), at("mf").c_str()); },
       {"folder mf"}},
      {"file deleted", [this] { ASSERT_EQ(0, unlink(at("h.png").c_str())); }, {"removed h.png"}},
      {"file moved away",
       [this, &outside] {
         std::rename(at("m.png").c_str(), (outside.path() + "/back.png").c_str());
       },
       {"removed m.png"}},
      {"folder deleted", [this] { ASSERT_EQ(0, rmdir(at("sub").c_str())); }, {"removed sub"}},
  };
  for (const Case &c : cases) {
    // An ASSERT that fails inside the action leaves only the lambda; the comparison below still
    // runs.
    c.act();
    // Reading after each action ties a change to its case; one told twice shows up here.
    EXPECT_EQ(c.expected, readAll()) << c.what;
  }
}

TEST_F(FolderWatchTest, FileStillBeingWrittenIsToldOnlyOnceClosed) {
  // A plain descriptor keeps the file open for writing across the checks.
  int fd = open(at("slow.png").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(4, write(fd, "half", 4));
  EXPECT_EQ(std::vector<std::string>{}, readAll());
  EXPECT_TRUE(platform::beingWritten(at("slow.png")));
  ASSERT_EQ(4, write(fd, "more", 4));
  close(fd);
  EXPECT_FALSE(platform::beingWritten(at("slow.png")));
  // Two writes and one close make a single change.
  EXPECT_EQ(std::vector<std::string>{"file slow.png"}, readAll());
}

TEST_F(FolderWatchTest, ReadsAtMostWhatItIsAskedAndKeepsTheRestInOrder) {
  for (int i = 0; i < 25; ++i)
    std::ofstream(at("p" + std::to_string(100 + i) + ".png")) << "x";
  std::vector<std::string> all;
  for (int call = 0; call < 3; ++call) {
    std::vector<std::string> some = readAll(10);
    // 25 changes in portions of at most 10: 10, 10 and then 5.
    EXPECT_EQ(call < 2 ? 10u : 5u, some.size()) << "call " << call;
    all.insert(all.end(), some.begin(), some.end());
  }
  EXPECT_EQ(std::vector<std::string>{}, readAll());
  ASSERT_EQ(25u, all.size());
  for (int i = 0; i < 25; ++i)
    EXPECT_EQ("file p" + std::to_string(100 + i) + ".png", all[static_cast<size_t>(i)]);
}

TEST_F(FolderWatchTest, OneFolderHasOneWatchByEveryPathAndTellsWhenItGoes) {
  dir.makeDir("real");
  ASSERT_EQ(0, symlink("real", at("alias").c_str()));
  int real = watch.add(at("real"));
  ASSERT_GE(real, 0);
  // The link leads to the same folder, so no second watch is made and the number is the same.
  EXPECT_EQ(real, watch.add(at("alias")));
  EXPECT_NE(dirWatch, real);
  // Discards the changes made by creating the folder and its link.
  readAll();

  ASSERT_EQ(0, unlink(at("alias").c_str()));
  ASSERT_EQ(0, rmdir(at("real").c_str()));
  std::vector<FolderChange> changes;
  watch.read(&changes, 100);
  bool ended = false;
  // Searched for, not compared as a whole, because the parent folder's watch tells of the removals
  // too.
  for (const FolderChange &c : changes)
    ended = ended || (c.kind == Kind::watchEnded && c.watch == real);
  EXPECT_TRUE(ended) << testing::PrintToString(described(changes));

  // A watch ended by the show says nothing more of its folder.
  dir.makeDir("other");
  int other = watch.add(at("other"));
  watch.remove(other);
  std::ofstream(at("other/x.png")) << "x";
  // The parent folder is still watched and may tell of "other" itself, so only the file inside it
  // must be absent.
  for (const std::string &c : readAll())
    EXPECT_EQ(std::string::npos, c.find("x.png")) << c;
  EXPECT_EQ(-1, watch.add(at("missing")));
}

// More changes than the system keeps: the watch says so, so that the folders are read again.
TEST_F(FolderWatchTest, TellsWhenTheSystemDroppedChanges) {
  // Stays 0 if the file cannot be read, and the test is then skipped.
  long limit = 0;
  std::ifstream("/proc/sys/fs/inotify/max_queued_events") >> limit;
  if (limit <= 0 || limit > 100000)
    GTEST_SKIP() << "the queue holds " << limit << " changes";
  // Runs up to and including the limit, one file more than the queue holds, with no reading in
  // between.
  for (long i = 0; i <= limit; ++i) {
    int fd = open(at("f" + std::to_string(i)).c_str(), O_WRONLY | O_CREAT, 0600);
    ASSERT_GE(fd, 0);
    close(fd);
  }
  std::vector<FolderChange> changes;
  // Reads until nothing is left. The changes gather in one vector, and the last, empty read must
  // leave them there.
  while (watch.read(&changes, 4096) > 0) {
  }
  ASSERT_FALSE(changes.empty());
  // The system puts its overflow mark at the end of the full queue, and no file is touched after
  // that, so it is the last change read.
  EXPECT_EQ(Kind::overflow, changes.back().kind);
}

} // namespace
