/*
 * Turns the displays of a show log into an ffconcat script that names each picture and how long it
 * stays. writeFfconcat reads the displays twice: the first pass checks them and adds up the total
 * time, which EntryWriter must know before its first entry, and the second writes entries as they
 * come, so the whole show need not be held in memory. renderFfconcat gathers the same output in a
 * string, and concatEntries runs EntryWriter over a list already in memory.
 */
#include "report/ffconcat_script.h"

#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <climits>
#include <cstdio>
#include <functional>
#include <set>

namespace report {

namespace {

// When getcwd fails, "." takes the folder's place and the paths built on it stay relative.
std::string currentFolder() {
  char buffer[PATH_MAX];
  if (!getcwd(buffer, sizeof buffer))
    return ".";
  return buffer;
}

// In /home/show, both "pics" and "./pics" give /home/show/pics. Parts such as ".." are kept as
// they are.
std::string absoluteFolder(const std::string &folder) {
  if (!folder.empty() && folder[0] == '/')
    return folder;
  std::string cwd = currentFolder();
  if (folder.empty() || folder == ".")
    return cwd;
  std::string rest = folder.compare(0, 2, "./") == 0 ? folder.substr(2) : folder;
  return cwd + (cwd.back() == '/' ? "" : "/") + rest;
}

// Drops every leading "./" of the file, so "././a.jpg" in /p becomes /p/a.jpg. The file is
// expected to be relative; resolve sorts out absolute ones first.
std::string joinPath(const std::string &folder, const std::string &file) {
  std::string rest = file;
  while (rest.compare(0, 2, "./") == 0)
    rest.erase(0, 2);
  if (folder.empty())
    return rest;
  return folder + (folder.back() == '/' ? "" : "/") + rest;
}

std::string logFolder(const std::string &logPath) {
  size_t slash = logPath.find_last_of('/');
  if (slash == std::string::npos)
    return absoluteFolder(".");
  // For a log directly under the root, the part before the slash is empty, which absoluteFolder
  // would take as the current folder.
  return absoluteFolder(slash == 0 ? "/" : logPath.substr(0, slash));
}

std::string formatKind(const std::string &path) {
  size_t dot = path.find_last_of('.');
  size_t slash = path.find_last_of('/');
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash))
    return "";
  std::string ext = path.substr(dot + 1);
  for (char &c : ext)
    c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (ext == "jpg" || ext == "jpe" || ext == "jfif")
    return "jpeg";
  if (ext == "tif")
    return "tiff";
  return ext;
}

// 1500 gives "1.500". ms must not be negative, as the remainder would bring its own minus sign
// after the point.
std::string seconds(long long ms) {
  char text[40];
  std::snprintf(text, sizeof text, "%lld.%03lld", ms / 1000, ms % 1000);
  return text;
}

} // namespace

namespace {

// The folder relative pictures are found in; worked out once for a whole show.
std::string pictureFolder(const showlog::ShowLog &log, const std::string &logPath) {
  // A relative basedir starts from the log's folder, not from the current one.
  std::string folder = logFolder(logPath);
  if (log.hasBasedir && !log.basedir.empty())
    folder = log.basedir[0] == '/' ? log.basedir : joinPath(folder, log.basedir);
  return folder;
}

std::string resolve(const std::string &folder, const std::string &file) {
  if (!file.empty() && file[0] == '/')
    return file;
  return joinPath(folder, file);
}

} // namespace

std::string picturePath(const showlog::ShowLog &log, const std::string &logPath,
                        const std::string &file) {
  return resolve(pictureFolder(log, logPath), file);
}

// A quote inside the path closes the quoted part, adds an escaped quote and opens it again: it's
// becomes 'it'\''s'. Line breaks pass through unchanged, so writeFfconcat refuses them beforehand.
std::string concatQuote(const std::string &path) {
  std::string out = "'";
  for (char c : path) {
    if (c == '\'')
      out += "'\\''";
    else
      out += c;
  }
  return out + "'";
}

std::vector<ConcatEntry> showEntries(const showlog::ShowLog &log, const std::string &logPath) {
  std::vector<ConcatEntry> entries;
  std::string folder = pictureFolder(log, logPath);
  for (const showlog::Record &r : log.displays)
    if (r.showtime > 0)
      entries.push_back({resolve(folder, r.file), r.showtime});
  return entries;
}

// ffmpeg gives every picture one frame and repeats it until the next picture's time; the
// last one it repeats by how far apart the frames before it were, and a final entry's own
// duration counts for nothing. Ending the show on three entries one frame apart makes the
// last picture end where the show ended. Only the entries of the last frames are held.
class EntryWriter {
public:
  // total must be the sum of all the times given to add(), and emit must outlive the writer, which
  // keeps only a reference to it. A show shorter than three frames has its cut at 0, so all of it
  // goes to the tail.
  EntryWriter(long long total, const std::function<void(const ConcatEntry &)> &emit)
      : total_(total), cut_(std::max(0LL, total - 3 * concatFrameMs)), emit_(emit) {}

  void add(const ConcatEntry &e) {
    // An entry that ends by the cut is final and goes out whole.
    if (t_ + e.ms <= cut_) {
      emit_(e);
    } else {
      // A picture running across the cut goes out up to it and is also held for the tail. Were a
      // frame 40 ms, a 1000 ms show would be cut at 880, and a last picture starting at 600 would
      // be written for 280 ms here and 3 times 40 ms in finish().
      if (t_ < cut_)
        emit_({e.path, cut_ - t_});
      // The true start is kept, even when it lies before the cut, so that finish() can tell when
      // the picture ends.
      tail_.push_back({e, t_});
    }
    t_ += e.ms;
  }

  // Gives each one-frame slot the picture that is up at the slot's start; one that comes and goes
  // between two starts is not written. The last slot is shortened where needed, so the durations
  // still add up to the total.
  void finish() {
    size_t at = 0;
    for (long long slot = cut_; slot < total_ && !tail_.empty(); slot += concatFrameMs) {
      // The index only moves forward, as slots and pictures are both in time order, and it stops
      // at the last picture.
      while (at + 1 < tail_.size() && tail_[at].start + tail_[at].entry.ms <= slot)
        ++at;
      emit_({tail_[at].entry.path, std::min(concatFrameMs, total_ - slot)});
    }
  }

private:
  struct Placed {
    ConcatEntry entry;
    long long start;
  };
  long long total_;
  long long cut_;
  long long t_ = 0;
  const std::function<void(const ConcatEntry &)> &emit_;
  std::vector<Placed> tail_;
};

std::vector<ConcatEntry> concatEntries(const std::vector<ConcatEntry> &show) {
  long long total = 0;
  for (const ConcatEntry &e : show)
    total += e.ms;
  std::vector<ConcatEntry> out;
  // A named std::function, because the writer keeps a reference: a lambda passed directly would
  // become a temporary that is gone after the constructor.
  std::function<void(const ConcatEntry &)> emit = [&out](const ConcatEntry &e) {
    out.push_back(e);
  };
  EntryWriter writer(total, emit);
  for (const ConcatEntry &e : show)
    writer.add(e);
  writer.finish();
  return out;
}

bool writeFfconcat(const showlog::ShowLog &log, const std::string &logPath,
                   const showlog::DisplayPass &pass,
                   const std::function<bool(const std::string &)> &out,
                   std::vector<std::string> &warnings, std::string &error) {
  // The pass may be the one that reads the log's folder, which comes before any display.
  std::string folder;
  bool haveFolder = false;
  auto pathOf = [&](const showlog::Record &r) {
    if (!haveFolder) {
      folder = pictureFolder(log, logPath);
      haveFolder = true;
    }
    return resolve(folder, r.file);
  };
  std::set<std::string> kinds;
  size_t records = 0, pictures = 0;
  long long total = 0;
  std::string problem;
  bool ok = pass(
      [&](const showlog::Record &r) {
        ++records;
        // After the first problem the remaining records are only counted, so the first problem is
        // the one reported and an overflowed total is not used.
        if (r.showtime <= 0 || !problem.empty())
          return;
        ++pictures;
        std::string path = pathOf(r);
        if (__builtin_add_overflow(total, r.showtime, &total))
          problem = logPath + ": the show's total time is too long to render";
        else if (path.find_first_of("\r\n") != std::string::npos)
          problem = logPath +
                    ": a picture's name holds a line break, which an ffconcat script "
                    "cannot express: " +
                    path;
        else if (kinds.size() < 2)
          kinds.insert(formatKind(path));
      },
      error);
  if (!ok)
    return false;
  if (!problem.empty()) {
    error = problem;
    return false;
  }
  // Without a timed picture there is nothing to write; the message tells an empty log from one
  // whose displays all lack a show time.
  if (!pictures) {
    error = logPath + (records == 0 ? ": the log holds no display to render"
                                    : ": no display of the log has a show time");
    return false;
  }
  warnings.clear();
  size_t skipped = records - pictures;
  if (skipped)
    warnings.push_back(std::to_string(skipped) + (skipped == 1
                                                      ? " record without show time is left out"
                                                      : " records without show time are left out"));
  if (kinds.size() > 1)
    warnings.push_back("the show mixes picture formats; ffmpeg's concat demuxer decodes "
                       "every picture with the decoder of the first one, so convert "
                       "them to one format before rendering");
  bool written =
      out("ffconcat version 1.0\n# " + std::to_string(pictures) + " pictures, " + seconds(total) +
          " s. The last " + seconds(std::min(3 * concatFrameMs, total)) +
          " s are split into one-frame entries so that ffmpeg ends the video where "
          "the show ended.\n");
  std::function<void(const ConcatEntry &)> emit = [&](const ConcatEntry &e) {
    // Once a write has failed, out is not called again, though the pass runs on to its end.
    written = written && out("file " + concatQuote(e.path) + "\nduration " + seconds(e.ms) + "\n");
  };
  EntryWriter writer(total, emit);
  // Displays a running show has added since the first reading are left out.
  size_t seen = 0;
  ok = pass(
      [&](const showlog::Record &r) {
        // seen counts records without show time too, as the first pass did. If that pass found 10
        // records, the eleventh is ignored here and the total given to the writer still holds.
        if (seen++ >= records || r.showtime <= 0)
          return;
        writer.add({pathOf(r), r.showtime});
      },
      error);
  if (!ok)
    return false;
  writer.finish();
  // Checked after finish(), which writes the tail and may be where the failure comes.
  if (!written) {
    error = logPath + ": the script could not be written";
    return false;
  }
  return true;
}

bool renderFfconcat(const showlog::ShowLog &log, const std::string &logPath, ConcatScript &script,
                    std::string &error) {
  // Built aside, so that a failure leaves the caller's script as it was.
  ConcatScript made;
  bool ok = writeFfconcat(
      log, logPath, showlog::displaysOf(log),
      [&made](const std::string &text) {
        made.text += text;
        return true;
      },
      made.warnings, error);
  if (ok)
    script = made;
  return ok;
}

} // namespace report
