// Any bytes as a picture list, read through an in-memory stream. Beyond not crashing, leaking or
// stalling: every group is a folder with pictures in it, every picture's path is (a part of) one
// line, without its end, without a NUL that would cut it short where the show opens it, and no
// comment; its show time is the delay (below 0) or a whole number of ms up to the longest; and
// there are no more pictures than lines.
#include "collection/picture_list.h"
#include "fuzz_checks.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

using fuzz::require;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  // fmemopen takes no empty buffer.
  if (size == 0)
    return 0;
  std::vector<char> bytes(data, data + size);
  FILE *in = fmemopen(bytes.data(), bytes.size(), "r");
  require(in != nullptr, "fmemopen failed", std::to_string(size) + " bytes");
  // The list's messages about its lines are no findings: they go nowhere, while the
  // sanitizers and libFuzzer, which write to the descriptor itself, still report.
  static FILE *nowhere = std::fopen("/dev/null", "w");
  FILE *messages = stderr;
  stderr = nowhere;
  std::string error;
  std::unique_ptr<FolderEntry> root = readPictureList(in, "fuzz", &error);
  stderr = messages;
  std::fclose(in);
  require(root != nullptr, "a list in memory that cannot be read", error);
  size_t lines = 1;
  for (char c : bytes)
    lines += c == '\n';
  size_t pictures = 0;
  for (const Entry *group : root->children) {
    require(!group->isPicture() && group->name.empty(), "a group that is no folder", group->name);
    const auto *folder = static_cast<const FolderEntry *>(group);
    require(!folder->children.empty(), "an empty group", "");
    for (const Entry *e : folder->children) {
      require(e->isPicture(), "a folder inside a group", e->name);
      std::string path = e->getPath();
      require(!path.empty() && path == e->name, "a path that is not its line", path);
      require(path.find_first_of(std::string("\n\0", 2)) == std::string::npos,
              "a path with a line end or a NUL in it", path);
      require(path[0] != '#', "a comment taken for a path", path);
      int t = static_cast<const FileEntry *>(e)->showTime;
      require(t == -1 || (t >= 0 && t <= longestShowTime), "a show time out of bounds",
              std::to_string(t));
      ++pictures;
    }
  }
  require(pictures <= lines, "more pictures than lines", std::to_string(pictures));
  return 0;
}
