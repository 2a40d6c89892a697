#include "prepare/worker_pool.h"

#include "prepare/checked_load.h"
#include "prepare/decode_cost.h"
#include "prepare/picture_size.h"
#include "prepare/worker.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <tuple>

extern char **environ;

namespace prepare {

namespace {

// What a worker writes on standard error for one picture beyond this is dropped: a decoder
// that warns for ever must fill neither the show's memory nor the user's terminal, and what
// a decoder has to say about one picture is said long before.
constexpr size_t outputCap = 8 * 1024;

int64_t monotonicMs() {
  timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return int64_t{t.tv_sec} * 1000 + t.tv_nsec / 1000000;
}

void closeFd(int *fd) {
  if (*fd >= 0)
    close(*fd);
  *fd = -1;
}

// Whether layout describes pixels that fit the shared memory fd, sealed so that it can no
// longer shrink under the mapping. A worker's answer is what a decoder taken over by a hostile
// file may have written: nothing of it is believed before it is checked.
bool fitsSharedMemory(int fd, const SurfaceLayout &layout, size_t *bytes) {
  const int bits = layout.bitsPerPixel;
  if (bits != 8 && bits != 15 && bits != 16 && bits != 24 && bits != 32)
    return false;
  // SDL 1.2's pitch is 16 bits wide.
  if (layout.w <= 0 || layout.h <= 0 || layout.pitch <= 0 || layout.pitch > 65535 ||
      layout.ncolors < 0 || layout.ncolors > 256)
    return false;
  int64_t row = int64_t{layout.w} * ((bits + 7) / 8);
  if (layout.pitch < row)
    return false;
  struct stat st;
  int seals = fcntl(fd, F_GET_SEALS);
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || seals < 0 || !(seals & F_SEAL_SHRINK))
    return false;
  uint64_t need = uint64_t(layout.pitch) * uint64_t(layout.h);
  if (need > uint64_t(st.st_size))
    return false;
  *bytes = static_cast<size_t>(need);
  return true;
}

// The surface around the pixels of fd as layout describes them; nullptr with the SDL error set.
SDL_Surface *mapSurface(int fd, const SurfaceLayout &layout, size_t bytes, void **mapping) {
  *mapping = nullptr;
  void *pixels = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE, fd, 0);
  if (pixels == MAP_FAILED) {
    SDL_SetError("Couldn't map the prepared picture: %s", std::strerror(errno));
    return nullptr;
  }
  SDL_Surface *s =
      SDL_CreateRGBSurfaceFrom(pixels, layout.w, layout.h, layout.bitsPerPixel, layout.pitch,
                               layout.rmask, layout.gmask, layout.bmask, layout.amask);
  if (!s) {
    munmap(pixels, bytes);
    return nullptr;
  }
  if (layout.ncolors > 0 && s->format->palette)
    SDL_SetColors(s, const_cast<SDL_Color *>(layout.colors), 0, std::min(layout.ncolors, 256));
  SDL_SetColorKey(s, layout.flags & (SDL_SRCCOLORKEY | SDL_RLEACCEL), layout.colorkey);
  SDL_SetAlpha(s, layout.flags & (SDL_SRCALPHA | SDL_RLEACCEL), layout.alpha);
  *mapping = pixels;
  return s;
}

// Failures remembered beyond this many make room by forgetting one: a show of countless
// hostile files must not grow without end.
constexpr size_t maxFailures = 65536;

} // namespace

PreparedPicture::~PreparedPicture() {
  if (surface)
    SDL_FreeSurface(surface);
  if (mapping)
    munmap(mapping, bytes);
}

void PreparedPicture::report() const {
  std::fwrite(output.data(), 1, output.size(), stderr);
  // Output cut off at its cap may end inside a line.
  if (!reason.empty() && !output.empty() && output.back() != '\n')
    std::fputc('\n', stderr);
  if (!reason.empty())
    std::fprintf(stderr, "Couldn't load %s: %s\n", path.c_str(), reason.c_str());
}

WorkerPool::WorkerPool(const PoolLimits &limits) : config(limits) {
  if (config.executable.empty()) {
    char self[4096];
    ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    config.executable.assign(self, n > 0 ? static_cast<size_t>(n) : 0);
    executableFd = open("/proc/self/exe", O_RDONLY | O_CLOEXEC);
  } else {
    executableFd = open(config.executable.c_str(), O_RDONLY | O_CLOEXEC);
  }
}

WorkerPool::~WorkerPool() {
  for (Worker &w : workers) {
    closeFd(&w.socket); // a worker ends when its socket closes
    closeFd(&w.errors);
  }
  for (Worker &w : workers)
    if (w.pid > 0) {
      if (w.job >= 0)
        kill(w.pid, SIGKILL);
      waitpid(w.pid, nullptr, 0);
    }
  if (executableFd >= 0)
    close(executableFd);
}

// One worker is started to know that they can be; the others when there is work for them and
// room in the budget, so that a small budget is not spent on workers that could never run.
bool WorkerPool::start(std::string *error) {
  workers.resize(static_cast<size_t>(std::max(config.workers, 1)));
  return spawn(&workers.front(), error);
}

int WorkerPool::running() const {
  return static_cast<int>(std::count_if(workers.begin(), workers.end(),
                                        [](const Worker &w) { return w.pid > 0 && w.job >= 0; }));
}

int WorkerPool::started() const {
  return static_cast<int>(
      std::count_if(workers.begin(), workers.end(), [](const Worker &w) { return w.pid > 0; }));
}

uint64_t WorkerPool::committedBytes() const {
  uint64_t bytes = readyBytes + heldBytes;
  for (const Worker &w : workers) {
    if (w.pid <= 0)
      continue;
    bytes += config.workerBytes;
    if (w.job >= 0) {
      auto job = jobs.find(w.job);
      if (job != jobs.end())
        bytes += job->second.memoryBytes;
    }
  }
  return bytes;
}

bool WorkerPool::spawn(Worker *worker, std::string *error) {
  int pair[2];
  int pipeFds[2];
  if (socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, pair) != 0) {
    *error = std::string("Couldn't make a worker's socket: ") + std::strerror(errno);
    return false;
  }
  if (pipe2(pipeFds, O_CLOEXEC) != 0) {
    *error = std::string("Couldn't make a worker's pipe: ") + std::strerror(errno);
    close(pair[0]);
    close(pair[1]);
    return false;
  }
  // Above the descriptors the child sets up, so that no dup2 below has its target as source.
  int childSocket = fcntl(pair[1], F_DUPFD_CLOEXEC, 10);
  int childErrors = fcntl(pipeFds[1], F_DUPFD_CLOEXEC, 10);
  close(pair[1]);
  close(pipeFds[1]);

  // A worker is one of many side by side: the OpenMP threads LibRaw develops raw pictures with
  // would only compete with the other workers, and their stacks count against the data limit.
  const char ompThreads[] = "OMP_NUM_THREADS=";
  std::vector<std::string> env;
  for (char **e = environ; *e; ++e)
    if (std::strncmp(*e, workerVariable, std::strlen(workerVariable)) != 0 &&
        std::strncmp(*e, ompThreads, sizeof ompThreads - 1) != 0)
      env.emplace_back(*e);
  env.push_back(std::string(workerVariable) + "=3 " + std::to_string(config.memoryLimit) + " " +
                std::to_string(config.timeLimitSeconds + 1));
  env.push_back(std::string(ompThreads) + "1");
  std::vector<char *> envp;
  for (std::string &e : env)
    envp.push_back(e.data());
  envp.push_back(nullptr);
  char name[] = "zelvaronix-worker";
  char *argv[] = {name, nullptr};

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, childErrors, 2);
  posix_spawn_file_actions_adddup2(&actions, childSocket, 3);
  // The program is started from the file opened when the pool was made, which stays what it
  // was whatever has become of its name since; the worker closes it first thing.
  int childProgram = executableFd >= 0 ? fcntl(executableFd, F_DUPFD_CLOEXEC, 10) : -1;
  if (childProgram >= 0)
    posix_spawn_file_actions_adddup2(&actions, childProgram, 4);
  posix_spawn_file_actions_addclosefrom_np(&actions, childProgram >= 0 ? 5 : 4);
  pid_t pid = -1;
  const char *program = childProgram >= 0 ? "/proc/self/fd/4" : config.executable.c_str();
  int failed = posix_spawn(&pid, program, &actions, nullptr, argv, envp.data());
  // Without /proc (a bare container) the opened program cannot be named: its path it is.
  if (failed == ENOENT && childProgram >= 0)
    failed = posix_spawn(&pid, config.executable.c_str(), &actions, nullptr, argv, envp.data());
  if (childProgram >= 0)
    close(childProgram);
  posix_spawn_file_actions_destroy(&actions);
  close(childSocket);
  close(childErrors);
  if (failed != 0) {
    *error = "Couldn't start a worker (" + config.executable + "): " + std::strerror(failed);
    close(pair[0]);
    close(pipeFds[0]);
    return false;
  }
  fcntl(pipeFds[0], F_SETFL, O_NONBLOCK);
  *worker = Worker();
  worker->pid = pid;
  worker->socket = pair[0];
  worker->errors = pipeFds[0];
  return true;
}

int WorkerPool::submit(const std::string &path, const JobSettings &settings) {
  return enqueue(path, settings, false);
}

int WorkerPool::submitFirst(const std::string &path, const JobSettings &settings) {
  return enqueue(path, settings, true);
}

int WorkerPool::enqueue(const std::string &path, const JobSettings &settings, bool first) {
  int id = nextId++;
  Job &job = jobs[id];
  job.path = path;
  job.settings = settings;
  if (first) {
    queue.push_front(id);
    examine(&job);
    // Discarded work on this very file would hold this picture back until it ended.
    for (Worker &w : workers)
      if (w.pid > 0 && w.job >= 0 && jobs[w.job].cancelled && jobs[w.job].file == job.file &&
          jobs[w.job].path == path)
        bury(&w, true);
    // With no worker free, one busy with discarded work is replaced so that this starts now.
    bool idle = std::any_of(workers.begin(), workers.end(),
                            [](const Worker &w) { return w.pid <= 0 || w.job < 0; });
    auto stale = std::find_if(workers.begin(), workers.end(), [&](const Worker &w) {
      return w.pid > 0 && w.job >= 0 && jobs[w.job].cancelled;
    });
    if (!idle && stale != workers.end())
      bury(&*stale, true);
  } else {
    queue.push_back(id);
  }
  dispatch();
  return id;
}

void WorkerPool::cancel(int id) {
  auto it = jobs.find(id);
  if (it == jobs.end())
    return;
  if (it->second.running) {
    it->second.cancelled = true;
    return;
  }
  if (it->second.result)
    readyBytes -= it->second.result->bytes;
  queue.erase(std::remove(queue.begin(), queue.end(), id), queue.end());
  jobs.erase(it);
}

bool WorkerPool::isDone(int id) const {
  auto it = jobs.find(id);
  return it != jobs.end() && it->second.result;
}

const PreparedPicture *WorkerPool::peek(int id) const {
  auto it = jobs.find(id);
  return it == jobs.end() ? nullptr : it->second.result.get();
}

std::unique_ptr<PreparedPicture> WorkerPool::take(int id) {
  auto it = jobs.find(id);
  if (it == jobs.end() || !it->second.result)
    return nullptr;
  std::unique_ptr<PreparedPicture> result = std::move(it->second.result);
  readyBytes -= result->bytes;
  jobs.erase(it);
  return result;
}

std::unique_ptr<PreparedPicture> WorkerPool::failure(const Job &job, Outcome outcome,
                                                     const std::string &reason) {
  auto result = std::make_unique<PreparedPicture>();
  result->outcome = outcome;
  result->path = job.path;
  result->settings = job.settings;
  result->file = job.file;
  result->reason = reason;
  return result;
}

void WorkerPool::finish(int id, std::unique_ptr<PreparedPicture> result) {
  auto it = jobs.find(id);
  if (it == jobs.end())
    return;
  if (it->second.cancelled) {
    jobs.erase(it);
    return;
  }
  it->second.running = false;
  readyBytes += result->bytes;
  it->second.result = std::move(result);
}

void WorkerPool::examine(Job *job) {
  if (job->examined)
    return;
  job->examined = true;
  job->file = platform::identityOf(job->path);
  // Only the program's own header parsers read the file here, in the show's process; a raw
  // file's many headers are left to its decoder in the worker.
  ClaimedSize size;
  bool known = readClaimedSize(job->path.c_str(), &size, false);
  DecodeCost cost = decodeCost(known ? &size : nullptr, static_cast<uint64_t>(job->file.size),
                               job->settings, config.timeLimitSeconds, config.memoryLimit);
  job->timeLimitSeconds = cost.timeLimitSeconds;
  job->memoryBytes = cost.memoryBytes;
}

bool WorkerPool::fileBusy(const Job &job) const {
  for (const Worker &w : workers) {
    if (w.pid <= 0 || w.job < 0)
      continue;
    auto other = jobs.find(w.job);
    if (other != jobs.end() && other->second.path == job.path && other->second.file == job.file)
      return true;
  }
  return false;
}

bool WorkerPool::answerFromMemory(int id) {
  Job &job = jobs[id];
  if (!job.file.known)
    return false;
  auto known = failures.find(job.file);
  if (known == failures.end())
    return false;
  finish(id, failure(job, known->second.outcome, known->second.reason));
  return true;
}

void WorkerPool::remember(const Job &job, const PreparedPicture &result) {
  if (!job.file.known)
    return;
  if (failures.size() >= maxFailures)
    failures.erase(failures.begin());
  failures[job.file] = Failure{result.outcome, result.reason};
}

void WorkerPool::dispatch() {
  for (;;) {
    // The first queued picture whose file no worker has now; one known to fail is answered
    // from memory on the way.
    size_t pick = 0;
    while (pick < queue.size()) {
      Job &job = jobs[queue[pick]];
      examine(&job);
      if (answerFromMemory(queue[pick]))
        queue.erase(queue.begin() + static_cast<std::ptrdiff_t>(pick));
      else if (fileBusy(job))
        ++pick;
      else
        break;
    }
    if (pick == queue.size())
      break;
    Job &job = jobs[queue[pick]];
    auto idle = std::find_if(workers.begin(), workers.end(),
                             [](const Worker &w) { return w.pid > 0 && w.job < 0; });
    auto unstarted =
        std::find_if(workers.begin(), workers.end(), [](const Worker &w) { return w.pid <= 0; });
    if (idle == workers.end() && unstarted == workers.end())
      break;
    // The budget holds the picture back while others are prepared, never while none is: one
    // that alone needs more is prepared alone.
    if (config.memoryBudget > 0 && running() > 0) {
      uint64_t need = job.memoryBytes + (idle == workers.end() ? config.workerBytes : 0);
      if (committedBytes() + need > config.memoryBudget)
        break;
    }
    Worker *w = idle != workers.end() ? &*idle : &*unstarted;
    // A worker that cannot be started now leaves the picture to those that run.
    if (w->pid <= 0 && !spawn(w, &spawnError))
      break;
    int id = queue[pick];
    queue.erase(queue.begin() + static_cast<std::ptrdiff_t>(pick));
    JobRequest request{static_cast<uint32_t>(id), job.settings,
                       static_cast<uint32_t>(job.timeLimitSeconds), job.path};
    w->job = id;
    w->startedMs = monotonicMs();
    w->overran = false;
    w->output.clear();
    job.running = true;
    if (!sendRequest(w->socket, request))
      bury(w);
  }
  // No worker could take a picture, and none ever will: each fails on its own.
  while (started() == 0 && !queue.empty()) {
    int id = queue.front();
    queue.pop_front();
    finish(id, failure(jobs[id], Outcome::Failed, spawnError));
  }
}

void WorkerPool::drainErrors(Worker *worker) {
  char buffer[8192];
  for (;;) {
    ssize_t n = read(worker->errors, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR)
      continue;
    if (n <= 0)
      return;
    size_t room = outputCap - std::min(outputCap, worker->output.size());
    worker->output.append(buffer, std::min(room, static_cast<size_t>(n)));
  }
}

void WorkerPool::receive(Worker *worker) {
  drainErrors(worker);
  JobAnswer answer;
  int pixelFd = -1;
  size_t bytes = 0;
  // An answer that does not fit what was asked, or pixels that do not fit their memory, are
  // a worker gone wrong: it is ended, and its picture reported as one that crashed it.
  bool fits = receiveAnswer(worker->socket, &answer, &pixelFd) && worker->job >= 0 &&
              answer.job == static_cast<uint32_t>(worker->job);
  if (fits && answer.status == JobStatus::Ready)
    fits = pixelFd >= 0 && fitsSharedMemory(pixelFd, answer.layout, &bytes);
  if (!fits) {
    closeFd(&pixelFd);
    bury(worker);
    return;
  }
  int id = worker->job;
  worker->job = -1;
  const Job &job = jobs[id];
  auto result = failure(job, Outcome::Failed, "");
  result->output.swap(worker->output);
  result->error = answer.error;
  switch (answer.status) {
  case JobStatus::Ready: {
    result->bytes = bytes;
    result->surface = mapSurface(pixelFd, answer.layout, result->bytes, &result->mapping);
    if (result->surface) {
      result->outcome = Outcome::Ready;
    } else {
      result->bytes = 0;
      result->error = SDL_GetError();
      result->reason = result->error;
    }
    break;
  }
  case JobStatus::Failed:
    break;
  case JobStatus::OutOfMemory: {
    // The loader said "Out of memory"; the user learns how much the picture would need.
    std::string said = "Couldn't load " + result->path + ": " + answer.error + "\n";
    if (result->output.size() >= said.size() &&
        result->output.compare(result->output.size() - said.size(), said.size(), said) == 0)
      result->output.resize(result->output.size() - said.size());
    result->outcome = Outcome::TooLarge;
    result->reason = needsMoreThan(config.memoryLimit);
    remember(job, *result);
    break;
  }
  case JobStatus::TooLarge:
    result->outcome = Outcome::TooLarge;
    result->reason = needsMoreThan(config.memoryLimit);
    remember(job, *result);
    break;
  default: // no status a worker sends
    result->reason = "crashed while decoding";
    result->outcome = Outcome::Crashed;
    break;
  }
  closeFd(&pixelFd);
  finish(id, std::move(result));
}

void WorkerPool::bury(Worker *worker, bool replaced) {
  drainErrors(worker);
  closeFd(&worker->socket);
  closeFd(&worker->errors);
  int status = 0;
  if (worker->pid > 0) {
    kill(worker->pid, SIGKILL);
    while (waitpid(worker->pid, &status, 0) < 0 && errno == EINTR) {
    }
  }
  if (worker->job >= 0) {
    const Job &job = jobs[worker->job];
    std::unique_ptr<PreparedPicture> result;
    if (worker->overran || (WIFSIGNALED(status) && WTERMSIG(status) == SIGALRM))
      result = failure(job, Outcome::TimedOut,
                       "took longer than " + std::to_string(job.timeLimitSeconds) + " s");
    else if (WIFEXITED(status) && WEXITSTATUS(status) == outOfMemoryExit)
      result = failure(job, Outcome::TooLarge, needsMoreThan(config.memoryLimit));
    else
      result = failure(job, Outcome::Crashed, "crashed while decoding");
    result->output.swap(worker->output);
    if (!replaced)
      remember(job, *result);
    finish(worker->job, std::move(result));
  }
  // A new worker is started when there is work for it.
  *worker = Worker();
}

int64_t WorkerPool::limitOf(const Worker &worker) const {
  auto job = jobs.find(worker.job);
  int seconds = job != jobs.end() && job->second.timeLimitSeconds > 0 ? job->second.timeLimitSeconds
                                                                      : config.timeLimitSeconds;
  return int64_t{seconds} * 1000;
}

void WorkerPool::service(int timeoutMs, std::vector<pollfd> *also) {
  dispatch();
  int64_t now = monotonicMs();
  int64_t wait = std::max(timeoutMs, 0);
  std::vector<pollfd> fds;
  std::vector<Worker *> owners;
  for (Worker &w : workers) {
    if (w.pid < 0)
      continue;
    if (w.job >= 0)
      wait = std::min(wait, std::max<int64_t>(w.startedMs + limitOf(w) - now, 0));
    fds.push_back({w.socket, POLLIN, 0});
    // Past the cap the pipe is left to fill, and a worker that goes on writing blocks there
    // until its time is up instead of keeping the show busy reading.
    fds.push_back({w.output.size() < outputCap ? w.errors : -1, POLLIN, 0});
    owners.push_back(&w);
  }
  size_t own = fds.size();
  if (also)
    fds.insert(fds.end(), also->begin(), also->end());
  int ready = poll(fds.data(), fds.size(), static_cast<int>(wait));
  if (also)
    for (size_t i = 0; i < also->size(); ++i)
      (*also)[i].revents = ready > 0 ? fds[own + i].revents : 0;
  if (ready > 0) {
    for (size_t i = 0; i < owners.size(); ++i) {
      Worker *w = owners[i];
      if (fds[2 * i + 1].revents & POLLIN)
        drainErrors(w);
      if (fds[2 * i].revents & (POLLIN | POLLHUP | POLLERR))
        receive(w);
    }
  }
  now = monotonicMs();
  for (Worker &w : workers)
    if (w.pid > 0 && w.job >= 0 && now - w.startedMs >= limitOf(w)) {
      w.overran = true;
      bury(&w);
    }
  dispatch();
}

} // namespace prepare
