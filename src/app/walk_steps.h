// The walk as steps of the loop: a sequence hands each file of a walk to the presentation
// cycle; a pass plays the sequence and rests when it displayed nothing; the collection scans
// the folder into the show's tree and plays pass after pass for as long as the show runs.
#pragma once

#include "app/show_loop.h"

#include <memory>
#include <string>

// Every file from where walk stands to its end, each after the events are taken.
std::unique_ptr<Step> sequenceStep(EntryIterator &walk);

// The sequence, then, when the pass displayed nothing, the rest: the delay, at least a second,
// hearing every event; then the walk starts again from its first file.
std::unique_ptr<Step> passStep(EntryIterator &walk);

// Scans the folder (a quit, Escape or signal ends the scan), sorts it, makes the walk and
// plays it pass after pass; never done.
std::unique_ptr<Step> collectionStep();

// Plays show.tree, the pictures of a show log, once from its first picture to its last, each
// picture that cannot be loaded kept as a black cell for its time; then waits out the last
// picture's time and is done.
std::unique_ptr<Step> replayStep();

// The whole show once start-up is done: the start-up picture at path, then the collection.
std::unique_ptr<Step> showStep(const std::string &startupPicture);
