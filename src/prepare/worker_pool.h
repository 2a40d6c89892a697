// A pool of worker processes that prepare pictures ahead of the show. A picture that crashes
// its worker, overruns the time limit or needs more memory than a worker may use costs that
// worker, which is replaced, and is reported when its turn comes; the show goes on.
#pragma once

#include "platform/files.h"
#include "prepare/job_protocol.h"

#include <SDL.h>
#include <poll.h>

#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace prepare {

struct PoolLimits {
  int workers = 1;
  // The longest a picture may take; one whose header gives its size gets less, by its size.
  int timeLimitSeconds = 10;
  // The data one worker may allocate; a picture whose header claims more than an eighth of it
  // in pixels is refused before it is decoded.
  uint64_t memoryLimit = uint64_t{512} << 20;
  // The bytes the pool may have in use at once: the decodings under way, each counted at its
  // estimate before it is handed out, the prepared pictures not taken yet, what the caller
  // holds (setHeldBytes) and the workers themselves. 0 for no budget. A picture that alone
  // needs more than the budget is prepared while no other is.
  uint64_t memoryBudget = 0;
  // What a started worker counts for between pictures: its own pages, the libraries it shares
  // with the show and the other workers aside (about 3 to 6 MB measured).
  uint64_t workerBytes = uint64_t{6} << 20;
  // The program to start in worker mode; empty for this very program.
  std::string executable;
};

enum class Outcome { Ready, Failed, Crashed, TimedOut, TooLarge };

// One picture as a worker left it. The surface's pixels are the worker's shared memory,
// mapped here; they stay valid as long as this object.
class PreparedPicture {
public:
  PreparedPicture() = default;
  ~PreparedPicture();
  PreparedPicture(const PreparedPicture &) = delete;
  PreparedPicture &operator=(const PreparedPicture &) = delete;

  // Writes what the in-process loader would have written by now on standard error: the
  // decoder's own output, then "Couldn't load %s: %s" with the reason for a picture that did
  // not come back.
  void report() const;

  Outcome outcome = Outcome::Failed;
  std::string path;
  JobSettings settings;
  std::string output;          // what the worker wrote on standard error while preparing it
  std::string reason;          // empty when output already says why, or when the picture is ready
  std::string error;           // SDL's text after a failure in the worker
  platform::FileIdentity file; // the file as it was when its worker was given it
  SDL_Surface *surface = nullptr;
  size_t bytes = 0;

private:
  friend class WorkerPool;
  void *mapping = nullptr;
};

class WorkerPool {
public:
  explicit WorkerPool(const PoolLimits &limits);
  // Ends every worker and waits for them.
  ~WorkerPool();
  WorkerPool(const WorkerPool &) = delete;
  WorkerPool &operator=(const WorkerPool &) = delete;

  // Starts the workers; false, with error set, when not even one could be started.
  bool start(std::string *error);

  // Queues a picture; the id names it from now on.
  int submit(const std::string &path, const JobSettings &settings);
  // Queues a picture before all others. When no worker is free, one that works on a cancelled
  // picture is replaced at once, so that this one starts now.
  int submitFirst(const std::string &path, const JobSettings &settings);
  // Forgets a picture: a queued one is never started, a running one's result is dropped.
  void cancel(int id);
  bool isDone(int id) const;
  // The finished picture, left where it is; nullptr while it is not done.
  const PreparedPicture *peek(int id) const;
  // The finished picture, handed over; nullptr while it is not done or for an unknown id.
  std::unique_ptr<PreparedPicture> take(int id);

  // Takes in answers, ends workers over their time and replaces dead ones, and hands queued
  // pictures to idle workers; waits up to timeoutMs for an answer when nothing is ready. The
  // wait also ends when one of also (the caller's own descriptors) is ready; their revents
  // say which.
  void service(int timeoutMs, std::vector<pollfd> *also = nullptr);

  // Pictures submitted and neither taken nor cancelled.
  int outstanding() const { return static_cast<int>(jobs.size()); }
  // Pixel bytes of finished pictures not taken yet.
  size_t preparedBytes() const { return readyBytes; }
  // Pictures being prepared now, cancelled ones included; workers started.
  int running() const;
  int started() const;
  // What counts against the memory budget now.
  uint64_t committedBytes() const;
  // Bytes the caller holds of what the pool handed over, counted against the budget.
  void setHeldBytes(uint64_t bytes) { heldBytes = bytes; }
  // Files that crashed their worker, ran out of time or memory, and are not decoded again
  // until they change.
  size_t rememberedFailures() const { return failures.size(); }

private:
  struct Job {
    std::string path;
    JobSettings settings;
    bool cancelled = false;
    bool running = false;
    // Looked at when the job first comes up for a worker.
    bool examined = false;
    platform::FileIdentity file;
    int timeLimitSeconds = 0;
    uint64_t memoryBytes = 0;
    std::unique_ptr<PreparedPicture> result;
  };
  struct Failure {
    Outcome outcome;
    std::string reason;
  };
  struct Worker {
    pid_t pid = -1;
    int socket = -1;
    int errors = -1;
    int job = -1;
    int64_t startedMs = 0;
    bool overran = false;
    std::string output;
  };

  int enqueue(const std::string &path, const JobSettings &settings, bool first);
  bool spawn(Worker *worker, std::string *error);
  void examine(Job *job);
  // Whether a worker prepares job's file now.
  bool fileBusy(const Job &job) const;
  // A failure remembered for job's file, handed over as the job's result; false when none is.
  bool answerFromMemory(int id);
  void dispatch();
  void drainErrors(Worker *worker);
  void receive(Worker *worker);
  // The worker is gone or is ended now; its picture is reported by how it ended, and the
  // file is remembered as one that fails, but for a worker the pool ended itself to make room
  // (replaced).
  void bury(Worker *worker, bool replaced = false);
  void remember(const Job &job, const PreparedPicture &result);
  // The ms the worker's picture may take.
  int64_t limitOf(const Worker &worker) const;
  void finish(int id, std::unique_ptr<PreparedPicture> result);
  std::unique_ptr<PreparedPicture> failure(const Job &job, Outcome outcome,
                                           const std::string &reason);

  PoolLimits config;
  // The program as it was when the pool was made, so that workers still start after the file
  // was replaced or removed (an upgrade while a show runs); -1 when it could not be opened.
  int executableFd = -1;
  std::vector<Worker> workers;
  std::map<platform::FileIdentity, Failure> failures;
  uint64_t heldBytes = 0;
  std::map<int, Job> jobs;
  std::deque<int> queue;
  int nextId = 1;
  size_t readyBytes = 0;
  std::string spawnError;
};

} // namespace prepare
