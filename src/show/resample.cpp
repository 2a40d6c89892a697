#include "show/resample.h"

#include <utility>
#include <vector>

namespace {

// Where an output position falls in the source: the two neighbouring source indexes and the
// weight of the second one, 0 to 256.
struct Tap {
  int first;
  int second;
  Uint32 weight;
};

std::vector<Tap> taps(int sourceSize, int size) {
  std::vector<Tap> out(static_cast<size_t>(size));
  long long step = (static_cast<long long>(sourceSize) << 16) / size;
  long long last = static_cast<long long>(sourceSize - 1) << 16;
  for (int i = 0; i < size; ++i) {
    long long pos = step * i + step / 2 - 0x8000;
    if (pos < 0)
      pos = 0;
    if (pos > last)
      pos = last;
    int first = static_cast<int>(pos >> 16);
    out[static_cast<size_t>(i)] = {first, first + 1 < sourceSize ? first + 1 : first,
                                   static_cast<Uint32>((pos >> 8) & 0xff)};
  }
  return out;
}

// A pixel spread to 16 bits a channel, so that one multiplication weighs all four.
inline Uint64 spread(Uint32 p) {
  Uint64 v = p;
  return (v | (v << 24)) & 0x00ff00ff00ff00ffull;
}

inline Uint32 gather(Uint64 v) {
  v &= 0x00ff00ff00ff00ffull;
  return static_cast<Uint32>(v | (v >> 24));
}

// a and b mixed by weight/256 of b, channel by channel.
inline Uint64 mix(Uint64 a, Uint64 b, Uint64 weight) {
  return (a * (256 - weight) + b * weight) >> 8;
}

// A 24-bit picture's pixel at p as the 32-bit one the JPEG decoder gives for it, whose fourth
// byte is 0xff.
inline Uint32 packed(const Uint8 *p) {
  return Uint32{p[0]} | Uint32{p[1]} << 8 | Uint32{p[2]} << 16 | 0xff000000u;
}

// The 24-bit picture resampled row by row as resample does a 32-bit one: each source row is
// widened to 32 bits first, so that every output pixel is the very one the 32-bit picture
// would give.
SDL_Surface *resamplePacked(SDL_Surface *picture, int w, int h, SDL_Surface *out) {
  std::vector<Tap> columns = taps(picture->w, w);
  std::vector<Tap> rows = taps(picture->h, h);
  std::vector<Uint32> upper(static_cast<size_t>(picture->w));
  std::vector<Uint32> lower(static_cast<size_t>(picture->w));
  int upperRow = -1, lowerRow = -1;
  const Uint8 *source = static_cast<const Uint8 *>(picture->pixels);
  auto widen = [&](int row, std::vector<Uint32> &into, int *held) {
    if (*held == row)
      return;
    const Uint8 *p = source + static_cast<size_t>(row) * picture->pitch;
    for (int x = 0; x < picture->w; ++x, p += 3)
      into[static_cast<size_t>(x)] = packed(p);
    *held = row;
  };
  for (int y = 0; y < h; ++y) {
    const Tap &row = rows[static_cast<size_t>(y)];
    // The lower row of one output row is often the upper one of the next.
    if (lowerRow == row.first && upperRow != row.first) {
      upper.swap(lower);
      std::swap(upperRow, lowerRow);
    }
    widen(row.first, upper, &upperRow);
    widen(row.second, lower, &lowerRow);
    Uint32 *dst = reinterpret_cast<Uint32 *>(static_cast<Uint8 *>(out->pixels) + y * out->pitch);
    for (int x = 0; x < w; ++x) {
      const Tap &c = columns[static_cast<size_t>(x)];
      Uint64 top = mix(spread(upper[static_cast<size_t>(c.first)]),
                       spread(upper[static_cast<size_t>(c.second)]), c.weight) &
                   0x00ff00ff00ff00ffull;
      Uint64 bottom = mix(spread(lower[static_cast<size_t>(c.first)]),
                          spread(lower[static_cast<size_t>(c.second)]), c.weight) &
                      0x00ff00ff00ff00ffull;
      dst[x] = gather(mix(top, bottom, row.weight));
    }
  }
  return out;
}

} // namespace

SDL_Surface *resample(SDL_Surface *picture, int w, int h) {
  const SDL_PixelFormat *f = picture->format;
  bool packed24 = f->BytesPerPixel == 3 && SDL_BYTEORDER == SDL_LIL_ENDIAN;
  if ((f->BytesPerPixel != 4 && !packed24) || w < 1 || h < 1)
    return nullptr;
  SDL_Surface *out =
      SDL_CreateRGBSurface(SDL_SWSURFACE, w, h, 32, f->Rmask, f->Gmask, f->Bmask, f->Amask);
  if (!out)
    return nullptr;
  if (SDL_MUSTLOCK(picture) && SDL_LockSurface(picture) < 0) {
    SDL_FreeSurface(out);
    return nullptr;
  }
  if (packed24) {
    resamplePacked(picture, w, h, out);
    if (SDL_MUSTLOCK(picture))
      SDL_UnlockSurface(picture);
    return out;
  }
  std::vector<Tap> columns = taps(picture->w, w);
  std::vector<Tap> rows = taps(picture->h, h);
  const Uint8 *source = static_cast<const Uint8 *>(picture->pixels);
  for (int y = 0; y < h; ++y) {
    const Tap &row = rows[static_cast<size_t>(y)];
    const Uint32 *upper = reinterpret_cast<const Uint32 *>(source + row.first * picture->pitch);
    const Uint32 *lower = reinterpret_cast<const Uint32 *>(source + row.second * picture->pitch);
    Uint32 *dst = reinterpret_cast<Uint32 *>(static_cast<Uint8 *>(out->pixels) + y * out->pitch);
    for (int x = 0; x < w; ++x) {
      const Tap &c = columns[static_cast<size_t>(x)];
      Uint64 top =
          mix(spread(upper[c.first]), spread(upper[c.second]), c.weight) & 0x00ff00ff00ff00ffull;
      Uint64 bottom =
          mix(spread(lower[c.first]), spread(lower[c.second]), c.weight) & 0x00ff00ff00ff00ffull;
      dst[x] = gather(mix(top, bottom, row.weight));
    }
  }
  if (SDL_MUSTLOCK(picture))
    SDL_UnlockSurface(picture);
  return out;
}
