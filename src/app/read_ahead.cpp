#include "app/read_ahead.h"

#include "app/event_loop.h"
#include "collection/iterators.h"
#include "show/picture_loader.h"
#include "state/show_state.h"

#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <memory>
#include <string>

namespace {

using prepare::JobSettings;

// glibc's rand() draws from the state that setstate() swaps in. The copy of the walk draws
// from a copy of the show's state, so that its random picks are the ones the walk will make
// and the walk's own are left untouched.
class RandomCopy {
public:
  void takeTheShows() {
    char *shows = initstate(1, scratch, sizeof scratch);
    std::copy(shows, shows + sizeof mine, mine);
    setstate(shows);
  }
  template <class F> void use(F f) {
    char *shows = setstate(mine);
    f();
    setstate(shows);
  }

private:
  alignas(int32_t) char mine[128];
  alignas(int32_t) char scratch[128];
};

struct Ahead {
  std::string path;
  JobSettings settings;
  int id;
};

class ReadAhead {
public:
  explicit ReadAhead(const ReadAheadLimits &given) : limits(given), pool(given.pool) {}

  SDL_Surface *take(const char *path);
  void service() {
    pool.service(0);
    notePeak(nullptr);
  }
  bool start(std::string *error) { return pool.start(error); }
  bool holds(const std::string &path) const {
    for (const Ahead &a : ahead)
      if (a.path == path && pool.isDone(a.id))
        return true;
    return false;
  }
  size_t peakBytes = 0;
  int misses = 0;

private:
  // Pictures still being prepared count as screen-sized ones: their size is known only when
  // they come back, and a budget that ignored them would let the depth alone decide.
  size_t heldBytes() const {
    size_t bytes = pool.preparedBytes();
    for (const Ahead &a : ahead)
      if (!pool.isDone(a.id))
        bytes += screenBytes();
    return bytes;
  }
  static size_t screenBytes() {
    return static_cast<size_t>(std::max(state.width, 1)) * std::max(state.height, 1) * 4;
  }
  void notePeak(const prepare::PreparedPicture *shown) {
    peakBytes = std::max(peakBytes, pool.preparedBytes() + (shown ? shown->bytes : 0));
  }
  // The position of the picture whose turn it is in what was prepared ahead, or -1.
  int find(const std::string &path, const JobSettings &settings) const;
  void discard();
  void follow(const std::string &path);
  void fillUp();
  void wait(int id);

  ReadAheadLimits limits;
  prepare::WorkerPool pool;
  std::unique_ptr<EntryIterator> copy; // stands on the last picture submitted
  RandomCopy random;
  std::deque<Ahead> ahead;
  std::unique_ptr<prepare::PreparedPicture> onScreen;
};

std::unique_ptr<ReadAhead> readAhead;

int ReadAhead::find(const std::string &path, const JobSettings &settings) const {
  for (size_t i = 0; i < ahead.size(); ++i)
    if (ahead[i].path == path && ahead[i].settings == settings)
      return static_cast<int>(i);
  return -1;
}

void ReadAhead::discard() {
  for (const Ahead &a : ahead)
    pool.cancel(a.id);
  ahead.clear();
  copy.reset();
}

// A picture of the walk (the walk stands on it) becomes the copy's starting point.
void ReadAhead::follow(const std::string &path) {
  EntryIterator *walk = state.walker;
  Entry *current = walk ? walk->currentItem() : nullptr;
  if (!current || current->getPath() != path)
    return;
  copy.reset(walk->clone());
  random.takeTheShows();
}

// Moves the copy on as the sequence player moves the walk: to the next picture, and from the
// end of the walk back to its first.
void ReadAhead::fillUp() {
  while (copy && static_cast<int>(ahead.size()) < limits.depth &&
         heldBytes() < limits.pixelBudget) {
    Entry *next = nullptr;
    random.use([&] {
      // The random fill order draws the cell of every picture shown before the walk moves on.
      if (state.fillOrder == 2)
        std::rand();
      copy->next();
      if (copy->isDone())
        copy->first();
      next = copy->isDone() ? nullptr : copy->currentItem();
    });
    if (!next) {
      copy.reset();
      return;
    }
    std::string path = next->getPath();
    JobSettings settings = prepare::currentJobSettings();
    ahead.push_back({path, settings, pool.submit(path, settings)});
  }
}

// Escape, the close button or a signal end the show even while a worker is stuck; any other
// event waits for its turn after the picture, as it does while the show loads one itself.
void ReadAhead::wait(int id) {
  while (!pool.isDone(id)) {
    pool.service(5);
    if (endOfShowPending())
      pollEvents();
  }
}

SDL_Surface *ReadAhead::take(const char *path) {
  onScreen.reset();
  JobSettings settings = prepare::currentJobSettings();
  int at = find(path, settings);
  int id;
  if (at < 0) {
    ++misses;
    discard();
    id = pool.submitFirst(path, settings);
    follow(path);
  } else {
    // Pictures the walk passed over without showing them (a reverse skip) go.
    for (int i = 0; i < at; ++i)
      pool.cancel(ahead[static_cast<size_t>(i)].id);
    id = ahead[static_cast<size_t>(at)].id;
    ahead.erase(ahead.begin(), ahead.begin() + at + 1);
  }
  fillUp();
  wait(id);
  std::unique_ptr<prepare::PreparedPicture> picture = pool.take(id);
  notePeak(picture.get());
  fillUp();
  if (!picture)
    return nullptr;
  picture->report();
  SDL_Surface *surface = picture->surface;
  picture->surface = nullptr;
  onScreen = std::move(picture);
  return surface;
}

} // namespace

constexpr int maxWorkers = 64;

int defaultWorkers(int cores) { return std::clamp(cores, 1, 16); }

ReadAheadLimits defaultReadAheadLimits(int workers, uint64_t memory, int width, int height) {
  ReadAheadLimits limits;
  limits.pool.workers = workers;
  limits.depth = 2 * std::max(workers, 1);
  limits.pixelBudget = static_cast<size_t>(limits.depth) * width * height * 4;
  uint64_t share = memory / 2 / static_cast<uint64_t>(std::max(workers, 1));
  limits.pool.memoryLimit = std::clamp<uint64_t>(share, uint64_t{256} << 20, uint64_t{1} << 30);
  return limits;
}

ReadAheadLimits readAheadLimitsFor(int workers) {
  // The processors this process may run on, which taskset or a container may restrict.
  cpu_set_t set;
  long cores =
      sched_getaffinity(0, sizeof set, &set) == 0 ? CPU_COUNT(&set) : sysconf(_SC_NPROCESSORS_ONLN);
  uint64_t memory = static_cast<uint64_t>(sysconf(_SC_PHYS_PAGES)) * sysconf(_SC_PAGESIZE);
  if (workers < 0)
    workers = defaultWorkers(static_cast<int>(cores));
  // Past this, more processes only cost memory and start-up time.
  workers = std::min(workers, maxWorkers);
  return defaultReadAheadLimits(workers, memory, state.width, state.height);
}

bool startReadAhead(const ReadAheadLimits &limits) {
  readAhead = std::make_unique<ReadAhead>(limits);
  std::string error;
  if (readAhead->start(&error))
    return true;
  std::fprintf(stderr, "%s; pictures are prepared in the show's own process\n", error.c_str());
  readAhead.reset();
  return false;
}

void stopReadAhead() { readAhead.reset(); }

SDL_Surface *takePicture(const char *path) {
  return readAhead ? readAhead->take(path) : loadScaledPicture(path);
}

void serviceReadAhead() {
  if (readAhead)
    readAhead->service();
}

size_t readAheadPeakBytes() { return readAhead ? readAhead->peakBytes : 0; }

int readAheadMisses() { return readAhead ? readAhead->misses : 0; }

bool readAheadHolds(const char *path) { return readAhead && readAhead->holds(path); }
