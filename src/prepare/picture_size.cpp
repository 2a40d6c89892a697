#include "prepare/picture_size.h"

#include <cctype>
#include <cstdio>
#include <cstring>
#include <memory>

namespace prepare {

namespace {

using File = std::unique_ptr<FILE, int (*)(FILE *)>;

unsigned be16(const unsigned char *p) { return p[0] << 8 | p[1]; }
unsigned le16(const unsigned char *p) { return p[0] | p[1] << 8; }
uint32_t be32(const unsigned char *p) {
  return uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 | p[3];
}
uint32_t le32(const unsigned char *p) {
  return p[0] | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
}

bool readAt(FILE *f, long offset, unsigned char *out, size_t n) {
  return std::fseek(f, offset, SEEK_SET) == 0 && std::fread(out, 1, n, f) == n;
}

bool claim(uint64_t w, uint64_t h, uint64_t *pixels) {
  *pixels = w * h;
  return true;
}

// Walks the marker segments to the first frame header; SOF0 to SOF15 less DHT, JPG and DAC.
bool jpegSize(FILE *f, uint64_t *pixels) {
  long at = 2;
  unsigned char m[9];
  while (readAt(f, at, m, 4)) {
    if (m[0] != 0xFF)
      return false;
    if (m[1] == 0xFF) { // fill byte
      ++at;
      continue;
    }
    unsigned marker = m[1];
    if (marker == 0xD9 || marker == 0xDA)
      return false;
    if (marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC)
      return readAt(f, at, m, 9) && claim(be16(m + 7), be16(m + 5), pixels);
    at += 2 + be16(m + 2);
  }
  return false;
}

// The first image descriptor after the extension blocks.
bool gifSize(FILE *f, const unsigned char *head, uint64_t *pixels) {
  uint64_t screen = uint64_t{le16(head + 6)} * le16(head + 8);
  long at = 13;
  if (head[10] & 0x80)
    at += 3L << ((head[10] & 0x07) + 1);
  unsigned char b[10];
  while (readAt(f, at, b, 1)) {
    if (b[0] == 0x2C) {
      if (!readAt(f, at, b, 10))
        break;
      uint64_t image = uint64_t{le16(b + 5)} * le16(b + 7);
      *pixels = image > screen ? image : screen;
      return true;
    }
    if (b[0] != 0x21 || !readAt(f, at + 2, b, 1))
      break;
    at += 2;
    for (unsigned size = b[0]; size > 0; size = readAt(f, at, b, 1) ? b[0] : 0)
      at += 1 + size;
    ++at;
  }
  *pixels = screen;
  return true;
}

// "P1" to "P7" (PAM has its own header, and is left out), then width and height in ASCII.
bool pnmSize(FILE *f, uint64_t *pixels) {
  std::fseek(f, 2, SEEK_SET);
  uint64_t value[2] = {0, 0};
  for (uint64_t &v : value) {
    int c = std::fgetc(f);
    while (c == '#' || std::isspace(c)) {
      if (c == '#')
        while (c != '\n' && c != EOF)
          c = std::fgetc(f);
      c = std::fgetc(f);
    }
    if (!std::isdigit(c))
      return false;
    for (; std::isdigit(c) && v < (uint64_t{1} << 32); c = std::fgetc(f))
      v = v * 10 + (c - '0');
  }
  return claim(value[0], value[1], pixels);
}

bool webpSize(FILE *f, const unsigned char *head, uint64_t *pixels) {
  unsigned char b[10];
  if (std::memcmp(head + 12, "VP8X", 4) == 0 && readAt(f, 24, b, 6))
    return claim((b[0] | b[1] << 8 | b[2] << 16) + 1, (b[3] | b[4] << 8 | b[5] << 16) + 1, pixels);
  if (std::memcmp(head + 12, "VP8L", 4) == 0 && readAt(f, 21, b, 4)) {
    uint32_t bits = le32(b);
    return claim((bits & 0x3FFF) + 1, ((bits >> 14) & 0x3FFF) + 1, pixels);
  }
  if (std::memcmp(head + 12, "VP8 ", 4) == 0 && readAt(f, 26, b, 4))
    return claim(le16(b) & 0x3FFF, le16(b + 2) & 0x3FFF, pixels);
  return false;
}

} // namespace

bool readClaimedPixels(const char *path, uint64_t *pixels) {
  File f(std::fopen(path, "rb"), std::fclose);
  unsigned char h[32] = {};
  if (!f || std::fread(h, 1, sizeof h, f.get()) < 12)
    return false;
  if (h[0] == 0xFF && h[1] == 0xD8)
    return jpegSize(f.get(), pixels);
  if (std::memcmp(h, "\x89PNG\r\n\x1a\n", 8) == 0)
    return claim(be32(h + 16), be32(h + 20), pixels);
  if (std::memcmp(h, "GIF8", 4) == 0)
    return gifSize(f.get(), h, pixels);
  if (h[0] == 'B' && h[1] == 'M') {
    if (le32(h + 14) == 12)
      return claim(le16(h + 18), le16(h + 20), pixels);
    int32_t height = static_cast<int32_t>(le32(h + 22));
    uint64_t rows = height < 0 ? -static_cast<int64_t>(height) : height;
    return claim(static_cast<int32_t>(le32(h + 18)) < 0 ? 0 : le32(h + 18), rows, pixels);
  }
  if (h[0] == 'P' && h[1] >= '1' && h[1] <= '6')
    return pnmSize(f.get(), pixels);
  if (h[0] == 0x0A && h[2] == 1) { // PCX: the window's corners, inclusive
    unsigned x0 = le16(h + 4), y0 = le16(h + 6), x1 = le16(h + 8), y1 = le16(h + 10);
    return x1 >= x0 && y1 >= y0 && claim(x1 - x0 + 1, y1 - y0 + 1, pixels);
  }
  if (std::memcmp(h, "gimp xcf ", 9) == 0) // then a version of 4 bytes and a NUL
    return readAt(f.get(), 14, h, 8) && claim(be32(h), be32(h + 4), pixels);
  if (std::memcmp(h, "RIFF", 4) == 0 && std::memcmp(h + 8, "WEBP", 4) == 0)
    return webpSize(f.get(), h, pixels);
  return false;
}

} // namespace prepare
