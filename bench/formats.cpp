// The C++ half of bench/formats: what the colour conversion of a JPEG with an embedded profile
// costs the loader, and the single-core JPEG decoding that a camera raw's embedded preview
// needs, timed in-process so that no program start-up is counted.
//
// Usage:
//   bench_formats profile adobe|srgb OUT.icc
//     writes an RGB profile of Adobe RGB (1998)'s primaries, white point and gamma, or
//     LittleCMS's own sRGB profile, which the loader knows as sRGB and leaves alone.
//   bench_formats colour [-n RUNS] PICTURE...
//     loadScaledPicture of each picture in turn, one warm-up and RUNS runs, into 1920x1080 and
//     640x480 on a 32-bit dummy screen: a table of medians in ms, each against the first
//     picture (the one without a profile).
//   bench_formats jpeg [-n RUNS] [-s WxH] JPEG...
//     libjpeg-turbo decoding each file into RGB at full size and at the scale the loader picks
//     for a WxH screen (1920x1080 unless given), the fastest of RUNS (1 unless given) each: one
//     line "ms-full ms-scaled num/denom" a file.

#include "show/picture_loader.h"
#include "show/scale_settings.h"
#include "timing.h"

#include <SDL.h>
#include <lcms2.h>
#include <turbojpeg.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

using bench::median;
using bench::nowMs;

double quantile(std::vector<double> v, double p) {
  std::sort(v.begin(), v.end());
  double k = (v.size() - 1) * p;
  size_t lo = static_cast<size_t>(k);
  size_t hi = std::min(lo + 1, v.size() - 1);
  return v[lo] + (v[hi] - v[lo]) * (k - lo);
}

std::string baseName(const char *path) {
  const char *slash = std::strrchr(path, '/');
  return slash ? slash + 1 : path;
}

bool readFile(const char *path, std::vector<unsigned char> *data) {
  FILE *f = std::fopen(path, "rb");
  if (!f)
    return false;
  unsigned char buffer[1 << 16];
  size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0)
    data->insert(data->end(), buffer, buffer + n);
  bool ok = !std::ferror(f);
  std::fclose(f);
  return ok;
}

cmsHPROFILE adobeRgb() {
  // Adobe RGB (1998): its primaries on a D65 white and a pure gamma of 563/256.
  cmsCIExyY white = {0.3127, 0.3290, 1.0};
  cmsCIExyYTRIPLE primaries = {{0.64, 0.33, 1.0}, {0.21, 0.71, 1.0}, {0.15, 0.06, 1.0}};
  cmsToneCurve *gamma = cmsBuildGamma(nullptr, 563.0 / 256.0);
  if (!gamma)
    return nullptr;
  cmsToneCurve *curves[3] = {gamma, gamma, gamma};
  cmsHPROFILE profile = cmsCreateRGBProfile(&white, &primaries, curves);
  cmsFreeToneCurve(gamma);
  return profile;
}

int writeProfile(const std::string &kind, const char *path) {
  bool adobe = kind == "adobe";
  if (!adobe && kind != "srgb")
    return 2;
  cmsHPROFILE profile = adobe ? adobeRgb() : cmsCreate_sRGBProfile();
  if (!profile) {
    std::fprintf(stderr, "LittleCMS could not make the profile\n");
    return 1;
  }
  cmsMLU *description = cmsMLUalloc(nullptr, 1);
  bool ok =
      description &&
      cmsMLUsetASCII(description, "en", "US", adobe ? "Adobe RGB (1998) primaries" : "sRGB") &&
      cmsWriteTag(profile, cmsSigProfileDescriptionTag, description) &&
      cmsSaveProfileToFile(profile, path);
  cmsMLUfree(description);
  cmsCloseProfile(profile);
  if (!ok) {
    std::fprintf(stderr, "could not write %s\n", path);
    return 1;
  }
  return 0;
}

int colour(int runs, const std::vector<const char *> &pictures) {
  if (SDL_Init(SDL_INIT_VIDEO) < 0 || !SDL_SetVideoMode(640, 480, 32, 0)) {
    std::fprintf(stderr, "SDL: %s\n", SDL_GetError());
    return 1;
  }
  const int targets[][2] = {{1920, 1080}, {640, 480}};
  std::printf("loadScaledPicture, median of %d runs, ms; the difference is against the first "
              "picture, from the differences of each run, +- twice the standard error of "
              "their median\n\n",
              runs);
  std::printf("| picture | into | result | first load | median | difference | +- | "
              "within noise |\n");
  std::printf("|---|---|---|---|---|---|---|---|\n");
  int status = 0;
  for (const auto &target : targets) {
    ScaleSettings scale;
    scale.width = target[0];
    scale.height = target[1];
    size_t n = pictures.size();
    std::vector<std::vector<double>> times(n);
    std::vector<double> first(n);
    std::vector<int> w(n), h(n);
    bool ok = true;
    // One picture after the other in each run spreads the machine's ups and downs over all of
    // them, and makes the differences of one run a fair pair.
    for (int r = 0; r < runs + 1 && ok; ++r) {
      for (size_t i = 0; i < n && ok; ++i) {
        double t0 = nowMs();
        SDL_Surface *picture = loadScaledPicture(pictures[i], scale);
        double t1 = nowMs();
        if (!picture) {
          ok = false;
          break;
        }
        w[i] = picture->w;
        h[i] = picture->h;
        SDL_FreeSurface(picture);
        // The first load of each also makes the profile's transform, which the loader keeps.
        if (r == 0)
          first[i] = t1 - t0;
        else
          times[i].push_back(t1 - t0);
      }
    }
    if (!ok) {
      std::printf("| | %dx%d | does not load: %s | | | | | |\n", target[0], target[1],
                  SDL_GetError());
      status = 1;
      continue;
    }
    for (size_t i = 0; i < n; ++i) {
      std::vector<double> diffs;
      for (size_t r = 0; r < times[i].size(); ++r)
        diffs.push_back(times[i][r] - times[0][r]);
      double d = median(diffs);
      // The standard error of a median is about 1.25 sigma / sqrt(n); sigma from the
      // interquartile range, which one slow run cannot pull.
      double sigma = (quantile(diffs, 0.75) - quantile(diffs, 0.25)) / 1.349;
      double noise = 2 * 1.2533 * sigma / std::sqrt(static_cast<double>(diffs.size()));
      if (i == 0)
        std::printf("| %s | %dx%d | %dx%d | %.1f | %.1f | | | |\n", baseName(pictures[i]).c_str(),
                    target[0], target[1], w[i], h[i], first[i], median(times[i]));
      else
        std::printf("| %s | %dx%d | %dx%d | %.1f | %.1f | %+.1f | %.1f | %s |\n",
                    baseName(pictures[i]).c_str(), target[0], target[1], w[i], h[i], first[i],
                    median(times[i]), d, noise, std::fabs(d) <= noise ? "yes" : "no");
    }
    std::fflush(stdout);
  }
  SDL_Quit();
  return status;
}

// One decode into RGB, ms; a negative time when the file is no JPEG libjpeg-turbo can read.
double decodeMs(tjhandle handle, const std::vector<unsigned char> &data, int w, int h,
                std::vector<unsigned char> *pixels) {
  pixels->resize(static_cast<size_t>(w) * h * 3);
  double t0 = nowMs();
  int result = tjDecompress2(handle, data.data(), static_cast<unsigned long>(data.size()),
                             pixels->data(), w, 0, h, TJPF_RGB, 0);
  double t1 = nowMs();
  return result == 0 || tjGetErrorCode(handle) == TJERR_WARNING ? t1 - t0 : -1;
}

int jpeg(int runs, int screenW, int screenH, const std::vector<const char *> &files) {
  tjhandle handle = tjInitDecompress();
  if (!handle) {
    std::fprintf(stderr, "libjpeg-turbo: %s\n", tjGetErrorStr());
    return 1;
  }
  ScaleSettings scale;
  scale.width = screenW;
  scale.height = screenH;
  std::vector<unsigned char> pixels;
  int status = 0;
  for (const char *path : files) {
    std::vector<unsigned char> data;
    int w = 0, h = 0, subsampling = 0, colourspace = 0;
    if (!readFile(path, &data) ||
        tjDecompressHeader3(handle, data.data(), static_cast<unsigned long>(data.size()), &w, &h,
                            &subsampling, &colourspace) != 0) {
      std::fprintf(stderr, "%s: not a JPEG libjpeg-turbo reads\n", path);
      status = 1;
      continue;
    }
    DctScale dct = jpegDecodeScale(w, h, 1, scale);
    double full = -1, scaled = -1;
    bool ok = true;
    // The fastest run is the decoder's own speed; the others had a share of the core taken by
    // something else.
    for (int r = 0; r < runs && ok; ++r) {
      double f = decodeMs(handle, data, w, h, &pixels);
      double s = decodeMs(handle, data, scaledSide(w, dct), scaledSide(h, dct), &pixels);
      ok = f >= 0 && s >= 0;
      full = r == 0 ? f : std::min(full, f);
      scaled = r == 0 ? s : std::min(scaled, s);
    }
    if (!ok) {
      std::fprintf(stderr, "%s: %s\n", path, tjGetErrorStr2(handle));
      status = 1;
      continue;
    }
    std::printf("%.2f %.2f %d/%d\n", full, scaled, dct.num, dct.denom);
  }
  tjDestroy(handle);
  return status;
}

int usage() {
  std::fprintf(stderr, "usage: bench_formats profile adobe|srgb OUT.icc\n"
                       "       bench_formats colour [-n RUNS] PICTURE...\n"
                       "       bench_formats jpeg [-n RUNS] [-s WxH] JPEG...\n");
  return 2;
}

} // namespace

int main(int argc, char **argv) {
  if (argc < 3)
    return usage();
  std::string mode = argv[1];
  int runs = 0;
  int screenW = 1920, screenH = 1080;
  std::vector<const char *> files;
  for (int i = 2; i < argc; ++i) {
    if (std::strcmp(argv[i], "-n") == 0 && i + 1 < argc)
      runs = std::max(1, std::atoi(argv[++i]));
    else if (std::strcmp(argv[i], "-s") == 0 && i + 1 < argc) {
      if (std::sscanf(argv[++i], "%dx%d", &screenW, &screenH) != 2 || screenW <= 0 || screenH <= 0)
        return usage();
    } else
      files.push_back(argv[i]);
  }
  if (files.empty())
    return usage();
  if (mode == "profile" && files.size() == 2) {
    int status = writeProfile(files[0], files[1]);
    return status == 2 ? usage() : status;
  }
  if (mode == "colour")
    return colour(runs ? runs : 21, files);
  if (mode == "jpeg")
    return jpeg(runs ? runs : 1, screenW, screenH, files);
  return usage();
}
