/*
 * Blends a new picture over old screen content by mixing two kept copies, so each step is computed
 * afresh and none builds on an earlier one. keepOld copies the whole screen before the picture is
 * drawn, and begin then copies the picture's area and puts the old pixels back. After that, show
 * writes mixed rows to the screen, with crossfadeWeight turning time into a weight from 0 to 256.
 * settle and finish leave the new picture in place, while cancel first shows the old content
 * again. The copies share the screen's pixel layout, so rows move between them without conversion.
 */
#include "show/crossfade.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace {

// One row of 24- or 32-bit pixels, byte by byte: every byte is a channel (or the unused or
// alpha byte, which blends as harmlessly). The sum stays below 65536, so the compiler can work
// in 16-bit lanes, eight or sixteen bytes at a time.
void blendBytes(const Uint8 *__restrict from, const Uint8 *__restrict to, Uint8 *__restrict out,
                int count, unsigned weight) {
  // The weights add up to 256, so 0 and 256 return the inputs exactly, and the 128 rounds to
  // nearest. From 10 to 200 at weight 64: 10 * 192 + 200 * 64 + 128 = 14848, and shifting right by
  // 8 gives 58.
  const uint16_t w = static_cast<uint16_t>(weight);
  const uint16_t v = static_cast<uint16_t>(256 - weight);
  for (int i = 0; i < count; ++i)
    out[i] = static_cast<Uint8>(static_cast<uint16_t>(from[i] * v + to[i] * w + 128) >> 8);
}

struct Channel {
  Uint32 mask;
  Uint8 shift;
};

// One row of 15- or 16-bit pixels, channel by channel as the format packs them.
void blendPacked(const Uint16 *__restrict from, const Uint16 *__restrict to, Uint16 *__restrict out,
                 int count, unsigned weight, const Channel (&channels)[4]) {
  const unsigned v = 256 - weight;
  for (int i = 0; i < count; ++i) {
    unsigned a = from[i], b = to[i], mixed = 0;
    for (int c = 0; c < 4; ++c) {
      unsigned ca = (a & channels[c].mask) >> channels[c].shift;
      unsigned cb = (b & channels[c].mask) >> channels[c].shift;
      // Each channel is mixed shifted down to bit 0, so its rounding cannot carry into a
      // neighbour. A channel going from 31 to 0 at weight 128 gives (31 * 128 + 128) >> 8 = 16.
      mixed |= (((ca * v + cb * weight + 128) >> 8) << channels[c].shift) & channels[c].mask;
    }
    out[i] = static_cast<Uint16>(mixed);
  }
}

// Blends w x h pixels of format; each pointer is at its first pixel.
void blendRows(const SDL_PixelFormat *format, const Uint8 *from, int fromPitch, const Uint8 *to,
               int toPitch, Uint8 *out, int outPitch, int w, int h, int weight) {
  // Clamped while still signed: a negative weight made unsigned would be huge, and one above 256
  // would make 256 - weight wrap.
  unsigned wt = static_cast<unsigned>(std::clamp(weight, 0, 256));
  int bytes = format->BytesPerPixel;
  if (bytes >= 3) {
    for (int y = 0; y < h; ++y)
      blendBytes(from + y * fromPitch, to + y * toPitch, out + y * outPitch, w * bytes, wt);
    return;
  }
  // A format without alpha has a mask of 0 there, which blends to 0.
  const Channel channels[4] = {{format->Rmask, format->Rshift},
                               {format->Gmask, format->Gshift},
                               {format->Bmask, format->Bshift},
                               {format->Amask, format->Ashift}};
  for (int y = 0; y < h; ++y)
    blendPacked(reinterpret_cast<const Uint16 *>(from + y * fromPitch),
                reinterpret_cast<const Uint16 *>(to + y * toPitch),
                reinterpret_cast<Uint16 *>(out + y * outPitch), w, wt, channels);
}

Uint8 *pixelAt(const SDL_Surface *s, int x, int y) {
  return static_cast<Uint8 *>(s->pixels) + y * s->pitch + x * s->format->BytesPerPixel;
}

// Copies w x h pixels between two surfaces of one format.
void copyRows(const Uint8 *from, int fromPitch, Uint8 *to, int toPitch, int w, int h, int bytes) {
  // Row by row, since the two pitches may differ and the copied area may be narrower than either
  // surface.
  for (int y = 0; y < h; ++y)
    std::memcpy(to + y * toPitch, from + y * fromPitch, static_cast<size_t>(w) * bytes);
}

bool lock(SDL_Surface *s) {
  if (!SDL_MUSTLOCK(s))
    return true;
  if (SDL_LockSurface(s) == 0)
    return true;
  std::fprintf(stderr, "Couldn't lock the screen for the crossfade: %s\n", SDL_GetError());
  return false;
}

void unlock(SDL_Surface *s) {
  if (SDL_MUSTLOCK(s))
    SDL_UnlockSurface(s);
}

SDL_Surface *surfaceLike(const SDL_Surface *screen, int w, int h) {
  const SDL_PixelFormat *f = screen->format;
  SDL_Surface *s = SDL_CreateRGBSurface(SDL_SWSURFACE, w, h, f->BitsPerPixel, f->Rmask, f->Gmask,
                                        f->Bmask, f->Amask);
  if (!s)
    std::fprintf(stderr, "Couldn't keep the screen for the crossfade: %s\n", SDL_GetError());
  return s;
}

} // namespace

// Below 15 bits a pixel holds a palette index, and mixing two indices does not mix their colours.
bool crossfadeFits(const SDL_Surface *screen) {
  return screen && screen->format->BitsPerPixel >= 15 && !(screen->flags & SDL_DOUBLEBUF);
}

int crossfadeWeight(int64_t begin, int64_t end, int64_t now) {
  // Tested first, so an empty or reversed interval yields the new picture and the division below
  // never sees zero.
  if (now >= end || end <= begin)
    return 256;
  if (now <= begin)
    return 0;
  // Rounds down, so 256 is reached only at end. With begin 1000, end 1400 and now 1100 the weight
  // is 100 * 256 / 400 = 64.
  return static_cast<int>((now - begin) * 256 / (end - begin));
}

void blendSurfaces(const SDL_Surface *from, const SDL_Surface *to, int weight, SDL_Surface *dst,
                   const SDL_Rect &area) {
  // Only dst is locked, so the pixels of from and to must be readable without a lock.
  if (!lock(dst))
    return;
  blendRows(dst->format, pixelAt(from, area.x, area.y), from->pitch, pixelAt(to, area.x, area.y),
            to->pitch, pixelAt(dst, area.x, area.y), dst->pitch, area.w, area.h, weight);
  unlock(dst);
}

Crossfade::~Crossfade() { drop(); }

bool Crossfade::keepOld(SDL_Surface *screen) {
  drop();
  old_ = surfaceLike(screen, screen->w, screen->h);
  if (!old_ || !lock(screen)) {
    drop();
    return false;
  }
  copyRows(static_cast<const Uint8 *>(screen->pixels), screen->pitch,
           static_cast<Uint8 *>(old_->pixels), old_->pitch, screen->w, screen->h,
           screen->format->BytesPerPixel);
  unlock(screen);
  return true;
}

bool Crossfade::begin(SDL_Surface *screen, const SDL_Rect &area) {
  if (!old_ || old_->w != screen->w || old_->h != screen->h)
    return false;
  // Within the screen, whatever the caller's rectangle says.
  int x0 = std::clamp<int>(area.x, 0, screen->w), y0 = std::clamp<int>(area.y, 0, screen->h);
  // The lower bound x0 keeps the width from going negative. On a screen 640 wide, x = -20 with w =
  // 100 becomes 0 to 80, and x = 700 with w = 50 becomes an empty area at 640.
  int x1 = std::clamp<int>(area.x + area.w, x0, screen->w);
  int y1 = std::clamp<int>(area.y + area.h, y0, screen->h);
  area_ = {static_cast<Sint16>(x0), static_cast<Sint16>(y0), static_cast<Uint16>(x1 - x0),
           static_cast<Uint16>(y1 - y0)};
  SDL_FreeSurface(to_);
  // At least 1 x 1 even for an empty area, because a non-null to_ is what makes the blend active.
  to_ = surfaceLike(screen, std::max(area_.w, Uint16{1}), std::max(area_.h, Uint16{1}));
  if (!to_ || !lock(screen)) {
    drop();
    return false;
  }
  int bytes = screen->format->BytesPerPixel;
  // Must come before the old content is copied back, which overwrites these pixels on the screen.
  copyRows(pixelAt(screen, area_.x, area_.y), screen->pitch, static_cast<Uint8 *>(to_->pixels),
           to_->pitch, area_.w, area_.h, bytes);
  // The back of the screen holds what is visible until the first step, so that the window
  // system, redrawing the window from it, never shows the new picture early.
  copyRows(pixelAt(old_, area_.x, area_.y), old_->pitch, pixelAt(screen, area_.x, area_.y),
           screen->pitch, area_.w, area_.h, bytes);
  unlock(screen);
  return true;
}

void Crossfade::show(SDL_Surface *screen, int weight) {
  if (!active() || area_.w == 0 || area_.h == 0 || !lock(screen))
    return;
  blendRows(screen->format, pixelAt(old_, area_.x, area_.y), old_->pitch,
            static_cast<const Uint8 *>(to_->pixels), to_->pitch, pixelAt(screen, area_.x, area_.y),
            screen->pitch, area_.w, area_.h, weight);
  unlock(screen);
  // The update comes after the unlock, as SDL forbids updating a locked screen.
  SDL_Rect area = area_;
  SDL_UpdateRects(screen, 1, &area);
}

// settled_ spares finish a second copy after an early settle, so the last show has to come before
// this call.
void Crossfade::settle(SDL_Surface *screen) {
  if (!active() || settled_ || !lock(screen))
    return;
  copyRows(static_cast<const Uint8 *>(to_->pixels), to_->pitch, pixelAt(screen, area_.x, area_.y),
           screen->pitch, area_.w, area_.h, screen->format->BytesPerPixel);
  unlock(screen);
  settled_ = true;
}

void Crossfade::finish(SDL_Surface *screen) {
  settle(screen);
  drop();
}

void Crossfade::cancel(SDL_Surface *screen) {
  if (active() && area_.w > 0 && area_.h > 0 && lock(screen)) {
    copyRows(pixelAt(old_, area_.x, area_.y), old_->pitch, pixelAt(screen, area_.x, area_.y),
             screen->pitch, area_.w, area_.h, screen->format->BytesPerPixel);
    unlock(screen);
    SDL_Rect area = area_;
    SDL_UpdateRects(screen, 1, &area);
    // The back now holds the old content, so finish has to copy the new picture in again even if
    // it was settled before.
    settled_ = false;
  }
  finish(screen);
}

void Crossfade::drop() {
  SDL_FreeSurface(old_);
  SDL_FreeSurface(to_);
  // Cleared so that active() turns false and a repeated drop, as in the destructor, frees nothing
  // twice.
  old_ = to_ = nullptr;
  settled_ = false;
}
