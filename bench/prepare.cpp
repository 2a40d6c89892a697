// Preparation time of one picture: the straightforward IMG_Load + zoomSurface against the
// show's loader, side by side in one run, and the display-format conversion of each result
// (what -speedy adds). Runs on a 32-bit dummy screen.
//
// Usage: bench_prepare [-n RUNS] PICTURE...
// Prints one table row per picture and target size, medians in milliseconds.

#include "show/picture_loader.h"
#include "timing.h"

#include <SDL.h>
#include <SDL_image.h>
#include <SDL_rotozoom.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

// The size pictures are prepared for, single-picture mode.
ScaleSettings scale;

using bench::median;
using bench::nowMs;

// What the show did before: IMG_Load, then zoomSurface when the single-picture rule says so.
SDL_Surface *straightforward(const char *path) {
  SDL_Surface *picture = IMG_Load(path);
  if (!picture)
    return nullptr;
  if (picture->w != scale.width && picture->h != scale.height) {
    SDL_Surface *zoomed = zoomSurface(picture, static_cast<double>(scale.width) / picture->w,
                                      static_cast<double>(scale.height) / picture->h, 1);
    if (zoomed) {
      SDL_FreeSurface(picture);
      picture = zoomed;
    }
  }
  return picture;
}

SDL_Surface *loader(const char *path) { return loadScaledPicture(path, scale); }

struct Sample {
  double prepare;
  double displayFormat;
  int w, h;
};

// One preparation and its display-format conversion; false when the picture did not load.
bool measure(SDL_Surface *(*load)(const char *), const char *path, Sample *out) {
  double t0 = nowMs();
  SDL_Surface *picture = load(path);
  double t1 = nowMs();
  if (!picture)
    return false;
  SDL_Surface *converted = SDL_DisplayFormat(picture);
  double t2 = nowMs();
  *out = {t1 - t0, t2 - t1, picture->w, picture->h};
  SDL_FreeSurface(converted);
  SDL_FreeSurface(picture);
  return true;
}

std::string baseName(const char *path) {
  const char *slash = std::strrchr(path, '/');
  return slash ? slash + 1 : path;
}

} // namespace

int main(int argc, char **argv) {
  int runs = 21;
  std::vector<const char *> pictures;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "-n") == 0 && i + 1 < argc)
      runs = std::max(1, std::atoi(argv[++i]));
    else
      pictures.push_back(argv[i]);
  }
  if (pictures.empty()) {
    std::fprintf(stderr, "usage: bench_prepare [-n RUNS] PICTURE...\n");
    return 2;
  }
  if (SDL_Init(SDL_INIT_VIDEO) < 0 || !SDL_SetVideoMode(640, 480, 32, 0)) {
    std::fprintf(stderr, "SDL: %s\n", SDL_GetError());
    return 1;
  }

  const int targets[][2] = {{640, 480}, {1920, 1080}};
  std::printf("median of %d runs, ms; straightforward = IMG_Load + zoomSurface, loader = "
              "loadScaledPicture; DisplayFormat = SDL_DisplayFormat of the result\n\n",
              runs);
  std::printf("| picture | into | result | straightforward | loader | ratio | "
              "DisplayFormat straightforward | DisplayFormat loader |\n");
  std::printf("|---|---|---|---|---|---|---|---|\n");
  for (const char *path : pictures) {
    for (const auto &target : targets) {
      scale.width = target[0];
      scale.height = target[1];
      std::vector<double> prepA, prepB, convA, convB;
      Sample a{}, b{};
      bool ok = true;
      // Alternating the two ways spreads the machine's ups and downs over both.
      for (int r = 0; r < runs + 1 && ok; ++r) {
        ok = measure(straightforward, path, &a) && measure(loader, path, &b);
        if (r == 0)
          continue; // the first run warms the file cache and the libraries
        prepA.push_back(a.prepare);
        prepB.push_back(b.prepare);
        convA.push_back(a.displayFormat);
        convB.push_back(b.displayFormat);
      }
      if (!ok) {
        std::printf("| %s | %dx%d | does not load: %s | | | | | |\n", baseName(path).c_str(),
                    target[0], target[1], SDL_GetError());
        continue;
      }
      double ma = median(prepA), mb = median(prepB);
      std::printf("| %s | %dx%d | %dx%d%s | %.1f | %.1f | %.1f× | %.2f | %.2f |\n",
                  baseName(path).c_str(), target[0], target[1], b.w, b.h,
                  (a.w == b.w && a.h == b.h) ? "" : " (SIZES DIFFER)", ma, mb, ma / mb,
                  median(convA), median(convB));
      std::fflush(stdout);
    }
  }
  SDL_Quit();
  return 0;
}
