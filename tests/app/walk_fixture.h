// The walk of a real folder tree on the dummy screen and the virtual clock, as the show loop
// plays it; and counting a text's occurrences in captured output.
#pragma once

#include "loop_driver.h"

#include "collection/entry.h"
#include "collection/iterators.h"
#include "collection/scan.h"
#include "state/show_state.h"
#include "support/sdl_fixture.h"

#include <memory>
#include <string>

namespace app_test {

inline size_t countOf(const std::string &text, const std::string &what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
    ++n;
  return n;
}

// The dummy screen and the virtual clock with a Show over the fixture's records, logging into
// its log file.
class ShowTest : public testing_support::ScreenClockTest {
protected:
  void SetUp() override {
    ScreenClockTest::SetUp();
    showLog.attach(logFile);
  }
  ShowLog showLog;
  Show show{state, showLog};
};

class WalkTest : public ShowTest {
protected:
  void TearDown() override {
    show.walker = nullptr;
    walker.reset();
    root.reset();
    ShowTest::TearDown();
  }
  // Scans, sorts and walks the folder named rootName as start-up does.
  void walkFolder(const std::string &rootName) {
    root = std::make_unique<FolderEntry>(rootName);
    scanFolder(*root);
    root->sort();
    walker.reset(root->createIterator());
    show.walker = walker.get();
  }

  testing_support::TempDir dir;
  std::unique_ptr<FolderEntry> root;
  std::unique_ptr<EntryIterator> walker;
};

} // namespace app_test
