// Disc images the CD tests make: a .bin of raw CD audio, one tone a track (or a data track of
// zeros, in a .cue only), and its .cue or .toc; and what a stretch of samples sounds like.
#pragma once

#include "cdaudio/disc_reader.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace testdisc {

struct Track {
  int hz;      // 0: a data track
  int sectors; // 75 a second
};

inline std::string msf(int sector) {
  char text[16];
  std::snprintf(text, sizeof text, "%02d:%02d:%02d", sector / 4500, sector / 75 % 60, sector % 75);
  return text;
}

// The samples of a track's tone, interleaved left and right.
inline std::vector<int16_t> tone(int hz, int sectors) {
  std::vector<int16_t> samples(static_cast<size_t>(sectors) * cdaudio::sectorSamples);
  const double pi = std::acos(-1.0);
  for (size_t frame = 0; frame < samples.size() / 2; ++frame) {
    int16_t v = hz ? static_cast<int16_t>(8000 * std::sin(2 * pi * hz * frame / 44100.0)) : 0;
    samples[2 * frame] = samples[2 * frame + 1] = v;
  }
  return samples;
}

// Writes folder/name.bin and folder/name.cue (or .toc) and returns the image's path. A .toc
// names its .bin by the whole path: libcdio looks for a .toc's files from the current folder.
inline std::string makeDisc(const std::string &folder, const std::string &name,
                            const std::vector<Track> &tracks, bool toc = false) {
  std::string bin = folder + "/" + name + ".bin";
  std::FILE *out = std::fopen(bin.c_str(), "wb");
  std::string sheet = toc ? "CD_DA\n" : "FILE \"" + name + ".bin\" BINARY\n";
  int at = 0;
  for (size_t i = 0; i < tracks.size(); ++i) {
    const Track &t = tracks[i];
    std::vector<int16_t> samples = tone(t.hz, t.sectors);
    std::fwrite(samples.data(), sizeof(int16_t), samples.size(), out);
    char number[24];
    std::snprintf(number, sizeof number, "%02zu", i + 1);
    if (toc)
      sheet += "TRACK AUDIO\nFILE \"" + bin + "\" " + msf(at) + " " + msf(t.sectors) + "\n";
    else
      sheet += std::string("  TRACK ") + number + (t.hz ? " AUDIO\n" : " MODE1/2352\n") +
               "    INDEX 01 " + msf(at) + "\n";
    at += t.sectors;
  }
  std::fclose(out);
  std::string image = folder + "/" + name + (toc ? ".toc" : ".cue");
  out = std::fopen(image.c_str(), "w");
  std::fputs(sheet.c_str(), out);
  std::fclose(out);
  return image;
}

// "silence", or the tone's frequency to the nearest 50 Hz, of interleaved stereo samples.
inline std::string soundOf(const int16_t *samples, size_t frames) {
  int peak = 0, crossings = 0;
  for (size_t i = 0; i < frames; ++i) {
    int v = samples[2 * i];
    peak = std::max(peak, v < 0 ? -v : v);
    if (i > 0 && (samples[2 * (i - 1)] < 0) != (v < 0))
      ++crossings;
  }
  if (peak < 300)
    return "silence";
  double hz = crossings / 2.0 / (frames / 44100.0);
  return std::to_string(static_cast<int>(std::lround(hz / 50) * 50));
}

} // namespace testdisc
