/*
 * Checks the order in which findDataFile looks for a name: the current folder, then the data
 * folder, and if neither has it the name comes back unchanged. A data folder that does not exist
 * leaves dataFolder() empty.
 */
#include "app/data_files.h"

#include "support/sdl_fixture.h"

#include <gtest/gtest.h>

namespace {

using testing_support::CurrentFolder;
using testing_support::TempDir;

class DataFilesTest : public ::testing::Test {
protected:
  // The data folder is set for the whole program, so it is cleared here for the tests that follow.
  void TearDown() override { setDataFolder(""); }
  TempDir temp;
};

TEST_F(DataFilesTest, CurrentFolderFirstThenTheDataFolderElseTheBareName) {
  temp.makeDir("work");
  temp.writeFile("work/here.jpg");
  temp.writeFile("work/both.jpg");
  // In both folders, so the case with a data folder shows that the current one wins.
  temp.writeFile("data/both.jpg");
  temp.writeFile("data/installed.jpg");
  CurrentFolder cwd(temp.path() + "/work");
  ASSERT_TRUE(cwd.ok());
  struct Case {
    const char *name;
    bool withData;
    std::string expected;
  } cases[] = {
      {"here.jpg", false, "here.jpg"},
      {"installed.jpg", false, "installed.jpg"},
      {"here.jpg", true, "here.jpg"},
      {"both.jpg", true, "both.jpg"},
      {"installed.jpg", true, temp.path() + "/data/installed.jpg"},
      {"missing.jpg", true, "missing.jpg"},
  };
  for (const Case &c : cases) {
    setDataFolder(c.withData ? temp.path() + "/data" : "");
    EXPECT_EQ(c.expected, findDataFile(c.name)) << c.name << (c.withData ? " with" : " without");
  }
}

TEST_F(DataFilesTest, AFolderThatIsNotThereGivesNoDataFolder) {
  setDataFolder(temp.path() + "/nowhere");
  EXPECT_EQ("", dataFolder());
  setDataFolder("no/such/folder/next/to/the/program");
  EXPECT_EQ("", dataFolder());
}

} // namespace
