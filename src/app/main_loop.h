// The show's main loop: the collection built once, then the walk played pass after pass.
#pragma once

class EntryIterator;

// Builds the collection of rootDir and plays it for ever. A quit, Escape or a signal that
// ends the show also ends a folder scan still in progress; the show then ends as always.
[[noreturn]] void playCollection();

// One pass of the walk, which then stands at its start again. A pass that displayed nothing
// (every file failed to load, or there is none) is followed by a rest of the delay, and at
// least a second, with the events polled as always; so a tree with nothing to show neither
// spins nor repeats its messages faster than once a second.
void playPass(EntryIterator &walker);
