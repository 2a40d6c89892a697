#include "app/read_ahead.h"

#include "platform/files.h"

#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>

ReadAhead::ReadAhead(const ReadAheadLimits &limits) : limits_(limits), pool_(limits.pool) {}

ReadAhead::~ReadAhead() = default;

bool ReadAhead::start(std::string *error) { return pool_.start(error); }

bool ReadAhead::holds(const std::string &path) const {
  for (const Ahead &a : ahead_)
    if (a.path == path && pool_.isDone(a.id))
      return true;
  return false;
}

void ReadAhead::service(int timeoutMs, std::vector<pollfd> *also) {
  bool more = fillUp();
  pool_.service(more ? 0 : timeoutMs, also);
  notePeak(nullptr);
}

void ReadAhead::noteHeld() { pool_.setHeldBytes(onScreen_ ? onScreen_->bytes : 0); }

size_t ReadAhead::heldBytes() const {
  size_t screenBytes = static_cast<size_t>(std::max(scale_.width, 1)) *
                       static_cast<size_t>(std::max(scale_.height, 1)) * 4;
  size_t bytes = pool_.preparedBytes();
  for (const Ahead &a : ahead_)
    if (!pool_.isDone(a.id))
      bytes += screenBytes;
  return bytes;
}

void ReadAhead::notePeak(const prepare::PreparedPicture *shown) {
  peakBytes_ = std::max(peakBytes_, pool_.preparedBytes() + (shown ? shown->bytes : 0));
}

int ReadAhead::find(const std::string &path, const ScaleSettings &scale) const {
  for (size_t i = 0; i < ahead_.size(); ++i)
    if (ahead_[i].path == path && ahead_[i].scale == scale)
      return static_cast<int>(i);
  return -1;
}

void ReadAhead::discard() {
  for (const Ahead &a : ahead_)
    pool_.cancel(a.id);
  ahead_.clear();
  copy_.reset();
  copyWaits_ = false;
}

// A picture of the walk (the walk stands on it) becomes the copy's starting point.
void ReadAhead::follow(const std::string &path, EntryIterator *walk,
                       const platform::Random &random) {
  Entry *current = walk ? walk->currentItem() : nullptr;
  if (!current || current->getPath() != path)
    return;
  copyRandom_ = random;
  copy_.reset(walk->clone(&copyRandom_));
  copyWaits_ = false;
}

// Moves the copy on as the sequence moves the walk: to the next picture, and from the end of
// the walk back to its first. A picture is never ahead twice: in a folder of one picture, or
// when the walk comes round to what is ahead already, the copy waits there. Each call takes
// a bounded number of steps, so that a walk through a tree of countless empty folders leaves
// the show to hear its events and signals in between.
bool ReadAhead::fillUp() {
  constexpr int stepsAtOnce = 64;
  for (int steps = 0; copy_ && static_cast<int>(ahead_.size()) < limits_.depth &&
                      heldBytes() < limits_.pixelBudget;
       ++steps) {
    if (steps == stepsAtOnce)
      return true;
    if (!copyWaits_) {
      copy_->next();
      if (copy_->isDone())
        copy_->first();
    }
    Entry *next = copy_->isDone() ? nullptr : copy_->currentItem();
    if (!next) {
      copy_.reset();
      copyWaits_ = false;
      return false;
    }
    std::string path = next->getPath();
    copyWaits_ =
        std::any_of(ahead_.begin(), ahead_.end(), [&](const Ahead &a) { return a.path == path; });
    if (copyWaits_)
      return false;
    ahead_.push_back({path, scale_, pool_.submit(path, scale_)});
    ++submitted_;
  }
  return false;
}

int ReadAhead::begin(const std::string &path, const ScaleSettings &scale, EntryIterator *walk,
                     const platform::Random &walkRandom) {
  onScreen_.reset();
  noteHeld();
  scale_ = scale;
  int at = find(path, scale);
  // A file changed since it was prepared is prepared again: the one prepared is not what the
  // file shows now.
  if (at >= 0) {
    const prepare::PreparedPicture *done = pool_.peek(ahead_[static_cast<size_t>(at)].id);
    if (done && done->file != platform::identityOf(path))
      at = -1;
  }
  int id;
  if (at < 0) {
    ++misses_;
    discard();
    id = pool_.submitFirst(path, scale);
    ++submitted_;
    follow(path, walk, walkRandom);
  } else {
    // Pictures the walk passed over without showing them (a reverse skip) go.
    for (int i = 0; i < at; ++i)
      pool_.cancel(ahead_[static_cast<size_t>(i)].id);
    id = ahead_[static_cast<size_t>(at)].id;
    ahead_.erase(ahead_.begin(), ahead_.begin() + at + 1);
  }
  fillUp();
  return id;
}

bool ReadAhead::ready(int job) const { return pool_.isDone(job); }

SDL_Surface *ReadAhead::finish(int job) {
  std::unique_ptr<prepare::PreparedPicture> picture = pool_.take(job);
  notePeak(picture.get());
  fillUp();
  if (!picture)
    return nullptr;
  picture->report();
  SDL_Surface *surface = picture->surface;
  picture->surface = nullptr;
  onScreen_ = std::move(picture);
  noteHeld();
  return surface;
}

constexpr int maxWorkers = 64;

int defaultWorkers(int cores) { return std::clamp(cores, 1, 16); }

uint64_t defaultMemoryBudget(uint64_t memory) { return memory / 8; }

ReadAheadLimits defaultReadAheadLimits(int workers, uint64_t memory, int width, int height,
                                       uint64_t budget, uint64_t showBytes) {
  ReadAheadLimits limits;
  limits.pool.workers = workers;
  limits.depth = 2 * std::max(workers, 1);
  limits.pixelBudget = static_cast<size_t>(limits.depth) * width * height * 4;
  uint64_t share = memory / 2 / static_cast<uint64_t>(std::max(workers, 1));
  limits.pool.memoryLimit = std::clamp<uint64_t>(share, uint64_t{256} << 20, uint64_t{1} << 30);
  limits.memory = budget > 0 ? budget : defaultMemoryBudget(memory);
  // What the show itself holds is spent before a worker starts; half of the rest at most is
  // for pictures waiting their turn, so that there is always room to prepare more.
  uint64_t left = limits.memory > showBytes ? limits.memory - showBytes : 0;
  limits.pool.memoryBudget = std::max<uint64_t>(left, 1);
  limits.pixelBudget = std::min<uint64_t>(limits.pixelBudget, left / 2);
  return limits;
}

namespace {

// The show's own memory before its screen is opened, and what it comes to hold beside the
// prepared pictures and the one on the screen (which the pool counts as they come): screens
// of copies, the screen itself and the display server's copy of the window, and with a
// crossfade the two it blends.
uint64_t showOwnBytes(int width, int height, int screens) {
  // Its proportional set size, as the workers are counted: the libraries it shares with them
  // count once among all of them, not once each. Without smaps_rollup, its resident size.
  uint64_t own = 0;
  if (FILE *rollup = std::fopen("/proc/self/smaps_rollup", "r")) {
    char line[256];
    unsigned long long kb = 0;
    while (std::fgets(line, sizeof line, rollup))
      if (std::sscanf(line, "Pss: %llu kB", &kb) == 1) {
        own = uint64_t(kb) << 10;
        break;
      }
    std::fclose(rollup);
  }
  if (own == 0)
    if (FILE *statm = std::fopen("/proc/self/statm", "r")) {
      long size = 0, pages = 0;
      if (std::fscanf(statm, "%ld %ld", &size, &pages) == 2)
        own = uint64_t(pages) * uint64_t(sysconf(_SC_PAGESIZE));
      std::fclose(statm);
    }
  uint64_t screen = uint64_t(std::max(width, 1)) * uint64_t(std::max(height, 1)) * 4;
  return own + uint64_t(screens) * screen;
}

} // namespace

ReadAheadLimits readAheadLimitsFor(int workers, int width, int height, int memoryMb,
                                   bool crossfade) {
  // The processors this process may run on, which taskset or a container may restrict.
  cpu_set_t set;
  long cores =
      sched_getaffinity(0, sizeof set, &set) == 0 ? CPU_COUNT(&set) : sysconf(_SC_NPROCESSORS_ONLN);
  uint64_t memory = static_cast<uint64_t>(sysconf(_SC_PHYS_PAGES)) * sysconf(_SC_PAGESIZE);
  if (workers < 0)
    workers = defaultWorkers(static_cast<int>(cores));
  // Past this, more processes only cost memory and start-up time.
  workers = std::min(workers, maxWorkers);
  return defaultReadAheadLimits(workers, memory, width, height, uint64_t(memoryMb) << 20,
                                showOwnBytes(width, height, crossfade ? 4 : 2));
}

std::unique_ptr<ReadAhead> startReadAhead(const ReadAheadLimits &limits) {
  auto readAhead = std::make_unique<ReadAhead>(limits);
  std::string error;
  if (readAhead->start(&error))
    return readAhead;
  std::fprintf(stderr, "%s; pictures are prepared in the show's own process\n", error.c_str());
  return nullptr;
}
