#include "app/event_loop.h"
#include "app/sequence_player.h"
#include "app/startup.h"
#include "collection/entry.h"
#include "collection/iterators.h"
#include "platform/clock.h"
#include "state/show_state.h"

void playCollection() {
  // The tree and the walk live as long as the process.
  FolderEntry *root = new FolderEntry(state.rootDir);
  scanFolder(*root);
  root->sort();
  state.walker = root->createIterator();
  // However long the scan took, a rate starts afresh with the first picture of the folder
  // instead of hurrying to catch up.
  state.schedule.restartAtNextDisplay();
  for (;;) {
    if (state.walker->isDone()) {
      // Nothing to show: Escape and the window's close button must still end the show.
      pollEvents();
      platform::delay(10);
    } else {
      playSequence(*state.walker);
    }
    state.walker->first();
  }
}
