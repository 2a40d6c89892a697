#include "showlog/show_log.h"

#include "platform/clock.h"
#include "platform/cwd.h"
#include "platform/decimal_text.h"
#include "platform/files.h"
#include "platform/markup_entity.h"
#include "platform/name_bytes.h"
#include "platform/wall_clock.h"
#include "state/pacing.h"
#include "state/settings.h"

#include <fcntl.h>
#include <stdio_ext.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstring>

namespace {

using platform::appendUtf8;
using platform::nameByteBase;
using platform::travelsAsPrivateUse;

// The length of the well-formed UTF-8 character at p that XML allows in a name, 0 when there
// is none. Characters of the escape range count as none, so that they cannot be mistaken for
// escaped bytes.
size_t xmlCharLength(const unsigned char *p) {
  unsigned code;
  size_t len;
  if (p[0] < 0xC2) {
    return 0;
  } else if (p[0] < 0xE0) {
    len = 2;
    code = p[0] & 0x1F;
  } else if (p[0] < 0xF0) {
    len = 3;
    code = p[0] & 0x0F;
  } else if (p[0] < 0xF5) {
    len = 4;
    code = p[0] & 0x07;
  } else {
    return 0;
  }
  for (size_t i = 1; i < len; ++i) {
    if ((p[i] & 0xC0) != 0x80)
      return 0;
    code = (code << 6) | (p[i] & 0x3F);
  }
  static const unsigned shortest[] = {0, 0, 0x80, 0x800, 0x10000};
  if (code < shortest[len] || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF) ||
      code == 0xFFFE || code == 0xFFFF)
    return 0;
  if (code > nameByteBase && code <= nameByteBase + 0xFF &&
      travelsAsPrivateUse(code - nameByteBase))
    return 0;
  return len;
}

// The log's file, created afresh so that an earlier log of the same second is never emptied:
// imgseq_YYYYMMDD_HHMMSS.xml, else with _2, _3, ... before the extension.
FILE *createLogFile(std::string &name) {
  char stamp[64];
  time_t now = time(nullptr);
  strftime(stamp, sizeof stamp, "imgseq_%Y%m%d_%H%M%S", localtime(&now));
  for (int n = 1; n < 10000; ++n) {
    name = std::string(stamp) + (n > 1 ? "_" + std::to_string(n) : "") + ".xml";
    if (FILE *file = platform::openFile(name.c_str(), "wx"))
      return file;
    if (errno != EEXIST)
      return nullptr;
  }
  return nullptr;
}

// Standard output for the log alone: the log keeps the stream the program was given, and
// everything else the program prints there goes to standard error, where it cannot land
// inside the log's elements.
FILE *logOnStandardOutput() {
  std::fflush(stdout);
  int fd = fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 3);
  FILE *log = fd >= 0 ? platform::adoptFile(fdopen(fd, "w")) : nullptr;
  if (!log) {
    if (fd >= 0)
      close(fd);
    return stdout;
  }
  if (dup2(STDERR_FILENO, STDOUT_FILENO) < 0) {
    std::fclose(log);
    return stdout;
  }
  return log;
}

} // namespace

std::string xmlEscape(const char *text) {
  std::string out;
  for (const unsigned char *p = reinterpret_cast<const unsigned char *>(text); *p;) {
    if (const char *entity = platform::markupEntity(*p, "&apos;")) {
      out += entity;
      ++p;
      continue;
    }
    switch (*p) {
    // An attribute value turns tabs and line ends into blanks unless they are references.
    case '\t':
      out += "&#9;";
      break;
    case '\n':
      out += "&#10;";
      break;
    case '\r':
      out += "&#13;";
      break;
    default:
      if (size_t len = xmlCharLength(p)) {
        out.append(reinterpret_cast<const char *>(p), len);
        p += len;
        continue;
      }
      if (travelsAsPrivateUse(*p))
        appendUtf8(out, nameByteBase + *p);
      else
        out += static_cast<char>(*p);
      break;
    }
    ++p;
  }
  return out;
}

void ShowLog::failed(int error) {
  failed_ = true;
  std::fprintf(stderr, "Couldn't write %s: %s; the show goes on without it\n", name_.c_str(),
               std::strerror(error));
  // What did not reach the file is dropped, so that nothing lands behind a gap when space
  // returns, and a partly written record is cut off.
  __fpurge(stream_);
  int fd = fileno(stream_);
  struct stat st;
  if (fd >= 0 && fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && ftruncate(fd, written_) != 0) {
    // Nothing more to say: the message above already told that the log ends early.
  }
}

void ShowLog::put(const std::string &text, bool flush) {
  if (failed_ || !stream_)
    return;
  errno = 0;
  bool ok = std::fwrite(text.data(), 1, text.size(), stream_) == text.size();
  if (ok && flush)
    ok = std::fflush(stream_) == 0;
  if (!ok) {
    failed(errno ? errno : EIO);
    return;
  }
  long at = flush ? std::ftell(stream_) : -1;
  if (at >= 0)
    written_ = at;
}

void ShowLog::attach(FILE *stream) {
  stream_ = stream;
  name_ = "the show log";
  written_ = 0;
  failed_ = false;
  closed_ = false;
}

void ShowLog::open() {
  std::string name;
  FILE *stream = createLogFile(name);
  if (!stream) {
    stream = logOnStandardOutput();
    name = "standard output";
  }
  attach(stream);
  name_ = "the show log " + name;

  std::string header = "<?xml-stylesheet type=\"text/xsl\" href=\"info.xsl\" ?>\n"
                       "<!--\n"
                       "<?xml-stylesheet type=\"text/xsl\" href=\"avisynth.xsl\" ?>\n"
                       "-->\n"
                       "\n<zvs>\n"
                       "<app name=\"zelvaronix\" version=\"" +
                       xmlEscape(version) + "\"/>\n";
  char cwd[PATH_MAX];
  if (platform::currentFolder(cwd, sizeof cwd))
    header += "<imgseq basedir=\"" + xmlEscape(cwd) + "\">\n";
  else
    header += "<imgseq>\n";
  // The header is all a failed start-up leaves; make sure it reaches the file.
  put(header, true);
}

void ShowLog::writeText(const char *text) { put(text, false); }

std::string timeMarkText(const char *tag, time_t sec, unsigned short ms) {
  const char *text = ctime(&sec);
  char line[160];
  std::snprintf(line, sizeof line, "<%s time=\"%.19s.%hu %.4s\" sec=\"%ld\" ms=\"%u\"/>\n", tag,
                text, ms, text + 20, static_cast<long>(sec), static_cast<unsigned>(ms));
  return line;
}

void ShowLog::writeTimeMark(const char *tag) {
  platform::WallTime now{};
  platform::wallClockNow(&now);
  put(timeMarkText(tag, now.time, now.millitm), false);
}

DisplayRecord displayRecord(const Pacing &pacing, int delay, Sint32 now, const char *path) {
  // With a rate, the plan is the span the rate gives this display.
  int planned =
      static_cast<int>(std::clamp<int64_t>(plannedDelay(pacing, delay), INT_MIN, INT_MAX));
  return {path, now - pacing.lastShowTicks, planned, pacing.sleep, pacing.paused, pacing.nextPic};
}

long long plannedShowtime(const DisplayRecord &r) {
  bool pausedLate = r.paused != 0 && r.sleep < 0;
  if (r.nextPic > 0 || pausedLate)
    return r.showtime;
  return int64_t{r.delay} + r.paused;
}

void ShowLog::writeRecord(const DisplayRecord &r) {
  bool pausedLate = r.paused != 0 && r.sleep < 0;
  // The planned times are sums of a delay that may be anywhere in the int range and a pause:
  // added in 64 bits so that they never wrap.
  long long planned = plannedShowtime(r);
  long long planned2 = int64_t{r.delay} + r.paused + (pausedLate ? -int64_t{r.sleep} : 0);
  if (r.nextPic > 0)
    planned2 = r.showtime;
  char figures[256];
  std::snprintf(figures, sizeof figures,
                " showtime=\"%d\" showtime_planned=\"%lld\" showtime_planned2=\"%lld\" "
                "sleep=\"%d\" paused=\"%d\" nextPic=\"%d\"",
                r.showtime, planned, planned2, r.sleep, r.paused, r.nextPic);
  std::string tempo = r.tempo > 0 ? " tempo=\"" + platform::decimalText(r.tempo, 2) + "\"" : "";
  // A show that is killed keeps every display it made; the flush comes after the display and
  // after its tick count was taken, so it costs the pacing nothing.
  put(figures + tempo + "/>\n<img file=\"" + xmlEscape(r.path) + "\"", true);
}

void ShowLog::close(const Pacing &pacing) {
  if (closed_)
    return;
  closed_ = true;
  Sint32 now = static_cast<Sint32>(platform::getTicks());
  int showtime = now - pacing.lastShowTicks;
  char figures[256];
  std::snprintf(figures, sizeof figures,
                " showtime=\"%d\" showtime_planned=\"%d\" showtime_planned2=\"%d\" "
                "sleep=\"%d\" paused=\"%d\" nextPic=\"%d\"/>\n",
                showtime, showtime, showtime, pacing.sleep, pacing.paused, pacing.nextPic);
  put(figures, false);
  writeTimeMark("end  ");
  put("</imgseq>\n</zvs>", true);
  platform::closeAllFiles();
  stream_ = nullptr;
  name_.clear();
  written_ = 0;
  failed_ = false;
}
