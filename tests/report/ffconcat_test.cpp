/*
 * Tests how a show log becomes an ffmpeg concat script: quoting, path resolution, the length of
 * each entry, warnings and refusals. The tests that start from a whole log render it with
 * renderFfconcat and parse the text back through readScript, so they compare paths and
 * milliseconds rather than the exact layout. concatQuote, picturePath and concatEntries are also
 * called directly with tables of cases. An entry without a duration keeps -1 ms, so it also shows
 * up as a wrong sum in total.
 */
#include "report/ffconcat_script.h"
#include "sample_logs.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <climits>
#include <sstream>

using report::ConcatEntry;
using showlogtest::Display;
using showlogtest::parsed;

namespace {

// The script's entries, read the way ffmpeg's concat demuxer reads them.
std::vector<ConcatEntry> readScript(const std::string &text) {
  std::vector<ConcatEntry> entries;
  std::istringstream in(text);
  std::string line;
  std::getline(in, line);
  EXPECT_EQ("ffconcat version 1.0", line);
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#')
      continue;
    if (line.compare(0, 5, "file ") == 0) {
      std::string path;
      bool quoted = false;
      // Quotes only toggle a state and are dropped. A backslash escapes the next character outside
      // quotes but is an ordinary character inside them, so '/it'\''s.jpg' reads as /it's.jpg.
      for (size_t i = 5; i < line.size(); ++i) {
        char c = line[i];
        if (c == '\'')
          quoted = !quoted;
        else if (c == '\\' && !quoted && i + 1 < line.size())
          path += line[++i];
        else
          path += c;
      }
      EXPECT_FALSE(quoted) << line;
      // -1 marks an entry whose duration line has not been seen yet; the duration branch relies on
      // it to spot a second one.
      entries.push_back({path, -1});
    } else if (line.compare(0, 9, "duration ") == 0) {
      EXPECT_FALSE(entries.empty());
      EXPECT_EQ(-1, entries.back().ms) << "second duration for one file";
      size_t dot = line.find('.');
      // Exactly three decimals are required, because the digits after the dot are read as whole
      // milliseconds: "duration 1.151" gives 1 * 1000 + 151, whereas "1.5" would come out as 1005.
      EXPECT_EQ(dot + 4, line.size()) << line;
      if (entries.empty() || dot == std::string::npos)
        continue;
      entries.back().ms =
          std::stoll(line.substr(9, dot - 9)) * 1000 + std::stoll(line.substr(dot + 1));
    } else {
      ADD_FAILURE() << "unexpected line: " << line;
    }
  }
  return entries;
}

long long total(const std::vector<ConcatEntry> &entries) {
  long long t = 0;
  for (const ConcatEntry &e : entries)
    t += e.ms;
  return t;
}

std::string cwd() {
  char buffer[PATH_MAX];
  // The characters are copied into the returned string before the local buffer goes away; a failed
  // getcwd gives an empty string.
  return getcwd(buffer, sizeof buffer) ? buffer : "";
}

} // namespace

TEST(FfconcatScript, QuotesForTheConcatFormat) {
  struct {
    const char *path;
    const char *quoted;
  } cases[] = {
      {"/a/b.jpg", "'/a/b.jpg'"},
      {"/my pics/a b.jpg", "'/my pics/a b.jpg'"},
      {"/it's.jpg", "'/it'\\''s.jpg'"},
      {"''", "''\\'''\\'''"},
      {"/back\\slash & \"q\".jpg", "'/back\\slash & \"q\".jpg'"},
      {"/caf\xC3\xA9\xE9.jpg", "'/caf\xC3\xA9\xE9.jpg'"},
  };
  // Each case is checked in both directions: the quoted form must match exactly, and reading it
  // back must give the original path, which also tests readScript itself.
  for (const auto &k : cases) {
    EXPECT_EQ(k.quoted, report::concatQuote(k.path));
    auto back = readScript(std::string("ffconcat version 1.0\nfile ") + k.quoted + "\n");
    ASSERT_EQ(1u, back.size());
    EXPECT_EQ(k.path, back[0].path);
  }
}

TEST(FfconcatScript, ResolvesPicturesAgainstTheShowsFolder) {
  showlog::ShowLog withBase;
  withBase.hasBasedir = true;
  withBase.basedir = "/home/u/shows";
  showlog::ShowLog rootBase = withBase;
  rootBase.basedir = "/";
  showlog::ShowLog relativeBase = withBase;
  relativeBase.basedir = "shows";
  showlog::ShowLog noBase;
  // The log is held by reference, so the ShowLog objects above must outlive the table. A relative
  // folder in the log is resolved against the log file's own folder, and a relative log path
  // against the working directory.
  struct {
    const showlog::ShowLog &log;
    std::string logPath, file, path;
  } cases[] = {
      {withBase, "/var/log/imgseq.xml", "pics/a.jpg", "/home/u/shows/pics/a.jpg"},
      {withBase, "/var/log/imgseq.xml", "./a.jpg", "/home/u/shows/a.jpg"},
      {withBase, "/var/log/imgseq.xml", "/abs/a.jpg", "/abs/a.jpg"},
      {rootBase, "/var/log/imgseq.xml", "a.jpg", "/a.jpg"},
      {relativeBase, "/var/log/imgseq.xml", "a.jpg", "/var/log/shows/a.jpg"},
      {noBase, "/var/log/imgseq.xml", "pics/a.jpg", "/var/log/pics/a.jpg"},
      {noBase, "imgseq.xml", "a.jpg", cwd() + "/a.jpg"},
      {noBase, "logs/imgseq.xml", "a.jpg", cwd() + "/logs/a.jpg"},
  };
  for (const auto &k : cases)
    EXPECT_EQ(k.path, report::picturePath(k.log, k.logPath, k.file)) << k.file;
}

TEST(FfconcatScript, PlaysEveryPictureForItsRealShowTime) {
  showlog::ShowLog log = parsed(showlogtest::exampleLog());
  report::ConcatScript script;
  std::string error;
  ASSERT_TRUE(report::renderFfconcat(log, "/x/ex.xml", script, error)) << error;
  EXPECT_TRUE(script.warnings.empty());
  auto entries = readScript(script.text);
  // No entry for the start-up, which shows no picture.
  ASSERT_FALSE(entries.empty());
  EXPECT_EQ("/home/u/shows/00_dscf2602.jpg", entries[0].path);
  EXPECT_EQ(451, entries[0].ms);
  EXPECT_EQ("/home/u/shows/pics/b.jpg", entries[2].path);
  EXPECT_EQ(1151, entries[2].ms);
  // Splitting the end into one-frame entries must not change the length of the show, so the sum
  // equals the log's total show time.
  EXPECT_EQ(2693, total(entries));
  // d.jpg (91 ms) and e.jpg (52 ms) are the last 143 ms; the final 120 ms are one-frame
  // entries of whatever was on screen.
  std::vector<ConcatEntry> tail(entries.end() - 4, entries.end());
  EXPECT_EQ("/home/u/shows/pics/d.jpg", tail[0].path);
  // The last 120 ms are taken off the end, which leaves d.jpg 143 - 120 = 23 ms before the first
  // one-frame entry.
  EXPECT_EQ(23, tail[0].ms);
  EXPECT_EQ("/home/u/shows/pics/d.jpg", tail[1].path);
  EXPECT_EQ("/home/u/shows/pics/d.jpg", tail[2].path);
  EXPECT_EQ("/home/u/shows/pics/e.jpg", tail[3].path);
  for (size_t i = 1; i < 4; ++i)
    EXPECT_EQ(40, tail[i].ms);
}

TEST(FfconcatScript, EndsOnThreeOneFrameEntries) {
  // Each 40 ms entry shows the picture that is on screen when it starts. With five pictures of 30
  // ms, the entries start at 30, 70 and 110 ms and show b, c and d; e starts at 120 ms and gets
  // none. A show shorter than 120 ms is cut into frames from its start, and the last one takes the
  // rest: 100 = 40 + 40 + 20.
  struct Case {
    std::vector<ConcatEntry> show;
    std::vector<ConcatEntry> written;
  } cases[] = {
      {{{"a", 2000}}, {{"a", 1880}, {"a", 40}, {"a", 40}, {"a", 40}}},
      {{{"a", 1000}, {"b", 50}}, {{"a", 930}, {"a", 40}, {"a", 40}, {"b", 40}}},
      {{{"a", 1000}, {"b", 120}}, {{"a", 1000}, {"b", 40}, {"b", 40}, {"b", 40}}},
      {{{"a", 100}}, {{"a", 40}, {"a", 40}, {"a", 20}}},
      {{{"a", 30}, {"b", 30}, {"c", 30}, {"d", 30}, {"e", 30}},
       {{"a", 30}, {"b", 40}, {"c", 40}, {"d", 40}}},
  };
  for (const Case &k : cases) {
    auto written = report::concatEntries(k.show);
    ASSERT_EQ(k.written.size(), written.size());
    for (size_t i = 0; i < written.size(); ++i) {
      EXPECT_EQ(k.written[i].path, written[i].path) << i;
      EXPECT_EQ(k.written[i].ms, written[i].ms) << i;
    }
    EXPECT_EQ(total(k.show), total(written));
  }
}

TEST(FfconcatScript, OddNamesSurviveTheRoundTrip) {
  std::vector<Display> show = {{"it's.jpg", 500, 500, 10, 0, 0},
                               {"Tom & \"Jerry\".jpg", 500, 500, 10, 0, 0},
                               {"caf\xC3\xA9 \xE9.jpg", 500, 500, 10, 0, 0}};
  showlog::ShowLog log = parsed(showlogtest::makeLog(show, "/my shows/o'neil"));
  report::ConcatScript script;
  std::string error;
  ASSERT_TRUE(report::renderFfconcat(log, "/x/l.xml", script, error)) << error;
  auto entries = readScript(script.text);
  // Only a lower bound, since the last picture is split further for the one-frame entries at the
  // end.
  ASSERT_GE(entries.size(), 3u);
  EXPECT_EQ("/my shows/o'neil/it's.jpg", entries[0].path);
  EXPECT_EQ("/my shows/o'neil/Tom & \"Jerry\".jpg", entries[1].path);
  EXPECT_EQ("/my shows/o'neil/caf\xC3\xA9 \xE9.jpg", entries[2].path);
}

TEST(FfconcatScript, WarnsAndRefuses) {
  std::string error;
  report::ConcatScript script;

  showlog::ShowLog mixed = parsed(showlogtest::makeLog(
      {{"a.jpg", 500, 500, 1, 0, 0}, {"b.JPEG", 500, 500, 1, 0, 0}, {"c.png", 0, 0, 1, 0, 0}}));
  ASSERT_TRUE(report::renderFfconcat(mixed, "/x/l.xml", script, error)) << error;
  // A single warning also shows that .jpg and .JPEG count as the same format, and that the omitted
  // c.png does not count as a mix.
  ASSERT_EQ(1u, script.warnings.size());
  EXPECT_EQ("1 record without show time is left out", script.warnings[0]);
  EXPECT_EQ(1000, total(readScript(script.text)));

  // With a show time c.png is no longer left out, so the first warning gives way to the one about
  // formats. The same script object is reused, so old warnings must not pile up.
  mixed.displays[2].showtime = 10;
  ASSERT_TRUE(report::renderFfconcat(mixed, "/x/l.xml", script, error)) << error;
  ASSERT_EQ(1u, script.warnings.size());
  EXPECT_NE(std::string::npos, script.warnings[0].find("mixes picture formats"));

  std::string text = showlogtest::exampleLog();
  showlog::ShowLog empty = parsed(text.substr(0, text.find("<img")));
  EXPECT_FALSE(report::renderFfconcat(empty, "/x/l.xml", script, error));
  EXPECT_EQ("/x/l.xml: the log holds no display to render", error);

  mixed.displays[0].showtime = 0;
  mixed.displays[1].showtime = 0;
  mixed.displays[2].showtime = 0;
  EXPECT_FALSE(report::renderFfconcat(mixed, "/x/l.xml", script, error));
  EXPECT_EQ("/x/l.xml: no display of the log has a show time", error);

  showlog::ShowLog lineBreak = parsed(showlogtest::makeLog({{"a", 500, 500, 1, 0, 0}}));
  // The name is set after parsing because an XML parser turns a raw newline in an attribute into a
  // space. A script is read line by line, so such a name has to be refused.
  lineBreak.displays[0].file = "a\nb.jpg";
  EXPECT_FALSE(report::renderFfconcat(lineBreak, "/x/l.xml", script, error));
  EXPECT_NE(std::string::npos, error.find("line break"));
}
