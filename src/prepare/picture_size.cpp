#include "prepare/picture_size.h"

#include "platform/files.h"
#include "show/avif_decoder.h"
#include "show/heif_decoder.h"
#include "show/raw_decoder.h"

#include <strings.h>

#include <algorithm>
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

// Every side a header can give fits in 32 bits, so that width x height never wraps.
bool claim(uint64_t w, uint64_t h, ClaimedSize *size) {
  size->width = w;
  size->height = h;
  return true;
}

// The larger of two claims, by their pixels.
void keepLarger(const ClaimedSize &other, ClaimedSize *size) {
  if (other.pixels() > size->pixels())
    *size = other;
}

// Walks the marker segments to the first frame header; SOF0 to SOF15 less DHT, JPG and DAC.
bool jpegSize(FILE *f, ClaimedSize *size) {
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
      return readAt(f, at, m, 9) && claim(be16(m + 7), be16(m + 5), size);
    at += 2 + be16(m + 2);
  }
  return false;
}

// The first image descriptor after the extension blocks, or the screen when it is larger.
bool gifSize(FILE *f, const unsigned char *head, ClaimedSize *size) {
  claim(le16(head + 6), le16(head + 8), size);
  long at = 13;
  if (head[10] & 0x80)
    at += 3L << ((head[10] & 0x07) + 1);
  unsigned char b[10];
  while (readAt(f, at, b, 1)) {
    if (b[0] == 0x2C) {
      ClaimedSize image;
      if (readAt(f, at, b, 10) && claim(le16(b + 5), le16(b + 7), &image))
        keepLarger(image, size);
      break;
    }
    if (b[0] != 0x21 || !readAt(f, at + 2, b, 1))
      break;
    at += 2;
    for (unsigned length = b[0]; length > 0; length = readAt(f, at, b, 1) ? b[0] : 0)
      at += 1 + length;
    ++at;
  }
  return true;
}

// A decimal number of at most 32 bits' worth: a longer one is taken as the largest there is,
// all of its digits read.
constexpr uint64_t largestSide = 0xFFFFFFFFu;

// "P1" to "P6" (PAM has its own header, and is left out), then width and height in ASCII.
bool pnmSize(FILE *f, ClaimedSize *size) {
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
    for (; std::isdigit(c); c = std::fgetc(f))
      v = v > largestSide / 10 ? largestSide : std::min(largestSide, v * 10 + (c - '0'));
  }
  return claim(value[0], value[1], size);
}

bool webpSize(FILE *f, const unsigned char *head, ClaimedSize *size) {
  unsigned char b[10];
  if (std::memcmp(head + 12, "VP8X", 4) == 0 && readAt(f, 24, b, 6))
    return claim((b[0] | b[1] << 8 | b[2] << 16) + 1, (b[3] | b[4] << 8 | b[5] << 16) + 1, size);
  if (std::memcmp(head + 12, "VP8L", 4) == 0 && readAt(f, 21, b, 4)) {
    uint32_t bits = le32(b);
    return claim((bits & 0x3FFF) + 1, ((bits >> 14) & 0x3FFF) + 1, size);
  }
  if (std::memcmp(head + 12, "VP8 ", 4) == 0 && readAt(f, 26, b, 4))
    return claim(le16(b) & 0x3FFF, le16(b + 2) & 0x3FFF, size);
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
  long length = std::ftell(f);
  return length > 0 ? static_cast<uint64_t>(length) : 0;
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
  uint64_t length = be32(b);
  uint64_t header = 8;
  if (length == 1) { // the size follows in 64 bits
    if (end - at < 16 || !readAt(f, static_cast<long>(at + 8), b + 8, 8))
      return false;
    length = uint64_t{be32(b + 8)} << 32 | be32(b + 12);
    header = 16;
  } else if (length == 0) { // up to the end of the file
    length = end - at;
  }
  if (length < header)
    return false;
  std::memcpy(box->type, b + 4, 4);
  box->content = at + header;
  box->end = length < end - at ? at + length : end;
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
bool heifSize(FILE *f, ClaimedSize *size) {
  uint64_t end = fileSize(f);
  int budget = boxBudget;
  Box meta, iprp, ipco, property;
  if (!findBox(f, 0, end, "meta", &budget, &meta) ||
      !findBox(f, meta.content + 4, meta.end, "iprp", &budget, &iprp) ||
      !findBox(f, iprp.content, iprp.end, "ipco", &budget, &ipco))
    return false;
  bool found = false;
  claim(0, 0, size);
  for (uint64_t at = ipco.content; findBox(f, at, ipco.end, "ispe", &budget, &property);
       at = property.end) {
    unsigned char b[12]; // version and flags, then width and height
    if (property.end - property.content < 12 ||
        !readAt(f, static_cast<long>(property.content), b, 12))
      continue;
    ClaimedSize extent;
    claim(be32(b + 4), be32(b + 8), &extent);
    keepLarger(extent, size);
    found = true;
  }
  return found;
}

// The codestream's bits, the first of each byte its lowest.
class Bits {
public:
  Bits(const unsigned char *bytes, size_t length) : bytes_(bytes), size_(length) {}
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
bool jxlSizeHeader(const unsigned char *stream, size_t length, ClaimedSize *size) {
  static const unsigned ratios[8][2] = {{0, 0}, {1, 1},  {12, 10}, {4, 3},
                                        {3, 2}, {16, 9}, {5, 4},   {2, 1}};
  if (length < 2 || stream[0] != 0xFF || stream[1] != 0x0A)
    return false;
  Bits bits(stream + 2, length - 2);
  uint32_t small = 0, ratio = 0;
  uint64_t w = 0, h = 0;
  if (!bits.read(1, &small) || !(small ? bits.eighths(&h) : bits.side(&h)) || !bits.read(3, &ratio))
    return false;
  if (ratio != 0)
    w = h * ratios[ratio][0] / ratios[ratio][1];
  else if (!(small ? bits.eighths(&w) : bits.side(&w)))
    return false;
  return claim(w, h, size);
}

// The longest size header there is: the signature, then 68 bits.
constexpr size_t jxlHeaderBytes = 11;

// The container's codestream is in a jxlc box, or split over jxlp boxes, each of which begins
// with its index of four bytes, and other boxes may come between them.
bool jxlContainerSize(FILE *f, ClaimedSize *size) {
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
  return jxlSizeHeader(stream, got, size);
}

bool jxlCodestreamSize(FILE *f, ClaimedSize *size) {
  unsigned char stream[jxlHeaderBytes];
  return jxlSizeHeader(stream, readSome(f, 0, stream, sizeof stream), size);
}

// A TGA header has no signature: the name tells it, as it tells SDL_image, which then reads
// the file as nothing else. Of its image types, the colour-mapped, true-colour and grey ones,
// each plain or run-length coded, are pictures.
bool tgaSize(FILE *f, ClaimedSize *size) {
  unsigned char h[18];
  if (!readAt(f, 0, h, sizeof h) || h[1] > 1)
    return false;
  unsigned type = h[2] & ~8u;
  return type >= 1 && type <= 3 && claim(le16(h + 12), le16(h + 14), size);
}

// How many chunks of an IFF file are looked at for the bitmap header, which comes first in
// the files that paint programs write.
constexpr int iffChunkBudget = 64;

// An IFF FORM of ILBM or PBM: the BMHD chunk begins with the width and the height. The FORM's
// own length is not trusted, as SDL_image reads chunks up to the end of the file.
bool lbmSize(FILE *f, ClaimedSize *size) {
  unsigned char chunk[8];
  uint64_t at = 12;
  for (int budget = iffChunkBudget; budget > 0; --budget) {
    if (!readAt(f, static_cast<long>(at), chunk, sizeof chunk))
      return false;
    uint32_t length = be32(chunk + 4);
    if (std::memcmp(chunk, "BMHD", 4) == 0)
      return length >= 4 && readAt(f, static_cast<long>(at + 8), chunk, 4) &&
             claim(be16(chunk), be16(chunk + 2), size);
    at += 8 + uint64_t{length} + (length & 1); // chunks are padded to an even length
  }
  return false;
}

// How much of an XPM file is read for its values line, which a writer puts right behind the
// declaration and perhaps a comment; a file that takes longer to come to it is no picture.
constexpr size_t xpmHeadBytes = 4096;

// An unsigned decimal number behind spaces, of at most 32 bits' worth (see largestSide).
bool xpmNumber(const char **at, const char *end, uint64_t *value) {
  const char *p = *at;
  while (p < end && (*p == ' ' || *p == '\t'))
    ++p;
  if (p == end || !std::isdigit(static_cast<unsigned char>(*p)))
    return false;
  uint64_t v = 0;
  for (; p < end && std::isdigit(static_cast<unsigned char>(*p)); ++p)
    v = v > largestSide / 10 ? largestSide : std::min(largestSide, v * 10 + (*p - '0'));
  *at = p;
  *value = v;
  return true;
}

// The first C string after "/* XPM */" holds the width, the height, the number of colours and
// the characters per pixel. SDL_image takes the first double quote for its beginning, even one
// inside a comment, and refuses a header without all four.
bool xpmSize(FILE *f, ClaimedSize *size) {
  char text[xpmHeadBytes];
  size_t got = readSome(f, 0, reinterpret_cast<unsigned char *>(text), sizeof text);
  const char *end = text + got;
  const char *p =
      got > 9 ? static_cast<const char *>(std::memchr(text + 9, '"', got - 9)) : nullptr;
  if (!p)
    return false;
  ++p;
  const char *stringEnd = static_cast<const char *>(std::memchr(p, '"', size_t(end - p)));
  if (!stringEnd)
    return false;
  uint64_t values[4];
  for (uint64_t &v : values)
    if (!xpmNumber(&p, stringEnd, &v) || v == 0)
      return false;
  return claim(values[0], values[1], size);
}

// How many entries of the first directory are looked at; a picture's has a few dozen, and the
// count of 16 bits would otherwise have a broken file read 768 KiB.
constexpr unsigned tiffEntryBudget = 1024;

// The first directory's ImageWidth (256) and ImageLength (257), each a SHORT (3) or a LONG (4)
// held in the entry itself; SDL_image's TIFF reader shows that directory alone.
bool tiffSize(FILE *f, const unsigned char *head, ClaimedSize *size) {
  bool little = head[0] == 'I';
  auto u16 = [little](const unsigned char *p) { return little ? le16(p) : be16(p); };
  auto u32 = [little](const unsigned char *p) { return little ? le32(p) : be32(p); };
  uint32_t directory = u32(head + 4);
  unsigned char entry[12];
  if (!readAt(f, static_cast<long>(directory), entry, 2))
    return false;
  unsigned entries = std::min(u16(entry), tiffEntryBudget);
  uint64_t side[2] = {0, 0};
  bool found[2] = {false, false};
  for (unsigned i = 0; i < entries && std::fread(entry, 1, sizeof entry, f) == sizeof entry; ++i) {
    unsigned tag = u16(entry), type = u16(entry + 2);
    if ((tag != 256 && tag != 257) || (type != 3 && type != 4))
      continue;
    side[tag - 256] = type == 3 ? u16(entry + 8) : u32(entry + 8);
    found[tag - 256] = true;
  }
  return found[0] && found[1] && claim(side[0], side[1], size);
}

bool hasExtension(const char *name, const char *extension) {
  const char *slash = std::strrchr(name, '/');
  const char *dot = std::strrchr(slash ? slash : name, '.');
  return dot && strcasecmp(dot + 1, extension) == 0;
}

// The claim of the file by its content, but for TGA by its name, and its format. A camera raw
// file is a TIFF file inside, but its first directory is mostly a thumbnail's, and LibRaw, not
// the TIFF reader, decodes it: its TIFF header is not its claim.
bool claimOfFile(FILE *f, const char *name, ClaimedSize *size) {
  if (hasExtension(name, "tga")) {
    size->format = PictureFormat::tga;
    return tgaSize(f, size);
  }
  unsigned char h[32] = {};
  size_t got = std::fseek(f, 0, SEEK_SET) == 0 ? std::fread(h, 1, sizeof h, f) : 0;
  if (got < 12)
    return false;
  auto as = [size](PictureFormat format, bool known) {
    size->format = format;
    return known;
  };
  if (h[0] == 0xFF && h[1] == 0xD8)
    return as(PictureFormat::jpeg, jpegSize(f, size));
  if (std::memcmp(h, "\x89PNG\r\n\x1a\n", 8) == 0)
    return as(PictureFormat::png, got >= 24 && claim(be32(h + 16), be32(h + 20), size));
  if (std::memcmp(h, "GIF8", 4) == 0)
    return as(PictureFormat::gif, got >= 13 && gifSize(f, h, size));
  if (h[0] == 'B' && h[1] == 'M') {
    if (got >= 22 && le32(h + 14) == 12)
      return as(PictureFormat::bmp, claim(le16(h + 18), le16(h + 20), size));
    if (got < 26)
      return as(PictureFormat::bmp, false);
    int32_t height = static_cast<int32_t>(le32(h + 22));
    uint64_t rows = height < 0 ? -static_cast<int64_t>(height) : height;
    return as(PictureFormat::bmp,
              claim(static_cast<int32_t>(le32(h + 18)) < 0 ? 0 : le32(h + 18), rows, size));
  }
  if (h[0] == 'P' && h[1] >= '1' && h[1] <= '6')
    return as(PictureFormat::pnm, pnmSize(f, size));
  if (h[0] == 0x0A && h[2] == 1) { // PCX: the window's corners, inclusive
    unsigned x0 = le16(h + 4), y0 = le16(h + 6), x1 = le16(h + 8), y1 = le16(h + 10);
    return as(PictureFormat::pcx, x1 >= x0 && y1 >= y0 && claim(x1 - x0 + 1, y1 - y0 + 1, size));
  }
  if (std::memcmp(h, "gimp xcf ", 9) == 0) // then a version of 4 bytes and a NUL
    return as(PictureFormat::xcf, readAt(f, 14, h, 8) && claim(be32(h), be32(h + 4), size));
  if (std::memcmp(h, "RIFF", 4) == 0 && std::memcmp(h + 8, "WEBP", 4) == 0)
    return as(PictureFormat::webp, got >= 16 && webpSize(f, h, size));
  if (h[0] == 0xFF && h[1] == 0x0A)
    return as(PictureFormat::jxl, jxlCodestreamSize(f, size));
  if (std::memcmp(h, "\0\0\0\x0cJXL \r\n\x87\n", 12) == 0)
    return as(PictureFormat::jxl, jxlContainerSize(f, size));
  if (isAvif(h, got))
    return as(PictureFormat::avif, heifSize(f, size));
  if (isHeif(h, got))
    return as(PictureFormat::heif, heifSize(f, size));
  if (std::memcmp(h, "FORM", 4) == 0 &&
      (std::memcmp(h + 8, "ILBM", 4) == 0 || std::memcmp(h + 8, "PBM ", 4) == 0))
    return as(PictureFormat::lbm, lbmSize(f, size));
  if (std::memcmp(h, "/* XPM */", 9) == 0)
    return as(PictureFormat::xpm, xpmSize(f, size));
  if ((std::memcmp(h, "II*\0", 4) == 0 || std::memcmp(h, "MM\0*", 4) == 0) && !isRawName(name))
    return as(PictureFormat::tiff, tiffSize(f, h, size));
  return false;
}

} // namespace

bool readClaimedSize(FILE *file, const char *name, ClaimedSize *size) {
  ClaimedSize claimed;
  if (!file || !claimOfFile(file, name ? name : "", &claimed))
    return false;
  *size = claimed;
  return true;
}

bool readClaimedSize(const char *path, ClaimedSize *size, bool askRawDecoder) {
  {
    File f(platform::openRegularStream(path), std::fclose);
    if (!f)
      return false;
    if (readClaimedSize(f.get(), path, size))
      return true;
  }
  // Camera raw files are known by their names, and only LibRaw reads their many headers. It
  // tells the pixels alone, so they stand in the width, over a height of one.
  uint64_t pixels = 0;
  if (!askRawDecoder || !isRawName(path) || !rawClaimedPixels(path, &pixels))
    return false;
  size->format = PictureFormat::raw;
  size->width = pixels;
  size->height = 1;
  return true;
}

bool readClaimedPixels(const char *path, uint64_t *pixels) {
  ClaimedSize size;
  if (!readClaimedSize(path, &size, true))
    return false;
  *pixels = size.pixels();
  return true;
}

} // namespace prepare
