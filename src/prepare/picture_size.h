// The size a picture file claims in its header, read without decoding it, so that a picture
// too large to prepare is refused before a decoder allocates for it, and so that the time and
// the memory its decoding may take are known before it starts.
#pragma once

#include <cstdint>
#include <cstdio>

namespace prepare {

// The format a header was read as; what it costs to decode a pixel depends on it.
enum class PictureFormat {
  unknown,
  jpeg,
  png,
  gif,
  bmp,
  pnm,
  pcx,
  xcf,
  tga,
  lbm,
  xpm,
  tiff,
  webp,
  jxl,
  heif,
  avif,
  raw,
};

struct ClaimedSize {
  PictureFormat format = PictureFormat::unknown;
  uint64_t width = 0;
  uint64_t height = 0;
  uint64_t pixels() const { return width * height; }
};

// The largest width x height the header claims (for a GIF the screen or its first image,
// whichever is larger; for HEIF and AVIF the largest image extent among the item properties)
// for JPEG, PNG, GIF, BMP, PNM, PCX, XCF, TGA, LBM, XPM, TIFF, WebP, JPEG XL, HEIF and AVIF
// files, known by their content (TGA, which has no signature, by the name's extension), read
// from file, whose position is left anywhere; name is the file's name. Only this program's own
// parsers read the header: no decoder library runs. No side is above 2^32 - 1, so that pixels()
// cannot wrap. False, *size left alone, for other files and for headers too short to tell,
// and for a camera raw file (by its name) that is a TIFF file inside: its first directory is
// mostly a thumbnail's, and LibRaw decodes what its other headers say.
bool readClaimedSize(FILE *file, const char *name, ClaimedSize *size);

// The same for the file at path, opened without blocking (a FIFO or device is no picture);
// with askRawDecoder, camera raw files, known by their names, are asked of LibRaw's metadata
// reader, which is a decoder's code and belongs in a worker, not in the show's own process.
// LibRaw tells the pixels alone: its claim (format raw) has them as its width, over a height
// of 1.
bool readClaimedSize(const char *path, ClaimedSize *size, bool askRawDecoder);

// readClaimedSize(path, size, true)'s pixels.
bool readClaimedPixels(const char *path, uint64_t *pixels);

} // namespace prepare
