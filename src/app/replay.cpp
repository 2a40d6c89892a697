/*
 * Turns a show log into a tree to walk: one entry per recorded display, with its show time, in a
 * nameless group under a nameless root. Relative names are resolved after the log is read, and the
 * Replay is filled in last, so a failure leaves it untouched.
 */
#include "app/replay.h"

#include "collection/picture_list.h"
#include "platform/cwd.h"
#include "showlog/show_log_reader.h"

#include <algorithm>
#include <climits>

namespace {

// A negative time becomes 0, since below 0 would mean the delay: -5 gives 0.
int showTimeOf(long long ms) {
  return static_cast<int>(std::clamp<long long>(ms, 0, longestShowTime));
}

// Compares the last path component only: in "a/b.png" the slash is at 1, so comparison starts at
// 2.
bool isStartupPicture(const std::string &file, const std::string &startupName) {
  size_t slash = file.rfind('/');
  return file.compare(slash == std::string::npos ? 0 : slash + 1, std::string::npos, startupName) ==
         0;
}

} // namespace

bool readReplay(const std::string &path, const std::string &startupName,
                const std::string &startupPicture, Replay *replay, std::string *error) {
  auto group = std::make_unique<FolderEntry>("");
  size_t count = 0;
  auto add = [&](const std::string &file, int showTime) {
    // Only the first entry can be the startup picture; a later file of that name keeps its own
    // path.
    bool startup = count == 0 && isStartupPicture(file, startupName);
    auto *entry = new FileEntry(startup ? startupPicture : file);
    entry->showTime = showTime;
    group->add(entry);
    ++count;
  };
  showlog::ShowLog log;
  std::string why;
  if (!showlog::readShowLog(path, log, why, [&](const showlog::Record &record) {
        add(record.file, showTimeOf(record.showtime));
      })) {
    *error = "Couldn't read the show log " + path + ": " + why;
    return false;
  }
  // The pending file has no show time to pass on, so -1 leaves it to the delay.
  if (log.hasPending)
    add(log.pendingFile, -1);
  // The original ran in its basedir: its relative paths are found from there wherever the
  // replay runs, and keep their own text when it runs there too.
  char here[PATH_MAX];
  if (log.hasBasedir && !log.basedir.empty() &&
      (!platform::currentFolder(here, sizeof here) || log.basedir != here))
    for (Entry *entry : group->children)
      if (!entry->name.empty() && entry->name[0] != '/' && entry->name != startupPicture)
        entry->name = log.basedir + "/" + entry->name;
  if (count == 0) {
    *error = "The show log " + path + " holds no display to replay";
    return false;
  }
  replay->tree = std::make_unique<FolderEntry>("");
  replay->tree->add(group.release());
  replay->firstDue = log.hasInit ? showTimeOf(log.init.showtime) : -1;
  return true;
}
