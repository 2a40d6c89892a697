#include "app/sequence_player.h"

#include "app/event_loop.h"
#include "app/presentation_cycle.h"
#include "state/show_state.h"

#include <cstdio>
#include <string>

void playSequence(EntryIterator &iterator) {
  if (iterator.isDone())
    return;
  do {
    pollEvents();
    // A key handler may just have ended the walk; there is no file to take then.
    Entry *current = iterator.currentItem();
    if (current) {
      std::string path = current->getPath();
      std::printf(" entry: %s\n", path.c_str());
      showPicture(path.c_str());
    }
    if (state.changeDirCount > 0)
      --state.changeDirCount;
    iterator.next();
  } while (!iterator.isDone());
}
