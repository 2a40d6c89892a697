// The picture collection: a tree of folder and file entries that mirrors a folder on disk.
// Paths are rebuilt from the parent chain on demand; a folder owns its children.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

class EntryIterator;
class FolderEntry;

namespace platform {
class Random;
}

// Walk flags of the tree iterators, held in one byte.
enum WalkFlags : uint8_t {
  NoFlags = 0,
  Repeat = 1,
  Backward = 2,
  Random = 4,
  NextFolder = 8,
};

// Separator between a folder's path and a child's name.
constexpr char pathSeparator = '/';

class Entry {
public:
  explicit Entry(const std::string &entryName);
  virtual ~Entry();
  Entry(const Entry &) = delete;
  Entry &operator=(const Entry &) = delete;

  virtual bool isPicture() const = 0;
  virtual void add(Entry *child) = 0;
  virtual void sort();
  // A walk whose random picks come from random, which must outlive it and its copies; with
  // nullptr, and in the forms without it, from a generator of the walk's own, seeded 1.
  virtual EntryIterator *createIterator(WalkFlags flags, platform::Random *random) = 0;
  virtual EntryIterator *createIterator(WalkFlags flags) = 0;
  virtual EntryIterator *createIterator() = 0;
  // Byte order of the names, nothing else.
  bool operator<(const Entry &other) const { return name < other.name; }
  bool operator<=(const Entry &other) const { return name <= other.name; }
  // Whether a walk finds a file here: a file, or a folder with a file at any depth. Random
  // walks and jumps use it to keep out of folders with nothing to show.
  virtual bool holdsFile() const = 0;

  // The root's path is its name; every other path is the parent's path, the separator and
  // the name. Below a root with an empty name, paths start with the name itself.
  std::string getPath() const;

  FolderEntry *parent;
  std::string name;
  // Set when the file or folder left the disk during the show: the entry stays in the tree, so
  // that no walk or copy of one is left on freed memory, but it holds no file any more.
  bool removed = false;
};

class FolderEntry : public Entry {
public:
  explicit FolderEntry(const std::string &entryName);
  ~FolderEntry() override;

  bool isPicture() const override;
  void add(Entry *child) override;
  void sort() override;
  EntryIterator *createIterator(WalkFlags flags, platform::Random *random) override;
  EntryIterator *createIterator(WalkFlags flags) override;
  EntryIterator *createIterator() override;
  bool holdsFile() const override;

  std::vector<Entry *> children;
  // Counts the changes to children after the scan, so that an iterator standing here knows to
  // find its place again; entries replaced meanwhile are kept in retired for the walks that
  // may still stand on them.
  uint32_t changes = 0;
  std::vector<Entry *> retired;
  // Forgets the answer of holdsFile here and in every folder above, after a change that
  // could make any of them wrong.
  void forgetHolds();

private:
  // Found out at the first question and kept, since the tree does not change once it is
  // walked; add() forgets an answer that the new child could make wrong.
  enum class Holds : int8_t { unknown, no, yes };
  mutable Holds holds = Holds::unknown;
};

class FileEntry : public Entry {
public:
  explicit FileEntry(const std::string &entryName);

  bool isPicture() const override;
  void add(Entry *child) override;
  EntryIterator *createIterator(WalkFlags flags, platform::Random *random) override;
  EntryIterator *createIterator(WalkFlags flags) override;
  EntryIterator *createIterator() override;
  bool holdsFile() const override;

  // The ms the picture asks to stay on the screen (a list's or a replay's); below 0 it takes
  // the show's delay.
  int showTime = -1;
};
