// A walk for tests of what drives one: it records every call, keeps its flags as a real walk
// does, never ends and stands on no file.
#pragma once

#include "collection/iterators.h"

#include <string>
#include <vector>

namespace testing_support {

class StandInWalker : public EntryIterator {
public:
  void first() override { calls.push_back("first"); }
  void next() override {
    ++nextCalls;
    calls.push_back("next");
  }
  bool isDone() override { return false; }
  Entry *currentItem() override { return nullptr; }
  void setFlag(WalkFlags mask) override {
    flags |= mask;
    calls.push_back("set " + std::to_string(mask));
  }
  void clearFlag(WalkFlags mask) override {
    flags &= ~mask;
    calls.push_back("clear " + std::to_string(mask));
  }
  bool hasFlag(WalkFlags mask) override { return (flags & mask) != 0; }
  bool isLeaf() override { return false; }
  EntryIterator *clone(platform::Random *) const override {
    StandInWalker *copy = new StandInWalker;
    copy->flags = flags;
    return copy;
  }

  unsigned flags = 0;
  int nextCalls = 0;
  std::vector<std::string> calls;
};

} // namespace testing_support
