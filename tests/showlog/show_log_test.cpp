#include "showlog/show_log.h"

#include "platform/files.h"
#include "state/show_state.h"
#include "support/sdl_fixture.h"
#include "support/virtual_clock.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>

using testing_support::CurrentFolder;
using testing_support::TempDir;

namespace {

std::string readFile(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

std::string onlyLog(const std::string &dir) {
  std::string found;
  for (const auto &e : std::filesystem::directory_iterator(dir))
    found = e.path().string();
  return found;
}

class ShowLogTest : public ::testing::Test {
protected:
  void SetUp() override {
    testing_support::resetShowState();
    std::fclose(state.showLog);
    state.showLog = nullptr;
    setenv("TZ", "UTC", 1);
    tzset();
  }
  void TearDown() override {
    platform::_fcloseall();
    state.showLog = nullptr;
  }
};

TEST_F(ShowLogTest, TimeMarkFollowsTheCtimeLayout) {
  EXPECT_EQ("<start time=\"Fri Mar 19 14:05:31.203 2004\" sec=\"1079705131\" ms=\"203\"/>\n",
            timeMarkText("start", 1079705131, 203));
  // Milliseconds carry no leading zeros; the end tag keeps its two blanks.
  EXPECT_EQ("<end   time=\"Fri Mar 19 14:05:34.47 2004\" sec=\"1079705134\" ms=\"47\"/>\n",
            timeMarkText("end  ", 1079705134, 47));
  EXPECT_EQ("<start time=\"Fri Mar 19 14:05:34.7 2004\" sec=\"1079705134\" ms=\"7\"/>\n",
            timeMarkText("start", 1079705134, 7));
}

TEST_F(ShowLogTest, WorkedExampleShowIsWrittenByteForByte) {
  TempDir dir;
  std::string text;
  {
    CurrentFolder inside(dir.path());
    ASSERT_TRUE(inside.ok());
    openShowLog();
    ASSERT_NE(stdout, state.showLog);
    std::fputs(timeMarkText("start", 1079705131, 203).c_str(), state.showLog);
    std::fputs("<init", state.showLog);
    state.delay = 150;
    struct Display {
      Sint32 last, now;
      int sleep, paused, nextPic;
      const char *path;
    } displays[] = {
        {2000, 2151, 110, 0, 0, "00_dscf2602.jpg"}, {2151, 2602, -299, 0, 0, "pics/a.jpg"},
        {2602, 2753, 72, 0, 0, "pics/b.jpg"},       {2753, 3904, 73, 1000, 0, "pics/c.jpg"},
        {3904, 4701, -146, 500, 0, "pics/d.jpg"},   {4701, 4792, 31, 0, 1, "pics/e.jpg"},
    };
    for (const Display &d : displays) {
      state.lastShowTicks = d.last;
      state.sleep = d.sleep;
      state.paused = d.paused;
      state.nextPic = d.nextPic;
      writeShowRecord(d.now, d.path);
    }
    state.lastShowTicks = 4792;
    state.nextPic = 0;
    state.paused = 0;
    state.sleep = 31;
    // The close sequence reads the tick clock: "now" is 52 ms after the last display.
    testing_support::VirtualClock clock(4844);
    closeShowLog();
    std::string name = onlyLog(dir.path());
    EXPECT_TRUE(std::regex_search(name, std::regex("/imgseq_[0-9]{8}_[0-9]{6}\\.xml$"))) << name;
    text = readFile(name);
  }

  const std::string expected =
      "<?xml-stylesheet type=\"text/xsl\" href=\"info.xsl\" ?>\n"
      "<!--\n"
      "<?xml-stylesheet type=\"text/xsl\" href=\"avisynth.xsl\" ?>\n"
      "-->\n"
      "\n"
      "<zvs>\n"
      "<app name=\"zelvaronix\" version=\"1.0 beta 4.05\"/>\n"
      "<imgseq basedir=\"" +
      dir.path() +
      "\">\n"
      "<start time=\"Fri Mar 19 14:05:31.203 2004\" sec=\"1079705131\" ms=\"203\"/>\n"
      "<init showtime=\"151\" showtime_planned=\"150\" showtime_planned2=\"150\" sleep=\"110\" "
      "paused=\"0\" nextPic=\"0\"/>\n"
      "<img file=\"00_dscf2602.jpg\" showtime=\"451\" showtime_planned=\"150\" "
      "showtime_planned2=\"150\" sleep=\"-299\" paused=\"0\" nextPic=\"0\"/>\n"
      "<img file=\"pics/a.jpg\" showtime=\"151\" showtime_planned=\"150\" "
      "showtime_planned2=\"150\" sleep=\"72\" paused=\"0\" nextPic=\"0\"/>\n"
      "<img file=\"pics/b.jpg\" showtime=\"1151\" showtime_planned=\"1150\" "
      "showtime_planned2=\"1150\" sleep=\"73\" paused=\"1000\" nextPic=\"0\"/>\n"
      "<img file=\"pics/c.jpg\" showtime=\"797\" showtime_planned=\"797\" "
      "showtime_planned2=\"796\" sleep=\"-146\" paused=\"500\" nextPic=\"0\"/>\n"
      "<img file=\"pics/d.jpg\" showtime=\"91\" showtime_planned=\"91\" showtime_planned2=\"91\" "
      "sleep=\"31\" paused=\"0\" nextPic=\"1\"/>\n"
      "<img file=\"pics/e.jpg\" showtime=\"52\" showtime_planned=\"52\" showtime_planned2=\"52\" "
      "sleep=\"31\" paused=\"0\" nextPic=\"0\"/>\n";
  ASSERT_GE(text.size(), expected.size());
  EXPECT_EQ(expected, text.substr(0, expected.size()));
  std::string tail = text.substr(expected.size());
  EXPECT_TRUE(std::regex_match(
      tail,
      std::regex("<end   time=\"[A-Z][a-z]{2} [A-Z][a-z]{2} [ 0-9][0-9] [0-9:]{8}\\.[0-9]{1,3} "
                 "[0-9]{4}\" sec=\"[0-9]+\" ms=\"[0-9]{1,3}\"/>\n</imgseq>\n</zvs>")))
      << tail;
}

TEST_F(ShowLogTest, SpecialCharactersInPathsAndFolderAreEscaped) {
  TempDir parent;
  std::string odd = parent.path() + "/a&b \"c\" <d> 'e'";
  parent.makeDir("a&b \"c\" <d> 'e'");
  std::string text;
  {
    CurrentFolder inside(odd);
    ASSERT_TRUE(inside.ok());
    openShowLog();
    std::fputs("<init", state.showLog);
    state.lastShowTicks = 0;
    writeShowRecord(10, "x&y/\"q\".jpg");
    std::fflush(state.showLog);
    text = readFile(onlyLog(odd));
  }
  EXPECT_NE(std::string::npos, text.find("basedir=\"" + parent.path() +
                                         "/a&amp;b &quot;c&quot; &lt;d&gt; &apos;e&apos;\""))
      << text;
  EXPECT_NE(std::string::npos, text.find("<img file=\"x&amp;y/&quot;q&quot;.jpg\"")) << text;
}

TEST_F(ShowLogTest, UnwritableFolderSendsTheLogToStandardOutput) {
  // A folder removed under the program: not writable, even by root, and without a path.
  TempDir dir;
  dir.makeDir("gone");
  std::string gone = dir.path() + "/gone";
  testing_support::CapturedStream out(1);
  {
    CurrentFolder inside(gone);
    ASSERT_TRUE(inside.ok());
    ASSERT_EQ(0, rmdir(gone.c_str()));
    openShowLog();
  }
  EXPECT_EQ(stdout, state.showLog);
  std::string text = out.text();
  EXPECT_EQ(0u, text.find("<?xml-stylesheet type=\"text/xsl\" href=\"info.xsl\" ?>\n")) << text;
  // A folder that no longer exists has no current path either.
  EXPECT_NE(std::string::npos, text.find("\n<imgseq>\n")) << text;
}

TEST_F(ShowLogTest, PlannedTimesOfAHugeDelayDoNotWrap) {
  state.showLog = std::tmpfile();
  state.delay = INT_MAX;
  state.paused = 1000;
  state.sleep = -5;
  state.lastShowTicks = 0;
  writeShowRecord(10, "p.jpg");
  std::rewind(state.showLog);
  char line[256] = {};
  ASSERT_NE(nullptr, std::fgets(line, sizeof line, state.showLog));
  std::fclose(state.showLog);
  state.showLog = nullptr;
  EXPECT_STREQ(" showtime=\"10\" showtime_planned=\"10\" showtime_planned2=\"2147484652\" "
               "sleep=\"-5\" paused=\"1000\" nextPic=\"0\"/>\n",
               line);
}

TEST_F(ShowLogTest, EscapeBeforeAnyDisplayClosesTheInitElement) {
  TempDir dir;
  std::string text;
  {
    CurrentFolder inside(dir.path());
    ASSERT_TRUE(inside.ok());
    openShowLog();
    writeTimeMark(state.showLog, "start");
    std::fputs("<init", state.showLog);
    testing_support::VirtualClock clock(1040);
    state.lastShowTicks = 1000;
    closeShowLog();
    text = readFile(onlyLog(dir.path()));
  }
  EXPECT_EQ(std::string::npos, text.find("<img "));
  EXPECT_TRUE(std::regex_search(
      text, std::regex("<init showtime=\"(40)\" showtime_planned=\"\\1\" showtime_planned2=\"\\1\" "
                       "sleep=\"0\" paused=\"0\" nextPic=\"0\"/>\n<end   time=")))
      << text;
  EXPECT_EQ("</imgseq>\n</zvs>", text.substr(text.size() - 16));
}

} // namespace
