/*
 * Checks the XML a ShowLog writes and what it does when writing fails. The tests set the pacing
 * fields of a ShowState, turn them into a record with displayRecord, pass that to writeRecord and
 * read the result back from a file or a captured stream. A record first finishes the element left
 * open before it with that element's times, then opens the next img. That is why many tests write
 * "<init" by hand before the first record, why close has to finish the last element, and why
 * pacing must be set before either call.
 */
#include "showlog/show_log.h"

#include "platform/files.h"
#include "state/show_state.h"
#include "support/files.h"
#include "support/sdl_fixture.h"
#include "support/virtual_clock.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <climits>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>

using testing_support::CurrentFolder;
using testing_support::readFile;
using testing_support::TempDir;

namespace {

// Keeps the last entry the folder yields, so the folder must hold just the log; an empty folder
// gives an empty string.
std::string onlyLog(const std::string &dir) {
  std::string found;
  for (const auto &e : std::filesystem::directory_iterator(dir))
    found = e.path().string();
  return found;
}

// The time zone is pinned to UTC for each test and put back afterwards, since the expected log
// names are made from local time.
class ShowLogTest : public ::testing::Test {
protected:
  void SetUp() override {
    const char *tz = std::getenv("TZ");
    hadTz = tz != nullptr;
    // The value is copied because setenv may invalidate the pointer getenv returned. hadTz keeps
    // an unset TZ apart from an empty one, which the C library treats differently.
    savedTz = tz ? tz : "";
    setenv("TZ", "UTC", 1);
    tzset();
  }
  void TearDown() override {
    platform::closeAllFiles();
    if (hadTz)
      setenv("TZ", savedTz.c_str(), 1);
    else
      unsetenv("TZ");
    tzset();
  }
  // A display made at now, as the show records it.
  void record(Sint32 now, const char *path) {
    log.writeRecord(displayRecord(state.pacing, state.settings.delay, now, path));
  }

  ShowState state = testing_support::startupShowState();
  ShowLog log;
  bool hadTz = false;
  std::string savedTz;
};

TEST_F(ShowLogTest, TimeMarkFollowsTheCtimeLayout) {
  // 1079705131 is 12496 whole days and 50731 seconds, which makes 14:05:31 in UTC. The
  // milliseconds stand after the seconds and before the year.
  EXPECT_EQ("<start time=\"Fri Mar 19 14:05:31.203 2004\" sec=\"1079705131\" ms=\"203\"/>\n",
            timeMarkText("start", 1079705131, 203));
  // Milliseconds carry no leading zeros; the end tag keeps its two blanks.
  EXPECT_EQ("<end   time=\"Fri Mar 19 14:05:34.47 2004\" sec=\"1079705134\" ms=\"47\"/>\n",
            timeMarkText("end  ", 1079705134, 47));
  // 7 ms gives .7 and not .007, so the digits after the dot are a count and not a decimal
  // fraction.
  EXPECT_EQ("<start time=\"Fri Mar 19 14:05:34.7 2004\" sec=\"1079705134\" ms=\"7\"/>\n",
            timeMarkText("start", 1079705134, 7));
}

TEST_F(ShowLogTest, WorkedExampleShowIsWrittenByteForByte) {
  TempDir dir;
  std::string text;
  {
    CurrentFolder inside(dir.path());
    ASSERT_TRUE(inside.ok());
    log.open();
    ASSERT_NE(stdout, log.stream());
    // A fixed start mark is written here, as one taken from the clock could not match the sample.
    std::fputs(timeMarkText("start", 1079705131, 203).c_str(), log.stream());
    std::fputs("<init", log.stream());
    state.settings.delay = 150;
    // The times and the path of a row belong to different elements: the times finish the element
    // open so far, the path opens the next. Row one closes init after 2151 - 2000 = 151 ms against
    // a delay of 150 and opens 00_dscf2602.jpg, which row two closes after 451 ms with a sleep of
    // -299. Row four has 1151 ms, 1000 of them paused; the last row has nextPic set and lasts 91
    // ms.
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
      state.pacing.lastShowTicks = d.last;
      state.pacing.sleep = d.sleep;
      state.pacing.paused = d.paused;
      state.pacing.nextPic = d.nextPic;
      record(d.now, d.path);
    }
    // The loop leaves lastShowTicks at 4701, when d.jpg went up; e.jpg, which close finishes, went
    // up at 4792.
    state.pacing.lastShowTicks = 4792;
    state.pacing.nextPic = 0;
    state.pacing.paused = 0;
    state.pacing.sleep = 31;
    // The close sequence reads the tick clock: "now" is 52 ms after the last display.
    testing_support::VirtualClock clock(4844);
    log.close(state.pacing);
    std::string name = onlyLog(dir.path());
    EXPECT_TRUE(std::regex_search(name, std::regex("/imgseq_[0-9]{8}_[0-9]{6}\\.xml$"))) << name;
    text = readFile(name);
  }

  // The report's sample show up to its end mark, which comes from the wall clock; the
  // sample's folder is replaced with the one the show ran in.
  std::string expected = readFile(ZV_EXAMPLE_SHOW_LOG);
  const std::string sampleFolder = "basedir=\"/home/u/shows\"";
  // The text must be found first: replace would throw at npos and end the test without showing the
  // sample.
  ASSERT_NE(std::string::npos, expected.find(sampleFolder)) << expected;
  expected.replace(expected.find(sampleFolder), sampleFolder.size(),
                   "basedir=\"" + dir.path() + "\"");
  ASSERT_NE(std::string::npos, expected.find("<end   time=")) << expected;
  expected.erase(expected.find("<end   time="));
  ASSERT_GE(text.size(), expected.size());
  EXPECT_EQ(expected, text.substr(0, expected.size()));
  std::string tail = text.substr(expected.size());
  // The whole tail has to match, so nothing, not even a line break, may follow the last tag. A
  // one-digit day has a blank in front, as in ctime.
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
    log.open();
    std::fputs("<init", log.stream());
    state.pacing.lastShowTicks = 0;
    record(10, "x&y/\"q\".jpg");
    // The log stays open here, so its buffered text has to be pushed out before the file is read.
    std::fflush(log.stream());
    text = readFile(onlyLog(odd));
  }
  EXPECT_NE(std::string::npos, text.find("basedir=\"" + parent.path() +
                                         "/a&amp;b &quot;c&quot; &lt;d&gt; &apos;e&apos;\""))
      << text;
  EXPECT_NE(std::string::npos, text.find("<img file=\"x&amp;y/&quot;q&quot;.jpg\"")) << text;
}

TEST_F(ShowLogTest, UnwritableFolderSendsTheLogAloneToStandardOutput) {
  // A folder removed under the program: not writable, even by root, and without a path.
  TempDir dir;
  dir.makeDir("gone");
  std::string gone = dir.path() + "/gone";
  testing_support::CapturedStream err(2);
  std::string text;
  {
    testing_support::CapturedStream out(1);
    {
      CurrentFolder inside(gone);
      ASSERT_TRUE(inside.ok());
      // The process may stay in a folder that has been removed, but no file can be created there
      // any more, which is what makes open fall back.
      ASSERT_EQ(0, rmdir(gone.c_str()));
      log.open();
    }
    ASSERT_NE(nullptr, log.stream());
    // Progress lines printed while the log is open must not land inside its elements.
    log.writeText("<init");
    // While the log holds standard output, ordinary printf text is expected on standard error; the
    // checks below look for both lines there and for neither in the log.
    std::printf(" entry: a.jpg\n");
    state.pacing.lastShowTicks = 0;
    record(10, "a.jpg");
    std::printf("Modifers: None\n");
    log.close(state.pacing);
    text = out.text();
  }
  EXPECT_EQ(0u, text.find("<?xml-stylesheet type=\"text/xsl\" href=\"info.xsl\" ?>\n")) << text;
  // A folder that no longer exists has no current path either.
  EXPECT_NE(std::string::npos, text.find("\n<imgseq>\n<init showtime=\"10\"")) << text;
  EXPECT_EQ(std::string::npos, text.find("entry")) << text;
  EXPECT_EQ(std::string::npos, text.find("Modifers")) << text;
  EXPECT_EQ("</zvs>", text.substr(text.size() - 6)) << text;
  EXPECT_EQ(" entry: a.jpg\nModifers: None\n", err.text());
}

// Runs body at least once, again while the second changed during it, so that a test of names
// made of the current second sees one second.
template <typename Body> void withinOneSecond(Body body) {
  for (int attempt = 0; attempt < 5; ++attempt) {
    time_t before = time(nullptr);
    body(before);
    if (time(nullptr) == before)
      return;
  }
}

TEST_F(ShowLogTest, ALogNeverReplacesAnEarlierOne) {
  withinOneSecond([&](time_t now) {
    // Each attempt has a folder of its own, so that files of an earlier attempt can't push the
    // suffixes up.
    TempDir dir;
    CurrentFolder inside(dir.path());
    ASSERT_TRUE(inside.ok());
    char stamp[64];
    strftime(stamp, sizeof stamp, "imgseq_%Y%m%d_%H%M%S", localtime(&now));
    std::string base = stamp;
    // The temporary stream is closed at the end of this statement, so the file is complete before
    // the log looks for a free name.
    std::ofstream(base + ".xml") << "an earlier show";
    // The plain name is taken, so the first open moves to _2 and the second, finding that taken
    // too, to _3.
    for (int i = 0; i < 2; ++i) {
      log.open();
      log.writeText("<init");
      std::fflush(log.stream());
    }
    EXPECT_EQ("an earlier show", readFile(base + ".xml"));
    for (const char *suffix : {"_2.xml", "_3.xml"}) {
      std::string text = readFile(base + suffix);
      EXPECT_EQ(0u, text.find("<?xml-stylesheet")) << base + suffix << ": " << text;
      EXPECT_EQ("<init", text.substr(text.size() - 5)) << base + suffix;
    }
    EXPECT_FALSE(std::filesystem::exists(base + "_4.xml"));
    platform::closeAllFiles();
  });
}

TEST_F(ShowLogTest, AFullDeviceIsReportedOnceAndNothingMoreIsWritten) {
  // Every write to this device fails with ENOSPC. The message expected below names no file, as the
  // log was given a bare stream.
  log.attach(platform::openFile("/dev/full", "w"));
  ASSERT_NE(nullptr, log.stream());
  testing_support::CapturedStream err(2);
  for (int i = 0; i < 3; ++i)
    record(10 * i, "a.jpg");
  log.close(state.pacing);
  EXPECT_EQ("Couldn't write the show log: No space left on device; the show goes on without it\n",
            err.text());
}

TEST_F(ShowLogTest, AFailedLogStopsOnlyItself) {
  log.attach(platform::openFile("/dev/full", "w"));
  ASSERT_NE(nullptr, log.stream());
  FILE *file = std::tmpfile();
  ASSERT_NE(nullptr, file);
  ShowLog other;
  other.attach(file);
  testing_support::CapturedStream err(2);
  for (int i = 0; i < 3; ++i) {
    record(10 * i, "a.jpg");
    other.writeRecord(displayRecord(state.pacing, state.settings.delay, 10 * i, "b.jpg"));
  }
  // Each log reports its own first failure, however many the other logs had.
  FILE *second = platform::openFile("/dev/full", "w");
  ShowLog third;
  third.attach(second);
  // This first write fails and is reported, and the record after it adds no message; with the one
  // from log that makes two.
  third.writeText("<init");
  third.writeRecord(displayRecord(state.pacing, state.settings.delay, 0, "c.jpg"));
  // rewind also flushes, and a stream needs such a step between writing and reading.
  std::rewind(file);
  std::string written(4096, '\0');
  written.resize(std::fread(&written[0], 1, written.size(), file));
  std::fclose(file);
  EXPECT_EQ("Couldn't write the show log: No space left on device; the show goes on without it\n"
            "Couldn't write the show log: No space left on device; the show goes on without it\n",
            err.text());
  size_t records = 0;
  for (size_t at = written.find("<img file=\"b.jpg\""); at != std::string::npos;
       at = written.find("<img file=\"b.jpg\"", at + 1))
    ++records;
  EXPECT_EQ(3u, records) << written;
}

// Writes fail beyond a file size limit, as on a full disk, until the limit is lifted again.
class FileSizeLimit {
public:
  // Only the soft limit is lowered, since a process without privileges could not raise a lowered
  // hard limit again. The limit holds for the whole process, not just for the log.
  explicit FileSizeLimit(rlim_t bytes) {
    getrlimit(RLIMIT_FSIZE, &saved_);
    // SIGXFSZ ends the process by default; once it is ignored, the write fails with EFBIG instead.
    oldHandler_ = std::signal(SIGXFSZ, SIG_IGN);
    rlimit limit = saved_;
    limit.rlim_cur = bytes;
    ok_ = setrlimit(RLIMIT_FSIZE, &limit) == 0;
  }
  ~FileSizeLimit() { lift(); }
  void lift() {
    // Makes a second lift, such as the destructor's after an explicit one, do nothing.
    if (!lifted_) {
      setrlimit(RLIMIT_FSIZE, &saved_);
      std::signal(SIGXFSZ, oldHandler_);
      lifted_ = true;
    }
  }
  bool ok() const { return ok_; }

private:
  rlimit saved_{};
  void (*oldHandler_)(int) = nullptr;
  bool ok_ = false;
  bool lifted_ = false;
};

TEST_F(ShowLogTest, ALogThatRanOutOfSpaceEndsAfterItsLastCompleteRecord) {
  TempDir dir;
  std::string text, errors;
  {
    CurrentFolder inside(dir.path());
    ASSERT_TRUE(inside.ok());
    testing_support::CapturedStream err(2);
    log.open();
    log.writeTimeMark("start");
    log.writeText("<init");
    std::string head = readFile(onlyLog(dir.path()));
    {
      // The limit counts from the start of the file, so the length of the text already there is
      // added to leave 1000 bytes for records.
      FileSizeLimit limit(head.size() + 1000);
      ASSERT_TRUE(limit.ok());
      // One record takes over 140 bytes, so 30 of them need more than 4000 and run out of room
      // part of the way.
      for (int i = 0; i < 30; ++i)
        record(10 * i, "pictures/a picture with a long name.jpg");
      // Space comes back: the show must not go on writing behind what was lost.
      limit.lift();
      for (int i = 0; i < 5; ++i)
        record(10 * i, "pictures/b.jpg");
      log.close(state.pacing);
    }
    text = readFile(onlyLog(dir.path()));
    errors = err.text();
  }
  EXPECT_TRUE(
      std::regex_match(errors, std::regex("Couldn't write the show log imgseq_[0-9_]+\\.xml: "
                                          "File too large; the show goes on without it\n")))
      << errors;
  EXPECT_LE(text.size(), 1000u + 400u);
  EXPECT_EQ(std::string::npos, text.find("b.jpg"));
  EXPECT_EQ(std::string::npos, text.find("</zvs>"));
  // Every record that is there is whole: the text ends with a record and the next one opened.
  const std::string record =
      " showtime=\"[0-9]+\" showtime_planned=\"[0-9]+\" showtime_planned2=\"[0-9]+\" "
      "sleep=\"0\" paused=\"0\" nextPic=\"0\"/>\n<img file=\"pictures/a picture with a long "
      "name\\.jpg\"";
  EXPECT_TRUE(std::regex_match(text, std::regex("(.|\n)*<init(" + record + ")+"))) << text;
}

TEST_F(ShowLogTest, NamesAreWrittenSoThatAParserGivesBackTheirBytes) {
  // Each byte that cannot stand as it is becomes one three-byte character: a lone \x80 gives
  // \xef\x9e\x80. A name that already holds \xef\x9e\x80 has its three bytes escaped one by one,
  // so the two names stay distinct. Tabs and line breaks become character references, because a
  // parser turns bare ones in an attribute into blanks.
  const struct {
    const char *name;
    const char *written;
  } cases[] = {
      {"plain/a.jpg", "plain/a.jpg"},
      {"\xc3\xa9t\xc3\xa9.jpg", "\xc3\xa9t\xc3\xa9.jpg"},
      {"tab\there\nline\rend", "tab&#9;here&#10;line&#13;end"},
      // Latin-1, a lone continuation byte, an overlong form, a cut-off sequence, a surrogate.
      {"\xe9t\xe9", "\xef\x9f\xa9t\xef\x9f\xa9"},
      {"\x80", "\xef\x9e\x80"},
      {"\xc0\xaf", "\xef\x9f\x80\xef\x9e\xaf"},
      {"a\xe2\x82", "a\xef\x9f\xa2\xef\x9e\x82"},
      {"\xed\xa0\x80", "\xef\x9f\xad\xef\x9e\xa0\xef\x9e\x80"},
      // Control bytes XML does not allow at all, and the escape characters themselves.
      {"\x01\x1f\x7f", "\xef\x9c\x81\xef\x9c\x9f\x7f"},
      {"\xef\x9e\x80", "\xef\x9f\xaf\xef\x9e\x9e\xef\x9e\x80"},
      {"\xef\x9c\xa0", "\xef\x9c\xa0"},
      {"\xef\xbf\xbe", "\xef\x9f\xaf\xef\x9e\xbf\xef\x9e\xbe"},
      {"\xf0\x9f\x98\x80", "\xf0\x9f\x98\x80"},
  };
  for (const auto &c : cases)
    EXPECT_EQ(c.written, xmlEscape(c.name)) << c.name;
}

TEST_F(ShowLogTest, PlannedTimesOfAHugeDelayDoNotWrap) {
  FILE *file = std::tmpfile();
  log.attach(file);
  // The expected showtime_planned2 is 2147483647 + 1000 + 5, the delay plus the pause minus the
  // negative sleep. That is 2147484652, beyond a 32-bit signed integer.
  state.settings.delay = INT_MAX;
  state.pacing.paused = 1000;
  state.pacing.sleep = -5;
  state.pacing.lastShowTicks = 0;
  record(10, "p.jpg");
  std::rewind(file);
  char line[256] = {};
  ASSERT_NE(nullptr, std::fgets(line, sizeof line, file));
  std::fclose(file);
  EXPECT_STREQ(" showtime=\"10\" showtime_planned=\"10\" showtime_planned2=\"2147484652\" "
               "sleep=\"-5\" paused=\"1000\" nextPic=\"0\"/>\n",
               line);
}

TEST_F(ShowLogTest, ARecordTellsTheBeatSessionsTempoOnlyWhenThereIsOne) {
  struct Case {
    // Two decimals at most and no trailing zeros: 127.456 becomes 127.46, 120 stays 120, and 0
    // stands for no tempo and writes no attribute.
    double tempo;
    const char *attribute;
  } cases[] = {{0, ""}, {120, " tempo=\"120\""}, {127.456, " tempo=\"127.46\""}};
  for (const Case &c : cases) {
    FILE *file = std::tmpfile();
    log.attach(file);
    state.pacing.lastShowTicks = 0;
    DisplayRecord r = displayRecord(state.pacing, 500, 500, "p.jpg");
    r.tempo = c.tempo;
    log.writeRecord(r);
    std::rewind(file);
    char line[256] = {};
    ASSERT_NE(nullptr, std::fgets(line, sizeof line, file));
    std::fclose(file);
    EXPECT_EQ(std::string(" showtime=\"500\" showtime_planned=\"500\" showtime_planned2=\"500\" "
                          "sleep=\"0\" paused=\"0\" nextPic=\"0\"") +
                  c.attribute + "/>\n",
              line);
  }
}

TEST_F(ShowLogTest, EscapeBeforeAnyDisplayClosesTheInitElement) {
  TempDir dir;
  std::string text;
  {
    CurrentFolder inside(dir.path());
    ASSERT_TRUE(inside.ok());
    log.open();
    log.writeTimeMark("start");
    std::fputs("<init", log.stream());
    testing_support::VirtualClock clock(1040);
    // 1040 - 1000 = 40 ms, which is the time shown and, by the back references below, both planned
    // times.
    state.pacing.lastShowTicks = 1000;
    log.close(state.pacing);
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
