/*
 * Checks the show log reader on text in memory through parseShowLog and on files through
 * readShowLog. A log can read as finished, read as unfinished with a stop line and reason once its
 * root has started, or be refused with a message. Most tests take a sample log and then edit, cut
 * or extend it; the file tests often compare their result with that of the same text in memory.
 * Error messages are compared word for word, line numbers included, so the layout of the example
 * logs is part of what these tests rely on.
 */
#include "sample_logs.h"
#include "showlog/show_log_reader.h"

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>

using showlog::ShowLog;
using showlogtest::exampleLog;
using showlogtest::parsed;

namespace {

// Unlike parsed, this leaves success or refusal for the test to judge. The fixed name show.xml is
// what the expected messages begin with.
bool parse(const std::string &text, ShowLog &log, std::string &error) {
  return showlog::parseShowLog(text, "show.xml", log, error);
}

// A log with one piece of text replaced, which the reader must refuse with message.
struct Edit {
  // An empty "to" deletes the text.
  std::string from, to, message;
};

// Only the first occurrence of the text is replaced, so an edit has to contain enough of its
// surroundings to hit the intended element. A text that isn't found ends this call alone, and the
// caller's loop goes on with the next edit.
void expectRefused(const std::string &log, const Edit &edit) {
  std::string text = log;
  size_t at = text.find(edit.from);
  ASSERT_NE(std::string::npos, at) << edit.from;
  text.replace(at, edit.from.size(), edit.to);
  ShowLog parsedLog;
  std::string error;
  EXPECT_FALSE(parse(text, parsedLog, error)) << edit.to;
  EXPECT_EQ(edit.message, error);
}

} // namespace

TEST(ShowLogReader, ReadsEveryPartOfACompleteLog) {
  ShowLog log = parsed(exampleLog());
  EXPECT_TRUE(log.finished);
  EXPECT_EQ("zelvaronix", log.appName);
  EXPECT_EQ("1.0 beta 4.05", log.version);
  EXPECT_TRUE(log.hasBasedir);
  EXPECT_EQ("/home/u/shows", log.basedir);
  EXPECT_TRUE(log.start.present);
  EXPECT_EQ("Fri Mar 19 14:05:31.203 2004", log.start.text);
  EXPECT_EQ(1079705131, log.start.sec);
  EXPECT_EQ(203, log.start.ms);
  EXPECT_TRUE(log.end.present);
  EXPECT_EQ(47, log.end.ms);
  ASSERT_TRUE(log.hasInit);
  EXPECT_EQ(151, log.init.showtime);
  EXPECT_EQ(110, log.init.sleep);
  ASSERT_EQ(6u, log.displays.size());
  // This record's two planned times differ by 1 ms (797 and 796), so a reader that mixed up the
  // two attributes would fail here. The line is counted from 1 at the top of the log.
  const showlog::Record &c = log.displays[3];
  EXPECT_EQ("pics/c.jpg", c.file);
  EXPECT_EQ(797, c.showtime);
  EXPECT_EQ(797, c.planned);
  EXPECT_EQ(796, c.planned2);
  EXPECT_EQ(-146, c.sleep);
  EXPECT_EQ(500, c.paused);
  EXPECT_EQ(0, c.nextPic);
  EXPECT_EQ(14, c.line);
  EXPECT_EQ(1, log.displays[4].nextPic);
  EXPECT_EQ("00_dscf2602.jpg", log.displays[0].file);
  EXPECT_FALSE(log.hasPending);
}

TEST(ShowLogReader, ReadsTheBeatSessionAndTheTempoOfEveryRecord) {
  ShowLog link = parsed(showlogtest::linkLog());
  ASSERT_TRUE(link.link.present);
  EXPECT_EQ("1/2", link.link.beats);
  EXPECT_EQ(4.0, link.link.quantum);
  EXPECT_EQ(-20, link.link.offsetMs);
  EXPECT_EQ(120.0, link.link.tempo);
  EXPECT_EQ(120.0, link.init.tempo);
  // A missing tempo reads as 0, which can't be confused with a written one because the reader
  // refuses tempos that aren't above 0.
  std::vector<double> tempos;
  for (const showlog::Record &r : link.displays)
    tempos.push_back(r.tempo);
  // The final record, written when the log closes, has none.
  EXPECT_EQ((std::vector<double>{120, 120, 127.5, 127.5, 120, 0}), tempos);
  // Half a beat lasts 250 ms at 120 BPM and about 235 ms at 127.5; the tempo changed during this
  // display, so its length lies between the two.
  EXPECT_EQ(243, link.displays[2].showtime);

  // A log of a show without a session reads as it always did.
  ShowLog old = parsed(exampleLog());
  EXPECT_FALSE(old.link.present);
  EXPECT_EQ(0.0, old.init.tempo);
  for (const showlog::Record &r : old.displays)
    EXPECT_EQ(0.0, r.tempo) << r.file;
}

TEST(ShowLogReader, ReadsEveryFormOfTheSessionsValues) {
  // The session's strings are what goes into the log, the other members what must come out. Beats
  // stay text, while quantum and tempo become doubles that have to equal the literals exactly,
  // even 20.05, which has no exact binary form. A plus sign and a trailing zero, as in +7 and
  // 127.50, are accepted.
  struct Case {
    showlogtest::Session written;
    std::string displayTempo;
    std::string beats;
    double quantum;
    long long offset;
    double tempo;
    double displayed;
  } cases[] = {
      {{"1", "4", "0", "120", "120"}, "128", "1", 4, 0, 120, 128},
      {{"2", "2.5", "-20", "127.5", "127.5"}, "99.25", "2", 2.5, -20, 127.5, 99.25},
      {{"1/4", "0.125", "35", "99.25", "99.25"}, "0.5", "1/4", 0.125, 35, 99.25, 0.5},
      {{"3/2", "1.5", "+7", "20.05", "20.05"}, "127.50", "3/2", 1.5, 7, 20.05, 127.5},
  };
  for (const Case &k : cases) {
    ShowLog log = parsed(
        showlogtest::makeLinkLog({{"a.jpg", 500, 500, 30, 0, 0, k.displayTempo}}, k.written));
    ASSERT_TRUE(log.link.present) << k.written.beats;
    EXPECT_EQ(k.beats, log.link.beats);
    EXPECT_EQ(k.quantum, log.link.quantum) << k.written.quantum;
    EXPECT_EQ(k.offset, log.link.offsetMs) << k.written.offset;
    EXPECT_EQ(k.tempo, log.link.tempo) << k.written.tempo;
    // Each case writes the same value for the link's tempo and the init record's, so one expected
    // number serves both.
    EXPECT_EQ(k.tempo, log.init.tempo) << k.written.initTempo;
    ASSERT_EQ(1u, log.displays.size());
    EXPECT_EQ(k.displayed, log.displays[0].tempo) << k.displayTempo;
  }
}

TEST(ShowLogReader, LogWithoutBasedir) {
  // The empty basedir makes the builder write imgseq without the attribute, which the reader
  // reports through hasBasedir.
  ShowLog log = parsed(showlogtest::makeLog({{"a.jpg", 100, 100, 5, 0, 0}}, ""));
  EXPECT_FALSE(log.hasBasedir);
  EXPECT_EQ(1u, log.displays.size());
}

// A killed show leaves a prefix of a valid log. Every prefix from the root's start tag on
// must read as an unfinished log holding the records complete in it; anything shorter is no
// show log yet.
TEST(ShowLogReader, EveryPrefixReadsAsUnfinishedOnceTheRootStarted) {
  for (const std::string &full : {exampleLog(), showlogtest::linkLog()}) {
    // The 5 is the length of the root's start tag, so this is the shortest prefix that contains
    // the whole tag.
    size_t rootStarted = full.find("<zvs>") + 5;
    size_t previous = 0;
    // Stops one byte short of the full log, because the full text is finished. This needs the
    // samples to end with the root's closing bracket: with a line end after it, the longest prefix
    // would already be complete.
    for (size_t len = 0; len < full.size(); ++len) {
      ShowLog log;
      std::string error;
      bool ok = parse(full.substr(0, len), log, error);
      if (len < rootStarted) {
        EXPECT_FALSE(ok) << "prefix of " << len;
        EXPECT_NE(std::string::npos, error.find("not a show log")) << error;
        continue;
      }
      ASSERT_TRUE(ok) << "prefix of " << len << ": " << error;
      EXPECT_FALSE(log.finished) << "prefix of " << len;
      // One more byte may complete a record but must not lose one, so the count can only stay or
      // grow.
      EXPECT_GE(log.displays.size(), previous) << "prefix of " << len;
      EXPECT_GT(log.stopLine, 0);
      previous = log.displays.size();
    }
    // The last record is complete well before the closing tags, so the longest prefixes hold all
    // six.
    EXPECT_EQ(6u, previous);
  }
}

TEST(ShowLogReader, CutOffLogsKeepTheirRecordsAndNameThePictureOnScreen) {
  std::string full = exampleLog();
  // Start of the fourth record; three complete displays come before it, which is the count the
  // cuts at this point expect.
  size_t c = full.find("<img file=\"pics/c.jpg\"");
  // A picture counts as pending once the closing quote of its name is there. The record opens with
  // 11 bytes before the name and 22 up to and including that quote: a cut after 15 leaves only
  // "pics" and names nothing, a cut after 40 has the full name. The reasons are expat's own error
  // texts. An end mark without the closing tags still leaves the log unfinished.
  struct Case {
    const char *what;
    std::string text;
    size_t displays;
    bool pending;
    const char *reason;
  } cases[] = {
      {"killed after a display", full.substr(0, c) + "<img file=\"pics/c.jpg\"", 3, true,
       "unclosed token"},
      {"cut inside the name", full.substr(0, c + 15), 3, false, "unclosed token"},
      {"cut inside the figures", full.substr(0, c + 40), 3, true, "unclosed token"},
      {"zero bytes after the last write",
       full.substr(0, c) + "<img file=\"pics/c.jpg\"" + std::string(64, '\0'), 3, true,
       "not well-formed (invalid token)"},
      {"end mark written, tags not", full.substr(0, full.find("</imgseq>")), 6, false,
       "no element found"},
      {"start-up not finished", full.substr(0, full.find("<init") + 5), 0, false, "unclosed token"},
  };
  for (const Case &k : cases) {
    ShowLog log;
    std::string error;
    // Damage after the root's start is no error for the caller; it shows in finished and
    // stopReason.
    ASSERT_TRUE(parse(k.text, log, error)) << k.what << ": " << error;
    EXPECT_FALSE(log.finished) << k.what;
    EXPECT_EQ(k.displays, log.displays.size()) << k.what;
    EXPECT_EQ(k.pending, log.hasPending) << k.what;
    EXPECT_EQ(k.pending ? "pics/c.jpg" : "", log.pendingFile) << k.what;
    EXPECT_EQ(k.reason, log.stopReason) << k.what;
  }
}

TEST(ShowLogReader, RefusesFilesThatAreNoShowLog) {
  const char *cases[] = {
      "",
      "just some text\n",
      "\x89PNG\r\n\x1a\n\x00\x00\x00\x0dIHDR",
      "<html><body><p>hello</p></body></html>",
      "<?xml-stylesheet type=\"text/xsl\" href=\"info.xsl\" ?>\n<!-- a comment",
      "<zvs",
  };
  for (const char *text : cases) {
    ShowLog log;
    std::string error;
    EXPECT_FALSE(parse(text, log, error)) << text;
    // Position 0 means that the message has to begin with this text; what follows it may differ
    // from case to case.
    EXPECT_EQ(0u, error.find("show.xml: not a show log")) << error;
  }
  ShowLog log;
  std::string error;
  // A zvs element further down doesn't help, since the root element decides.
  ASSERT_FALSE(parse("<html><zvs/></html>", log, error));
  EXPECT_EQ("show.xml: not a show log (its root element is <html>, not <zvs>)", error);
}

TEST(ShowLogReader, NamesTheAttributeAndLineOfABadNumber) {
  std::string full = exampleLog();
  // The first edit spans four attributes because the init record also has showtime 151, and the
  // sleep of 72 leads to the right element. The limit itself is 2 to the power of 40:
  // -1099511627777 is one beyond it, and 4611686018427387904 is refused although it fits in 64
  // bits. Digits followed by a letter are reported as no number, even where the digits alone would
  // be out of range. Deleted attributes take their leading space with them.
  const Edit cases[] = {
      {"showtime=\"151\" showtime_planned=\"150\" showtime_planned2=\"150\" sleep=\"72\"",
       "showtime=\"15l\" showtime_planned=\"150\" showtime_planned2=\"150\" sleep=\"72\"",
       "show.xml:12: attribute \"showtime\" of <img> is not a number: \"15l\""},
      {"sleep=\"-146\"", "sleep=\"-14.6\"",
       "show.xml:14: attribute \"sleep\" of <img> is not a number: \"-14.6\""},
      {"nextPic=\"1\"", "nextPic=\"\"",
       "show.xml:15: attribute \"nextPic\" of <img> is not a number: \"\""},
      {"paused=\"1000\"", "paused=\" 1000\"",
       "show.xml:13: attribute \"paused\" of <img> is not a number: \" 1000\""},
      {"sleep=\"110\"", "sleep=\"99999999999999999999\"",
       "show.xml:10: attribute \"sleep\" of <init> is out of range: \"99999999999999999999\" (a "
       "show log's figures lie within \u00b11099511627776)"},
      {"sleep=\"110\"", "sleep=\"-1099511627777\"",
       "show.xml:10: attribute \"sleep\" of <init> is out of range: \"-1099511627777\" (a "
       "show log's figures lie within \u00b11099511627776)"},
      {"sec=\"1079705134\"", "sec=\"4611686018427387904\"",
       "show.xml:17: attribute \"sec\" of <end> is out of range: \"4611686018427387904\" (a "
       "show log's figures lie within \u00b11099511627776)"},
      {"sleep=\"110\"", "sleep=\"99999999999999999999x\"",
       "show.xml:10: attribute \"sleep\" of <init> is not a number: \"99999999999999999999x\""},
      {"sec=\"1079705134\"", "sec=\"soon\"",
       "show.xml:17: attribute \"sec\" of <end> is not a number: \"soon\""},
      {" showtime_planned2=\"91\"", "",
       "show.xml:15: <img> has no attribute \"showtime_planned2\""},
      {"<img file=\"pics/e.jpg\"", "<img", "show.xml:16: <img> has no attribute \"file\""},
  };
  for (const Edit &edit : cases)
    expectRefused(full, edit);
}

TEST(ShowLogReader, NamesTheAttributeAndLineOfABadSessionValue) {
  const std::string tempoRule = " (a tempo is a number of BPM above 0 with at most 2 decimals)";
  const std::string quantumRule =
      " (a quantum is a number of beats above 0 with at most 3 decimals)";
  const std::string beatsRule =
      " (beats are a whole number above 0 or a reduced fraction, such as 2 or 3/2)";
  const std::string range = " (a show log's figures lie within \u00b11099511627776)";
  // The link element's tempo, the only one followed by the start mark.
  auto startTempo = [](const std::string &value) {
    return (value.empty() ? "" : "tempo=\"" + value + "\"") + "/>\n<start";
  };
  const Edit cases[] = {
      {startTempo("120"), startTempo("0"),
       "show.xml:9: attribute \"tempo\" of <link> is not a tempo: \"0\"" + tempoRule},
      {startTempo("120"), startTempo("-120"),
       "show.xml:9: attribute \"tempo\" of <link> is not a tempo: \"-120\"" + tempoRule},
      {startTempo("120"), startTempo("120.125"),
       "show.xml:9: attribute \"tempo\" of <link> is not a tempo: \"120.125\"" + tempoRule},
      {startTempo("120"), startTempo("1e2"),
       "show.xml:9: attribute \"tempo\" of <link> is not a number: \"1e2\""},
      {startTempo("120"), startTempo(""), "show.xml:9: <link> has no attribute \"tempo\""},
      {"nextPic=\"0\" tempo=\"120\"/>\n<img", "nextPic=\"0\" tempo=\"\"/>\n<img",
       "show.xml:11: attribute \"tempo\" of <init> is not a number: \"\""},
      {"tempo=\"127.5\"", "tempo=\"127,5\"",
       "show.xml:14: attribute \"tempo\" of <img> is not a number: \"127,5\""},
      {"tempo=\"127.5\"", "tempo=\".5\"",
       "show.xml:14: attribute \"tempo\" of <img> is not a number: \".5\""},
      {"tempo=\"127.5\"", "tempo=\"0.00\"",
       "show.xml:14: attribute \"tempo\" of <img> is not a tempo: \"0.00\"" + tempoRule},
      {"tempo=\"127.5\"", "tempo=\"99999999999999999999\"",
       "show.xml:14: attribute \"tempo\" of <img> is out of range: \"99999999999999999999\"" +
           range},
      {"beats=\"1/2\"", "beats=\"2/4\"",
       "show.xml:9: attribute \"beats\" of <link> is not a number of beats: \"2/4\"" + beatsRule},
      {"beats=\"1/2\"", "beats=\"0\"",
       "show.xml:9: attribute \"beats\" of <link> is not a number of beats: \"0\"" + beatsRule},
      {"beats=\"1/2\"", "beats=\"3/1\"",
       "show.xml:9: attribute \"beats\" of <link> is not a number of beats: \"3/1\"" + beatsRule},
      {"beats=\"1/2\"", "beats=\"01/2\"",
       "show.xml:9: attribute \"beats\" of <link> is not a number of beats: \"01/2\"" + beatsRule},
      {"beats=\"1/2\"", "beats=\"1/2/3\"",
       "show.xml:9: attribute \"beats\" of <link> is not a number of beats: \"1/2/3\"" + beatsRule},
      {"beats=\"1/2\"", "beats=\"0.5\"",
       "show.xml:9: attribute \"beats\" of <link> is not a number of beats: \"0.5\"" + beatsRule},
      {"beats=\"1/2\"", "beats=\"-1/2\"",
       "show.xml:9: attribute \"beats\" of <link> is not a number of beats: \"-1/2\"" + beatsRule},
      {"beats=\"1/2\"", "beats=\"1/99999999999999999999\"",
       "show.xml:9: attribute \"beats\" of <link> is out of range: \"1/99999999999999999999\"" +
           range},
      {"beats=\"1/2\" ", "", "show.xml:9: <link> has no attribute \"beats\""},
      {"quantum=\"4\"", "quantum=\"0\"",
       "show.xml:9: attribute \"quantum\" of <link> is not a quantum: \"0\"" + quantumRule},
      {"quantum=\"4\"", "quantum=\"4.0625\"",
       "show.xml:9: attribute \"quantum\" of <link> is not a quantum: \"4.0625\"" + quantumRule},
      {"quantum=\"4\"", "quantum=\"four\"",
       "show.xml:9: attribute \"quantum\" of <link> is not a number: \"four\""},
      {"offset_ms=\"-20\"", "offset_ms=\"-2.5\"",
       "show.xml:9: attribute \"offset_ms\" of <link> is not a number: \"-2.5\""},
      {"offset_ms=\"-20\"", "offset_ms=\"early\"",
       "show.xml:9: attribute \"offset_ms\" of <link> is not a number: \"early\""},
      {" offset_ms=\"-20\"", "", "show.xml:9: <link> has no attribute \"offset_ms\""},
  };
  for (const Edit &edit : cases)
    expectRefused(showlogtest::linkLog(), edit);
}

TEST(ShowLogReader, GivesBackTheBytesOfOddNames) {
  // The bytes EF 9F A9 are U+F7E9 and give back the byte E9. The case after that one decodes to EF
  // 9E 80, which again looks like such a character, so decoding must happen only once. U+F720 and
  // U+F709 in the last case stand for a space and a tab, which the show doesn't write in this
  // form, so they stay unchanged.
  struct Case {
    std::string inLog;
    std::string name;
  } cases[] = {
      {"it&apos;s &amp; &quot;that&quot; &lt;one&gt;.jpg", "it's & \"that\" <one>.jpg"},
      {"with  two spaces .jpg", "with  two spaces .jpg"},
      {"caf\xC3\xA9 \xE2\x98\xBA.jpg", "caf\xC3\xA9 \xE2\x98\xBA.jpg"},
      // A name from a Latin-1 file system is not UTF-8; the log still reads.
      {"caf\xE9.jpg", "caf\xE9.jpg"},
      {"\xEF\xBB\xBF\xFF\xFE.jpg", "\xEF\xBB\xBF\xFF\xFE.jpg"},
      {"caf&#233;&#x263A;.jpg", "caf\xC3\xA9\xE2\x98\xBA.jpg"},
      // As the show writes what XML cannot carry: line ends and tabs as references, other
      // bytes as U+F700 + byte; other private-use characters stay what they are.
      {"a&#9;b&#10;c&#13;.jpg", "a\tb\nc\r.jpg"},
      {"caf\xEF\x9F\xA9\xEF\x9C\x81\xEF\x9E\x80.jpg", "caf\xE9\x01\x80.jpg"},
      {"\xEF\x9F\xAF\xEF\x9E\x9E\xEF\x9E\x80", "\xEF\x9E\x80"},
      {"\xEF\x9C\xA0\xEF\x9C\x89", "\xEF\x9C\xA0\xEF\x9C\x89"},
  };
  for (const Case &k : cases) {
    std::string text = exampleLog();
    // The 10 and the 13 below are the lengths of the replaced texts. The same odd text goes into a
    // file name and into the basedir, so both attributes are checked.
    text.replace(text.find("pics/a.jpg"), 10, k.inLog);
    text.replace(text.find("/home/u/shows"), 13, "/home/" + k.inLog);
    ShowLog log = parsed(text);
    ASSERT_EQ(6u, log.displays.size());
    EXPECT_EQ(k.name, log.displays[1].file);
    EXPECT_EQ("/home/" + k.name, log.basedir);
    // The picture on screen when a show was killed is read outside the parser.
    std::string opened = "<img file=\"" + k.inLog + "\"";
    // Ends at the name's closing quote, so the element is never completed and the name has to come
    // out the same by the other route.
    std::string cut = text.substr(0, text.find(opened) + opened.size());
    ShowLog killed = parsed(cut);
    EXPECT_TRUE(killed.hasPending);
    EXPECT_EQ(k.name, killed.pendingFile);
  }
}

TEST(ShowLogReader, WhatFollowsTheClosedRootIsIgnored) {
  // The cases are a block of zero bytes, a stray letter and the beginning of a second log; none of
  // them may undo the finished state or add displays.
  for (const std::string &junk : {std::string("\n") + std::string(40, '\0'), std::string("x"),
                                  std::string("\n<zvs>\n<app")}) {
    ShowLog log = parsed(exampleLog() + junk);
    EXPECT_TRUE(log.finished);
    EXPECT_EQ(6u, log.displays.size());
  }
}

TEST(ShowLogReader, SkipsAByteOrderMark) {
  // The three bytes are the UTF-8 byte order mark, placed before the first character of the log.
  ShowLog log = parsed("\xEF\xBB\xBF" + exampleLog());
  EXPECT_TRUE(log.finished);
  EXPECT_EQ(6u, log.displays.size());
}

using ShowLogFile = showlogtest::LogFolder;

TEST_F(ShowLogFile, ReadsALogLargerThanOneChunk) {
  std::string text = showlogtest::makeLog(showlogtest::longShow(5000));
  // Makes sure that the file takes several reads of 65536 bytes, without which the test would
  // prove nothing.
  ASSERT_GT(text.size(), 3u * 65536);
  ShowLog log;
  std::string error;
  ASSERT_TRUE(showlog::readShowLog(write("long.xml", text), log, error)) << error;
  EXPECT_TRUE(log.finished);
  EXPECT_EQ(5000u, log.displays.size());
  EXPECT_EQ("pics/p4999.jpg", log.displays.back().file);

  // Cut where the chunks meet, and again just after.
  for (size_t len : {size_t(65536), size_t(65537), size_t(131072 + 11)}) {
    std::string cut = text.substr(0, len);
    // The same log object is used again after a complete read, so the reader has to reset it:
    // finished must go back to false and the old displays must be gone.
    ASSERT_TRUE(showlog::readShowLog(write("cut.xml", cut), log, error)) << error;
    EXPECT_FALSE(log.finished);
    ShowLog inMemory = parsed(cut);
    EXPECT_EQ(inMemory.displays.size(), log.displays.size());
    EXPECT_EQ(inMemory.hasPending, log.hasPending);
    EXPECT_EQ(inMemory.pendingFile, log.pendingFile);
  }
}

TEST_F(ShowLogFile, ReportsFilesThatCannotBeRead) {
  ShowLog log;
  std::string error;
  EXPECT_FALSE(showlog::readShowLog(dir_ + "/missing.xml", log, error));
  EXPECT_EQ(dir_ + "/missing.xml: cannot open: No such file or directory", error);
  // Opening a folder for reading succeeds on Linux and only the read fails, hence the different
  // wording.
  EXPECT_FALSE(showlog::readShowLog(dir_, log, error));
  EXPECT_EQ(dir_ + ": cannot read: Is a directory", error);
}

TEST_F(ShowLogFile, ALongLogStreamedFromItsFileHandsOverWhatItHoldsInMemory) {
  std::string text = showlogtest::makeLog(showlogtest::longShow(5000), "/shows/long");
  // Complete, and cut off inside a record as a killed show leaves it.
  for (const std::string &content : {text, text.substr(0, text.size() * 7 / 10)}) {
    std::string path = write("long.xml", content);
    ShowLog inMemory;
    std::string error;
    ASSERT_TRUE(showlog::readShowLog(path, inMemory, error)) << error;

    ShowLog streamed;
    std::vector<std::string> handed;
    // With a callback the records go to it one by one and are not kept: displays stays empty and
    // displayCount holds their number. The pending picture and the finished state are still filled
    // in.
    ASSERT_TRUE(showlog::readShowLog(path, streamed, error, [&handed](const showlog::Record &r) {
      handed.push_back(r.file);
    })) << error;
    EXPECT_TRUE(streamed.displays.empty());
    EXPECT_EQ(inMemory.displays.size(), streamed.displayCount);
    ASSERT_EQ(inMemory.displays.size(), handed.size());
    EXPECT_EQ(inMemory.displays.back().file, handed.back());
    EXPECT_EQ(inMemory.finished, streamed.finished);
    EXPECT_EQ(inMemory.pendingFile, streamed.pendingFile);

    // Both passes hand over the displays in show order, the file's read anew each time.
    for (const showlog::DisplayPass &pass :
         {showlog::displaysOf(inMemory), showlog::displaysInFile(path)}) {
      std::vector<std::string> passed;
      ASSERT_TRUE(pass([&passed](const showlog::Record &r) { passed.push_back(r.file); }, error))
          << error;
      EXPECT_EQ(handed, passed);
    }
  }
  std::string error;
  // Making the pass reports nothing; a missing file shows only when the pass is run.
  EXPECT_FALSE(
      showlog::displaysInFile(dir_ + "/missing.xml")([](const showlog::Record &) {}, error));
  EXPECT_EQ(dir_ + "/missing.xml: cannot open: No such file or directory", error);
}

// Elements nested deeper than a show log's ever are: refused at once, with the line, before
// expat has a record of millions of open elements.
TEST(ShowLogReader, RefusesElementsNestedTooDeeply) {
  auto nested = [](size_t depth) {
    std::string inner;
    for (size_t i = 1; i < depth; ++i)
      inner += "<a>";
    for (size_t i = 1; i < depth; ++i)
      inner += "</a>";
    return "<zvs>\n" + inner + "\n</zvs>\n";
  };
  ShowLog log;
  std::string error;
  // Exactly 100 levels are still accepted, and elements the reader doesn't know are passed over.
  EXPECT_TRUE(parse(nested(100), log, error)) << error;
  EXPECT_TRUE(log.finished);
  EXPECT_FALSE(parse(nested(101), log, error));
  EXPECT_EQ("show.xml:2: elements nested more than 100 deep: not a show log, whose elements nest "
            "3 deep",
            error);
}

TEST_F(ShowLogFile, RefusesMillionsOfNestedElementsInLittleMemory) {
  std::string path = write(
      "nested.xml", "<zvs>\n" + [] {
        std::string open, close;
        for (int i = 0; i < 3000000; ++i)
          open += "<a>", close += "</a>";
        return open + close;
      }() + "\n</zvs>\n");
  // ru_maxrss is a peak that never falls, so it is taken after the text of some 21 MB has been
  // built and written. Taken earlier, it would charge that work to the reader.
  rusage before{};
  getrusage(RUSAGE_SELF, &before);
  ShowLog log;
  std::string error;
  EXPECT_FALSE(showlog::readShowLog(path, log, error));
  EXPECT_EQ(path + ":2: elements nested more than 100 deep: not a show log, whose elements nest 3 "
                   "deep",
            error);
  rusage after{};
  getrusage(RUSAGE_SELF, &after);
  // expat's records of 3 million open elements take over 400 MB.
  EXPECT_LT(after.ru_maxrss - before.ru_maxrss, 100 * 1024) << "kB more at the peak";
}

// A name of 96 MB is one token that spans some 1500 reads of the first size; read each time
// from its start again, it would take minutes.
TEST_F(ShowLogFile, ReadsAVeryLongNameInTimeLinearInItsLength) {
  std::string name(96 << 20, 'n');
  // Different letters at both ends show a name that lost its first or last byte.
  name[0] = 'a', name.back() = 'z';
  std::string path = write("long_name.xml", showlogtest::makeLog({{name, 1, 1, 0, 0, 0}}));
  // The clock starts after the file is written, so only reading and parsing count.
  auto start = std::chrono::steady_clock::now();
  ShowLog log;
  std::string error;
  ASSERT_TRUE(showlog::readShowLog(path, log, error)) << error;
  double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  EXPECT_TRUE(log.finished);
  ASSERT_EQ(1u, log.displays.size());
  // Compared as a plain condition, so that a failure prints the size and not 96 MB of name.
  EXPECT_TRUE(log.displays[0].file == name) << log.displays[0].file.size() << " bytes";
  EXPECT_LT(seconds, 30.0);
}

// Tokens longer than a read of the first size, of every kind the reader passes over, between
// records: the file reads as the same log as its text in memory.
TEST_F(ShowLogFile, TokensSpanningManyReadsReadAsFromMemory) {
  std::string text = showlogtest::makeLog(showlogtest::longShow(40));
  const std::string longName(150000, 'x');
  const std::string pieces[] = {
      "<!--" + std::string(300000, 'c') + "-->",
      std::string(200000, ' '),
      "<?pi " + std::string(100000, 'p') + "?>",
      "<img file=\"" + longName +
          "\" showtime=\"1\" showtime_planned=\"1\" showtime_planned2=\"1\" sleep=\"0\" "
          "paused=\"0\" nextPic=\"0\"/>",
  };
  // After each insertion the position moves past the piece to the record it was put before, and
  // the next search starts one byte later. So the pieces land before four different records, and
  // the img piece isn't found by the search itself. The trailing space in the pattern keeps it
  // from matching imgseq.
  size_t at = 0;
  for (const std::string &piece : pieces) {
    at = text.find("<img ", at + 1);
    text.insert(at, piece + "\n");
    at += piece.size() + 1;
  }
  ShowLog fromFile;
  std::string error;
  ASSERT_TRUE(showlog::readShowLog(write("tokens.xml", text), fromFile, error)) << error;
  ShowLog inMemory = parsed(text);
  EXPECT_TRUE(fromFile.finished);
  // The 40 displays of the show and the one inserted with the long name.
  ASSERT_EQ(41u, inMemory.displays.size());
  ASSERT_EQ(inMemory.displays.size(), fromFile.displays.size());
  for (size_t i = 0; i < inMemory.displays.size(); ++i)
    EXPECT_TRUE(inMemory.displays[i].file == fromFile.displays[i].file) << i;
  EXPECT_EQ(1, std::count_if(fromFile.displays.begin(), fromFile.displays.end(),
                             [&](const showlog::Record &r) { return r.file == longName; }));
}

// A log that stops early on damage names no picture left on screen, from its file as from
// memory, wherever the file's first read happens to end: here inside an <img file="x.jpg" whose
// figures did not fit.
TEST_F(ShowLogFile, DamageEarlyNamesNoPictureLeftOnScreen) {
  std::string head = "<zvs>\n<imgseq>\n<img & />\n";
  // The spaces put the img element 117 bytes before the end of the first 65536. Its opening with
  // the name takes 17 bytes, so the first read ends 100 bytes into the gap after the name and
  // looks just like the log of a killed show.
  std::string text = head + std::string(65536 - head.size() - 117, ' ') + "<img file=\"x.jpg\"" +
                     std::string(8000, ' ') + "/>\n</imgseq>\n</zvs>\n";
  ShowLog fromFile;
  std::string error;
  ASSERT_TRUE(showlog::readShowLog(write("damaged.xml", text), fromFile, error)) << error;
  ShowLog inMemory = parsed(text);
  for (const ShowLog *log : {&fromFile, &inMemory}) {
    EXPECT_FALSE(log->finished);
    EXPECT_EQ(3, log->stopLine);
    EXPECT_FALSE(log->hasPending) << log->pendingFile;
  }
  // Cut off inside the same element, both name it.
  std::string cut = text.substr(0, text.find("x.jpg") + 6);
  // A comment of the same 9 bytes replaces the damage, so the offsets stay as they were and the
  // cut is the only reason to stop.
  cut.replace(cut.find("<img & />"), 9, "<!-- --> ");
  ASSERT_TRUE(showlog::readShowLog(write("cut.xml", cut), fromFile, error)) << error;
  inMemory = parsed(cut);
  for (const ShowLog *log : {&fromFile, &inMemory}) {
    EXPECT_TRUE(log->hasPending);
    EXPECT_EQ("x.jpg", log->pendingFile);
  }
}
