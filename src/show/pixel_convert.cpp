/*
 * Builds 32-bit surfaces in the prepared layout and fills them from 24-bit surfaces or from
 * decoders' sample rows. Sizes pass through pictureFits before createPreparedSurface allocates, so
 * convertTo32 inherits the limit and its error text. convertTo32 looks up the colour offsets once
 * per picture with byteOfMask; packRow fills a row its caller supplies.
 */
#include "show/pixel_convert.h"

#include <cstdio>

bool pictureFits(long long w, long long h) {
  if (w <= widestPicture && h <= tallestPicture)
    return true;
  // Formatted here: classic SDL's own SDL_SetError knows no long long.
  char reason[96];
  // Width is tested first, so a picture too large both ways is reported by its width.
  if (w > widestPicture)
    std::snprintf(reason, sizeof reason,
                  "is %lld pixels wide, more than the %d a picture can have here", w,
                  widestPicture);
  else
    std::snprintf(reason, sizeof reason,
                  "is %lld pixels high, more than the %d a picture can have here", h,
                  tallestPicture);
  SDL_SetError("%s", reason);
  return false;
}

SDL_Surface *createPreparedSurface(int w, int h) {
  if (!pictureFits(w, h))
    return nullptr;
  return SDL_CreateRGBSurface(SDL_SWSURFACE, w, h, 32, preparedRedMask, preparedGreenMask,
                              preparedBlueMask, 0);
}

int byteOfMask(Uint32 mask, int bytesPerPixel) {
  for (int shift = 0; shift < 8 * bytesPerPixel; shift += 8) {
    // For three bytes, 0xff0000 matches at shift 16: byte 2 in little-endian memory, byte 0 in
    // big-endian.
    if (mask == (0xffu << shift)) {
#if SDL_BYTEORDER == SDL_LIL_ENDIAN
      return shift / 8;
#else
      return bytesPerPixel - 1 - shift / 8;
#endif
    }
  }
  return -1;
}

void packRow(const unsigned char *samples, int channels, bool premultiplied, Uint32 *row,
             size_t n) {
  for (size_t x = 0; x < n; ++x, samples += channels) {
    unsigned r = samples[0];
    unsigned g = channels >= 3 ? samples[1] : r;
    unsigned b = channels >= 3 ? samples[2] : r;
    if (channels == 4 && !premultiplied) {
      unsigned a = samples[3];
      // Adding 127 rounds to nearest: 200 at alpha 128 gives 25727 / 255 = 100.
      r = (r * a + 127) / 255, g = (g * a + 127) / 255, b = (b * a + 127) / 255;
    }
    row[x] = 0xFF000000u | r << 16 | g << 8 | b;
  }
}

SDL_Surface *convertTo32(SDL_Surface *picture) {
  const SDL_PixelFormat *f = picture->format;
  if (f->BitsPerPixel != 24 || f->BytesPerPixel != 3)
    return nullptr;
  if (picture->flags & (SDL_SRCCOLORKEY | SDL_SRCALPHA))
    return nullptr;
  int r = byteOfMask(f->Rmask, 3);
  int g = byteOfMask(f->Gmask, 3);
  int b = byteOfMask(f->Bmask, 3);
  // The offsets index each source pixel below, so -1 would read outside it.
  if (r < 0 || g < 0 || b < 0)
    return nullptr;
  SDL_Surface *out = createPreparedSurface(picture->w, picture->h);
  if (!out)
    return nullptr;
  if (SDL_MUSTLOCK(picture) && SDL_LockSurface(picture) < 0) {
    SDL_FreeSurface(out);
    return nullptr;
  }
  const Uint8 *srcRow = static_cast<const Uint8 *>(picture->pixels);
  Uint8 *dstRow = static_cast<Uint8 *>(out->pixels);
  for (int y = 0; y < picture->h; ++y) {
    const Uint8 *s = srcRow;
    Uint32 *d = reinterpret_cast<Uint32 *>(dstRow);
    for (int x = 0; x < picture->w; ++x, s += 3)
      d[x] = (Uint32(s[r]) << 16) | (Uint32(s[g]) << 8) | Uint32(s[b]);
    // Rows advance by pitch because they may be padded: 5 pixels fill 15 bytes of a 16-byte row.
    srcRow += picture->pitch;
    dstRow += out->pitch;
  }
  if (SDL_MUSTLOCK(picture))
    SDL_UnlockSurface(picture);
  return out;
}
