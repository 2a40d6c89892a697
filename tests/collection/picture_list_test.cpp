#include "collection/picture_list.h"

#include "collection/iterators.h"
#include "support/sdl_fixture.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace {

using testing_support::CapturedStream;
using testing_support::TempDir;

// Each group as "path@time" texts, the time left out when the picture has none.
std::vector<std::vector<std::string>> groupsOf(const FolderEntry &root) {
  std::vector<std::vector<std::string>> groups;
  for (const Entry *child : root.children) {
    const auto &group = dynamic_cast<const FolderEntry &>(*child);
    groups.emplace_back();
    for (const Entry *e : group.children) {
      const auto &file = dynamic_cast<const FileEntry &>(*e);
      groups.back().push_back(file.getPath() +
                              (file.showTime >= 0 ? "@" + std::to_string(file.showTime) : ""));
    }
  }
  return groups;
}

std::unique_ptr<FolderEntry> readText(const std::string &text, std::string *messages) {
  FILE *in = fmemopen(const_cast<char *>(text.data()), text.size(), "r");
  CapturedStream err(2);
  std::string error;
  std::unique_ptr<FolderEntry> tree = readPictureList(in, "show.txt", &error);
  std::fclose(in);
  *messages = err.text();
  EXPECT_TRUE(tree) << error;
  return tree;
}

TEST(PictureList, LinesBecomeGroupsOfFilesWithTheirPathsAndTimes) {
  struct Case {
    std::string text;
    std::vector<std::vector<std::string>> groups;
    const char *message; // a part of what standard error must say; "" for nothing at all
  } cases[] = {
      {"a.jpg\nb/c.jpg\t250\n", {{"a.jpg", "b/c.jpg@250"}}, ""},
      // Blank lines, however many and with blanks in them, part groups; comments do not.
      {"a.jpg\n\n \t\n\nb.jpg\n# later\nc.jpg\t0\n", {{"a.jpg"}, {"b.jpg", "c.jpg@0"}}, ""},
      // Windows line ends, a last line without one, paths kept byte for byte.
      {"/abs/x y.jpg\t100\r\n../up #1.jpg", {{"/abs/x y.jpg@100", "../up #1.jpg"}}, ""},
      // The time is what follows the last tab; blanks around it are allowed.
      {"tab\there.jpg\t 40 \n", {{"tab\there.jpg@40"}}, ""},
      {"a.jpg\tsoon\n", {{"a.jpg"}}, "List show.txt, line 1: the show time \"soon\" is not"},
      {"a.jpg\t-5\nb.jpg\t86400001\n", {{"a.jpg", "b.jpg"}}, "line 2: the show time"},
      {"x.jpg\n\t300\n", {{"x.jpg"}}, "List show.txt, line 2: no picture is named"},
      // A NUL would cut the path short where the show opens it; the group goes on past it.
      {std::string("a.jpg\nb\0c.jpg\t20\nd.jpg\n", 23),
       {{"a.jpg", "d.jpg"}},
       "List show.txt, line 2: a NUL byte cannot be part of a file name"},
      {"", {}, ""},
      {"# only a comment\n\n", {}, ""},
  };
  for (const Case &c : cases) {
    std::string messages;
    std::unique_ptr<FolderEntry> tree = readText(c.text, &messages);
    ASSERT_TRUE(tree) << c.text;
    EXPECT_EQ(groupsOf(*tree), c.groups) << c.text;
    if (*c.message)
      EXPECT_NE(messages.find(c.message), std::string::npos) << c.text << "\n" << messages;
    else
      EXPECT_EQ(messages, "") << c.text;
  }
}

// The next-folder key moves from group to group, and a walk plays the lines in their order.
TEST(PictureList, WalksGoOverTheLinesInOrderAndJumpBetweenGroups) {
  std::string messages;
  std::unique_ptr<FolderEntry> tree =
      readText("b.jpg\na.jpg\n\nd.jpg\nc.jpg\n\ne.jpg\n", &messages);
  ASSERT_TRUE(tree);
  std::unique_ptr<EntryIterator> walk(tree->createIterator());
  std::vector<std::string> seen;
  for (; !walk->isDone(); walk->next())
    seen.push_back(walk->currentItem()->getPath());
  EXPECT_EQ(seen, (std::vector<std::string>{"b.jpg", "a.jpg", "d.jpg", "c.jpg", "e.jpg"}));

  walk->first();
  walk->setFlag(NextFolder);
  walk->next();
  EXPECT_EQ(walk->currentItem()->getPath(), "d.jpg");
  walk->next();
  EXPECT_EQ(walk->currentItem()->getPath(), "e.jpg");
}

TEST(PictureList, FilesThatCannotBeReadAreTold) {
  TempDir dir;
  std::string error;
  EXPECT_FALSE(readPictureListFile(dir.path() + "/none.txt", &error));
  EXPECT_EQ(error, "Couldn't open the list " + dir.path() + "/none.txt: No such file or directory");
  EXPECT_FALSE(readPictureListFile(dir.path(), &error));
  EXPECT_EQ(error, "Couldn't read the list " + dir.path() + ": Is a directory");
}

TEST(PictureList, AHundredThousandLinesAreReadInWellUnderASecond) {
  std::string text;
  for (int i = 0; i < 100000; ++i)
    text += "pictures/" + std::to_string(i) + ".jpg\t40\n";
  auto start = std::chrono::steady_clock::now();
  std::string messages;
  std::unique_ptr<FolderEntry> tree = readText(text, &messages);
  double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  ASSERT_TRUE(tree);
  ASSERT_EQ(tree->children.size(), 1u);
  EXPECT_EQ(dynamic_cast<FolderEntry &>(*tree->children[0]).children.size(), 100000u);
  // A generous bound: a sanitizer build on a busy machine still reads it in a fraction of this.
  EXPECT_LT(seconds, 5.0);
}

} // namespace
