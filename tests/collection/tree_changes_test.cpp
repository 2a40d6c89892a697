/*
 * Edits sorted folder trees with insertEntry and removeEntry while walks over them are under way,
 * and checks that each walk keeps its place. A test puts an iterator on a known file, changes the
 * tree, then compares the rest of the walk as a list of paths that closes with "done". Taking that
 * list moves the iterator, so a second look needs a clone made beforehand, or first() or moveTo().
 * Removed entries stay in the tree with a mark, which lets a walk go on standing on one.
 */
#include "collection/tree_changes.h"

#include "collection/iterators.h"
#include "collection_fixtures.h"
#include "platform/random.h"

#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <string>
#include <vector>

namespace {

using collection_test::childNames;
using collection_test::current;
using collection_test::makeTree;
using collection_test::walk;

// Null when the name belongs to a file. A removed folder is still found, which the check below
// "sub" relies on.
FolderEntry *folderAt(FolderEntry &root, const std::string &name) {
  return dynamic_cast<FolderEntry *>(findChild(root, name));
}

// Paths read back with "r/" in front, from the root's name. A path ending in a slash, such as
// "c/", gives an empty folder.
std::unique_ptr<FolderEntry> sortedTree(const std::vector<std::string> &paths) {
  auto root = makeTree("r", paths);
  root->sort();
  return root;
}

TEST(TreeChangesTest, NewEntriesTakeTheirNamesPlaceAndTheWalkKeepsItsOwn) {
  struct Case {
    WalkFlags flags;
    std::vector<std::string> before; // the walk from where it stands before the change
    std::vector<std::string> after;  // and after it
  };
  // The walk stands on r/c.png; a.png and b.png come in before it, d.png after it.
  const Case cases[] = {
      {NoFlags, {"r/c.png", "r/e.png", "done"}, {"r/c.png", "r/d.png", "r/e.png", "done"}},
      {Backward, {"r/c.png", "done"}, {"r/c.png", "r/b.png", "r/a.png", "done"}},
  };
  for (const Case &c : cases) {
    auto root = sortedTree({"e.png", "c.png"});
    std::unique_ptr<EntryIterator> it(root->createIterator(c.flags));
    // Forward starts on c.png, but Backward starts on e.png and needs one step.
    if (current(*it) != "r/c.png")
      it->next();
    ASSERT_EQ("r/c.png", current(*it));
    std::unique_ptr<EntryIterator> copy(it->clone(nullptr));
    EXPECT_EQ(c.before, walk(*copy));

    // a.png and b.png push c.png from index 0 to 2, so a walk that remembered only its index would
    // now stand on a.png.
    for (const char *name : {"d.png", "a.png", "b.png"})
      ASSERT_NE(nullptr, insertEntry(*root, new FileEntry(name)));
    EXPECT_EQ((std::vector<std::string>{"a.png", "b.png", "c.png", "d.png", "e.png"}),
              childNames(*root));
    EXPECT_EQ(c.after, walk(*it)) << "flags " << int(c.flags);
  }
}

TEST(TreeChangesTest, WalksMadeBeforeTheChangeAndCopiesOfThemFindTheirPlace) {
  auto root = sortedTree({"a/1.png", "a/3.png", "b/1.png"});
  std::unique_ptr<EntryIterator> it(root->createIterator());
  it->next();
  ASSERT_EQ("r/a/3.png", current(*it));
  std::unique_ptr<EntryIterator> copy(it->clone(nullptr));
  // With 2.png and 0.png added, 3.png moves from index 1 to 3 in its folder, and the empty folder
  // "0" moves "a" from 0 to 1. Both levels of the walk's position shift.
  insertEntry(*folderAt(*root, "a"), new FileEntry("2.png"));
  insertEntry(*folderAt(*root, "a"), new FileEntry("0.png"));
  insertEntry(*root, new FolderEntry("0"));
  EXPECT_EQ((std::vector<std::string>{"r/a/3.png", "r/b/1.png", "done"}), walk(*copy));
  it->first();
  EXPECT_EQ((std::vector<std::string>{"r/a/0.png", "r/a/1.png", "r/a/2.png", "r/a/3.png",
                                      "r/b/1.png", "done"}),
            walk(*it));
}

TEST(TreeChangesTest, RemovedEntriesArePassedOverAndTheirNamesComeBack) {
  auto root = sortedTree({"a.png", "b.png", "sub/1.png", "sub/2.png", "z.png"});
  std::unique_ptr<EntryIterator> it(root->createIterator());
  it->next();
  ASSERT_EQ("r/b.png", current(*it));
  Entry *b = findChild(*root, "b.png");
  EXPECT_EQ(b, removeEntry(*root, "b.png"));
  EXPECT_EQ(nullptr, removeEntry(*root, "b.png")) << "removed twice";
  EXPECT_EQ(nullptr, removeEntry(*root, "nothing.png"));
  // The walk still stands on the entry, which is kept, marked, for it.
  ASSERT_EQ(b, it->currentItem());
  EXPECT_TRUE(b->removed);

  it->next();
  ASSERT_EQ("r/sub/1.png", current(*it));
  // The walk stands inside the folder being removed: it still reports 1.png, then skips 2.png and
  // goes on to z.png.
  Entry *sub = removeEntry(*root, "sub");
  ASSERT_NE(nullptr, sub);
  EXPECT_TRUE(findChild(*folderAt(*root, "sub"), "2.png")->removed) << "what is below goes too";
  EXPECT_EQ((std::vector<std::string>{"r/sub/1.png", "r/z.png", "done"}), walk(*it));

  // A file of a removed name is the same entry again; a folder takes a removed file's place.
  EXPECT_EQ(b, insertEntry(*root, new FileEntry("b.png")));
  EXPECT_FALSE(b->removed);
  EXPECT_EQ(nullptr, insertEntry(*root, new FileEntry("b.png"))) << "there already";
  removeEntry(*root, "z.png");
  Entry *zFolder = insertEntry(*root, new FolderEntry("z.png"));
  ASSERT_NE(nullptr, zFolder);
  EXPECT_FALSE(zFolder->isPicture());
  // Only z.png is retired, since a folder cannot reuse a file's entry; b.png came back as the same
  // entry.
  EXPECT_EQ(1u, root->retired.size());
  insertEntry(*static_cast<FolderEntry *>(zFolder), new FileEntry("in.png"));
  it->first();
  EXPECT_EQ((std::vector<std::string>{"r/a.png", "r/b.png", "r/z.png/in.png", "done"}), walk(*it));
}

TEST(TreeChangesTest, WhetherAFolderHoldsAFileFollowsTheChanges) {
  auto root = sortedTree({"a/b/1.png", "c/"});
  FolderEntry *a = folderAt(*root, "a");
  FolderEntry *b = folderAt(*a, "b");
  ASSERT_TRUE(root->holdsFile());
  // This was the only file, so the answer must change at every level up to the root.
  removeEntry(*b, "1.png");
  EXPECT_FALSE(b->holdsFile());
  EXPECT_FALSE(a->holdsFile());
  EXPECT_FALSE(root->holdsFile());
  std::unique_ptr<EntryIterator> it(root->createIterator(Random));
  EXPECT_TRUE(it->isDone());

  insertEntry(*folderAt(*root, "c"), new FileEntry("2.png"));
  EXPECT_TRUE(root->holdsFile());
  EXPECT_FALSE(a->holdsFile());
  // A random walk draws only what can be shown.
  it.reset(root->createIterator(static_cast<WalkFlags>(Random | Repeat)));
  // The limit of 20 is needed because a repeating walk does not reach "done".
  for (const std::string &seen : walk(*it, 20))
    EXPECT_EQ("r/c/2.png", seen);
}

TEST(TreeChangesTest, AWalkMovesOntoAFileBelowItAndGoesOnFromThere) {
  auto root = sortedTree({"a/1.png", "a/2.png", "b/1.png", "b/2.png"});
  FolderEntry *b = folderAt(*root, "b");
  std::unique_ptr<EntryIterator> it(root->createIterator(Backward));
  Entry *late = insertEntry(*b, new FileEntry("3.png"));
  ASSERT_TRUE(it->moveTo(findChild(*folderAt(*root, "a"), "2.png")));
  EXPECT_EQ((std::vector<std::string>{"r/a/2.png", "r/a/1.png", "done"}), walk(*it));
  // The walk had run to its end, and this file was added after the walk was made; moveTo must cope
  // with both.
  ASSERT_TRUE(it->moveTo(late));
  EXPECT_EQ((std::vector<std::string>{"r/b/3.png", "r/b/2.png", "r/b/1.png", "r/a/2.png"}),
            walk(*it, 4));

  auto other = sortedTree({"x.png"});
  EXPECT_FALSE(it->moveTo(findChild(*other, "x.png"))) << "not below the walk";
  // findChild still returns the marked entry, so the refusal comes from moveTo itself.
  removeEntry(*b, "2.png");
  EXPECT_FALSE(it->moveTo(findChild(*b, "2.png"))) << "removed";
}

} // namespace
