#include "show/picture_sides.h"

#include <strings.h>

#include <cctype>
#include <cstdint>
#include <cstring>

namespace {

unsigned le16(const unsigned char *p) { return p[0] | p[1] << 8; }
unsigned be16(const unsigned char *p) { return p[0] << 8 | p[1]; }
uint32_t le32(const unsigned char *p) { return le16(p) | uint32_t(le16(p + 2)) << 16; }
uint32_t be32(const unsigned char *p) { return uint32_t(be16(p)) << 16 | be16(p + 2); }

bool readAt(FILE *f, long at, unsigned char *out, size_t n) {
  return std::fseek(f, at, SEEK_SET) == 0 && std::fread(out, 1, n, f) == n;
}

bool give(long long w, long long h, PictureSides *sides) {
  sides->width = w;
  sides->height = h;
  return true;
}

// Numbers past any side a picture can have are all the same here.
constexpr long long largeNumber = 1LL << 40;

// A decimal number at the stream's position, after whitespace and, where the format has them,
// '#' comments to the end of the line; -1 when there is none.
long long readDecimal(FILE *f, bool comments) {
  int c = std::fgetc(f);
  while (std::isspace(c) || (comments && c == '#')) {
    if (c == '#')
      while (c != '\n' && c != '\r' && c != EOF)
        c = std::fgetc(f);
    c = std::fgetc(f);
  }
  if (!std::isdigit(c))
    return -1;
  long long value = 0;
  for (; std::isdigit(c); c = std::fgetc(f))
    value = value >= largeNumber ? largeNumber : value * 10 + (c - '0');
  return value;
}

// A line as SDL_image's XV reader takes it: at most size - 1 characters, carriage returns left
// out.
bool readLine(FILE *f, char *line, size_t size) {
  size_t n = 0;
  for (int c = std::fgetc(f); c != EOF; c = std::fgetc(f)) {
    if (c == '\r')
      continue;
    if (c == '\n') {
      line[n] = '\0';
      return true;
    }
    if (n + 1 >= size)
      return false;
    line[n++] = char(c);
  }
  return false;
}

bool bmpSides(FILE *f, PictureSides *sides) {
  unsigned char b[12];
  if (!readAt(f, 14, b, sizeof b))
    return false;
  if (le32(b) == 12)
    return give(le16(b + 4), le16(b + 6), sides);
  auto w = static_cast<int32_t>(le32(b + 4));
  auto h = static_cast<int32_t>(le32(b + 8));
  // A negative height is a picture stored top down.
  return w >= 0 && give(w, h < 0 ? -static_cast<long long>(h) : h, sides);
}

// The first image's descriptor, past the extensions; bytes that start no block are stepped over,
// as SDL_image steps over them.
bool gifSides(FILE *f, const unsigned char *head, PictureSides *sides) {
  long at = 13;
  if (head[10] & 0x80)
    at += 3L << ((head[10] & 0x07) + 1);
  if (std::fseek(f, at, SEEK_SET) != 0)
    return false;
  for (;;) {
    int block = std::fgetc(f);
    if (block == EOF || block == ';')
      return false;
    if (block == ',') {
      unsigned char d[8];
      return std::fread(d, 1, sizeof d, f) == sizeof d && give(le16(d + 4), le16(d + 6), sides);
    }
    if (block != '!')
      continue;
    if (std::fgetc(f) == EOF)
      return false;
    for (int size = std::fgetc(f); size > 0; size = std::fgetc(f))
      if (std::fseek(f, size, SEEK_CUR) != 0)
        return false;
  }
}

// The frame header, past the segments before it.
bool jpegSides(FILE *f, PictureSides *sides) {
  long at = 2;
  unsigned char m[9];
  for (;;) {
    if (!readAt(f, at, m, 2) || m[0] != 0xFF)
      return false;
    if (m[1] == 0xFF) { // fill bytes
      ++at;
      continue;
    }
    if (m[1] == 0xD9 || m[1] == 0xDA || !readAt(f, at, m, sizeof m))
      return false;
    if (m[1] >= 0xC0 && m[1] <= 0xCF && m[1] != 0xC4 && m[1] != 0xC8 && m[1] != 0xCC)
      return give(be16(m + 7), be16(m + 5), sides);
    at += 2 + be16(m + 2);
  }
}

// The bitmap header among the chunks before the body. SDL_image makes every row a whole number
// of 16-pixel words wide.
bool lbmSides(FILE *f, PictureSides *sides) {
  long at = 12;
  unsigned char chunk[12];
  while (readAt(f, at, chunk, 8) && std::memcmp(chunk, "BODY", 4) != 0) {
    uint32_t size = be32(chunk + 4);
    if (std::memcmp(chunk, "BMHD", 4) == 0)
      return readAt(f, at + 8, chunk, 4) &&
             give((be16(chunk) + 15) & ~15LL, be16(chunk + 2), sides);
    at += 8 + long(size) + long(size & 1);
  }
  return false;
}

bool pcxSides(FILE *f, PictureSides *sides) {
  unsigned char b[8];
  if (!readAt(f, 4, b, sizeof b))
    return false;
  auto side = [&](int from) {
    return static_cast<long long>(static_cast<int16_t>(le16(b + from + 4))) -
           static_cast<int16_t>(le16(b + from)) + 1;
  };
  return give(side(0), side(2), sides);
}

bool pnmSides(FILE *f, PictureSides *sides) {
  if (std::fseek(f, 2, SEEK_SET) != 0)
    return false;
  long long w = readDecimal(f, true);
  long long h = w < 0 ? -1 : readDecimal(f, true);
  return h >= 0 && give(w, h, sides);
}

bool tiffSides(FILE *f, const unsigned char *head, PictureSides *sides) {
  bool big = head[0] == 'M';
  auto u16 = [big](const unsigned char *p) { return big ? be16(p) : le16(p); };
  auto u32 = [big](const unsigned char *p) { return big ? be32(p) : le32(p); };
  unsigned char b[12];
  long directory = long(u32(head + 4));
  if (!readAt(f, directory, b, 2))
    return false;
  long long side[2] = {-1, -1};
  for (unsigned i = 0, n = u16(b); i < n && std::fread(b, 1, 12, f) == 12; ++i) {
    unsigned tag = u16(b);
    unsigned type = u16(b + 2);
    if ((tag == 256 || tag == 257) && (type == 3 || type == 4))
      side[tag - 256] = type == 3 ? u16(b + 8) : u32(b + 8);
  }
  return side[0] >= 0 && side[1] >= 0 && give(side[0], side[1], sides);
}

// The first string of the file holds "width height colours characters-per-pixel".
bool xpmSides(FILE *f, PictureSides *sides) {
  if (std::fseek(f, 9, SEEK_SET) != 0)
    return false;
  int c = 0;
  while ((c = std::fgetc(f)) != '"')
    if (c == EOF)
      return false;
  long long value[4];
  for (long long &v : value) {
    v = readDecimal(f, false);
    if (v <= 0)
      return false;
  }
  return give(value[0], value[1], sides);
}

// "P7 332", comment lines up to "#END_OF_COMMENTS", then "width height".
bool xvSides(FILE *f, PictureSides *sides) {
  char line[1024];
  if (std::fseek(f, 0, SEEK_SET) != 0 || !readLine(f, line, sizeof line))
    return false;
  while (readLine(f, line, sizeof line)) {
    if (std::strncmp(line, "#BUILTIN:", 9) == 0)
      return false;
    if (std::strncmp(line, "#END_OF_COMMENTS", 16) == 0) {
      long long w = readDecimal(f, false);
      long long h = w < 0 ? -1 : readDecimal(f, false);
      return h >= 0 && give(w, h, sides);
    }
  }
  return false;
}

bool named(const char *path, const char *extension) {
  const char *dot = std::strrchr(path, '.');
  return dot && strcasecmp(dot + 1, extension) == 0;
}

} // namespace

bool readSdlImageSides(FILE *file, const char *path, PictureSides *sides) {
  unsigned char head[16] = {};
  if (named(path, "tga")) {
    sides->format = "TGA";
    return readAt(file, 12, head, 4) && give(le16(head), le16(head + 2), sides);
  }
  // A shorter file is left zero-filled here, which no signature below takes for its own.
  if (std::fseek(file, 0, SEEK_SET) != 0 || std::fread(head, 1, sizeof head, file) < 4)
    return false;
  // Names the format whose signature it ends the test of.
  auto is = [sides](const char *format) {
    sides->format = format;
    return true;
  };
  if (head[0] == 'B' && head[1] == 'M' && is("BMP"))
    return bmpSides(file, sides);
  if ((std::memcmp(head, "GIF87a", 6) == 0 || std::memcmp(head, "GIF89a", 6) == 0) && is("GIF"))
    return gifSides(file, head, sides);
  if (head[0] == 0xFF && head[1] == 0xD8 && is("JPG"))
    return jpegSides(file, sides);
  if (std::memcmp(head, "FORM", 4) == 0 &&
      (std::memcmp(head + 8, "PBM ", 4) == 0 || std::memcmp(head + 8, "ILBM", 4) == 0) && is("LBM"))
    return lbmSides(file, sides);
  if (head[0] == 10 && head[1] == 5 && head[2] <= 1 && is("PCX"))
    return pcxSides(file, sides);
  if (std::memcmp(head, "\x89PNG", 4) == 0 && is("PNG"))
    return std::memcmp(head + 12, "IHDR", 4) == 0 && readAt(file, 16, head, 8) &&
           give(be32(head), be32(head + 4), sides);
  if (head[0] == 'P' && head[1] >= '1' && head[1] <= '6' && std::isspace(head[2]) && is("PNM"))
    return pnmSides(file, sides);
  if ((std::memcmp(head, "II*\0", 4) == 0 || std::memcmp(head, "MM\0*", 4) == 0) && is("TIF"))
    return tiffSides(file, head, sides);
  if (std::memcmp(head, "gimp xcf ", 9) == 0 && is("XCF"))
    return readAt(file, 14, head, 8) && give(be32(head), be32(head + 4), sides);
  if (std::memcmp(head, "/* XPM */", 9) == 0 && is("XPM"))
    return xpmSides(file, sides);
  if (std::memcmp(head, "P7 332", 6) == 0 && is("XV"))
    return xvSides(file, sides);
  return false;
}
