// The C++ half of bench/crossfade: how many blend steps a second one core makes, timed
// in-process on a screen of the size asked, so that no program start-up is counted.
//
// Usage:
//   bench_crossfade [-s WxH] [-n STEPS] BPP...
//     for each depth, a screen of WxH (1920x1080 unless given) on the video driver of the
//     environment, an old and a new picture of noise, and STEPS (300 unless given) steps of
//     the blend as the show draws them (the blend into the screen and its update), then as many
//     of the blend alone into a surface of the screen's format. One line a depth:
//     "BPP steps/s ms-median ms-max blend-only-steps/s".

#include "show/crossfade.h"
#include "timing.h"

#include <SDL.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

using bench::median;
using bench::nowMs;

// Noise, so that no part of the blend is cheaper than another.
void fillNoise(SDL_Surface *s, unsigned seed) {
  SDL_LockSurface(s);
  for (int y = 0; y < s->h; ++y) {
    Uint8 *row = static_cast<Uint8 *>(s->pixels) + y * s->pitch;
    for (int x = 0; x < s->w * s->format->BytesPerPixel; ++x) {
      seed = seed * 1103515245u + 12345u;
      row[x] = static_cast<Uint8>(seed >> 16);
    }
  }
  SDL_UnlockSurface(s);
}

SDL_Surface *like(const SDL_Surface *screen) {
  const SDL_PixelFormat *f = screen->format;
  return SDL_CreateRGBSurface(SDL_SWSURFACE, screen->w, screen->h, f->BitsPerPixel, f->Rmask,
                              f->Gmask, f->Bmask, f->Amask);
}

bool run(int w, int h, int bpp, int steps) {
  SDL_Surface *screen = SDL_SetVideoMode(w, h, bpp, 0);
  if (!screen) {
    std::fprintf(stderr, "Couldn't set %dx%dx%d video mode: %s\n", w, h, bpp, SDL_GetError());
    return false;
  }
  SDL_Rect all = {0, 0, static_cast<Uint16>(w), static_cast<Uint16>(h)};
  fillNoise(screen, 1);
  SDL_UpdateRect(screen, 0, 0, 0, 0);
  Crossfade blend;
  if (!blend.keepOld(screen))
    return false;
  fillNoise(screen, 2);
  if (!blend.begin(screen, all))
    return false;
  std::vector<double> times;
  double start = nowMs();
  for (int i = 0; i < steps; ++i) {
    double t = nowMs();
    blend.show(screen, 1 + i * 255 / steps);
    times.push_back(nowMs() - t);
  }
  double total = nowMs() - start;
  blend.finish(screen);

  SDL_Surface *from = like(screen), *to = like(screen), *out = like(screen);
  if (!from || !to || !out) {
    std::fprintf(stderr, "Couldn't create surfaces: %s\n", SDL_GetError());
    return false;
  }
  fillNoise(from, 3);
  fillNoise(to, 4);
  double blendStart = nowMs();
  for (int i = 0; i < steps; ++i)
    blendSurfaces(from, to, 1 + i * 255 / steps, out, all);
  double blendTotal = nowMs() - blendStart;
  SDL_FreeSurface(from);
  SDL_FreeSurface(to);
  SDL_FreeSurface(out);

  std::printf("%d %.1f %.2f %.2f %.1f\n", screen->format->BitsPerPixel, steps * 1000.0 / total,
              median(times), *std::max_element(times.begin(), times.end()),
              steps * 1000.0 / blendTotal);
  std::fflush(stdout);
  return true;
}

} // namespace

int main(int argc, char **argv) {
  int w = 1920, h = 1080, steps = 300;
  std::vector<int> depths;
  for (int i = 1; i < argc; ++i) {
    if (!std::strcmp(argv[i], "-s") && i + 1 < argc) {
      if (std::sscanf(argv[++i], "%dx%d", &w, &h) != 2)
        return 2;
    } else if (!std::strcmp(argv[i], "-n") && i + 1 < argc) {
      steps = std::max(1, std::atoi(argv[++i]));
    } else {
      depths.push_back(std::atoi(argv[i]));
    }
  }
  if (depths.empty())
    depths = {32};
  if (SDL_Init(SDL_INIT_VIDEO) < 0) {
    std::fprintf(stderr, "Couldn't initialize SDL: %s\n", SDL_GetError());
    return 1;
  }
  int status = 0;
  for (int bpp : depths)
    if (!run(w, h, bpp, steps))
      status = 1;
  SDL_Quit();
  return status;
}
