// The sequence player: runs an iterator to its end and hands every current file to the
// presentation cycle, polling the events before each.
#pragma once

#include "collection/iterators.h"

void playSequence(EntryIterator &iterator);
