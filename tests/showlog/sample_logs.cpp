/*
 * Supplies show logs as text for the tests, either read from the example files or built from a
 * list of displays. makeLog and makeLinkLog both go through logText, which writes the parts in a
 * fixed order and adds the link element only when it gets a session. Both sources end right after
 * the closing root tag, so tests can cut or extend them alike.
 */
#include "sample_logs.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

namespace showlogtest {

namespace {

// An unreadable file gives an empty string and a recorded failure, but the calling test goes on.
std::string fixture(const char *path) {
  std::ifstream in(path, std::ios::binary);
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_FALSE(text.empty()) << "cannot read " << path;
  // The file ends its last line as a text file does; the show writes nothing after </zvs>.
  if (!text.empty() && text.back() == '\n')
    text.pop_back();
  return text;
}

// The leading space belongs to the result, so an empty tempo leaves no trace in the record.
std::string tempoAttribute(const std::string &tempo) {
  return tempo.empty() ? "" : " tempo=\"" + tempo + "\"";
}

// Names and basedir are escaped, while session values and tempos go in exactly as given. A null
// session drops only the link element and the init tempo; a display's own tempo is still written.
std::string logText(const std::vector<Display> &displays, const std::string &basedir,
                    const Session *session) {
  std::string s = "<?xml-stylesheet type=\"text/xsl\" href=\"info.xsl\" ?>\n\n<zvs>\n"
                  "<app name=\"zelvaronix\" version=\"test\"/>\n";
  s += basedir.empty() ? "<imgseq>\n" : "<imgseq basedir=\"" + xmlEscape(basedir) + "\">\n";
  if (session)
    s += "<link beats=\"" + session->beats + "\" quantum=\"" + session->quantum +
         "\" offset_ms=\"" + session->offset + "\" tempo=\"" + session->tempo + "\"/>\n";
  s += "<start time=\"Mon Jan  5 10:00:00.0 2004\" sec=\"1073296800\" ms=\"0\"/>\n";
  s += "<init showtime=\"120\" showtime_planned=\"150\" showtime_planned2=\"150\" sleep=\"30\" "
       "paused=\"0\" nextPic=\"0\"" +
       tempoAttribute(session ? session->initTempo : "") + "/>\n";
  // Starts at the init record's 120 ms. Displays of 500 and 951 ms make 1571, so the end mark lies
  // 1 s after the start with ms 571.
  long long total = 120;
  for (const Display &d : displays) {
    s += "<img file=\"" + xmlEscape(d.file) + "\" showtime=\"" + std::to_string(d.showtime) +
         "\" showtime_planned=\"" + std::to_string(d.planned) + "\" showtime_planned2=\"" +
         std::to_string(d.planned) + "\" sleep=\"" + std::to_string(d.sleep) + "\" paused=\"" +
         std::to_string(d.paused) + "\" nextPic=\"" + std::to_string(d.nextPic) + "\"" +
         tempoAttribute(d.tempo) + "/>\n";
    total += d.showtime;
  }
  s += "<end   time=\"Mon Jan  5 10:00:00.0 2004\" sec=\"" +
       std::to_string(1073296800 + total / 1000) + "\" ms=\"" + std::to_string(total % 1000) +
       "\"/>\n</imgseq>\n</zvs>";
  return s;
}

} // namespace

std::string exampleLog() { return fixture(ZV_EXAMPLE_SHOW_LOG); }

std::string linkLog() { return fixture(ZV_LINK_SHOW_LOG); }

// Works in one pass over the input, so the ampersands it adds are not escaped again: a&b< becomes
// a&amp;b&lt;.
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
  return logText(displays, basedir, nullptr);
}

std::string makeLinkLog(const std::vector<Display> &displays, const Session &session) {
  return logText(displays, "/shows", &session);
}

std::vector<Display> longShow(size_t count) {
  std::vector<Display> show;
  show.reserve(count);
  // Later rules overwrite earlier ones: display 1522 is both late and paused, so it keeps sleep
  // -60 but gets showtime 951.
  for (size_t i = 0; i < count; ++i) {
    Display d{
        "pics/p" + std::to_string(i) + ".jpg", 150 + static_cast<long long>(i % 7), 150, 40, 0, 0};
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

showlog::ShowLog parsed(const std::string &text) {
  showlog::ShowLog log;
  std::string error;
  EXPECT_TRUE(showlog::parseShowLog(text, "test.xml", log, error)) << error;
  return log;
}

} // namespace showlogtest
