// Pictures prepared ahead of the walk by worker processes. The read-ahead follows a copy of
// the walk and never moves the walk itself; what it prepared is used only when its path and
// its preparation settings are those of the picture whose turn has come. Whatever a key
// changed, the show shows what it would have shown without it, and a picture that breaks its
// worker is reported at its turn like any other that cannot be loaded.
#pragma once

#include "collection/iterators.h"
#include "platform/random.h"
#include "prepare/worker_pool.h"
#include "show/picture_loader.h"

#include <SDL.h>

#include <cstddef>
#include <deque>
#include <memory>
#include <string>

struct ReadAheadLimits {
  prepare::PoolLimits pool;
  int depth = 0;          // pictures submitted ahead of the one on the screen
  size_t pixelBudget = 0; // bytes of prepared pixels waiting for their turn
  // -memory: the bytes the show and its workers may use together.
  uint64_t memory = 0;
};

// -memory's default on a machine with memory bytes of RAM: an eighth of it.
uint64_t defaultMemoryBudget(uint64_t memory);

// As many workers as cores, at most 16.
int defaultWorkers(int cores);

// The limits for workers on a screen of width x height and a machine with memory bytes of
// RAM, within a budget of budget bytes for the show and its workers together (0 for the
// default), of which showBytes are the show's own: two pictures ahead per worker, room for as
// many screen-sized pictures but never more than half of what the budget leaves beside the
// show, and each worker's data limit its share of half the memory, between 256 MB and 1 GB.
ReadAheadLimits defaultReadAheadLimits(int workers, uint64_t memory, int width, int height,
                                       uint64_t budget = 0, uint64_t showBytes = 0);

// The limits for this machine and a screen of width x height; workers below 0 for the default
// number, and never more than 64; memoryMb is -memory's value, 0 for the default; crossfade
// whether the show keeps copies of the screen to blend.
ReadAheadLimits readAheadLimitsFor(int workers, int width, int height, int memoryMb = 0,
                                   bool crossfade = false);

class ReadAhead;

// Starts the workers; nullptr, after a message on standard error, when none could be started:
// every picture is then prepared in the show's own process.
std::unique_ptr<ReadAhead> startReadAhead(const ReadAheadLimits &limits);

class ReadAhead {
public:
  explicit ReadAhead(const ReadAheadLimits &limits);
  ~ReadAhead();
  bool start(std::string *error);

  // The picture path, whose turn has come, by the scale given: found among those prepared
  // ahead, or submitted now (and the read-ahead starts again from there, following a copy of
  // walk and of the numbers its random picks draw from). Returns its job.
  int begin(const std::string &path, const ScaleSettings &scale, EntryIterator *walk,
            const platform::Random &walkRandom);
  // Whether the job's worker has answered.
  bool ready(int job) const;
  // The job's picture; nullptr after its failure was reported on standard error. What the
  // worker wrote while preparing it is written now. The picture's pixels stay valid until the
  // next begin.
  SDL_Surface *finish(int job);

  // Takes in what the workers finished and keeps them busy, waiting up to timeoutMs for an
  // answer.
  void service(int timeoutMs, std::vector<pollfd> *also = nullptr);

  // The peak bytes of prepared pixels held at once; how many turns found their picture not
  // prepared (the first after a start or a change of course); whether a finished picture of
  // path waits for its turn.
  size_t peakBytes() const { return peakBytes_; }
  int misses() const { return misses_; }
  // Pictures handed to the workers, misses included.
  int submitted() const { return submitted_; }
  bool holds(const std::string &path) const;

private:
  struct Ahead {
    std::string path;
    ScaleSettings scale;
    int id;
  };
  // Pictures still being prepared count as screen-sized ones: their size is known only when
  // they come back, and a budget that ignored them would let the depth alone decide.
  size_t heldBytes() const;
  void notePeak(const prepare::PreparedPicture *shown);
  // The position of the picture whose turn it is in what was prepared ahead, or -1.
  int find(const std::string &path, const ScaleSettings &scale) const;
  void discard();
  void follow(const std::string &path, EntryIterator *walk, const platform::Random &random);
  // Submits what fits, a bounded number of steps of the copy at a time; true when it stopped
  // at that bound with more to do.
  bool fillUp();
  // The bytes of the picture on the screen, which the pool counts against its budget.
  void noteHeld();

  ReadAheadLimits limits_;
  prepare::WorkerPool pool_;
  ScaleSettings scale_;
  // The copy of the walk stands on the last picture submitted and draws from its own copy of
  // the walk's random numbers, so its picks are the ones the walk will make.
  platform::Random copyRandom_;
  std::unique_ptr<EntryIterator> copy_;
  // The copy stands on a picture that is ahead already: the next fill submits it once that
  // one is taken, rather than walking on and preparing it twice.
  bool copyWaits_ = false;
  std::deque<Ahead> ahead_;
  std::unique_ptr<prepare::PreparedPicture> onScreen_;
  size_t peakBytes_ = 0;
  int misses_ = 0;
  int submitted_ = 0;
};
