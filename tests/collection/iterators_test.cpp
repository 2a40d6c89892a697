/*
 * Checks how iterators made from a folder tree move through its files: forwards, backwards,
 * repeating, at random and jumping to the next folder. A test builds a tree, asks an entry for an
 * iterator, then changes flags and position and compares where the walk stands, often as a list of
 * paths ending in "done". The iterators point into the tree, so the tree has to outlive them. The
 * global allocation operators are replaced for the whole program and share one counter, which the
 * last test reads to measure how much a walk keeps on the heap.
 */
#include "collection/iterators.h"

#include "collection_fixtures.h"
#include "platform/random.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdlib>
#include <memory>
#include <new>
#include <random>
#include <set>
#include <string>
#include <vector>

// Counting every allocation of the test program shows what a walk holds at any moment. Every
// form of the operators is replaced, so that no allocation made by a library's own operator
// (the sanitizer's, say) is ever handed to ours to free, or the other way round.
static std::atomic<long> liveAllocations{0};

// Returns null on failure and counts only blocks really handed out, so the counter stays level
// with the calls to countedFree.
static void *countedAlloc(std::size_t size, std::size_t align) {
  // malloc may answer a request for 0 bytes with null, which the callers would take for a failure.
  if (size == 0)
    size = 1;
  // aligned_alloc wants a size that is a multiple of the alignment, so the size is rounded up: 100
  // bytes at alignment 64 become (100 + 63) / 64 * 64 = 128.
  void *p = align > alignof(std::max_align_t)
                ? std::aligned_alloc(align, (size + align - 1) / align * align)
                : std::malloc(size);
  if (p)
    ++liveAllocations;
  return p;
}
// Serves the forms of new that must not return null. Running out of memory ends the program here
// instead of throwing std::bad_alloc.
static void *countedAllocOrAbort(std::size_t size, std::size_t align) {
  void *p = countedAlloc(size, align);
  if (!p)
    std::abort();
  return p;
}
// One function can serve every form of delete, because std::free takes blocks from both malloc and
// aligned_alloc. Null was never counted as an allocation, so it must not lower the counter.
static void countedFree(void *p) noexcept {
  if (!p)
    return;
  --liveAllocations;
  std::free(p);
}

// An alignment equal to this one is not above the limit in countedAlloc, so the ordinary forms of
// new go to malloc.
static constexpr std::size_t plain = alignof(std::max_align_t);
static std::size_t alignOf(std::align_val_t a) { return static_cast<std::size_t>(a); }

void *operator new(std::size_t n) { return countedAllocOrAbort(n, plain); }
void *operator new[](std::size_t n) { return countedAllocOrAbort(n, plain); }
// The nothrow forms report failure by returning null, so they call countedAlloc directly and skip
// the abort.
void *operator new(std::size_t n, const std::nothrow_t &) noexcept {
  return countedAlloc(n, plain);
}
void *operator new[](std::size_t n, const std::nothrow_t &) noexcept {
  return countedAlloc(n, plain);
}
void *operator new(std::size_t n, std::align_val_t a) { return countedAllocOrAbort(n, alignOf(a)); }
void *operator new[](std::size_t n, std::align_val_t a) {
  return countedAllocOrAbort(n, alignOf(a));
}
void *operator new(std::size_t n, std::align_val_t a, const std::nothrow_t &) noexcept {
  return countedAlloc(n, alignOf(a));
}
void *operator new[](std::size_t n, std::align_val_t a, const std::nothrow_t &) noexcept {
  return countedAlloc(n, alignOf(a));
}
void operator delete(void *p) noexcept { countedFree(p); }
void operator delete[](void *p) noexcept { countedFree(p); }
// The size and alignment given to the other forms of delete are not needed: the counter counts
// blocks, not bytes.
void operator delete(void *p, std::size_t) noexcept { countedFree(p); }
void operator delete[](void *p, std::size_t) noexcept { countedFree(p); }
void operator delete(void *p, const std::nothrow_t &) noexcept { countedFree(p); }
void operator delete[](void *p, const std::nothrow_t &) noexcept { countedFree(p); }
void operator delete(void *p, std::align_val_t) noexcept { countedFree(p); }
void operator delete[](void *p, std::align_val_t) noexcept { countedFree(p); }
void operator delete(void *p, std::size_t, std::align_val_t) noexcept { countedFree(p); }
void operator delete[](void *p, std::size_t, std::align_val_t) noexcept { countedFree(p); }
void operator delete(void *p, std::align_val_t, const std::nothrow_t &) noexcept { countedFree(p); }
void operator delete[](void *p, std::align_val_t, const std::nothrow_t &) noexcept {
  countedFree(p);
}

namespace {

using collection_test::current;
using collection_test::makeTree;
using collection_test::walk;
using Walk = std::vector<std::string>;

// Sorting makes the expected order independent of the order in which the paths are listed, so a
// test can list e.jpg first and still expect a.jpg first.
std::unique_ptr<FolderEntry> sortedTree(const std::string &root,
                                        const std::vector<std::string> &paths) {
  auto tree = makeTree(root, paths);
  tree->sort();
  return tree;
}

// The flag is up for a single step only. Left set, it would turn each later next() into a jump as
// well.
void jump(EntryIterator &it) {
  it.setFlag(NextFolder);
  it.next();
  it.clearFlag(NextFolder);
}

// Moves the walk on until it stands on path; false when it finishes first.
bool advanceTo(EntryIterator &it, const std::string &path) {
  // A walk with Repeat never finishes, so the limit of 100 positions keeps a wrong path from
  // looping forever. The position is compared before moving, so a walk already on path stays where
  // it is.
  for (int i = 0; i < 100 && !it.isDone(); ++i) {
    if (current(it) == path)
      return true;
    it.next();
  }
  return false;
}

// The root "." holding a.jpg, b with c.jpg and d.jpg, and e.jpg.
class WorkedExample : public ::testing::Test {
protected:
  std::unique_ptr<FolderEntry> root = sortedTree(".", {"e.jpg", "b/d.jpg", "a.jpg", "b/c.jpg"});
  // Declared after root, so it is destroyed before the tree it points into.
  std::unique_ptr<EntryIterator> walker{root->createIterator()};
};

TEST_F(WorkedExample, ForwardThenDoneAndFirstStartsAgain) {
  EXPECT_EQ((Walk{"./a.jpg", "./b/c.jpg", "./b/d.jpg", "./e.jpg", "done"}), walk(*walker));
  // Advancing a finished walk is allowed and changes nothing; only first() brings this one back.
  walker->next();
  EXPECT_TRUE(walker->isDone());
  EXPECT_EQ(nullptr, walker->currentItem());
  walker->first();
  EXPECT_EQ((Walk{"./a.jpg", "./b/c.jpg", "./b/d.jpg", "./e.jpg", "done"}), walk(*walker));
}

TEST_F(WorkedExample, BackwardEntersFoldersAtTheirLastChild) {
  walker->setFlag(Backward);
  // Setting Backward does not move the walk, which still stands on a.jpg. It takes first() to
  // place it at the last child, whereas an iterator created with Backward, as below, starts there.
  walker->first();
  EXPECT_EQ((Walk{"./e.jpg", "./b/d.jpg", "./b/c.jpg", "./a.jpg", "done"}), walk(*walker));
  std::unique_ptr<EntryIterator> made{root->createIterator(Backward)};
  EXPECT_EQ((Walk{"./e.jpg", "./b/d.jpg", "./b/c.jpg", "./a.jpg", "done"}), walk(*made));
}

TEST_F(WorkedExample, TurningBackReachesTheWholeChain) {
  ASSERT_TRUE(advanceTo(*walker, "./b/d.jpg"));
  // The flag has to reach the iterator inside b as well as the root's. With the root alone turned
  // round, b would run out after d.jpg and the walk would go straight to a.jpg, missing c.jpg.
  walker->setFlag(Backward);
  EXPECT_EQ((Walk{"./b/d.jpg", "./b/c.jpg", "./a.jpg", "done"}), walk(*walker));
  walker->next();
  EXPECT_TRUE(walker->isDone());
}

TEST_F(WorkedExample, RepeatSetInsideAFolderKeepsTheWalkThere) {
  ASSERT_TRUE(advanceTo(*walker, "./b/c.jpg"));
  // The iterator inside b now repeats too, and since it never runs out, the root's iterator gets
  // no turn to move on to e.jpg.
  walker->setFlag(Repeat);
  // walk() also steps past the last entry it records. After the sixth, d.jpg, the walk has wrapped
  // to c.jpg, which is where the next list begins.
  EXPECT_EQ((Walk{"./b/c.jpg", "./b/d.jpg", "./b/c.jpg", "./b/d.jpg", "./b/c.jpg", "./b/d.jpg"}),
            walk(*walker, 6));
  walker->clearFlag(Repeat);
  EXPECT_EQ((Walk{"./b/c.jpg", "./b/d.jpg", "./e.jpg", "done"}), walk(*walker));
}

TEST_F(WorkedExample, RepeatSetAtTheTopIsNotHandedToFoldersMadeLater) {
  // At this moment the root's child is the file a.jpg, so only the root's iterator takes the flag.
  // If the iterator later made for b inherited it, the walk would circle in b and never reach
  // e.jpg.
  walker->setFlag(Repeat);
  EXPECT_EQ((Walk{"./a.jpg", "./b/c.jpg", "./b/d.jpg", "./e.jpg", "./a.jpg", "./b/c.jpg",
                  "./b/d.jpg", "./e.jpg", "./a.jpg"}),
            walk(*walker, 9));
  ASSERT_TRUE(advanceTo(*walker, "./b/c.jpg"));
  auto *top = dynamic_cast<FolderIterator *>(walker.get());
  ASSERT_NE(nullptr, top);
  auto *inB = dynamic_cast<FolderIterator *>(top->child);
  ASSERT_NE(nullptr, inB);
  EXPECT_TRUE(top->hasFlag(Repeat));
  EXPECT_FALSE(inB->hasFlag(Repeat));
}

TEST_F(WorkedExample, FlagsReachTheChainAndNewChildrenTakeThemLessRepeat) {
  // Combining two enumerators with | gives an integer, hence the cast back to WalkFlags.
  walker->setFlag(static_cast<WalkFlags>(Repeat | Backward));
  walker->clearFlag(Backward);
  ASSERT_TRUE(advanceTo(*walker, "./b/c.jpg"));
  auto *top = static_cast<FolderIterator *>(walker.get());
  auto *inB = dynamic_cast<FolderIterator *>(top->child);
  ASSERT_NE(nullptr, inB);
  EXPECT_EQ(Repeat, top->flags);
  EXPECT_EQ(0, inB->flags);
  // Inheritance leaves Repeat out only when a child is made. Setting it now, while the child for b
  // exists, passes it down along with Backward.
  walker->setFlag(static_cast<WalkFlags>(Backward | Repeat));
  EXPECT_EQ(Backward | Repeat, inB->flags);
  EXPECT_TRUE(walker->hasFlag(static_cast<WalkFlags>(Backward | Repeat)));
  walker->clearFlag(Repeat);
  EXPECT_EQ(Backward, inB->flags);
  // hasFlag with several bits asks for all of them: Backward alone is still set here, and the
  // answer is false.
  EXPECT_FALSE(walker->hasFlag(static_cast<WalkFlags>(Backward | Repeat)));
  EXPECT_TRUE(walker->hasFlag(Backward));
}

TEST_F(WorkedExample, FirstKeepsTheFlags) {
  walker->setFlag(static_cast<WalkFlags>(Backward | Repeat));
  walker->first();
  EXPECT_EQ("./e.jpg", current(*walker));
  EXPECT_TRUE(walker->hasFlag(static_cast<WalkFlags>(Backward | Repeat)));
}

// A jump passes over files in search of a folder and, finding none, wraps to the end where a walk
// in that direction starts. From b/c.jpg forwards, e.jpg is passed over as a file and the walk
// lands on a.jpg. Backwards from b/c.jpg, a.jpg is passed over and it lands on e.jpg.
TEST_F(WorkedExample, AJumpLandsInTheNextFolderOrWrapsAround) {
  struct Case {
    bool backward;
    const char *from;
    const char *landed;
  } cases[] = {
      {false, "./a.jpg", "./b/c.jpg"}, {false, "./b/c.jpg", "./a.jpg"},
      {false, "./b/d.jpg", "./a.jpg"}, {false, "./e.jpg", "./a.jpg"},
      {true, "./a.jpg", "./e.jpg"},    {true, "./e.jpg", "./b/d.jpg"},
      {true, "./b/c.jpg", "./e.jpg"},
  };
  for (const Case &c : cases) {
    std::unique_ptr<EntryIterator> it{root->createIterator(c.backward ? Backward : NoFlags)};
    ASSERT_TRUE(advanceTo(*it, c.from)) << c.from;
    jump(*it);
    EXPECT_FALSE(it->isDone()) << c.from;
    EXPECT_EQ(c.landed, current(*it)) << c.from << (c.backward ? " backward" : "");
    EXPECT_FALSE(it->hasFlag(NextFolder));
    // An iterator made during the jump is created while NextFolder is set, so clearing the flag
    // must reach it too. When the jump landed on a file the cast gives null and there is nothing
    // to check.
    if (auto *sub =
            dynamic_cast<FolderIterator *>(static_cast<FolderIterator *>(it.get())->child)) {
      EXPECT_FALSE(sub->hasFlag(NextFolder));
    }
  }
}

TEST_F(WorkedExample, AJumpFromTheEndOfAFinishedWalkStartsAtTheFirstChild) {
  walk(*walker);
  ASSERT_TRUE(walker->isDone());
  // Unlike an ordinary next(), a jump does move a finished walk, since it wraps around even
  // without Repeat.
  jump(*walker);
  EXPECT_EQ("./a.jpg", current(*walker));
}

// The iterator made for b inherits Random and, always having another pick, never runs out, so the
// root does not get to choose again. Many seeds are tried because a single one might never enter b
// or never pick a.jpg twice running.
TEST_F(WorkedExample, RandomStaysInsideTheFolderItPicksUntilCleared) {
  bool enteredB = false;
  bool repeatedAtOnce = false;
  for (unsigned seed = 1; seed <= 30; ++seed) {
    platform::Random random(seed);
    std::unique_ptr<EntryIterator> it{root->createIterator(NoFlags, &random)};
    it->setFlag(Random);
    bool inB = false;
    std::string previous = current(*it);
    for (int step = 0; step < 200; ++step) {
      it->next();
      ASSERT_FALSE(it->isDone()) << "seed " << seed;
      std::string now = current(*it);
      ASSERT_TRUE(now == "./a.jpg" || now == "./b/c.jpg" || now == "./b/d.jpg" || now == "./e.jpg")
          << now;
      if (inB) {
        // rfind with start position 0 can match only at the beginning, so this tests for the
        // prefix "./b/".
        EXPECT_EQ(0u, now.rfind("./b/", 0)) << "left b: " << now << " seed " << seed;
      }
      inB = inB || now.rfind("./b/", 0) == 0;
      repeatedAtOnce = repeatedAtOnce || (now == previous && now == "./a.jpg");
      previous = now;
    }
    if (!inB)
      continue;
    enteredB = true;
    // Without Random the walk goes on in order from wherever the last pick left it, which inside b
    // can be either file, hence two acceptable endings.
    it->clearFlag(Random);
    Walk rest = walk(*it);
    Walk fromC = {"./b/c.jpg", "./b/d.jpg", "./e.jpg", "done"};
    Walk fromD = {"./b/d.jpg", "./e.jpg", "done"};
    EXPECT_TRUE(rest == fromC || rest == fromD) << ::testing::PrintToString(rest);
  }
  EXPECT_TRUE(enteredB);
  EXPECT_TRUE(repeatedAtOnce);
}

TEST_F(WorkedExample, RandomPlaysNoPartInWhereAWalkStarts) {
  platform::Random random(3);
  walker.reset(root->createIterator(NoFlags, &random));
  walker->setFlag(Random);
  // One right answer could be luck. Even picks among three children would give a.jpg ten times
  // running about once in 59049 tries.
  for (int i = 0; i < 10; ++i) {
    walker->first();
    EXPECT_EQ("./a.jpg", current(*walker));
  }
}

TEST_F(WorkedExample, ABackwardAdvanceFromTheFirstFileEndsTheWalk) {
  walker->setFlag(Backward);
  EXPECT_EQ((Walk{"./a.jpg", "done"}), walk(*walker));
  walker->next();
  walker->next();
  EXPECT_TRUE(walker->isDone());
  EXPECT_EQ(nullptr, walker->currentItem());
}

TEST(IteratorTest, EachEntryMakesItsKindOfIterator) {
  FileEntry file("x.jpg");
  FolderEntry empty("e");
  auto folder = makeTree("f", {"x.jpg"});
  for (WalkFlags flags : {NoFlags, static_cast<WalkFlags>(Backward | Random | Repeat)}) {
    std::unique_ptr<EntryIterator> fileIt{file.createIterator(flags)};
    ASSERT_NE(nullptr, dynamic_cast<FileIterator *>(fileIt.get()));
    EXPECT_FALSE(fileIt->isDone());
    EXPECT_EQ(&file, fileIt->currentItem());
    // NoFlags has no bit to ask about, so Backward is asked for in that round.
    EXPECT_FALSE(fileIt->hasFlag(flags == NoFlags ? Backward : flags));
    std::unique_ptr<EntryIterator> nullIt{empty.createIterator(flags)};
    EXPECT_NE(nullptr, dynamic_cast<NullIterator *>(nullIt.get()));
    std::unique_ptr<EntryIterator> folderIt{folder->createIterator(flags)};
    auto *asFolder = dynamic_cast<FolderIterator *>(folderIt.get());
    ASSERT_NE(nullptr, asFolder);
    // A flag passed to createIterator is taken whole, Repeat included; leaving Repeat out applies
    // only to the children a walk makes for itself.
    EXPECT_EQ(flags, asFolder->flags);
    EXPECT_EQ(folder.get(), asFolder->folder);
  }
  std::unique_ptr<EntryIterator> plain{folder->createIterator()};
  EXPECT_EQ(0, static_cast<FolderIterator *>(plain.get())->flags);
}

TEST(IteratorTest, FileAndNullIteratorsHoldNoFlags) {
  FileEntry file("x.jpg");
  FileIterator fileIt(&file);
  NullIterator nullIt;
  // The casts give both pointers the same type, without which the braced list has no element type
  // to deduce.
  for (EntryIterator *it :
       {static_cast<EntryIterator *>(&fileIt), static_cast<EntryIterator *>(&nullIt)}) {
    it->setFlag(static_cast<WalkFlags>(Repeat | Backward | Random | NextFolder));
    for (WalkFlags flag : {Repeat, Backward, Random, NextFolder})
      EXPECT_FALSE(it->hasFlag(flag));
    EXPECT_TRUE(it->isLeaf());
  }
  EXPECT_FALSE(fileIt.isDone());
  // A file is a walk of one position: next() finishes it and first() brings it back.
  fileIt.next();
  EXPECT_TRUE(fileIt.isDone());
  EXPECT_EQ(nullptr, fileIt.currentItem());
  fileIt.first();
  EXPECT_EQ(&file, fileIt.currentItem());

  EXPECT_TRUE(nullIt.isDone());
  nullIt.first();
  nullIt.next();
  EXPECT_TRUE(nullIt.isDone());
  EXPECT_EQ(nullptr, nullIt.currentItem());

  auto folder = makeTree("f", {"x.jpg"});
  std::unique_ptr<EntryIterator> folderIt{folder->createIterator()};
  EXPECT_FALSE(folderIt->isLeaf());
}

// A trailing slash in a path makes an empty folder. In the third row x is entered at the empty
// x/e, so the walk has to move on within x to y.jpg before it may stop. In the last row no file
// exists and the walk is done from the start.
TEST(IteratorTest, FoldersWithNothingToShowArePassedOver) {
  struct Case {
    std::vector<std::string> tree;
    bool backward;
    Walk expected;
  } cases[] = {
      {{"a.jpg", "f/", "g.jpg"}, false, {"a.jpg", "g.jpg", "done"}},
      {{"a.jpg", "f/", "g.jpg"}, true, {"g.jpg", "a.jpg", "done"}},
      {{"x/e/", "x/y.jpg", "x/z.jpg"}, false, {"x/y.jpg", "x/z.jpg", "done"}},
      {{"x/e/", "x/y.jpg", "x/z.jpg"}, true, {"x/z.jpg", "x/y.jpg", "done"}},
      {{"a/", "b/c/", "b/d/e/", "f.jpg", "g/"}, false, {"f.jpg", "done"}},
      {{"a/", "b/c/", "b/d/e/", "f.jpg", "g/"}, true, {"f.jpg", "done"}},
      {{"a/", "b/c/"}, false, {"done"}},
  };
  for (const Case &c : cases) {
    auto root = sortedTree("", c.tree);
    std::unique_ptr<EntryIterator> it{root->createIterator(c.backward ? Backward : NoFlags)};
    EXPECT_EQ(c.expected, walk(*it)) << ::testing::PrintToString(c.tree);
  }
}

TEST(IteratorTest, DeeplyNestedEmptyFoldersCostAStepInProportionToTheirDepth) {
  // 3000 levels: a step that asked down the whole finished chain at every level took seconds.
  std::string deep;
  for (int i = 0; i < 3000; ++i)
    deep += "d/";
  auto root = sortedTree("", {"a.jpg", deep});
  // With Repeat, each next() leaves a.jpg, goes through the whole empty chain, finds nothing and
  // wraps back to a.jpg. The 20 steps thus cross the 3000 levels 20 times.
  std::unique_ptr<EntryIterator> it{root->createIterator(Repeat)};
  auto started = std::chrono::steady_clock::now();
  for (int i = 0; i < 20; ++i) {
    it->next();
    ASSERT_FALSE(it->isDone());
    ASSERT_EQ("a.jpg", it->currentItem()->name);
  }
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(2));
}

TEST(IteratorTest, ARootWithoutChildrenGivesAWalkThatIsAlwaysDone) {
  FolderEntry root(".");
  std::unique_ptr<EntryIterator> it{root.createIterator()};
  ASSERT_NE(nullptr, dynamic_cast<NullIterator *>(it.get()));
  it->first();
  EXPECT_TRUE(it->isDone());
  EXPECT_EQ(nullptr, it->currentItem());
}

TEST(IteratorTest, AJumpInAFolderWithASingleChildStartsItsWalkAgain) {
  auto root = sortedTree(".", {"only/p.jpg", "only/q.jpg"});
  std::unique_ptr<EntryIterator> it{root->createIterator()};
  ASSERT_TRUE(advanceTo(*it, "./only/q.jpg"));
  // The root has no other folder to go to, so it wraps round to the same one and enters it afresh
  // at p.jpg.
  jump(*it);
  EXPECT_EQ("./only/p.jpg", current(*it));

  auto single = sortedTree(".", {"x.jpg"});
  std::unique_ptr<EntryIterator> one{single->createIterator()};
  jump(*one);
  EXPECT_EQ("./x.jpg", current(*one));
}

TEST(IteratorTest, ANewFolderWhoseFirstChildIsEmptyRunsItsPositioningAsAJump) {
  // While NextFolder is set the files after the empty folder are passed over too.
  auto root = sortedTree("", {"a.jpg", "b/0empty/", "b/x.jpg", "b/y/z.jpg"});
  std::unique_ptr<EntryIterator> it{root->createIterator()};
  // The jump enters b at 0empty, which shows nothing. Moving on from there still looks for a
  // folder, so b/x.jpg is skipped and y is entered; an ordinary advance would have stopped on
  // b/x.jpg.
  jump(*it);
  EXPECT_EQ("b/y/z.jpg", current(*it));
}

// A jump that lands on a child with nothing to show carries on like an ordinary advance.
TEST(IteratorTest, AJumpNeverStopsOnNothingToShow) {
  // In the first row the jump from b/c.jpg lands on n, which holds no file, and the ordinary
  // advance from there gives z.jpg. With nothing after n the walk is done, unless Repeat takes it
  // round to a.jpg. A wrap can land on an empty folder as well: in the fourth row it reaches 0e
  // and moves on to a.jpg.
  struct Case {
    std::vector<std::string> tree;
    WalkFlags flags;
    const char *from;
    const char *landed; // "done" when the ordinary advance ran out
  } cases[] = {
      {{"a.jpg", "b/c.jpg", "n/e/", "n/f/g/", "z.jpg"}, NoFlags, "b/c.jpg", "z.jpg"},
      {{"a.jpg", "b/c.jpg", "n/e/", "n/f/g/", "z.jpg"}, NoFlags, "a.jpg", "b/c.jpg"},
      {{"a.jpg", "b/c.jpg", "n/e/", "n/f/g/", "z.jpg"}, NoFlags, "z.jpg", "a.jpg"},
      {{"0e/", "a.jpg", "b/c.jpg"}, NoFlags, "b/c.jpg", "a.jpg"},
      {{"a.jpg", "b/c.jpg", "z/"}, Backward, "a.jpg", "b/c.jpg"},
      {{"b/0e/", "b/x.jpg", "c.jpg"}, NoFlags, "c.jpg", "b/x.jpg"},
      {{"a.jpg", "b/c.jpg", "n/e/"}, NoFlags, "b/c.jpg", "done"},
      {{"a.jpg", "b/c.jpg", "n/e/"}, Repeat, "b/c.jpg", "a.jpg"},
      {{"0e/", "d.jpg", "p/q/"}, Repeat, "d.jpg", "d.jpg"},
  };
  for (const Case &c : cases) {
    auto root = sortedTree("", c.tree);
    std::unique_ptr<EntryIterator> it{root->createIterator(c.flags)};
    ASSERT_TRUE(advanceTo(*it, c.from)) << c.from;
    jump(*it);
    EXPECT_EQ(c.landed, it->isDone() ? "done" : current(*it))
        << ::testing::PrintToString(c.tree) << " from " << c.from;
  }
}

TEST(IteratorTest, RandomNeverPicksAChildWithNothingToShow) {
  auto root = sortedTree("", {"a.jpg", "e/", "n/f/", "n/g/h/", "z.jpg"});
  platform::Random random(11);
  std::unique_ptr<EntryIterator> it{root->createIterator(NoFlags, &random)};
  it->setFlag(Random);
  std::set<std::string> seen;
  for (int i = 0; i < 200; ++i) {
    it->next();
    ASSERT_FALSE(it->isDone());
    seen.insert(current(*it));
    auto *top = static_cast<FolderIterator *>(it.get());
    // A pick of e or n would leave another kind of iterator as the root's child, even if the walk
    // later moved on to a file.
    EXPECT_NE(nullptr, dynamic_cast<FileIterator *>(top->child));
  }
  EXPECT_EQ((std::set<std::string>{"a.jpg", "z.jpg"}), seen);
}

TEST(IteratorTest, AWalkOverFoldersWithoutAnyFileStaysDoneWhateverItsFlags) {
  auto root = sortedTree("", {"e/", "n/f/", "n/g/h/"});
  std::unique_ptr<EntryIterator> it{root->createIterator()};
  EXPECT_TRUE(it->isDone());
  // Random and Repeat keep a walk going for as long as there is a file to find. Here a search that
  // simply tried again until it found one would never return.
  for (WalkFlags flags : {Random, Repeat, static_cast<WalkFlags>(Random | Repeat | Backward)}) {
    it->setFlag(flags);
    it->first();
    EXPECT_TRUE(it->isDone());
    it->next();
    EXPECT_TRUE(it->isDone());
    jump(*it);
    EXPECT_TRUE(it->isDone());
    EXPECT_EQ(nullptr, it->currentItem());
    // Cleared so that the next round runs with its own flags only.
    it->clearFlag(flags);
  }
  std::unique_ptr<EntryIterator> made{
      root->createIterator(static_cast<WalkFlags>(Random | Repeat))};
  EXPECT_TRUE(made->isDone());
}

// Whatever the keys do to a walk, it stands on a file of the tree exactly when it is not
// done, and a walk with Random over a tree with a file is never done.
TEST(IteratorTest, AnyMixOfOperationsLeavesTheWalkOnAFileOrDone) {
  // The standard fixes the sequence of mt19937 for a given seed, so a failing round fails again on
  // the next run.
  std::mt19937 random(2024);
  for (int round = 0; round < 300; ++round) {
    std::vector<std::string> paths;
    int count = 1 + static_cast<int>(random() % 12);
    for (int i = 0; i < count; ++i) {
      std::string path;
      // Zero to two parent folders named p to r, then an entry named a to d. With so few names the
      // paths often share folders or repeat, and a tree may turn out to hold no file at all.
      for (int depth = static_cast<int>(random() % 3); depth > 0; --depth)
        path += std::string(1, static_cast<char>('p' + random() % 3)) + "/";
      bool folder = random() % 3 == 0;
      path += std::string(1, static_cast<char>('a' + random() % 4)) + (folder ? "/" : ".jpg");
      paths.push_back(path);
    }
    auto root = makeTree("", paths);
    root->sort();
    platform::Random picks(static_cast<unsigned>(round));
    std::unique_ptr<EntryIterator> it{root->createIterator(NoFlags, &picks)};
    const WalkFlags toggled[] = {Repeat, Backward, Random};
    for (int op = 0; op < 60; ++op) {
      // Of six equally likely draws, two advance, one jumps, one restarts and two toggle a flag.
      switch (random() % 6) {
      case 0:
      case 1:
        it->next();
        break;
      case 2:
        jump(*it);
        break;
      case 3:
        it->first();
        break;
      default: {
        WalkFlags flag = toggled[random() % 3];
        if (it->hasFlag(flag))
          it->clearFlag(flag);
        else
          it->setFlag(flag);
      }
      }
      Entry *entry = it->currentItem();
      ASSERT_EQ(it->isDone(), entry == nullptr) << ::testing::PrintToString(paths) << " op " << op;
      if (entry) {
        ASSERT_NE(nullptr, dynamic_cast<FileEntry *>(entry));
      }
      // The tree may have no file, so only a walk standing on one is held to this. The extra
      // next() really moves the walk, and the following operation starts from there.
      if (it->hasFlag(Random) && !it->isDone()) {
        it->next();
        ASSERT_FALSE(it->isDone()) << ::testing::PrintToString(paths) << " op " << op;
      }
    }
  }
}

// A clone walks on exactly as its original would from where both stand, random picks
// included, and leaves the original where it was.
TEST(IteratorTest, ACloneWalksOnAsItsOriginalWouldWithoutMovingIt) {
  auto root = sortedTree(".", {"a.jpg", "b/c.jpg", "b/d.jpg", "b/x/y.jpg", "e.jpg", "f/g.jpg"});
  platform::Random random;
  std::unique_ptr<EntryIterator> it{root->createIterator(NoFlags, &random)};
  const WalkFlags setups[] = {NoFlags, Backward, Random, Repeat,
                              static_cast<WalkFlags>(Backward | Repeat)};
  // A walk that finishes is started again, so all twelve steps are compared even when the end
  // comes early.
  auto steps = [](EntryIterator &walk) {
    Walk seen;
    for (int i = 0; i < 12; ++i) {
      walk.next();
      seen.push_back(walk.isDone() ? "done" : current(walk));
      if (walk.isDone())
        walk.first();
    }
    return seen;
  };
  for (WalkFlags flags : setups) {
    it->setFlag(flags);
    // The same iterator serves every setup, so each clone is taken from wherever the previous
    // rounds left the original.
    it->next();
    std::string before = current(*it);
    platform::Random forCopy(7);
    std::unique_ptr<EntryIterator> copy{it->clone(&forCopy)};
    EXPECT_EQ(before, current(*copy)) << flags;
    Walk fromCopy = steps(*copy);
    EXPECT_EQ(before, current(*it)) << flags;
    // The iterator holds a pointer to this generator, so seeding it here puts the original at the
    // same point in the sequence as the clone was with forCopy(7). Without this the Random setup
    // would compare different picks.
    random.seed(7);
    EXPECT_EQ(fromCopy, steps(*it)) << flags;
    it->clearFlag(flags);
  }
}

// Every level of a walk's chain picks with the generator the walk was given, a walk given
// none with one of its own, and a clone given none with its original's.
TEST(IteratorTest, RandomPicksComeFromTheWalksOwnGenerator) {
  auto root = sortedTree(".", {"a.jpg", "b/c.jpg", "b/d.jpg", "b/x/y.jpg", "b/x/z.jpg", "e.jpg"});
  auto randomSteps = [](EntryIterator &walk) {
    Walk seen;
    for (int i = 0; i < 40; ++i) {
      walk.next();
      seen.push_back(current(walk));
    }
    return seen;
  };

  platform::Random one(1);
  std::unique_ptr<EntryIterator> seededOne{root->createIterator(Random, &one)};
  std::unique_ptr<EntryIterator> ownGenerator{root->createIterator(Random)};
  // If a walk drew from std::rand, this call would change its picks.
  std::srand(99); // left alone by every walk
  Walk fromOne = randomSteps(*seededOne);
  EXPECT_EQ(fromOne, randomSteps(*ownGenerator));
  // The comparison above says something about every level only if the walk went from the root
  // through b into x.
  ASSERT_NE(fromOne.end(), std::find(fromOne.begin(), fromOne.end(), "./b/x/y.jpg"))
      << "the walk never went down to the third level";

  platform::Random random(5);
  std::unique_ptr<EntryIterator> it{root->createIterator(Random, &random)};
  randomSteps(*it);
  // A copy of the generator in its present state. One clone draws from the original's generator
  // and the other from this copy, so equal picks show that both started from the same state.
  platform::Random snapshot = random;
  std::unique_ptr<EntryIterator> sharing{it->clone(nullptr)};
  std::unique_ptr<EntryIterator> apart{it->clone(&snapshot)};
  EXPECT_EQ(randomSteps(*apart), randomSteps(*sharing));
  // Both generators moved on by the same draws.
  EXPECT_EQ(snapshot.next(), random.next());
}

TEST(IteratorTest, AWalkHoldsOnlyTheChainDownToTheCurrentFile) {
  std::vector<std::string> wide;
  for (int i = 0; i < 5000; ++i)
    wide.push_back("f" + std::to_string(i) + ".jpg");
  std::string deep;
  for (int level = 0; level < 40; ++level)
    deep += "d/";
  std::vector<std::string> both = wide;
  both.push_back(deep + "bottom.jpg");
  both.push_back(deep + "bottom2.jpg");
  auto root = sortedTree("", both);

  // Taken after the tree and the path lists are built, so that only what the iterators hold is
  // counted.
  long before = liveAllocations;
  auto *it = root->createIterator();
  long most = 0;
  int steps = 0;
  while (!it->isDone()) {
    // Measured between steps, when the chain is complete. At the bottom it is the root's iterator,
    // 40 for the folders and one for the file, which leaves no room for any other heap block.
    most = std::max(most, liveAllocations - before);
    it->next();
    ++steps;
  }
  EXPECT_EQ(5002, steps);
  // One iterator per level: the root's and the file's in the wide part, 42 at the bottom.
  EXPECT_EQ(42, most);
  // Deleted by hand so that the count can be compared afterwards: deleting the top iterator must
  // release whatever is left of its chain.
  delete it;
  EXPECT_EQ(before, liveAllocations);
}

} // namespace
