// The sectors read ahead of what is heard, each with its place on the disc, taken out in
// pieces of any length as the sound output asks. Not locked: its owner guards it.
#pragma once

#include "cdaudio/disc_reader.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace cdaudio {

class SectorRing {
public:
  explicit SectorRing(size_t sectors);

  size_t size() const { return count_; }
  bool empty() const { return count_ == 0; }
  bool full() const { return count_ == sectors_.size(); }

  // Adds a sector's sectorSamples samples at the end; the ring must not be full.
  void push(int32_t sector, const int16_t *samples);
  // Copies up to frames stereo frames from the front into out and returns how many it copied;
  // *last is then the sector the last of them came from (unchanged when none).
  size_t take(int16_t *out, size_t frames, int32_t *last);
  void clear();

private:
  struct Slot {
    int32_t sector = 0;
    int16_t samples[sectorSamples];
  };
  std::vector<Slot> sectors_;
  size_t first_ = 0;
  size_t count_ = 0;
  // Frames of the front sector already taken.
  size_t taken_ = 0;
};

} // namespace cdaudio
