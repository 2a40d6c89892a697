#include "report/ffconcat_script.h"

#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <climits>
#include <cstdio>
#include <set>

namespace report {

namespace {

std::string currentFolder() {
  char buffer[PATH_MAX];
  if (!getcwd(buffer, sizeof buffer))
    return ".";
  return buffer;
}

std::string absoluteFolder(const std::string &folder) {
  if (!folder.empty() && folder[0] == '/')
    return folder;
  std::string cwd = currentFolder();
  if (folder.empty() || folder == ".")
    return cwd;
  std::string rest = folder.compare(0, 2, "./") == 0 ? folder.substr(2) : folder;
  return cwd + (cwd.back() == '/' ? "" : "/") + rest;
}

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

std::string seconds(long long ms) {
  char text[40];
  std::snprintf(text, sizeof text, "%lld.%03lld", ms / 1000, ms % 1000);
  return text;
}

} // namespace

std::string picturePath(const ShowLog &log, const std::string &logPath, const std::string &file) {
  if (!file.empty() && file[0] == '/')
    return file;
  std::string folder = logFolder(logPath);
  if (log.hasBasedir && !log.basedir.empty())
    folder = log.basedir[0] == '/' ? log.basedir : joinPath(folder, log.basedir);
  return joinPath(folder, file);
}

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

std::vector<ConcatEntry> showEntries(const ShowLog &log, const std::string &logPath) {
  std::vector<ConcatEntry> entries;
  for (const Record &r : log.displays)
    if (r.showtime > 0)
      entries.push_back({picturePath(log, logPath, r.file), r.showtime});
  return entries;
}

// ffmpeg gives every picture one frame and repeats it until the next picture's time; the
// last one it repeats by how far apart the frames before it were, and a final entry's own
// duration counts for nothing. Ending the show on three entries one frame apart makes the
// last picture end where the show ended.
std::vector<ConcatEntry> concatEntries(const std::vector<ConcatEntry> &show) {
  std::vector<ConcatEntry> out;
  long long total = 0;
  for (const ConcatEntry &e : show)
    total += e.ms;
  long long cut = std::max(0LL, total - 3 * concatFrameMs);
  long long t = 0;
  for (const ConcatEntry &e : show) {
    if (t + e.ms <= cut)
      out.push_back(e);
    else if (t < cut)
      out.push_back({e.path, cut - t});
    t += e.ms;
  }
  size_t at = 0;
  long long atStart = 0;
  for (long long slot = cut; slot < total; slot += concatFrameMs) {
    while (at + 1 < show.size() && atStart + show[at].ms <= slot) {
      atStart += show[at].ms;
      ++at;
    }
    out.push_back({show[at].path, std::min(concatFrameMs, total - slot)});
  }
  return out;
}

bool renderFfconcat(const ShowLog &log, const std::string &logPath, ConcatScript &script,
                    std::string &error) {
  std::vector<ConcatEntry> show = showEntries(log, logPath);
  if (show.empty()) {
    error = logPath + (log.displays.empty() ? ": the log holds no display to render"
                                            : ": no display of the log has a show time");
    return false;
  }
  std::set<std::string> kinds;
  long long total = 0;
  for (const ConcatEntry &e : show) {
    if (__builtin_add_overflow(total, e.ms, &total)) {
      error = logPath + ": the show's total time is too long to render";
      return false;
    }
    if (e.path.find_first_of("\r\n") != std::string::npos) {
      error = logPath +
              ": a picture's name holds a line break, which an ffconcat script "
              "cannot express: " +
              e.path;
      return false;
    }
    kinds.insert(formatKind(e.path));
  }
  script = ConcatScript();
  size_t skipped = log.displays.size() - show.size();
  if (skipped)
    script.warnings.push_back(std::to_string(skipped) +
                              (skipped == 1 ? " record without show time is left out"
                                            : " records without show time are left out"));
  if (kinds.size() > 1)
    script.warnings.push_back("the show mixes picture formats; ffmpeg's concat demuxer decodes "
                              "every picture with the decoder of the first one, so convert "
                              "them to one format before rendering");
  std::string &s = script.text;
  s = "ffconcat version 1.0\n";
  s += "# " + std::to_string(show.size()) + " pictures, " + seconds(total) + " s. The last " +
       seconds(std::min(3 * concatFrameMs, total)) +
       " s are split into one-frame entries so that ffmpeg ends the video where the show "
       "ended.\n";
  for (const ConcatEntry &e : concatEntries(show))
    s += "file " + concatQuote(e.path) + "\nduration " + seconds(e.ms) + "\n";
  return true;
}

} // namespace report
