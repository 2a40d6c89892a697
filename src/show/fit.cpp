#include "show/fit.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

bool fitBox(int width, int height, int cols, int rows, double gap, int *boxW, int *boxH) {
  if (cols == 1 && rows == 1) {
    *boxW = width;
    *boxH = height;
    return true;
  }
  if (gap >= 1.0)
    return false;
  // Rounded as the scaler rounds a stretched picture, so a fitted cell is exactly as large.
  *boxW = std::max(1, static_cast<int>(std::floor((1.0 - gap) / cols * width + 0.5)));
  *boxH = std::max(1, static_cast<int>(std::floor((1.0 - gap) / rows * height + 0.5)));
  return true;
}

// a * b / c to the nearest whole number, at least 1.
static int scaledSide(int a, int b, int c) {
  int64_t v = (2 * int64_t{a} * b + c) / (2 * int64_t{c});
  return static_cast<int>(std::max<int64_t>(v, 1));
}

FitRect fitInto(int w, int h, int boxW, int boxH) {
  FitRect r{0, 0, boxW, boxH};
  // The picture is relatively taller than the box: its height sets the scale.
  if (int64_t{w} * boxH <= int64_t{h} * boxW)
    r.w = std::min(boxW, scaledSide(w, boxH, h));
  else
    r.h = std::min(boxH, scaledSide(h, boxW, w));
  r.x = (boxW - r.w) / 2;
  r.y = (boxH - r.h) / 2;
  return r;
}

// The pixel value of the margins: black, or on a palette the darkest colour, which is what
// black maps to there; never the colour key, or the margins would let old pictures through.
static Uint32 marginPixel(const SDL_PixelFormat *format, Uint32 flags) {
  bool keyed = (flags & SDL_SRCCOLORKEY) != 0;
  if (const SDL_Palette *palette = format->palette) {
    Uint32 best = 0;
    int bestSum = 1 << 30;
    for (int i = 0; i < palette->ncolors; ++i) {
      const SDL_Color &c = palette->colors[i];
      int sum = c.r + c.g + c.b;
      if (sum < bestSum && !(keyed && static_cast<Uint32>(i) == format->colorkey)) {
        best = static_cast<Uint32>(i);
        bestSum = sum;
      }
    }
    return best;
  }
  Uint32 black = SDL_MapRGBA(const_cast<SDL_PixelFormat *>(format), 0, 0, 0, 255);
  if (keyed && black == format->colorkey)
    black = SDL_MapRGBA(const_cast<SDL_PixelFormat *>(format), 0, 0, 1, 255);
  return black;
}

// Copies the pixels byte for byte, clipped to the frame: a blit would blend a picture with
// alpha into the black.
static bool copyPixels(SDL_Surface *from, SDL_Surface *to, int x, int y) {
  int w = std::min(from->w, to->w - x);
  int h = std::min(from->h, to->h - y);
  if (w <= 0 || h <= 0)
    return true;
  if (SDL_LockSurface(from) < 0)
    return false;
  if (SDL_LockSurface(to) < 0) {
    SDL_UnlockSurface(from);
    return false;
  }
  int bpp = from->format->BytesPerPixel;
  for (int row = 0; row < h; ++row)
    std::memcpy(static_cast<Uint8 *>(to->pixels) + (y + row) * to->pitch + x * bpp,
                static_cast<const Uint8 *>(from->pixels) + row * from->pitch,
                static_cast<size_t>(w) * bpp);
  SDL_UnlockSurface(to);
  SDL_UnlockSurface(from);
  return true;
}

SDL_Surface *frameInBlack(SDL_Surface *picture, int boxW, int boxH, const FitRect &place) {
  const SDL_PixelFormat *f = picture->format;
  SDL_Surface *frame = SDL_CreateRGBSurface(SDL_SWSURFACE, boxW, boxH, f->BitsPerPixel, f->Rmask,
                                            f->Gmask, f->Bmask, f->Amask);
  if (!frame)
    return nullptr;
  if (f->palette)
    SDL_SetPalette(frame, SDL_LOGPAL, f->palette->colors, 0, f->palette->ncolors);
  if (picture->flags & SDL_SRCCOLORKEY)
    SDL_SetColorKey(frame, SDL_SRCCOLORKEY, f->colorkey);
  SDL_SetAlpha(frame, picture->flags & SDL_SRCALPHA, f->alpha);

  Uint32 black = marginPixel(f, picture->flags);
  int right = place.x + place.w;
  int bottom = place.y + place.h;
  SDL_Rect margins[] = {
      {0, 0, static_cast<Uint16>(boxW), static_cast<Uint16>(place.y)},
      {0, static_cast<Sint16>(bottom), static_cast<Uint16>(boxW),
       static_cast<Uint16>(boxH - bottom)},
      {0, static_cast<Sint16>(place.y), static_cast<Uint16>(place.x), static_cast<Uint16>(place.h)},
      {static_cast<Sint16>(right), static_cast<Sint16>(place.y), static_cast<Uint16>(boxW - right),
       static_cast<Uint16>(place.h)},
  };
  for (SDL_Rect &m : margins) {
    if (m.w > 0 && m.h > 0 && SDL_FillRect(frame, &m, black) < 0) {
      SDL_FreeSurface(frame);
      return nullptr;
    }
  }
  if (!copyPixels(picture, frame, place.x, place.y)) {
    SDL_FreeSurface(frame);
    return nullptr;
  }
  return frame;
}
