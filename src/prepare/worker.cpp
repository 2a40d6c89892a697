#include "prepare/worker.h"

#include "prepare/checked_load.h"
#include "prepare/job_protocol.h"
#include "show/picture_loader.h"

#include <SDL.h>
#include <fcntl.h>
#include <malloc.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

namespace prepare {

namespace {

struct WorkerLimits {
  unsigned long long memory = 0;
  unsigned seconds = 0;
};

[[noreturn]] void outOfMemory() { _exit(outOfMemoryExit); }

// AddressSanitizer reserves terabytes of address space for itself, so a data limit would fail
// its every allocation: the sanitizer build's workers run without one.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool dataLimitWorks = false;
#else
constexpr bool dataLimitWorks = true;
#endif

void applyLimits(const WorkerLimits &limits) {
  rlimit none{0, 0};
  setrlimit(RLIMIT_CORE, &none);
  // The prepared pixels live in a memory file, which a file size limit meant for the show's
  // log and output would cut short; a worker writes no other file.
  rlimit size;
  if (getrlimit(RLIMIT_FSIZE, &size) == 0 && size.rlim_cur != size.rlim_max) {
    size.rlim_cur = size.rlim_max;
    setrlimit(RLIMIT_FSIZE, &size);
  }
  signal(SIGXFSZ, SIG_IGN);
  if (dataLimitWorks && limits.memory > 0) {
    rlimit data{limits.memory, limits.memory};
    setrlimit(RLIMIT_DATA, &data);
  }
  std::set_new_handler(outOfMemory);
  // A worker goes from one large picture to the next: what one decoding freed goes back to the
  // system at once, instead of staying with the idle worker under glibc's rising thresholds,
  // so that the memory the show counts for a worker between pictures is what it really holds.
  mallopt(M_MMAP_THRESHOLD, 256 * 1024);
  mallopt(M_TRIM_THRESHOLD, 1024 * 1024);
  // The show's own process and the display server must never wait for a worker's turn on a
  // processor: the workers are only ahead of time.
  setpriority(PRIO_PROCESS, 0, 10);
  // The show kills a worker that overruns; this is the fallback for a show too busy to look.
  signal(SIGALRM, SIG_DFL);
  sigset_t alarmOnly;
  sigemptyset(&alarmOnly);
  sigaddset(&alarmOnly, SIGALRM);
  sigprocmask(SIG_UNBLOCK, &alarmOnly, nullptr);
  // Ctrl+C on the terminal and a SIGTERM to the process group are the show's to answer: a
  // worker that died of them first would make its picture look like one that crashed. The
  // worker ends with the show all the same.
  signal(SIGINT, SIG_IGN);
  signal(SIGTERM, SIG_IGN);
}

// The pixels of picture in a new memfd; -1 with the SDL error set when that fails.
int sharePixels(SDL_Surface *picture, SurfaceLayout *layout) {
  const SDL_PixelFormat *f = picture->format;
  layout->w = picture->w;
  layout->h = picture->h;
  layout->pitch = picture->pitch;
  layout->bitsPerPixel = f->BitsPerPixel;
  layout->rmask = f->Rmask, layout->gmask = f->Gmask, layout->bmask = f->Bmask;
  layout->amask = f->Amask;
  layout->flags = picture->flags & (SDL_SRCCOLORKEY | SDL_SRCALPHA | SDL_RLEACCEL);
  layout->colorkey = f->colorkey;
  layout->alpha = f->alpha;
  layout->ncolors = f->palette ? f->palette->ncolors : 0;
  if (layout->ncolors > 256)
    layout->ncolors = 256;
  if (layout->ncolors > 0)
    std::memcpy(layout->colors, f->palette->colors, layout->ncolors * sizeof(SDL_Color));

  size_t bytes = static_cast<size_t>(picture->pitch) * picture->h;
  int fd = memfd_create("zelvaronix-picture", MFD_CLOEXEC | MFD_ALLOW_SEALING);
  if (fd < 0 || ftruncate(fd, static_cast<off_t>(bytes)) != 0) {
    SDL_SetError("Couldn't share the picture: %s", std::strerror(errno));
    if (fd >= 0)
      close(fd);
    return -1;
  }
  void *shared = mmap(nullptr, bytes, PROT_WRITE, MAP_SHARED, fd, 0);
  if (shared == MAP_FAILED || SDL_LockSurface(picture) < 0) {
    SDL_SetError("Couldn't share the picture: %s", std::strerror(errno));
    if (shared != MAP_FAILED)
      munmap(shared, bytes);
    close(fd);
    return -1;
  }
  std::memcpy(shared, picture->pixels, bytes);
  SDL_UnlockSurface(picture);
  munmap(shared, bytes);
  // The show maps the pixels and trusts their size only when nothing can change it any more.
  if (fcntl(fd, F_ADD_SEALS, F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_WRITE | F_SEAL_SEAL) != 0) {
    SDL_SetError("Couldn't share the picture: %s", std::strerror(errno));
    close(fd);
    return -1;
  }
  return fd;
}

void serve(int socket, const WorkerLimits &limits) {
  for (;;) {
    JobRequest request;
    if (!receiveRequest(socket, &request))
      _exit(0);
    unsigned seconds = limits.seconds;
    if (request.timeLimitSeconds > 0 && request.timeLimitSeconds < seconds)
      seconds = request.timeLimitSeconds + 1;
    alarm(seconds);
    JobAnswer answer;
    answer.job = request.job;
    int pixelFd = -1;
    const char *path = request.path.c_str();
    if (claimsTooMuch(path, limits.memory)) {
      answer.status = JobStatus::TooLarge;
    } else {
      SDL_ClearError();
      SDL_Surface *picture = loadScaledPicture(path, request.settings);
      if (picture) {
        pixelFd = sharePixels(picture, &answer.layout);
        SDL_FreeSurface(picture);
      }
      answer.status = pixelFd >= 0 ? JobStatus::Ready : JobStatus::Failed;
      if (!picture && std::strcmp(SDL_GetError(), "Out of memory") == 0)
        answer.status = JobStatus::OutOfMemory;
      if (pixelFd < 0)
        std::snprintf(answer.error, sizeof answer.error, "%s", SDL_GetError());
    }
    bool sent = sendAnswer(socket, answer, pixelFd);
    if (pixelFd >= 0)
      close(pixelFd);
    alarm(0);
    if (!sent)
      _exit(0);
    malloc_trim(0);
  }
}

} // namespace

void runWorkerIfAsked() {
  const char *value = std::getenv(workerVariable);
  if (!value)
    return;
  int socket = -1;
  WorkerLimits limits;
  int type = 0;
  socklen_t length = sizeof type;
  if (std::sscanf(value, "%d %llu %u", &socket, &limits.memory, &limits.seconds) != 3 ||
      getsockopt(socket, SOL_SOCKET, SO_TYPE, &type, &length) != 0 || type != SOCK_SEQPACKET) {
    std::fprintf(stderr, "%s is set, but the program was not started as a worker\n",
                 workerVariable);
    std::exit(1);
  }
  unsetenv(workerVariable);
  // The show hands its worker nothing beyond the socket but the program it was started from.
  close_range(4, ~0U, 0);
  // A worker outlives no show.
  prctl(PR_SET_PDEATHSIG, SIGKILL);
  applyLimits(limits);
  serve(socket, limits);
}

} // namespace prepare
