#include "collection/sequence_player.h"

#include "app/show_state.h"
#include "input/events.h"
#include "show/presentation.h"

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
      showPicture(state.screen, path.c_str(), state.speedy, state.flip, state.nofade);
    }
    if (state.changeDirCount > 0)
      --state.changeDirCount;
    iterator.next();
  } while (!iterator.isDone());
}
