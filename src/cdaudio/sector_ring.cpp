/*
 * Queues whole sectors in a fixed circle of slots: push fills the slot behind the last one, and
 * take copies from the front and frees a slot only once its last frame is gone.
 */
#include "cdaudio/sector_ring.h"

#include <algorithm>
#include <cstring>

namespace cdaudio {

// At least one slot, so that the modulo below never divides by zero.
SectorRing::SectorRing(size_t sectors) : sectors_(std::max<size_t>(sectors, 1)) {}

void SectorRing::push(int32_t sector, const int16_t *samples) {
  if (full())
    return;
  Slot &slot = sectors_[(first_ + count_) % sectors_.size()];
  slot.sector = sector;
  std::memcpy(slot.samples, samples, sizeof slot.samples);
  ++count_;
}

size_t SectorRing::take(int16_t *out, size_t frames, int32_t *last) {
  size_t done = 0;
  while (done < frames && count_ > 0) {
    Slot &slot = sectors_[first_];
    // With 500 frames of the front sector taken, a request for 200 copies 88 here and 112 from the
    // next sector.
    size_t n = std::min(frames - done, sectorFrames - taken_);
    std::memcpy(out + 2 * done, slot.samples + 2 * taken_, n * 2 * sizeof(int16_t));
    done += n;
    taken_ += n;
    *last = slot.sector;
    if (taken_ == sectorFrames) {
      taken_ = 0;
      first_ = (first_ + 1) % sectors_.size();
      --count_;
    }
  }
  return done;
}

void SectorRing::clear() {
  first_ = 0;
  count_ = 0;
  taken_ = 0;
}

} // namespace cdaudio
