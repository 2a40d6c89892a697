/*
 * Turns a text list into a tree of two levels, a root with one folder for each group of lines.
 * readPictureListFile picks the stream and readPictureList reads it line by line, making a group
 * only when its first picture arrives. A faulty line is reported and costs only itself or its show
 * time; a failure to open or read the list gives no tree at all.
 */
#include "collection/picture_list.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace {

bool isBlank(const std::string &line) { return line.find_first_not_of(" \t") == std::string::npos; }

// A whole number of ms within the bounds, with nothing else beside it but blanks.
bool readShowTime(const std::string &text, int *ms) {
  size_t begin = text.find_first_not_of(' ');
  size_t end = text.find_last_not_of(' ');
  if (begin == std::string::npos)
    return false;
  long long value = 0;
  for (size_t i = begin; i <= end; ++i) {
    if (text[i] < '0' || text[i] > '9')
      return false;
    value = value * 10 + (text[i] - '0');
    // Checked after each digit, so value stays below ten times the limit plus ten and cannot
    // overflow, however many digits follow.
    if (value > longestShowTime)
      return false;
  }
  *ms = static_cast<int>(value);
  return true;
}

} // namespace

std::unique_ptr<FolderEntry> readPictureList(FILE *in, const std::string &name,
                                             std::string *error) {
  auto root = std::make_unique<FolderEntry>("");
  FolderEntry *group = nullptr;
  char *buffer = nullptr;
  size_t capacity = 0;
  long lineNumber = 0;
  ssize_t length;
  while ((length = getline(&buffer, &capacity, in)) >= 0) {
    ++lineNumber;
    // Built with the length, so that a NUL byte stays in the line and is found below.
    std::string line(buffer, static_cast<size_t>(length));
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r'))
      line.pop_back();
    if (isBlank(line)) {
      // The next picture makes the new group, so several blank lines in a row leave no empty
      // folder.
      group = nullptr;
      continue;
    }
    // A comment doesn't end the group, and '#' counts only as the very first character.
    if (line[0] == '#')
      continue;
    // The show opens a path as a C string, which would end at the NUL: another file than the
    // line names, or a folder.
    if (line.find('\0') != std::string::npos) {
      std::fprintf(stderr,
                   "List %s, line %ld: a NUL byte cannot be part of a file name; the line "
                   "is left out\n",
                   name.c_str(), lineNumber);
      continue;
    }
    int showTime = -1;
    // The last tab parts path and time, so a path with a tab of its own needs a time after it:
    // "a<tab>b.jpg<tab>500" is the picture "a<tab>b.jpg" for 500 ms.
    size_t tab = line.rfind('\t');
    if (tab != std::string::npos) {
      std::string timeText = line.substr(tab + 1);
      line.erase(tab);
      if (!readShowTime(timeText, &showTime)) {
        std::fprintf(stderr,
                     "List %s, line %ld: the show time \"%s\" is not a whole number of ms from 0 "
                     "to %d; the picture takes the delay\n",
                     name.c_str(), lineNumber, timeText.c_str(), longestShowTime);
        showTime = -1;
      }
    }
    if (line.empty()) {
      std::fprintf(stderr, "List %s, line %ld: no picture is named before the tab\n", name.c_str(),
                   lineNumber);
      continue;
    }
    if (!group) {
      group = new FolderEntry("");
      // The root owns the group from here on and frees it on every way out.
      root->add(group);
    }
    auto *file = new FileEntry(line);
    file->showTime = showTime;
    group->add(file);
  }
  // getline returns -1 at the end and on an error alike; only ferror tells them apart.
  bool failed = std::ferror(in) != 0;
  // Saved first, since the calls that follow may change errno.
  int readError = errno;
  std::free(buffer);
  if (failed) {
    *error = "Couldn't read the list " + name + ": " + std::strerror(readError);
    return nullptr;
  }
  return root;
}

std::unique_ptr<FolderEntry> readPictureListFile(const std::string &path, std::string *error) {
  // Standard input is left open; only a stream opened here is closed.
  if (path == "-")
    return readPictureList(stdin, "from standard input", error);
  FILE *in = std::fopen(path.c_str(), "r");
  if (!in) {
    *error = "Couldn't open the list " + path + ": " + std::strerror(errno);
    return nullptr;
  }
  std::unique_ptr<FolderEntry> tree = readPictureList(in, path, error);
  std::fclose(in);
  return tree;
}
