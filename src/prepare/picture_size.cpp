#include "prepare/picture_size.h"

#include "show/heif_decoder.h"
#include "show/raw_decoder.h"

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

// Reads up to n bytes at offset; how many it got.
size_t readSome(FILE *f, uint64_t offset, unsigned char *out, size_t n) {
  if (std::fseek(f, static_cast<long>(offset), SEEK_SET) != 0)
    return 0;
  return std::fread(out, 1, n, f);
}

uint64_t fileSize(FILE *f) {
  if (std::fseek(f, 0, SEEK_END) != 0)
    return 0;
  long size = std::ftell(f);
  return size > 0 ? static_cast<uint64_t>(size) : 0;
}

// An ISO BMFF box: its type and where its content begins and ends.
struct Box {
  unsigned char type[4];
  uint64_t content;
  uint64_t end;
};

bool isType(const Box &box, const char *type) { return std::memcmp(box.type, type, 4) == 0; }

// The box at at, inside a parent (or the file) that ends at end. A box that claims to go on
// past that end is taken as cut off there, so a file cut short still shows its beginning;
// one too small for its own header is no box.
bool readBox(FILE *f, uint64_t at, uint64_t end, Box *box) {
  unsigned char b[16];
  if (end < at || end - at < 8 || !readAt(f, static_cast<long>(at), b, 8))
    return false;
  uint64_t size = be32(b);
  uint64_t header = 8;
  if (size == 1) { // the size follows in 64 bits
    if (end - at < 16 || !readAt(f, static_cast<long>(at + 8), b + 8, 8))
      return false;
    size = uint64_t{be32(b + 8)} << 32 | be32(b + 12);
    header = 16;
  } else if (size == 0) { // up to the end of the file
    size = end - at;
  }
  if (size < header)
    return false;
  std::memcpy(box->type, b + 4, 4);
  box->content = at + header;
  box->end = size < end - at ? at + size : end;
  return true;
}

// How many boxes one file's walk reads in all, however they nest, so that a file of a great
// many tiny boxes cannot keep it going.
constexpr int boxBudget = 4096;

// The first box of type between at and end.
bool findBox(FILE *f, uint64_t at, uint64_t end, const char *type, int *budget, Box *box) {
  while (*budget > 0 && readBox(f, at, end, box)) {
    --*budget;
    if (isType(*box, type))
      return true;
    at = box->end;
  }
  return false;
}

// The largest image spatial extent among the item properties (meta, iprp, ipco), which hold
// those of the primary picture, of its grid's tiles and of its thumbnails: the picture's own,
// at the size it is coded at before any crop. meta is a full box, whose children follow its
// version and flags.
bool heifSize(FILE *f, uint64_t *pixels) {
  uint64_t end = fileSize(f);
  int budget = boxBudget;
  Box meta, iprp, ipco, property;
  if (!findBox(f, 0, end, "meta", &budget, &meta) ||
      !findBox(f, meta.content + 4, meta.end, "iprp", &budget, &iprp) ||
      !findBox(f, iprp.content, iprp.end, "ipco", &budget, &ipco))
    return false;
  bool found = false;
  *pixels = 0;
  for (uint64_t at = ipco.content; findBox(f, at, ipco.end, "ispe", &budget, &property);
       at = property.end) {
    unsigned char b[12]; // version and flags, then width and height
    if (property.end - property.content < 12 ||
        !readAt(f, static_cast<long>(property.content), b, 12))
      continue;
    uint64_t claimed = uint64_t{be32(b + 4)} * be32(b + 8);
    *pixels = claimed > *pixels ? claimed : *pixels;
    found = true;
  }
  return found;
}

// The codestream's bits, the first of each byte its lowest.
class Bits {
public:
  Bits(const unsigned char *bytes, size_t size) : bytes_(bytes), size_(size) {}
  bool read(int n, uint32_t *value) {
    if (bit_ + n > size_ * 8)
      return false;
    *value = 0;
    for (int i = 0; i < n; ++i, ++bit_)
      *value |= uint32_t((bytes_[bit_ / 8] >> (bit_ % 8)) & 1) << i;
    return true;
  }
  // A side less one, in one of four widths.
  bool side(uint64_t *value) {
    static const int widths[4] = {9, 13, 18, 30};
    uint32_t selector = 0, v = 0;
    if (!read(2, &selector) || !read(widths[selector], &v))
      return false;
    *value = uint64_t{v} + 1;
    return true;
  }
  // A side in eighths, less one, in five bits.
  bool eighths(uint64_t *value) {
    uint32_t v = 0;
    if (!read(5, &v))
      return false;
    *value = (uint64_t{v} + 1) * 8;
    return true;
  }

private:
  const unsigned char *bytes_;
  size_t size_;
  size_t bit_ = 0;
};

// The size header behind the codestream's signature: the small form counts in eighths, and
// an aspect ratio other than 0 gives the width from the height.
bool jxlSizeHeader(const unsigned char *stream, size_t size, uint64_t *pixels) {
  static const unsigned ratios[8][2] = {{0, 0}, {1, 1},  {12, 10}, {4, 3},
                                        {3, 2}, {16, 9}, {5, 4},   {2, 1}};
  if (size < 2 || stream[0] != 0xFF || stream[1] != 0x0A)
    return false;
  Bits bits(stream + 2, size - 2);
  uint32_t small = 0, ratio = 0;
  uint64_t w = 0, h = 0;
  if (!bits.read(1, &small) || !(small ? bits.eighths(&h) : bits.side(&h)) || !bits.read(3, &ratio))
    return false;
  if (ratio != 0)
    w = h * ratios[ratio][0] / ratios[ratio][1];
  else if (!(small ? bits.eighths(&w) : bits.side(&w)))
    return false;
  return claim(w, h, pixels);
}

// The longest size header there is: the signature, then 68 bits.
constexpr size_t jxlHeaderBytes = 11;

// The container's codestream is in a jxlc box, or split over jxlp boxes, each of which begins
// with its index of four bytes, and other boxes may come between them.
bool jxlContainerSize(FILE *f, uint64_t *pixels) {
  uint64_t end = fileSize(f);
  unsigned char stream[jxlHeaderBytes];
  size_t got = 0;
  int budget = boxBudget;
  Box box;
  for (uint64_t at = 0; got < sizeof stream && budget > 0 && readBox(f, at, end, &box);
       at = box.end, --budget) {
    bool whole = isType(box, "jxlc");
    if (!whole && !isType(box, "jxlp"))
      continue;
    uint64_t from = box.content + (whole ? 0 : 4);
    if (from < box.end) {
      uint64_t available = box.end - from;
      size_t n = sizeof stream - got < available ? sizeof stream - got : size_t(available);
      got += readSome(f, from, stream + got, n);
    }
    if (whole)
      break;
  }
  return jxlSizeHeader(stream, got, pixels);
}

bool jxlCodestreamSize(FILE *f, uint64_t *pixels) {
  unsigned char stream[jxlHeaderBytes];
  return jxlSizeHeader(stream, readSome(f, 0, stream, sizeof stream), pixels);
}

// The claim of a file known by its content.
bool claimOfContent(const char *path, uint64_t *pixels) {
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
  if (h[0] == 0xFF && h[1] == 0x0A)
    return jxlCodestreamSize(f.get(), pixels);
  if (std::memcmp(h, "\0\0\0\x0cJXL \r\n\x87\n", 12) == 0)
    return jxlContainerSize(f.get(), pixels);
  if (isHeif(h, sizeof h))
    return heifSize(f.get(), pixels);
  return false;
}

} // namespace

bool readClaimedPixels(const char *path, uint64_t *pixels) {
  // Camera raw files are known by their names, and only LibRaw reads their many headers.
  return claimOfContent(path, pixels) || (isRawName(path) && rawClaimedPixels(path, pixels));
}

} // namespace prepare
