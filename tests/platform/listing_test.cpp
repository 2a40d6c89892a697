#include "platform/listing.h"

#include "support/sdl_fixture.h"

#include <dirent.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <csignal>
#include <map>
#include <string>
#include <vector>

namespace {

using platform::_A_HIDDEN;
using platform::_A_SUBDIR;
using platform::_A_SYSTEM;
using testing_support::CurrentFolder;
using testing_support::TempDir;

// Every name of one listing with its attributes, in listing order.
struct Listed {
  std::vector<std::string> names;
  std::map<std::string, unsigned> attrib;
};

Listed listAll(const std::string &pattern) {
  Listed out;
  platform::_finddata_t info;
  intptr_t handle = platform::_findfirst(pattern.c_str(), &info);
  if (handle == -1)
    return out;
  do {
    out.names.push_back(info.name);
    out.attrib[info.name] = info.attrib;
  } while (platform::_findnext(handle, &info) == 0);
  platform::_findclose(handle);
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

void makeLink(const std::string &target, const std::string &link) {
  ASSERT_EQ(0, symlink(target.c_str(), link.c_str())) << link;
}

// A reader that opened a FIFO would wait for a writer for ever; the alarm turns that into a
// failure instead of a hung test.
class AlarmGuard {
public:
  AlarmGuard() { alarm(20); }
  ~AlarmGuard() { alarm(0); }
};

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
  sockPath.copy(addr.sun_path, sockPath.size());
  ASSERT_EQ(0, bind(sock, reinterpret_cast<sockaddr *>(&addr), sizeof addr));

  Listed listed = listAll(d + "/*");
  close(sock);
  std::map<std::string, unsigned> expected = {
      {".", _A_SUBDIR},        {"..", _A_SUBDIR},
      {"plain.jpg", 0},        {".hidden.jpg", _A_HIDDEN},
      {"folder", _A_SUBDIR},   {".hiddenfolder", _A_HIDDEN | _A_SUBDIR},
      {"fifo", _A_SYSTEM},     {".hiddenfifo", _A_HIDDEN | _A_SYSTEM},
      {"linkfile", 0},         {"linkfolder", _A_SUBDIR},
      {"linkfifo", _A_SYSTEM}, {"dangling", _A_SYSTEM},
      {"device", _A_SYSTEM},   {"socket", _A_SYSTEM},
  };
  EXPECT_EQ(expected, listed.attrib);
}

TEST(ListingTest, AFolderOnTheOpenChainIsReportedAsSystem) {
  TempDir dir;
  const std::string &d = dir.path();
  dir.makeDir("top/mid");
  dir.makeDir("elsewhere");
  makeLink(d + "/top", d + "/top/mid/totop");
  makeLink("..", d + "/top/mid/up");
  makeLink(".", d + "/top/mid/self");
  makeLink(d + "/elsewhere", d + "/top/mid/aside");

  platform::_finddata_t info;
  intptr_t top = platform::_findfirst((d + "/top/*").c_str(), &info);
  ASSERT_NE(-1, top);
  Listed inner = listAll(d + "/top/mid/*");
  EXPECT_EQ(_A_SYSTEM, inner.attrib["totop"]);
  EXPECT_EQ(_A_SYSTEM, inner.attrib["up"]);
  EXPECT_EQ(_A_SYSTEM, inner.attrib["self"]);
  EXPECT_EQ(_A_SUBDIR, inner.attrib["aside"]);
  platform::_findclose(top);

  // Once top's listing is closed it is no longer on the chain.
  Listed alone = listAll(d + "/top/mid/*");
  EXPECT_EQ(_A_SUBDIR, alone.attrib["totop"]);
  EXPECT_EQ(_A_SUBDIR, alone.attrib["up"]);
  EXPECT_EQ(_A_SYSTEM, alone.attrib["self"]);
}

TEST(ListingTest, AnEmptyFolderStillListsItsDots) {
  TempDir dir;
  dir.makeDir("empty");
  Listed listed = listAll(dir.path() + "/empty/*");
  std::map<std::string, unsigned> expected = {{".", _A_SUBDIR}, {"..", _A_SUBDIR}};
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

TEST(ListingTest, WhatCannotBeListedFails) {
  TempDir dir;
  dir.writeFile("file.jpg");
  makeLink("nowhere", dir.path() + "/dangling");
  platform::_finddata_t info;
  for (const std::string &pattern : {dir.path() + "/missing/*", dir.path() + "/file.jpg/*",
                                     dir.path() + "/dangling/*", std::string("/no/such/*")}) {
    EXPECT_EQ(-1, platform::_findfirst(pattern.c_str(), &info)) << pattern;
  }
}

TEST(ListingTest, AnUnreadableFolderFails) {
  if (geteuid() == 0)
    GTEST_SKIP() << "root reads every folder";
  TempDir dir;
  dir.makeDir("locked");
  ASSERT_EQ(0, chmod((dir.path() + "/locked").c_str(), 0));
  platform::_finddata_t info;
  EXPECT_EQ(-1, platform::_findfirst((dir.path() + "/locked/*").c_str(), &info));
}

TEST(ListingTest, TheEndOfAListingStaysTheEnd) {
  TempDir dir;
  platform::_finddata_t info;
  intptr_t handle = platform::_findfirst((dir.path() + "/*").c_str(), &info);
  ASSERT_NE(-1, handle);
  EXPECT_EQ(0, platform::_findnext(handle, &info));
  EXPECT_NE(0, platform::_findnext(handle, &info));
  EXPECT_NE(0, platform::_findnext(handle, &info));
  EXPECT_EQ(0, platform::_findclose(handle));
}

} // namespace
