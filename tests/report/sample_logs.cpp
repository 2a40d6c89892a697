/*
 * Builds show logs as text and parses them back for the tests. A list of displays, hand-written or
 * generated by longShow, goes through makeLog, which escapes names and derives the end mark from
 * the show times, and parsed then reads the text with the report's own reader. exampleLog is a
 * fixed text instead: tests state its figures as literals, so a figure changed there has to change
 * in them too.
 */
#include "sample_logs.h"

#include <gtest/gtest.h>

namespace reporttest {

std::string exampleLog() {
  // The figures hang together: the start-up's 151 ms and the six show times, 2693 ms in all, make
  // the 2844 ms between the start and end marks.
  return "<?xml-stylesheet type=\"text/xsl\" href=\"info.xsl\" ?>\n"
         "<!--\n"
         "<?xml-stylesheet type=\"text/xsl\" href=\"avisynth.xsl\" ?>\n"
         "-->\n"
         "\n"
         "<zvs>\n"
         "<app name=\"zelvaronix\" version=\"1.0 beta 4.05\"/>\n"
         "<imgseq basedir=\"/home/u/shows\">\n"
         "<start time=\"Fri Mar 19 14:05:31.203 2004\" sec=\"1079705131\" ms=\"203\"/>\n"
         "<init showtime=\"151\" showtime_planned=\"150\" showtime_planned2=\"150\" "
         "sleep=\"110\" paused=\"0\" nextPic=\"0\"/>\n"
         "<img file=\"00_dscf2602.jpg\" showtime=\"451\" showtime_planned=\"150\" "
         "showtime_planned2=\"150\" sleep=\"-299\" paused=\"0\" nextPic=\"0\"/>\n"
         "<img file=\"pics/a.jpg\" showtime=\"151\" showtime_planned=\"150\" "
         "showtime_planned2=\"150\" sleep=\"72\" paused=\"0\" nextPic=\"0\"/>\n"
         "<img file=\"pics/b.jpg\" showtime=\"1151\" showtime_planned=\"1150\" "
         "showtime_planned2=\"1150\" sleep=\"73\" paused=\"1000\" nextPic=\"0\"/>\n"
         "<img file=\"pics/c.jpg\" showtime=\"797\" showtime_planned=\"797\" "
         "showtime_planned2=\"796\" sleep=\"-146\" paused=\"500\" nextPic=\"0\"/>\n"
         "<img file=\"pics/d.jpg\" showtime=\"91\" showtime_planned=\"91\" "
         "showtime_planned2=\"91\" sleep=\"31\" paused=\"0\" nextPic=\"1\"/>\n"
         "<img file=\"pics/e.jpg\" showtime=\"52\" showtime_planned=\"52\" "
         "showtime_planned2=\"52\" sleep=\"31\" paused=\"0\" nextPic=\"0\"/>\n"
         "<end   time=\"Fri Mar 19 14:05:34.47 2004\" sec=\"1079705134\" ms=\"47\"/>\n"
         "</imgseq>\n"
         "</zvs>";
}

// Builds a new string in one pass over the input, so the & of an entity just written is never
// escaped again. Bytes without a case, those of UTF-8 names included, are copied as they are.
std::string xmlEscape(const std::string &text) {
  std::string out;
  for (char c : text) {
    switch (c) {
    case '&':
      out += "&amp;";
      break;
    case '<':
      out += "&lt;";
      break;
    case '>':
      out += "&gt;";
      break;
    case '"':
      out += "&quot;";
      break;
    case '\'':
      out += "&apos;";
      break;
    default:
      out += c;
      break;
    }
  }
  return out;
}

std::string makeLog(const std::vector<Display> &displays, const std::string &basedir) {
  std::string s = "<?xml-stylesheet type=\"text/xsl\" href=\"info.xsl\" ?>\n\n<zvs>\n"
                  "<app name=\"zelvaronix\" version=\"test\"/>\n";
  s += basedir.empty() ? "<imgseq>\n" : "<imgseq basedir=\"" + xmlEscape(basedir) + "\">\n";
  s += "<start time=\"Mon Jan  5 10:00:00.0 2004\" sec=\"1073296800\" ms=\"0\"/>\n";
  s += "<init showtime=\"120\" showtime_planned=\"150\" showtime_planned2=\"150\" sleep=\"30\" "
       "paused=\"0\" nextPic=\"0\"/>\n";
  // Starts at the init element's 120 ms, so that the end mark lies the start-up plus all show
  // times after the start mark.
  long long total = 120;
  for (const Display &d : displays) {
    s += "<img file=\"" + xmlEscape(d.file) + "\" showtime=\"" + std::to_string(d.showtime) +
         "\" showtime_planned=\"" + std::to_string(d.planned) + "\" showtime_planned2=\"" +
         std::to_string(d.planned) + "\" sleep=\"" + std::to_string(d.sleep) + "\" paused=\"" +
         std::to_string(d.paused) + "\" nextPic=\"" + std::to_string(d.nextPic) + "\"/>\n";
    total += d.showtime;
  }
  // Splits the total into whole seconds and the rest: 1320 ms gives sec 1073296801 and ms 320. The
  // readable time text stays that of the start.
  s += "<end   time=\"Mon Jan  5 10:00:00.0 2004\" sec=\"" +
       std::to_string(1073296800 + total / 1000) + "\" ms=\"" + std::to_string(total % 1000) +
       "\"/>\n</imgseq>\n</zvs>";
  return s;
}

std::vector<Display> longShow(size_t count) {
  std::vector<Display> show;
  show.reserve(count);
  for (size_t i = 0; i < count; ++i) {
    Display d{
        "pics/p" + std::to_string(i) + ".jpg", 150 + static_cast<long long>(i % 7), 150, 40, 0, 0};
    // The three conditions can meet, and a later one overwrites the show time of an earlier one.
    // Display 1522 is both late and paused: it keeps sleep -60 but gets 951 ms instead of 210.
    if (i % 37 == 5) {
      d.sleep = -60;
      d.showtime = 210;
    }
    if (i % 101 == 7) {
      d.paused = 800;
      d.planned = 950;
      d.showtime = 951;
    }
    if (i % 251 == 9) {
      d.nextPic = 1;
      d.showtime = 60;
      d.planned = 60;
    }
    show.push_back(d);
  }
  return show;
}

report::ShowLog parsed(const std::string &text) {
  report::ShowLog log;
  std::string error;
  // EXPECT rather than ASSERT, because ASSERT needs a function returning void. After a refusal the
  // caller goes on with whatever the log holds.
  EXPECT_TRUE(report::parseShowLog(text, "test.xml", log, error)) << error;
  return log;
}

} // namespace reporttest
