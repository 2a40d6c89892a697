/*
 * Checks folder listings against real folders built in a TempDir, with readdir and stat as the
 * reference. openListing returns a handle and already fills in the first entry, readListing gives
 * one more entry for each 0 it returns, and closeListing ends the handle. listAll runs that
 * sequence for the tests that compare names or attributes; the others call the functions
 * themselves to look at identities, errors and the end of a listing.
 */
#include "platform/listing.h"

#include "support/sdl_fixture.h"

#include <dirent.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace {

using platform::attribHidden;
using platform::attribSubdir;
using platform::attribSystem;
using testing_support::CurrentFolder;
using testing_support::TempDir;

// Every name of one listing with its attributes, in listing order.
struct Listed {
  std::vector<std::string> names;
  std::map<std::string, unsigned> attrib;
};

// The loop stores before it reads, since the first entry comes from openListing; reading first
// would lose it. A pattern that can't be opened gives an empty result, which the callers'
// comparisons then report.
Listed listAll(const std::string &pattern) {
  Listed out;
  platform::ListingEntry info;
  intptr_t handle = platform::openListing(pattern.c_str(), &info);
  if (handle == -1)
    return out;
  do {
    out.names.push_back(info.name);
    out.attrib[info.name] = info.attrib;
  } while (platform::readListing(handle, &info) == 0);
  platform::closeListing(handle);
  return out;
}

std::vector<std::string> readdirOrder(const std::string &folder) {
  std::vector<std::string> names;
  DIR *dir = opendir(folder.c_str());
  if (!dir)
    return names;
  while (const dirent *e = readdir(dir))
    names.push_back(e->d_name);
  closedir(dir);
  return names;
}

// The target is stored as written, and a relative one is resolved from the folder that holds the
// link, not from the current folder. A failed ASSERT leaves only this helper; the calling test
// goes on.
void makeLink(const std::string &target, const std::string &link) {
  ASSERT_EQ(0, symlink(target.c_str(), link.c_str())) << link;
}

// A reader that opened a FIFO would wait for a writer for ever; the alarm turns that into a
// failure instead of a hung test.
class AlarmGuard {
public:
  AlarmGuard() { alarm(20); }
  // Cancels the pending alarm, which would otherwise kill the process during a later test.
  ~AlarmGuard() { alarm(0); }
};

// The 8 names are the six written here plus the two dots. \xe9 followed by t is not valid UTF-8,
// so names have to come through as plain bytes.
TEST(ListingTest, ListsEveryNameInTheSystemsOrderWithTheDotsIncluded) {
  TempDir dir;
  for (const char *name : {"b.jpg", "a.jpg", "sub", "c d.jpg", "\xe9t\xe9.jpg", "z"})
    dir.writeFile(name);
  Listed listed = listAll(dir.path() + "/*");
  EXPECT_EQ(readdirOrder(dir.path()), listed.names);
  EXPECT_EQ(8u, listed.names.size());
  EXPECT_EQ(1u, listed.attrib.count("c d.jpg"));
  EXPECT_EQ(1u, listed.attrib.count("\xe9t\xe9.jpg"));
}

// A leading dot makes a name hidden, except for the two dots themselves. The other bits describe
// what a link leads to: linkfile gets 0 like plain.jpg, while a link to nothing counts as
// attribSystem, like a FIFO or a device.
TEST(ListingTest, AttributesFollowLinksAndLeaveOutWhatIsNeitherFileNorFolder) {
  AlarmGuard guard;
  TempDir dir;
  const std::string &d = dir.path();
  dir.writeFile("plain.jpg");
  dir.writeFile(".hidden.jpg");
  dir.makeDir("folder");
  dir.makeDir(".hiddenfolder");
  ASSERT_EQ(0, mkfifo((d + "/fifo").c_str(), 0600));
  ASSERT_EQ(0, mkfifo((d + "/.hiddenfifo").c_str(), 0600));
  makeLink("plain.jpg", d + "/linkfile");
  makeLink("folder", d + "/linkfolder");
  makeLink("fifo", d + "/linkfifo");
  makeLink("nowhere", d + "/dangling");
  makeLink("/dev/null", d + "/device");

  int sock = socket(AF_UNIX, SOCK_STREAM, 0);
  ASSERT_GE(sock, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::string sockPath = d + "/socket";
  ASSERT_LT(sockPath.size(), sizeof addr.sun_path);
  // copy writes no terminating zero. The zeroed addr supplies it, and the strict comparison above
  // leaves room for it.
  sockPath.copy(addr.sun_path, sockPath.size());
  ASSERT_EQ(0, bind(sock, reinterpret_cast<sockaddr *>(&addr), sizeof addr));

  Listed listed = listAll(d + "/*");
  close(sock);
  std::map<std::string, unsigned> expected = {
      {".", attribSubdir},
      {"..", attribSubdir},
      {"plain.jpg", 0},
      {".hidden.jpg", attribHidden},
      {"folder", attribSubdir},
      {".hiddenfolder", attribHidden | attribSubdir},
      {"fifo", attribSystem},
      {".hiddenfifo", attribHidden | attribSystem},
      {"linkfile", 0},
      {"linkfolder", attribSubdir},
      {"linkfifo", attribSystem},
      {"dangling", attribSystem},
      {"device", attribSystem},
      {"socket", attribSystem},
  };
  EXPECT_EQ(expected, listed.attrib);
}

// The device and inode are those of the folder a link ends at, so totop and up both carry the
// identity of top, and self that of mid, just as "." does. linked tells the link from the folder
// itself. Files have no identity, even through a link.
TEST(ListingTest, FoldersComeWithTheIdentityTheyLeadTo) {
  TempDir dir;
  const std::string &d = dir.path();
  dir.makeDir("top/mid/real");
  dir.makeDir("elsewhere");
  dir.writeFile("top/mid/file.jpg");
  makeLink(d + "/top", d + "/top/mid/totop");
  makeLink("..", d + "/top/mid/up");
  makeLink(".", d + "/top/mid/self");
  makeLink(d + "/elsewhere", d + "/top/mid/aside");
  makeLink("file.jpg", d + "/top/mid/linkfile");

  struct Expected {
    const char *name;
    std::string target; // empty: no identity
    bool linked;
  } cases[] = {
      {".", d + "/top/mid", false},   {"real", d + "/top/mid/real", false},
      {"totop", d + "/top", true},    {"up", d + "/top", true},
      {"self", d + "/top/mid", true}, {"aside", d + "/elsewhere", true},
      {"file.jpg", "", false},        {"linkfile", "", true},
  };
  std::map<std::string, platform::ListingEntry> listed;
  platform::ListingEntry info;
  intptr_t handle = platform::openListing((d + "/top/mid/*").c_str(), &info);
  ASSERT_NE(-1, handle);
  do
    listed[info.name] = info;
  while (platform::readListing(handle, &info) == 0);
  platform::closeListing(handle);

  for (const Expected &c : cases) {
    ASSERT_EQ(1u, listed.count(c.name)) << c.name;
    const platform::ListingEntry &got = listed[c.name];
    EXPECT_EQ(c.linked, got.linked) << c.name;
    if (c.target.empty()) {
      EXPECT_FALSE(got.known) << c.name;
      continue;
    }
    struct stat st;
    ASSERT_EQ(0, stat(c.target.c_str(), &st)) << c.target;
    EXPECT_TRUE(got.known) << c.name;
    EXPECT_EQ(static_cast<uint64_t>(st.st_dev), got.device) << c.name;
    EXPECT_EQ(static_cast<uint64_t>(st.st_ino), got.inode) << c.name;
    EXPECT_EQ(attribSubdir, got.attrib) << c.name;
  }
}

// A folder without files still has a first entry, so a failed openListing does not mean that the
// folder is empty.
TEST(ListingTest, AnEmptyFolderStillListsItsDots) {
  TempDir dir;
  dir.makeDir("empty");
  Listed listed = listAll(dir.path() + "/empty/*");
  std::map<std::string, unsigned> expected = {{".", attribSubdir}, {"..", attribSubdir}};
  EXPECT_EQ(expected, listed.attrib);
}

TEST(ListingTest, TheAsteriskAloneListsTheCurrentFolder) {
  TempDir dir;
  dir.writeFile("here.jpg");
  CurrentFolder inside(dir.path());
  ASSERT_TRUE(inside.ok());
  Listed listed = listAll("*");
  EXPECT_EQ(readdirOrder("."), listed.names);
  EXPECT_EQ(1u, listed.attrib.count("here.jpg"));
}

TEST(ListingTest, WhatCannotBeListedFailsWithTheReason) {
  TempDir dir;
  dir.writeFile("file.jpg");
  makeLink("nowhere", dir.path() + "/dangling");
  std::string tooLong;
  // Ends just above PATH_MAX, so the length has to be reported although none of these folders
  // exist.
  while (tooLong.size() <= PATH_MAX)
    tooLong += "a/";
  struct Case {
    std::string pattern;
    int reason;
  } cases[] = {
      {dir.path() + "/missing/*", ENOENT},  {dir.path() + "/file.jpg/*", ENOTDIR},
      {dir.path() + "/dangling/*", ENOENT}, {"/no/such/*", ENOENT},
      {tooLong + "*", ENAMETOOLONG},
  };
  platform::ListingEntry info;
  for (const Case &c : cases) {
    // Cleared so that the reason left by the case before can't pass for this one.
    errno = 0;
    EXPECT_EQ(-1, platform::openListing(c.pattern.c_str(), &info)) << c.pattern.substr(0, 80);
    EXPECT_EQ(c.reason, errno) << c.pattern.substr(0, 80) << ": " << std::strerror(errno);
  }
}

TEST(ListingTest, AnUnreadableFolderFails) {
  TempDir dir;
  dir.makeDir("locked");
  dir.makeDir("open");
  ASSERT_EQ(0, chmod((dir.path() + "/locked").c_str(), 0));
  EXPECT_EXIT(
      {
        // From here on the child works in dir, as the user nobody.
        if (!testing_support::giveUpRoot(dir.path()))
          std::_Exit(2);
        platform::ListingEntry info;
        intptr_t open = platform::openListing("open/*", &info);
        intptr_t locked = platform::openListing("locked/*", &info);
        std::fprintf(stderr, "openListing gave %ld for open/*, %ld for locked/*\n",
                     static_cast<long>(open), static_cast<long>(locked));
        std::_Exit(open != -1 && locked == -1 ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

TEST(ListingTest, TheEndOfAListingStaysTheEnd) {
  TempDir dir;
  platform::ListingEntry info;
  intptr_t handle = platform::openListing((dir.path() + "/*").c_str(), &info);
  ASSERT_NE(-1, handle);
  // The folder holds only the two dots: openListing gave one, this call gives the other, and the
  // next one meets the end.
  EXPECT_EQ(0, platform::readListing(handle, &info));
  errno = 0;
  EXPECT_NE(0, platform::readListing(handle, &info));
  EXPECT_EQ(ENOENT, errno); // the end, not a failure
  EXPECT_NE(0, platform::readListing(handle, &info));
  EXPECT_EQ(0, platform::closeListing(handle));
}

} // namespace
