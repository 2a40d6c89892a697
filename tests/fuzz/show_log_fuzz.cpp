// Any bytes as a show log, read from memory and from a file (a memfd, by its /proc path). Beyond
// not crashing, leaking or stalling: both readings agree, and agree with a reading that hands
// the displays to a sink; a refusal has a reason; the figures lie within the reader's bounds;
// and a finished log names no picture left on screen.
#include "fuzz_checks.h"
#include "showlog/show_log_reader.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

using fuzz::require;
using showlog::Record;
using showlog::ShowLog;

namespace {

// Packs the file name, the seven figures and the line number into one line, so that two records
// compare as plain text and a difference can be read in the failure message.
std::string text(const Record &r) {
  return r.file + "|" + std::to_string(r.showtime) + "," + std::to_string(r.planned) + "," +
         std::to_string(r.planned2) + "," + std::to_string(r.sleep) + "," +
         std::to_string(r.paused) + "," + std::to_string(r.nextPic) + "," +
         std::to_string(r.tempo) + "@" + std::to_string(r.line);
}

// Everything the reader gives, as one text to compare.
std::string text(bool ok, const std::string &error, const ShowLog &log) {
  // The error goes in only with a refusal, so a text left in it by a successful reading is not
  // compared.
  std::string t = ok ? "ok\n" : "refused: " + error + "\n";
  t += log.appName + "|" + log.version + "|" + std::to_string(log.hasBasedir) + log.basedir + "\n";
  t += std::to_string(log.link.present) + log.link.beats + "," + std::to_string(log.link.quantum) +
       "," + std::to_string(log.link.offsetMs) + "," + std::to_string(log.link.tempo) + "\n";
  for (const showlog::TimeMark *m : {&log.start, &log.end})
    t += std::to_string(m->present) + m->text + "," + std::to_string(m->sec) + "," +
         std::to_string(m->ms) + "\n";
  t += std::to_string(log.hasInit) + text(log.init) + "\n";
  // Records come from the log's own list, so a reading that gave them to a sink needs them put
  // back there before this is called.
  for (const Record &r : log.displays)
    t += text(r) + "\n";
  // The count is written beside the records, not derived from them, so a reading that keeps no
  // records must still have counted the same number.
  t += std::to_string(log.displayCount) + " finished " + std::to_string(log.finished) + " at " +
       std::to_string(log.stopLine) + ": " + log.stopReason + "; pending " +
       std::to_string(log.hasPending) + log.pendingFile + "\n";
  return t;
}

// Six figures may lie on either side of 0, up to maxLogValue. The tempo needs only to be 0 or more
// here.
bool withinBounds(const Record &r) {
  for (long long v : {r.showtime, r.planned, r.planned2, r.sleep, r.paused, r.nextPic})
    if (v < -showlog::maxLogValue || v > showlog::maxLogValue)
      return false;
  return r.tempo >= 0;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  std::string bytes(reinterpret_cast<const char *>(data), size);
  // One memfd serves every input of the process, so what the last input wrote is still in it when
  // the next one starts.
  static int fd = memfd_create("show_log", MFD_CLOEXEC);
  require(fd >= 0, "no memfd", std::strerror(errno));
  // Emptied first, since the write begins at offset 0 and would leave the tail of a longer input
  // behind: 10 bytes after 100 would be followed by 90 old ones.
  require(ftruncate(fd, 0) == 0 && pwrite(fd, bytes.data(), size, 0) == ssize_t(size),
          "cannot write the memfd", std::strerror(errno));
  // Both readers get this same path, so an error that names the file cannot make their texts
  // differ.
  const std::string path = "/proc/self/fd/" + std::to_string(fd);

  ShowLog inMemory;
  std::string memoryError;
  bool memoryOk = showlog::parseShowLog(bytes, path, inMemory, memoryError);
  std::string memoryText = text(memoryOk, memoryError, inMemory);

  ShowLog fromFile;
  std::string fileError;
  bool fileOk = showlog::readShowLog(path, fromFile, fileError);
  require(memoryText == text(fileOk, fileError, fromFile),
          "a log that reads otherwise from a file than from memory",
          memoryText + "\n--- from the file ---\n" + text(fileOk, fileError, fromFile));

  ShowLog streamed;
  std::string streamError;
  std::vector<Record> handed;
  bool streamOk = showlog::readShowLog(path, streamed, streamError,
                                       [&handed](const Record &r) { handed.push_back(r); });
  // Has to come before the next line fills the list by hand.
  require(streamed.displays.empty(), "displays kept beside the sink", "");
  // With the handed records in place, the text covers their number, order and content as well.
  streamed.displays = handed;
  require(memoryText == text(streamOk, streamError, streamed),
          "a log that hands the sink other displays than it keeps", memoryText);

  // From here on the log read from memory stands for all three, as their texts were found equal.
  require(memoryOk || !memoryError.empty(), "a refusal without a reason", "");
  require(inMemory.displayCount == inMemory.displays.size(),
          "a display count that is not the "
          "displays'",
          std::to_string(inMemory.displayCount));
  // Finishing excludes both a picture still waiting for its end and a reason for having stopped.
  require(!inMemory.finished || (!inMemory.hasPending && inMemory.stopReason.empty()),
          "a finished log that stopped", memoryText);
  // The init record's figures count only if the log had one.
  bool bounded = !inMemory.hasInit || withinBounds(inMemory.init);
  for (const Record &r : inMemory.displays)
    bounded = bounded && withinBounds(r);
  require(bounded, "a figure beyond the reader's bounds", memoryText);
  require(!inMemory.link.present || (inMemory.link.quantum > 0 && inMemory.link.tempo > 0),
          "a beat session without its quantum or tempo", memoryText);
  return 0;
}
