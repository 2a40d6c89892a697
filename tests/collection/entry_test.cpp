/*
 * Checks how the entry tree orders, sorts, names and searches its entries, first on trees built in
 * memory, then on trees that scanFolder fills from a real temporary folder. Most expectations are
 * lists from allPaths, where a trailing "/" tells a folder from a file, so one comparison covers
 * names, order and nesting. The scan tests lay out files and links in dir, often make it the
 * current folder so that relative roots resolve, and then scan and sort, because a directory
 * listing comes in no fixed order. The tests of failures and early stops call scanFolder directly
 * and look at the captured streams or at what was left in the tree.
 */
#include "collection/entry.h"
#include "collection/scan.h"

#include "collection_fixtures.h"
#include "support/sdl_fixture.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <random>
#include <string>
#include <vector>

namespace {

using collection_test::childNames;
using collection_test::CurrentFolder;
using collection_test::makeTree;
using testing_support::CapturedStream;
using testing_support::TempDir;

// Every path of the tree, depth first in children order; folders end in "/".
void collectPaths(const FolderEntry &folder, std::vector<std::string> *out) {
  for (const Entry *child : folder.children) {
    const auto *sub = dynamic_cast<const FolderEntry *>(child);
    // A folder is written before the recursion, so it stands ahead of its contents: "b/c.jpg"
    // below "." gives "./b/" and then "./b/c.jpg".
    out->push_back(child->getPath() + (sub ? "/" : ""));
    if (sub)
      collectPaths(*sub, out);
  }
}

// The root itself is not in the list, so a root without children gives an empty one.
std::vector<std::string> allPaths(const FolderEntry &root) {
  std::vector<std::string> out;
  collectPaths(root, &out);
  return out;
}

// Where char is signed, bytes from 0x80 up are negative, and comparing plain chars would put
// "\xe9.jpg" before "z.jpg". The other pairs pin plain byte order: "img10" comes before "img2"
// because '1' < '2', the blank sorts before the dot, and a name comes before a longer one that
// begins with it.
TEST(EntryTest, NamesOrderAsUnsignedBytes) {
  // Each pair orders first before second.
  struct Case {
    const char *first;
    const char *second;
  } cases[] = {
      {"A", "B.jpg"},
      {"B.jpg", "a.jpg"},
      {"a.jpg", "b.jpg"},
      {"img10.jpg", "img2.jpg"},
      {"a b.jpg", "a.jpg"},
      {"a", "a.jpg"},
      {"z.jpg", "\xe9.jpg"},
      {"~", "\x80"},
      {"", "a"},
      {"\x7f", "\xff"},
  };
  for (const Case &c : cases) {
    FileEntry x(c.first);
    FileEntry y(c.second);
    EXPECT_TRUE(x < y) << c.first << " < " << c.second;
    EXPECT_FALSE(y < x) << c.second << " < " << c.first;
    EXPECT_TRUE(x <= y) << c.first;
    EXPECT_FALSE(y <= x) << c.second;
  }
  // A file and a folder of the same name tie: the kind of entry takes no part in the comparison.
  FileEntry a("same.jpg");
  FolderEntry b("same.jpg");
  EXPECT_TRUE(a <= b);
  EXPECT_TRUE(b <= a);
  EXPECT_FALSE(a < b);
  EXPECT_FALSE(b < a);
}

// A folder takes its place by name among the files, with its own sorted contents listed right
// behind it. "A/" comes first in the third case only because 'A' is the lowest byte there, not
// because it is a folder.
TEST(EntryTest, SortPutsEveryFolderInNameOrderWithoutGroupingFolders) {
  struct Case {
    std::vector<std::string> listed;
    std::vector<std::string> sorted;
  } cases[] = {
      {{"e.jpg", "b/d.jpg", "b/c.jpg", "a.jpg"},
       {"./a.jpg", "./b/", "./b/c.jpg", "./b/d.jpg", "./e.jpg"}},
      {{"b/c.jpg", "a.jpg", "e.jpg", "b/d.jpg"},
       {"./a.jpg", "./b/", "./b/c.jpg", "./b/d.jpg", "./e.jpg"}},
      {{"b.jpg", "A/", "a.jpg", "B.jpg"}, {"./A/", "./B.jpg", "./a.jpg", "./b.jpg"}},
      {{"img2.jpg", "img10.jpg", "a.jpg", "a b.jpg", "a"},
       {"./a", "./a b.jpg", "./a.jpg", "./img10.jpg", "./img2.jpg"}},
      {{"\xe9t\xe9.jpg", "zoo.jpg", "Zed.jpg"}, {"./Zed.jpg", "./zoo.jpg", "./\xe9t\xe9.jpg"}},
      {{"only.jpg"}, {"./only.jpg"}},
  };
  for (const Case &c : cases) {
    auto root = makeTree(".", c.listed);
    root->sort();
    EXPECT_EQ(c.sorted, allPaths(*root));
  }
  // Sorting must also cope with a folder that has no children.
  FolderEntry empty(".");
  empty.sort();
  EXPECT_TRUE(empty.children.empty());
}

TEST(EntryTest, SortAgreesWithByteOrderOnManyShufflesAndSizes) {
  // The fixed seed makes each run draw the same names, so a failure can be repeated.
  std::mt19937 random(7);
  const char alphabet[] = {'a', 'b', 'B', '0', '1', ' ', '.', '\xe9', '\x80', '~'};
  // The reference order: memcmp compares bytes as unsigned over the common length, and if those
  // are equal the shorter name is less, so "a" comes before "ab".
  auto byteLess = [](const std::string &x, const std::string &y) {
    int c = std::memcmp(x.data(), y.data(), std::min(x.size(), y.size()));
    return c != 0 ? c < 0 : x.size() < y.size();
  };
  for (int size = 0; size <= 40; ++size) {
    std::vector<std::string> names;
    while (static_cast<int>(names.size()) < size) {
      std::string name;
      for (int n = 1 + static_cast<int>(random() % 4); n > 0; --n)
        name += alphabet[random() % sizeof alphabet];
      // Names are kept distinct so that there is exactly one right order to compare with.
      if (std::find(names.begin(), names.end(), name) == names.end())
        names.push_back(name);
    }
    std::vector<std::string> expected = names;
    std::sort(expected.begin(), expected.end(), byteLess);
    // Each set is sorted from three starting orders: as drawn, already sorted, and reversed.
    std::vector<std::vector<std::string>> orders = {names, expected, expected};
    std::reverse(orders[2].begin(), orders[2].end());
    for (const auto &order : orders) {
      FolderEntry folder("f");
      for (const std::string &name : order)
        folder.add(new FileEntry(name));
      folder.sort();
      EXPECT_EQ(expected, childNames(folder)) << "size " << size;
    }
  }
}

// The root's name is the start of each path, even when it holds a "/" itself. An empty root name
// adds no separator, so the child is "a.jpg" and not "/a.jpg".
TEST(EntryTest, PathsFollowTheParentChain) {
  struct Case {
    const char *root;
    std::vector<std::string> paths;
  } cases[] = {
      {".", {"./a.jpg", "./b/", "./b/c.jpg"}},
      {"pics", {"pics/a.jpg", "pics/b/", "pics/b/c.jpg"}},
      {"sub/pics", {"sub/pics/a.jpg", "sub/pics/b/", "sub/pics/b/c.jpg"}},
      {"", {"a.jpg", "b/", "b/c.jpg"}},
  };
  for (const Case &c : cases) {
    auto root = makeTree(c.root, {"a.jpg", "b/c.jpg"});
    EXPECT_EQ(c.paths, allPaths(*root)) << c.root;
    EXPECT_EQ(c.root, root->getPath());
  }
  FileEntry alone("00_dscf2602.jpg");
  EXPECT_EQ("00_dscf2602.jpg", alone.getPath());
  EXPECT_EQ(nullptr, alone.parent);
}

TEST(EntryTest, AddMakesTheFolderTheParentAndAFileTakesNoChildren) {
  FolderEntry folder("f");
  auto *file = new FileEntry("x.jpg");
  folder.add(file);
  EXPECT_EQ(&folder, file->parent);
  ASSERT_EQ(1u, folder.children.size());
  EXPECT_EQ(file, folder.children[0]);
  FileEntry notAFolder("y.jpg");
  FileEntry other("z.jpg");
  // Adding to a file must leave the other entry without a parent.
  notAFolder.add(&other);
  EXPECT_EQ(nullptr, other.parent);
  EXPECT_TRUE(file->isPicture());
  EXPECT_FALSE(folder.isPicture());
}

// Folders alone do not count as files. In the last case the answer lies four folders below the
// root, past the empty e and f/g, so the search may not give up at the first empty branch.
TEST(EntryTest, HoldsFileLooksAtEveryDepth) {
  struct Case {
    std::vector<std::string> paths;
    bool holds;
  } cases[] = {
      {{}, false},
      {{"a.jpg"}, true},
      {{"e/"}, false},
      {{"e/", "f/g/", "f/h/i/"}, false},
      {{"e/", "f/g/", "f/h/i/deep.jpg"}, true},
  };
  for (const Case &c : cases) {
    auto root = makeTree("r", c.paths);
    EXPECT_EQ(c.holds, root->holdsFile()) << ::testing::PrintToString(c.paths);
  }
  FileEntry file("x.jpg");
  EXPECT_TRUE(file.holdsFile());
}

TEST(EntryTest, HoldsFileNoticesAFileAddedAfterTheQuestion) {
  auto root = makeTree("r", {"a/b/"});
  auto *a = static_cast<FolderEntry *>(root->children[0]);
  auto *b = static_cast<FolderEntry *>(a->children[0]);
  // Asking while the tree holds no file matters: an answer remembered at any level would now be
  // false and would show up as stale after the file is added to the innermost folder.
  ASSERT_FALSE(root->holdsFile());
  b->add(new FileEntry("late.jpg"));
  EXPECT_TRUE(b->holdsFile());
  EXPECT_TRUE(a->holdsFile());
  EXPECT_TRUE(root->holdsFile());
}

// Each test gets a fixture of its own and so its own dir, which keeps the files of one test out of
// the scan of another.
class ScanTest : public ::testing::Test {
protected:
  // Scans and sorts root as start-up does and returns what standard output received.
  std::string scan(FolderEntry &root) {
    // Only the scan and the sort run under the capture. An empty result therefore means that the
    // scan reported no unlistable folder on standard output.
    CapturedStream out(1);
    scanFolder(root);
    root.sort();
    return out.text();
  }

  TempDir dir;
};

TEST_F(ScanTest, TheWorkedExampleFromTheCurrentFolder) {
  for (const char *f : {"e.jpg", "b/d.jpg", "a.jpg", "b/c.jpg"})
    dir.writeFile(f);
  CurrentFolder inside(dir.path());
  ASSERT_TRUE(inside.ok());
  // The root is relative, so the temporary folder has to be the current one before the scan
  // starts.
  FolderEntry root(".");
  EXPECT_EQ("", scan(root));
  std::vector<std::string> expected = {"./a.jpg", "./b/", "./b/c.jpg", "./b/d.jpg", "./e.jpg"};
  EXPECT_EQ(expected, allPaths(root));
  for (const Entry *child : root.children)
    EXPECT_EQ(&root, child->parent);
}

TEST_F(ScanTest, KeepsEveryFileButLeavesOutHiddenAndSystemEntries) {
  alarm(20); // a scan that opened the FIFO would hang here
  const std::string &d = dir.path();
  dir.writeFile("pics/a.jpg");
  dir.writeFile("pics/notes.txt");
  dir.writeFile("pics/.hidden.jpg");
  dir.writeFile("pics/.secret/inside.jpg");
  dir.makeDir("pics/empty");
  ASSERT_EQ(0, mkfifo((d + "/pics/pipe.jpg").c_str(), 0600));
  // A link whose target is missing is left out, while alias.jpg, which leads to a real file, is
  // kept under the link's own name.
  ASSERT_EQ(0, symlink("gone.jpg", (d + "/pics/dangling.jpg").c_str()));
  ASSERT_EQ(0, symlink("a.jpg", (d + "/pics/alias.jpg").c_str()));
  FolderEntry root(d + "/pics");
  EXPECT_EQ("", scan(root));
  alarm(0);
  std::vector<std::string> expected = {d + "/pics/a.jpg", d + "/pics/alias.jpg", d + "/pics/empty/",
                                       d + "/pics/notes.txt"};
  EXPECT_EQ(expected, allPaths(root));
  // The count is asserted before indexing. In byte order the children are a.jpg, alias.jpg, empty
  // and notes.txt, so index 2 is the folder, which stays in the tree although nothing is in it.
  ASSERT_EQ(4u, root.children.size());
  EXPECT_NE(nullptr, dynamic_cast<FolderEntry *>(root.children[2]));
}

TEST_F(ScanTest, EveryFolderIsEnteredOnceAtItsRealPlace) {
  const std::string &d = dir.path();
  dir.writeFile("pics/a.jpg");
  dir.writeFile("pics/b/c.jpg");
  dir.writeFile("pics/z/x/f.jpg");
  dir.writeFile("outside/o.jpg");
  // up leads back to pics, the root of the scan, which counts as entered already, so the link does
  // not appear in the expected list.
  ASSERT_EQ(0, symlink("..", (d + "/pics/b/up").c_str()));
  ASSERT_EQ(0, symlink(d.c_str(), (d + "/pics/b/top").c_str()));
  // outside can be reached as pics/out and also through pics/b/top. The expected list has it under
  // out, the place fewer steps from the root.
  ASSERT_EQ(0, symlink((d + "/outside").c_str(), (d + "/pics/out").c_str()));
  // Met before z in a walk of the tree, but z/x is where the folder really is.
  ASSERT_EQ(0, symlink("../z/x", (d + "/pics/b/early").c_str()));
  CurrentFolder inside(d);
  ASSERT_TRUE(inside.ok());
  FolderEntry root("pics");
  EXPECT_EQ("", scan(root));
  // top leads to the temporary folder, entered once; pics and outside in it are known already.
  std::vector<std::string> expected = {"pics/a.jpg",  "pics/b/",   "pics/b/c.jpg",
                                       "pics/b/top/", "pics/out/", "pics/out/o.jpg",
                                       "pics/z/",     "pics/z/x/", "pics/z/x/f.jpg"};
  EXPECT_EQ(expected, allPaths(root));
}

TEST_F(ScanTest, ALinkMazeGivesEachFolderOnce) {
  // Nine folders, each with one picture and a link to every other one: checked only along
  // the path from the root, the walks through the links grow with the factorial.
  const std::string &d = dir.path();
  std::vector<std::string> expected;
  for (int i = 0; i < 9; ++i) {
    std::string folder = "maze/m" + std::to_string(i);
    dir.writeFile(folder + "/p.jpg");
    // The folder numbers have one digit, so the order of the loop is also the sorted order. The 72
    // links are missing from the list because each leads to a folder that has a real place in the
    // maze.
    expected.push_back(d + "/" + folder + "/");
    expected.push_back(d + "/" + folder + "/p.jpg");
    for (int j = 0; j < 9; ++j) {
      std::string link = d + "/" + folder + "/to" + std::to_string(j);
      if (j == i)
        continue;
      ASSERT_EQ(0, symlink(("../m" + std::to_string(j)).c_str(), link.c_str())) << link;
    }
  }
  // A link to the scan's own root must not be entered either.
  ASSERT_EQ(0, symlink(".", (d + "/maze/self").c_str()));
  FolderEntry root(d + "/maze");
  EXPECT_EQ("", scan(root));
  EXPECT_EQ(expected, allPaths(root));
}

// Allows only `free` more open files than are open now, for the life of the object.
class FileLimit {
public:
  explicit FileLimit(int free) {
    // open gives the lowest free descriptor, and the limit is one more than the highest number
    // allowed. With 0 to 4 in use, lowest is 5, and free = 8 sets the limit to 13, which leaves 5
    // to 12.
    int lowest = open("/dev/null", O_RDONLY); // every descriptor below it is in use
    close(lowest);
    getrlimit(RLIMIT_NOFILE, &saved_);
    // Only the soft limit is lowered. The hard limit stays as it was, so the destructor can raise
    // the soft one again without privileges.
    rlimit lower = saved_;
    lower.rlim_cur = static_cast<rlim_t>(lowest + free);
    ok_ = lowest >= 0 && setrlimit(RLIMIT_NOFILE, &lower) == 0;
  }
  ~FileLimit() { setrlimit(RLIMIT_NOFILE, &saved_); }
  bool ok() const { return ok_; }

private:
  rlimit saved_;
  bool ok_;
};

TEST_F(ScanTest, NoFolderStaysOpenWhileTheScanDescends) {
  // Deeper than a process may open files, with a picture at the bottom. Made one level at a
  // time relative to the last, so that no path gets long.
  const int depth = 1100;
  // Just the current level's descriptor is carried along: each round opens the inner folder and
  // closes the outer one, so building the tree does not run out of files itself.
  int fd = open(dir.path().c_str(), O_RDONLY | O_DIRECTORY);
  ASSERT_GE(fd, 0);
  for (int i = 0; i < depth; ++i) {
    ASSERT_EQ(0, mkdirat(fd, "d", 0755));
    int inner = openat(fd, "d", O_RDONLY | O_DIRECTORY);
    close(fd);
    ASSERT_GE(inner, 0);
    fd = inner;
  }
  int file = openat(fd, "bottom.jpg", O_WRONLY | O_CREAT, 0644);
  ASSERT_GE(file, 0);
  close(file);
  close(fd);

  CurrentFolder inside(dir.path());
  ASSERT_TRUE(inside.ok());
  FolderEntry root("d");
  std::string out;
  {
    // Eight free descriptors against 1100 levels: a scan that kept one open for each level would
    // fail near the top and report it. The block ends the limit before the checks.
    FileLimit limit(8);
    ASSERT_TRUE(limit.ok());
    out = scan(root);
  }
  EXPECT_EQ("", out);
  const Entry *deepest = &root;
  int levels = 0;
  // Follows the only child down until the cast fails on the file at the bottom. The root "d" is
  // counted too, so levels comes to depth and not one less.
  while (const auto *folder = dynamic_cast<const FolderEntry *>(deepest)) {
    ASSERT_EQ(1u, folder->children.size()) << "below level " << levels;
    deepest = folder->children[0];
    ++levels;
  }
  EXPECT_EQ(depth, levels);
  std::string bottom;
  for (int i = 0; i < depth; ++i)
    bottom += "d/";
  EXPECT_EQ(bottom + "bottom.jpg", deepest->getPath());
}

TEST_F(ScanTest, AFolderThatCannotBeListedIsReportedWithItsPatternAndWhy) {
  dir.writeFile("file.jpg");
  dir.writeFile("ok/a.jpg");
  CurrentFolder inside(dir.path());
  ASSERT_TRUE(inside.ok());
  std::string tooLong;
  // Parts of one letter keep each name short, so it is the whole path that is too long. With a
  // PATH_MAX of 4096 the loop stops at 4098 characters and the last "a" makes 4099.
  while (tooLong.size() <= PATH_MAX)
    tooLong += "a/";
  tooLong += "a";
  struct Case {
    std::string root;
    // The folder ok can be listed normally; only the lowered limit makes it fail.
    bool outOfFiles;
    std::string reason;
  } cases[] = {
      {"pics", false, "No such file or directory"},
      {"sub/pics", false, "No such file or directory"},
      {"file.jpg", false, "Not a directory"},
      {tooLong, false, "File name too long"},
      {"ok", true, "Too many open files"},
  };
  for (const Case &c : cases) {
    // Keeps the overlong path from filling the failure messages.
    std::string shortName = c.root.substr(0, 40);
    FolderEntry root(c.root);
    std::string out;
    std::string err;
    {
      CapturedStream output(1);
      CapturedStream errors(2);
      {
        // The limit is set after both captures are in place and lifted before their text is read,
        // so it weighs on the scan alone.
        std::optional<FileLimit> limit;
        if (c.outOfFiles)
          limit.emplace(0);
        scanFolder(root);
      }
      out = output.text();
      err = errors.text();
    }
    // The two streams get different halves of the report: standard output the pattern, standard
    // error the reason. The checks come after the captures are gone, so that gtest's own messages
    // are not caught by them.
    EXPECT_EQ("No files found in '" + c.root + "/*'.\n", out) << shortName;
    EXPECT_EQ("Couldn't read folder " + c.root + ": " + c.reason + "\n", err) << shortName;
    EXPECT_TRUE(root.children.empty()) << shortName;
  }
}

TEST_F(ScanTest, AStopEndsTheScanWhereItIs) {
  for (int i = 0; i < 20; ++i)
    dir.writeFile("pics/f" + std::to_string(i) + "/a.jpg");
  for (int i = 0; i < 3000; ++i)
    dir.writeFile("long/" + std::to_string(i) + ".jpg");
  CurrentFolder inside(dir.path());
  ASSERT_TRUE(inside.ok());

  // Asked before each folder: the root's listing is read, one subfolder is listed, and the
  // third question ends the scan before any other folder is read.
  int asked = 0;
  FolderEntry pics("pics");
  scanFolder(pics, [&] { return ++asked == 3; });
  EXPECT_EQ(3, asked);
  // Subfolders found in the root's listing stay in the tree even if the scan ends before they are
  // listed; they are just empty.
  ASSERT_EQ(20u, pics.children.size());
  int filled = 0;
  for (const Entry *child : pics.children)
    filled += static_cast<const FolderEntry *>(child)->children.empty() ? 0 : 1;
  EXPECT_EQ(1, filled);

  // Asked again within a long listing, which then ends early and says nothing.
  asked = 0;
  FolderEntry longFolder("long");
  CapturedStream errors(2);
  scanFolder(longFolder, [&] { return ++asked == 2; });
  EXPECT_EQ(2, asked);
  // The bounds leave open how often a scan asks within a listing. They require only that it keeps
  // what it had read and leaves out the rest.
  EXPECT_GT(longFolder.children.size(), 0u);
  EXPECT_LT(longFolder.children.size(), 3000u);
  EXPECT_EQ("", errors.text());
}

// The unreadable folder stays in the tree without children, and z.jpg beside it is still found.
// The child's exit code tells the outcomes apart: 0 for the right paths, 1 for wrong ones, 2 if it
// could not give up root. It flushes before leaving because _Exit need not write out buffered
// text.
TEST_F(ScanTest, AnUnreadableSubfolderIsReportedAndTheScanGoesOn) {
  dir.writeFile("pics/a/x.jpg");
  dir.writeFile("pics/z.jpg");
  // Root may list a folder whatever its mode, so these permissions stop the scan only once the
  // child has given up root.
  ASSERT_EQ(0, chmod((dir.path() + "/pics/a").c_str(), 0));
  // The child works in dir as the user nobody, who may be unable to make files anywhere: what
  // the scan prints goes to standard error, which the death test reads.
  EXPECT_EXIT(
      {
        if (!testing_support::giveUpRoot(dir.path()))
          std::_Exit(2);
        dup2(2, 1);
        FolderEntry root("pics");
        scanFolder(root);
        root.sort();
        std::string paths;
        for (const std::string &p : allPaths(root))
          paths += p + " ";
        std::printf("walked %s\n", paths.c_str());
        std::fflush(stdout);
        std::_Exit(paths == "pics/a/ pics/z.jpg " ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "No files found in 'pics/a/\\*'\\.\n");
}

TEST_F(ScanTest, ARootWithAnEmptyNameListsTheCurrentFolderWithoutLeadingSeparator) {
  dir.writeFile("a.jpg");
  dir.writeFile("b/c.jpg");
  CurrentFolder inside(dir.path());
  ASSERT_TRUE(inside.ok());
  // A separator after the empty name would turn "a.jpg" into "/a.jpg", a path from the root of the
  // file system.
  FolderEntry root("");
  EXPECT_EQ("", scan(root));
  std::vector<std::string> expected = {"a.jpg", "b/", "b/c.jpg"};
  EXPECT_EQ(expected, allPaths(root));
}

// A lone \xe9 is not valid UTF-8, whereas \xc3\xa9 is. Both must come back byte for byte, so names
// may not be converted or checked for an encoding on the way.
TEST_F(ScanTest, NamesWithBlanksAndBytesAboveAsciiAreKeptAsTheyAre) {
  dir.writeFile("my pics/caf\xe9 au lait.jpg");
  dir.writeFile("my pics/\xc3\xa9t\xc3\xa9/plage 1.jpg");
  CurrentFolder inside(dir.path());
  ASSERT_TRUE(inside.ok());
  FolderEntry root("my pics");
  EXPECT_EQ("", scan(root));
  std::vector<std::string> expected = {"my pics/caf\xe9 au lait.jpg", "my pics/\xc3\xa9t\xc3\xa9/",
                                       "my pics/\xc3\xa9t\xc3\xa9/plage 1.jpg"};
  EXPECT_EQ(expected, allPaths(root));
}

} // namespace
