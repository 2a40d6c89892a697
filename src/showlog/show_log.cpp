#include "showlog/show_log.h"

#include "platform/clock.h"
#include "platform/cwd.h"
#include "platform/files.h"
#include "platform/wall_clock.h"
#include "state/show_state.h"

#include <climits>
#include <cstdint>
#include <cstring>

std::string xmlEscape(const char *text) {
  std::string out;
  for (const char *p = text; *p; ++p) {
    switch (*p) {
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
      out += *p;
      break;
    }
  }
  return out;
}

void openShowLog() {
  char name[128];
  time_t now = time(nullptr);
  std::strcpy(name, "imgseq");
  strftime(name + 6, 123, "_%Y%m%d_%H%M%S", localtime(&now));
  std::strcat(name, ".xml");
  state.showLog = platform::openFile(name, "w");
  if (!state.showLog)
    state.showLog = stdout;

  FILE *log = state.showLog;
  std::fprintf(log, "<?xml-stylesheet type=\"text/xsl\" href=\"info.xsl\" ?>\n");
  std::fprintf(log, "<!--\n");
  std::fprintf(log, "<?xml-stylesheet type=\"text/xsl\" href=\"avisynth.xsl\" ?>\n");
  std::fprintf(log, "-->\n");
  std::fprintf(log, "\n<zvs>\n");
  std::fprintf(log, "<app name=\"zelvaronix\" version=\"%s\"/>\n", version);
  char cwd[PATH_MAX];
  if (platform::_getcwd(cwd, sizeof cwd))
    std::fprintf(log, "<imgseq basedir=\"%s\">\n", xmlEscape(cwd).c_str());
  else
    std::fprintf(log, "<imgseq>\n");
  // The header is all a failed start-up leaves; make sure it reaches the file.
  std::fflush(log);
}

std::string timeMarkText(const char *tag, time_t sec, unsigned short ms) {
  const char *text = ctime(&sec);
  char line[160];
  std::snprintf(line, sizeof line, "<%s time=\"%.19s.%hu %.4s\" sec=\"%ld\" ms=\"%u\"/>\n", tag,
                text, ms, text + 20, static_cast<long>(sec), static_cast<unsigned>(ms));
  return line;
}

void writeTimeMark(FILE *stream, const char *tag) {
  platform::_timeb now{};
  platform::_ftime(&now);
  std::fputs(timeMarkText(tag, now.time, now.millitm).c_str(), stream);
}

void writeShowRecord(Sint32 now, const char *path) {
  int showtime = now - state.lastShowTicks;
  bool pausedLate = state.paused != 0 && state.sleep < 0;
  // The planned times are sums of a delay that may be anywhere in the int range and a pause:
  // added in 64 bits so that they never wrap.
  long long planned = int64_t{state.delay} + state.paused;
  long long planned2 = planned + (pausedLate ? -int64_t{state.sleep} : 0);
  if (state.nextPic > 0 || pausedLate)
    planned = showtime;
  if (state.nextPic > 0)
    planned2 = showtime;
  std::fprintf(state.showLog,
               " showtime=\"%d\" showtime_planned=\"%lld\" showtime_planned2=\"%lld\" sleep=\"%d\" "
               "paused=\"%d\" nextPic=\"%d\"/>\n<img file=\"%s\"",
               showtime, planned, planned2, state.sleep, state.paused, state.nextPic,
               xmlEscape(path).c_str());
  // A show that is killed keeps every display it made; the flush comes after the display and
  // after its tick count was taken, so it costs the pacing nothing.
  std::fflush(state.showLog);
}

void closeShowLog() {
  Sint32 now = static_cast<Sint32>(platform::getTicks());
  int showtime = now - state.lastShowTicks;
  std::fprintf(state.showLog,
               " showtime=\"%d\" showtime_planned=\"%d\" showtime_planned2=\"%d\" sleep=\"%d\" "
               "paused=\"%d\" nextPic=\"%d\"/>\n",
               showtime, showtime, showtime, state.sleep, state.paused, state.nextPic);
  writeTimeMark(state.showLog, "end  ");
  std::fprintf(state.showLog, "</imgseq>\n");
  std::fprintf(state.showLog, "</zvs>");
  platform::_fcloseall();
  state.showLog = nullptr;
}
