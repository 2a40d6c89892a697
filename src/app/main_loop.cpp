#include "app/main_loop.h"

#include "app/event_loop.h"
#include "app/sequence_player.h"
#include "collection/entry.h"
#include "collection/iterators.h"
#include "platform/clock.h"
#include "state/show_state.h"

#include <algorithm>

namespace {

constexpr int shortestRest = 1000;
constexpr Uint32 restSlice = 10;

void restAfterAnEmptyPass() {
  Uint32 start = platform::getTicks();
  Uint32 span = static_cast<Uint32>(std::max(state.delay, shortestRest));
  do {
    // Escape and the window's close button must still end the show.
    pollEvents();
    platform::delay(restSlice);
  } while (platform::getTicks() - start < span);
}

} // namespace

void playPass(EntryIterator &walker) {
  long before = state.displays;
  playSequence(walker);
  if (state.displays == before) {
    restAfterAnEmptyPass();
    // Nor does a rate hurry to make up for the rest.
    state.schedule.restartAtNextDisplay();
  }
  walker.first();
}

void playCollection() {
  // The tree and the walk live as long as the process.
  FolderEntry *root = new FolderEntry(state.rootDir);
  scanFolder(*root, endOfShowPending);
  root->sort();
  state.walker = root->createIterator();
  // However long the scan took, a rate starts afresh with the first picture of the folder
  // instead of hurrying to catch up.
  state.schedule.restartAtNextDisplay();
  for (;;)
    playPass(*state.walker);
}
