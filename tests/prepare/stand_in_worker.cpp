// A worker that decodes nothing: the picture file's first word says what it does, so that the
// pool's tests can make workers slow, crash or lie at will.
//   sleep MS     answers a 4 x 2 picture after MS ms
//   crash        dies of SIGSEGV
//   pitch        answers a pitch larger than its shared memory holds
//   unsealed     answers pixels in memory that could still shrink
//   anything else, or no file: a failure
// Each start and end of a picture is appended to the file ZV_STAND_IN_LOG names, as
// "start PATH" and "end PATH" lines.
#include "prepare/job_protocol.h"
#include "prepare/worker.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

namespace {

void note(const char *what, const std::string &path) {
  if (const char *log = std::getenv("ZV_STAND_IN_LOG")) {
    std::FILE *f = std::fopen(log, "a");
    if (f) {
      std::fprintf(f, "%s %s\n", what, path.c_str());
      std::fclose(f);
    }
  }
}

// A memfd of bytes, sealed against shrinking unless told otherwise.
int pixels(size_t bytes, bool seal) {
  int fd = memfd_create("stand-in", MFD_CLOEXEC | MFD_ALLOW_SEALING);
  if (fd < 0 || ftruncate(fd, static_cast<off_t>(bytes)) != 0)
    std::exit(3);
  if (seal)
    fcntl(fd, F_ADD_SEALS, F_SEAL_SHRINK | F_SEAL_GROW);
  return fd;
}

} // namespace

int main() {
  const char *value = std::getenv(prepare::workerVariable);
  int socket = value ? std::atoi(value) : -1;
  if (socket < 0)
    return 1;
  for (;;) {
    prepare::JobRequest request;
    if (!prepare::receiveRequest(socket, &request))
      return 0;
    note("start", request.path);
    std::string word;
    long arg = 0;
    std::ifstream(request.path) >> word >> arg;
    prepare::JobAnswer answer;
    answer.job = request.job;
    answer.status = prepare::JobStatus::Ready;
    answer.layout.w = 4;
    answer.layout.h = 2;
    answer.layout.pitch = 16;
    answer.layout.bitsPerPixel = 32;
    answer.layout.rmask = 0xff0000, answer.layout.gmask = 0xff00, answer.layout.bmask = 0xff;
    int fd = -1;
    if (word == "sleep") {
      usleep(static_cast<useconds_t>(arg) * 1000);
      fd = pixels(32, true);
    } else if (word == "crash") {
      std::raise(SIGSEGV);
    } else if (word == "pitch") {
      answer.layout.pitch = 4096;
      fd = pixels(32, true);
    } else if (word == "unsealed") {
      fd = pixels(32, false);
    } else {
      answer.status = prepare::JobStatus::Failed;
      std::snprintf(answer.error, sizeof answer.error, "not a stand-in picture");
    }
    note("end", request.path);
    if (!prepare::sendAnswer(socket, answer, fd))
      return 0;
    if (fd >= 0)
      close(fd);
  }
}
