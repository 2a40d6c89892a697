// The messages between the show and a preparation worker: one datagram each way per picture
// over a SOCK_SEQPACKET socket pair. The prepared pixels do not travel in the datagram; they
// are written to a memfd whose descriptor rides along with the answer.
#pragma once

#include "show/scale_settings.h"

#include <SDL.h>

#include <cstdint>
#include <string>

namespace prepare {

// What the loader needs to decide the size a picture is prepared at.
using JobSettings = ScaleSettings;

struct JobRequest {
  uint32_t job = 0;
  JobSettings settings;
  // The seconds the show gives this picture; the worker's own alarm goes off a second later,
  // for a show too busy to end it in time. 0 for the worker's longest.
  uint32_t timeLimitSeconds = 0;
  std::string path;
};

enum class JobStatus : int32_t {
  Ready,       // the pixels come with the answer
  Failed,      // the loader refused the picture and said why on standard error
  TooLarge,    // the header claims more pixels than the worker may decode
  OutOfMemory, // the decoder ran out of the memory the worker may use
};

// Enough to rebuild the surface around the shared pixels: size, format, palette, colour key
// and alpha.
struct SurfaceLayout {
  int32_t w = 0;
  int32_t h = 0;
  int32_t pitch = 0;
  uint8_t bitsPerPixel = 0;
  uint8_t alpha = 255;
  uint32_t rmask = 0, gmask = 0, bmask = 0, amask = 0;
  uint32_t flags = 0; // SDL_SRCCOLORKEY, SDL_SRCALPHA, SDL_RLEACCEL as the surface had them
  uint32_t colorkey = 0;
  int32_t ncolors = 0;
  SDL_Color colors[256];
};

struct JobAnswer {
  uint32_t job = 0;
  JobStatus status = JobStatus::Failed;
  SurfaceLayout layout;
  char error[512] = {}; // SDL_GetError() after a failure
};

// Each returns false when the socket failed or the peer has gone; a request or answer is sent
// whole or not at all.
bool sendRequest(int socket, const JobRequest &request);
bool receiveRequest(int socket, JobRequest *request);
// pixelFd is -1 when there are no pixels to pass.
bool sendAnswer(int socket, const JobAnswer &answer, int pixelFd);
// Any size bytes as one datagram, with the descriptor fd riding along unless it is -1: what
// sendAnswer sends, and what a test makes of a worker that answers otherwise.
bool sendDatagram(int socket, const void *data, size_t size, int fd);
// *pixelFd is -1 when the answer came without a descriptor.
bool receiveAnswer(int socket, JobAnswer *answer, int *pixelFd);

} // namespace prepare
