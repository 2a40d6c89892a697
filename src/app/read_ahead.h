// Pictures prepared ahead of the walk by worker processes. The read-ahead follows a copy of
// the walk and never moves the walk itself; what it prepared is used only when its path and
// its preparation settings are those of the picture whose turn has come. Whatever a key
// changed, the show shows what it would have shown without it, and a picture that breaks its
// worker is reported at its turn like any other that cannot be loaded.
#pragma once

#include "prepare/worker_pool.h"

#include <SDL.h>

#include <cstddef>

struct ReadAheadLimits {
  prepare::PoolLimits pool;
  int depth = 0;          // pictures submitted ahead of the one on the screen
  size_t pixelBudget = 0; // bytes of prepared pixels waiting for their turn
};

// As many workers as cores, at most 16.
int defaultWorkers(int cores);

// The defaults for workers on a screen of width x height and a machine with memory bytes of
// RAM: two pictures ahead per worker, room for as many screen-sized pictures, and each
// worker's data limit its share of half the memory, between 256 MB and 1 GB.
ReadAheadLimits defaultReadAheadLimits(int workers, uint64_t memory, int width, int height);

// The defaults for this machine and the requested screen size; workers below 0 for the
// default number, and never more than 64.
ReadAheadLimits readAheadLimitsFor(int workers);

// Starts the workers. false, after a message on standard error, when none could be started:
// every picture is then prepared in the show's own process.
bool startReadAhead(const ReadAheadLimits &limits);
void stopReadAhead();

// The picture path, whose turn has come, loaded and scaled by the current settings; nullptr
// after its failure was reported on standard error. What the worker wrote while preparing it
// is written now. The picture's pixels stay valid until the next call. Without a read-ahead,
// the picture is loaded here and now.
SDL_Surface *takePicture(const char *path);

// Takes in what the workers finished and keeps them busy; the show's polls call it.
void serviceReadAhead();

// For the tests and benchmarks: the peak bytes of prepared pixels held at once; how many
// turns found their picture not prepared (the first after a start or a change of course);
// whether a finished picture of path waits for its turn.
size_t readAheadPeakBytes();
int readAheadMisses();
bool readAheadHolds(const char *path);
