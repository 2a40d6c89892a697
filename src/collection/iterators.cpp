#include "collection/iterators.h"

#include <algorithm>

static WalkFlags withoutRepeat(uint8_t flags) { return static_cast<WalkFlags>(flags & ~Repeat); }

bool EntryIterator::moveTo(const Entry *) { return false; }

EntryIterator *FolderEntry::createIterator(WalkFlags flags, platform::Random *random) {
  if (children.empty())
    return new NullIterator;
  return new FolderIterator(this, flags, random);
}

EntryIterator *FolderEntry::createIterator(WalkFlags flags) {
  return createIterator(flags, nullptr);
}

EntryIterator *FolderEntry::createIterator() { return createIterator(NoFlags, nullptr); }

EntryIterator *FileEntry::createIterator(WalkFlags, platform::Random *) { return createIterator(); }

EntryIterator *FileEntry::createIterator(WalkFlags) { return createIterator(); }

EntryIterator *FileEntry::createIterator() { return new FileIterator(this); }

FileIterator::FileIterator(FileEntry *file) : entry(file), done(false) {}
void FileIterator::first() { done = false; }
void FileIterator::next() { done = true; }
bool FileIterator::isDone() { return done; }
Entry *FileIterator::currentItem() { return done ? nullptr : entry; }
void FileIterator::setFlag(WalkFlags) {}
void FileIterator::clearFlag(WalkFlags) {}
bool FileIterator::hasFlag(WalkFlags) { return false; }
bool FileIterator::isLeaf() { return true; }
EntryIterator *FileIterator::clone(platform::Random *) const {
  FileIterator *copy = new FileIterator(entry);
  copy->done = done;
  return copy;
}
bool FileIterator::moveTo(const Entry *target) {
  if (target != entry || entry->removed)
    return false;
  done = false;
  return true;
}

void NullIterator::first() {}
void NullIterator::next() {}
bool NullIterator::isDone() { return true; }
Entry *NullIterator::currentItem() { return nullptr; }
void NullIterator::setFlag(WalkFlags) {}
void NullIterator::clearFlag(WalkFlags) {}
bool NullIterator::hasFlag(WalkFlags) { return false; }
bool NullIterator::isLeaf() { return true; }
EntryIterator *NullIterator::clone(platform::Random *) const { return new NullIterator; }

FolderIterator::FolderIterator(FolderEntry *walked, WalkFlags walkFlags, platform::Random *given)
    : folder(walked), index(0), child(nullptr), flags(walkFlags), random(given) {
  if (!random) {
    // rand()'s sequence before any srand().
    ownRandom.emplace(1);
    random = &*ownRandom;
  }
  position();
  notePlace();
}

// The chain is cloned once random is set, so that every level of the copy draws from it.
FolderIterator::FolderIterator(const FolderIterator &other, platform::Random *given)
    : EntryIterator(), folder(other.folder), index(other.index), child(nullptr), flags(other.flags),
      random(given ? given : other.random), standing(other.standing),
      seenChanges(other.seenChanges) {
  child = other.child->clone(random);
}

FolderIterator::~FolderIterator() { delete child; }

EntryIterator *FolderIterator::clone(platform::Random *given) const {
  return new FolderIterator(*this, given);
}

int32_t FolderIterator::count() const { return static_cast<int32_t>(folder->children.size()); }

bool FolderIterator::inRange() const { return index >= 0 && index < count(); }

int32_t FolderIterator::step() const { return (flags & Backward) ? -1 : 1; }

int32_t FolderIterator::firstIndex() const { return (flags & Backward) ? count() - 1 : 0; }

void FolderIterator::enterChild() {
  // The old chain goes first, so that a walk never holds two chains at once.
  delete child;
  child = nullptr;
  if (inRange() && !folder->children[static_cast<size_t>(index)]->removed)
    child =
        folder->children[static_cast<size_t>(index)]->createIterator(withoutRepeat(flags), random);
  else
    child = new NullIterator;
}

void FolderIterator::position() {
  index = firstIndex();
  seenChanges = folder->changes;
  enterChild();
  if (child->isDone())
    next();
}

void FolderIterator::notePlace() {
  seenChanges = folder->changes;
  standing = inRange() ? folder->children[static_cast<size_t>(index)] : nullptr;
}

int32_t FolderIterator::indexOf(const Entry *entry) const {
  const std::vector<Entry *> &c = folder->children;
  // The children are in name order, and a replaced entry's successor has its name.
  auto at = std::lower_bound(c.begin(), c.end(), entry->name,
                             [](const Entry *e, const std::string &n) { return e->name < n; });
  if (at != c.end() && (*at == entry || (*at)->name == entry->name))
    return static_cast<int32_t>(at - c.begin());
  auto found = std::find(c.begin(), c.end(), entry);
  return found == c.end() ? -1 : static_cast<int32_t>(found - c.begin());
}

void FolderIterator::keepPlace() {
  if (seenChanges == folder->changes)
    return;
  if (standing) {
    int32_t at = indexOf(standing);
    if (at >= 0)
      index = at;
  } else if (index >= 0) {
    // Past the end stays past the end.
    index = count();
  }
  seenChanges = folder->changes;
}

void FolderIterator::first() {
  position();
  notePlace();
}

void FolderIterator::next() {
  keepPlace();
  if (flags & NextFolder) {
    jump();
  } else {
    child->next();
    passOverDone();
  }
  notePlace();
}

bool FolderIterator::moveTo(const Entry *target) {
  const Entry *below = target;
  while (below && below->parent != folder)
    below = below->parent;
  if (!below || below->removed)
    return false;
  keepPlace();
  int32_t at = indexOf(below);
  if (at < 0)
    return false;
  index = at;
  enterChild();
  bool moved = child->moveTo(target);
  notePlace();
  return moved;
}

void FolderIterator::passOverDone() {
  while (child->isDone()) {
    if (!inRange() && !(flags & Repeat))
      return;
    if (!folder->holdsFile()) {
      // Nothing below could ever be shown: finish here rather than search (Random) or
      // restart (Repeat) without end. The finished chain below goes too: every isDone above
      // would otherwise ask all the way down it, which for deeply nested empty folders costs
      // the square of their depth on each step of the walk.
      index = (flags & Backward) ? -1 : count();
      delete child;
      child = new NullIterator;
      return;
    }
    if (flags & Random) {
      // Picks that would only find nothing to show are drawn again without being entered.
      do {
        index = random->next() % count();
      } while (!folder->children[static_cast<size_t>(index)]->holdsFile());
    } else {
      index += step();
    }
    if (inRange())
      enterChild();
    else if (flags & Repeat)
      position();
  }
}

void FolderIterator::jump() {
  index += step();
  while (inRange()) {
    enterChild();
    if (!child->isLeaf())
      break;
    index += step();
  }
  if (!inRange()) {
    index = firstIndex();
    enterChild();
  }
  // A folder with nothing to show at any depth, or an empty folder reached by wrapping
  // around: carry on as an ordinary advance, so that the walk stands on a file again. It
  // must be ordinary all the way: a restart by Repeat that jumped again would pass over the
  // files once more and could circle for ever.
  if (!child->isDone())
    return;
  uint8_t jumping = flags & NextFolder;
  flags = static_cast<uint8_t>(flags & ~NextFolder);
  passOverDone();
  flags = static_cast<uint8_t>(flags | jumping);
}

bool FolderIterator::isDone() {
  keepPlace();
  return !inRange() && child->isDone();
}

Entry *FolderIterator::currentItem() { return child->currentItem(); }

void FolderIterator::setFlag(WalkFlags mask) {
  child->setFlag(mask);
  flags = static_cast<uint8_t>(flags | mask);
}

void FolderIterator::clearFlag(WalkFlags mask) {
  child->clearFlag(mask);
  flags = static_cast<uint8_t>(flags & ~mask);
}

bool FolderIterator::hasFlag(WalkFlags mask) { return (flags & mask) == mask; }

bool FolderIterator::isLeaf() { return false; }
