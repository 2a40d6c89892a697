// Iterators over the picture collection. A folder iterator holds only the iterator of its
// current child, so a walk keeps one chain from its folder down to the current file.
#pragma once

#include "collection/entry.h"
#include "platform/random.h"

#include <cstdint>
#include <optional>

class EntryIterator {
public:
  EntryIterator() = default;
  virtual ~EntryIterator() = default;
  EntryIterator(const EntryIterator &) = delete;
  EntryIterator &operator=(const EntryIterator &) = delete;

  virtual void first() = 0;
  virtual void next() = 0;
  virtual bool isDone() = 0;
  // The current file's entry; nullptr when there is none.
  virtual Entry *currentItem() = 0;
  virtual void setFlag(WalkFlags mask) = 0;
  virtual void clearFlag(WalkFlags mask) = 0;
  virtual bool hasFlag(WalkFlags mask) = 0;
  virtual bool isLeaf() = 0;
  // An iterator standing where this one stands, with its own chain, that walks on without
  // moving this one. Its random picks, all down its chain, come from random; with nullptr
  // from the generator this one draws from, which must then outlive the copy.
  virtual EntryIterator *clone(platform::Random *random) const = 0;
  // Stands on target, a file below what this walks, as a walk that reached it would; false
  // when target is not below it or was removed.
  virtual bool moveTo(const Entry *target);
};

class FileIterator : public EntryIterator {
public:
  explicit FileIterator(FileEntry *file);
  void first() override;
  void next() override;
  bool isDone() override;
  Entry *currentItem() override;
  void setFlag(WalkFlags mask) override;
  void clearFlag(WalkFlags mask) override;
  bool hasFlag(WalkFlags mask) override;
  bool isLeaf() override;
  EntryIterator *clone(platform::Random *random) const override;
  bool moveTo(const Entry *target) override;

  FileEntry *entry;
  bool done;
};

class FolderIterator : public EntryIterator {
public:
  // Stands on the first file (the last one with Backward) once made. A folder without
  // children, or without a file at any depth, gives an iterator that is done. Random picks,
  // here and in the iterators it makes below, come from random; with nullptr from a generator
  // it owns, seeded 1.
  FolderIterator(FolderEntry *walked, WalkFlags walkFlags, platform::Random *random = nullptr);
  ~FolderIterator() override;
  void first() override;
  void next() override;
  bool isDone() override;
  Entry *currentItem() override;
  void setFlag(WalkFlags mask) override;
  void clearFlag(WalkFlags mask) override;
  bool hasFlag(WalkFlags mask) override;
  bool isLeaf() override;
  EntryIterator *clone(platform::Random *random) const override;
  bool moveTo(const Entry *target) override;

  FolderEntry *folder;
  int32_t index;
  EntryIterator *child;
  uint8_t flags;

private:
  FolderIterator(const FolderIterator &other, platform::Random *random);
  // Children inserted or replaced during the show move the one index stands on: notePlace
  // remembers it, keepPlace finds it again when the folder has changed since.
  void notePlace();
  void keepPlace();
  int32_t indexOf(const Entry *entry) const;
  int32_t count() const;
  bool inRange() const;
  int32_t step() const;
  int32_t firstIndex() const;
  // Replaces the child iterator by one for the child at index, made with the flags less
  // Repeat.
  void enterChild();
  void position();
  // The ordinary advance once the child has been moved on.
  void passOverDone();
  void jump();

  // Held in the iterator itself, so that a walk costs no allocation beyond its chain.
  std::optional<platform::Random> ownRandom;
  platform::Random *random;
  const Entry *standing = nullptr;
  uint32_t seenChanges = 0;
};

class NullIterator : public EntryIterator {
public:
  void first() override;
  void next() override;
  bool isDone() override;
  Entry *currentItem() override;
  void setFlag(WalkFlags mask) override;
  void clearFlag(WalkFlags mask) override;
  bool hasFlag(WalkFlags mask) override;
  bool isLeaf() override;
  EntryIterator *clone(platform::Random *random) const override;
};
