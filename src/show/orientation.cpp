/*
 * Reads the EXIF orientation out of JPEG segments and applies such a value to SDL surfaces.
 * orientationOf picks the segment, readExifOrientation parses it through TiffReader, and the
 * number then goes to orientSurface, which turns it into two byte steps and lets copyTurned copy
 * the pixels. Input that cannot be parsed ends as 1, for which orientSurface returns nullptr, so a
 * caller keeps the picture it has. No state is kept between calls.
 */
#include "show/orientation.h"

#include <cstring>

namespace {

// Reads numbers at offsets counted from the first byte of the TIFF header. u16 and u32 check no
// bounds: the caller must first have established, by has or a size test, that the bytes exist. The
// data is borrowed, not copied.
class TiffReader {
public:
  TiffReader(const unsigned char *data, size_t size, bool bigEndian)
      : data_(data), size_(size), bigEndian_(bigEndian) {}
  // Subtracting after the first test cannot wrap, while offset + bytes could for a huge offset
  // taken from the file.
  bool has(size_t offset, size_t bytes) const { return offset <= size_ && bytes <= size_ - offset; }
  unsigned u16(size_t offset) const {
    const unsigned char *p = data_ + offset;
    return bigEndian_ ? (p[0] << 8) | p[1] : (p[1] << 8) | p[0];
  }
  unsigned long u32(size_t offset) const {
    unsigned long hi = u16(offset + (bigEndian_ ? 0 : 2));
    unsigned long lo = u16(offset + (bigEndian_ ? 2 : 0));
    return (hi << 16) | lo;
  }

private:
  const unsigned char *data_;
  size_t size_;
  bool bigEndian_;
};

constexpr unsigned orientationTag = 0x0112;
constexpr unsigned typeShort = 3;
constexpr unsigned typeLong = 4;

bool isExif(const unsigned char *payload, size_t size) {
  static const unsigned char exifId[6] = {'E', 'x', 'i', 'f', 0, 0};
  return size >= 6 && std::memcmp(payload, exifId, 6) == 0;
}

} // namespace

int readExifOrientation(const unsigned char *payload, size_t size) {
  // Beyond the 6 bytes of the identifier, the 8 of the TIFF header must be there, which covers the
  // reads at 2 and 4 below without has.
  if (!isExif(payload, size) || size < 6 + 8)
    return 1;
  const unsigned char *tiff = payload + 6;
  size_t tiffSize = size - 6;
  bool bigEndian;
  if (tiff[0] == 'I' && tiff[1] == 'I')
    bigEndian = false;
  else if (tiff[0] == 'M' && tiff[1] == 'M')
    bigEndian = true;
  else
    return 1;
  TiffReader in(tiff, tiffSize, bigEndian);
  if (in.u16(2) != 42)
    return 1;
  unsigned long ifd = in.u32(4);
  if (!in.has(ifd, 2))
    return 1;
  unsigned count = in.u16(ifd);
  for (unsigned i = 0; i < count; ++i) {
    size_t entry = ifd + 2 + size_t(i) * 12;
    // The count comes from the file and may promise more entries than the payload holds, so each
    // entry is checked before it is read.
    if (!in.has(entry, 12))
      return 1;
    if (in.u16(entry) != orientationTag)
      continue;
    unsigned type = in.u16(entry + 2);
    unsigned long value;
    // A short fills only the first two of the four value bytes. Big-endian 6 is stored as 00 06 00
    // 00, which u32 would read as 393216 and the range test would turn into 1.
    if (type == typeShort)
      value = in.u16(entry + 8);
    else if (type == typeLong)
      value = in.u32(entry + 8);
    else
      return 1;
    return value >= 1 && value <= 8 ? int(value) : 1;
  }
  return 1;
}

int orientationOf(const std::vector<JpegSegment> &segments) {
  for (const JpegSegment &s : segments) {
    // APP1 also carries other data, such as XMP, so the identifier is tested as well as the
    // marker.
    if (s.marker == 0xE1 && isExif(s.payload, s.size))
      return readExifOrientation(s.payload, s.size);
  }
  return 1;
}

bool swapsSides(int orientation) { return orientation >= 5 && orientation <= 8; }

namespace {

// Walks the upright picture row by row; each step moves through the stored picture by the
// byte offsets that the orientation gives one column and one row of the upright picture.
template <typename Pixel>
void copyTurned(const Uint8 *origin, long columnStep, long rowStep, SDL_Surface *out) {
  Uint8 *dstRow = static_cast<Uint8 *>(out->pixels);
  for (int y = 0; y < out->h; ++y, dstRow += out->pitch) {
    const Uint8 *s = origin + rowStep * y;
    Uint8 *d = dstRow;
    for (int x = 0; x < out->w; ++x, s += columnStep, d += sizeof(Pixel))
      std::memcpy(d, s, sizeof(Pixel));
  }
}

struct Pixel3 {
  Uint8 b[3];
};

} // namespace

SDL_Surface *orientSurface(SDL_Surface *picture, int orientation) {
  // This range also guards the index into walks below.
  if (orientation < 2 || orientation > 8)
    return nullptr;
  const SDL_PixelFormat *f = picture->format;
  int bytes = f->BytesPerPixel;
  bool swap = swapsSides(orientation);
  int w = picture->w;
  int h = picture->h;
  SDL_Surface *out = SDL_CreateRGBSurface(SDL_SWSURFACE, swap ? h : w, swap ? w : h,
                                          f->BitsPerPixel, f->Rmask, f->Gmask, f->Bmask, f->Amask);
  if (!out)
    return nullptr;
  // The colour count is carried over too, since preparePalette sizes its tables by it.
  if (f->palette && out->format->palette) {
    SDL_Palette *own = out->format->palette;
    int n = f->palette->ncolors < own->ncolors ? f->palette->ncolors : own->ncolors;
    std::memcpy(own->colors, f->palette->colors, sizeof(SDL_Color) * n);
    own->ncolors = n;
  }
  if (picture->flags & SDL_SRCCOLORKEY)
    SDL_SetColorKey(out, SDL_SRCCOLORKEY, f->colorkey);
  if (picture->flags & SDL_SRCALPHA)
    SDL_SetAlpha(out, SDL_SRCALPHA, f->alpha);
  if (SDL_MUSTLOCK(picture) && SDL_LockSurface(picture) < 0) {
    SDL_FreeSurface(out);
    return nullptr;
  }

  // How the upright picture walks the stored one: a quarter turn walks stored columns for
  // upright rows; a mirror walks backwards from the far edge.
  struct Walk {
    bool quarterTurn, backX, backY;
  };
  static const Walk walks[9] = {{},
                                {false, false, false},
                                {false, true, false},
                                {false, true, true},
                                {false, false, true},
                                {true, false, false},
                                {true, false, true},
                                {true, true, true},
                                {true, true, false}};
  const Walk &walk = walks[orientation];
  long xStep = walk.backX ? -bytes : bytes;
  long yStep = walk.backY ? -picture->pitch : picture->pitch;
  // The pixel pointer is read only after the lock, because locking may set it.
  const Uint8 *origin = static_cast<const Uint8 *>(picture->pixels) +
                        (walk.backX ? long(w - 1) * bytes : 0) +
                        (walk.backY ? long(h - 1) * picture->pitch : 0);
  // Orientation 6 on a 3 x 2 picture of one byte a pixel and pitch 4 starts at offset 4, with
  // columnStep -4 and rowStep 1. The upright rows read offsets 4 0, 5 1 and 6 2.
  long columnStep = walk.quarterTurn ? yStep : xStep;
  long rowStep = walk.quarterTurn ? xStep : yStep;
  switch (bytes) {
  case 1:
    copyTurned<Uint8>(origin, columnStep, rowStep, out);
    break;
  case 2:
    copyTurned<Uint16>(origin, columnStep, rowStep, out);
    break;
  case 3:
    copyTurned<Pixel3>(origin, columnStep, rowStep, out);
    break;
  default:
    copyTurned<Uint32>(origin, columnStep, rowStep, out);
    break;
  }
  if (SDL_MUSTLOCK(picture))
    SDL_UnlockSurface(picture);
  return out;
}
