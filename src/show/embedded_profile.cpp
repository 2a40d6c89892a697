#include "show/embedded_profile.h"

#include <sys/types.h>
#include <zlib.h>

#include <cstdint>
#include <cstring>

namespace {

uint32_t be32(const unsigned char *p) {
  return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
}

uint32_t le32(const unsigned char *p) {
  return uint32_t(p[3]) << 24 | uint32_t(p[2]) << 16 | uint32_t(p[1]) << 8 | p[0];
}

// Reads pieces of a file at offsets checked against its size, measured once.
class FileReader {
public:
  explicit FileReader(FILE *file) : file_(file) {}

  // Finds the size; false for a stream that cannot seek.
  bool measure() {
    if (fseeko(file_, 0, SEEK_END) != 0)
      return false;
    off_t end = ftello(file_);
    if (end < 0)
      return false;
    size_ = uint64_t(end);
    return true;
  }

  uint64_t size() const { return size_; }

  bool has(uint64_t offset, uint64_t bytes) const {
    return offset <= size_ && bytes <= size_ - offset;
  }

  bool read(uint64_t offset, void *out, size_t bytes) {
    if (!has(offset, bytes) || fseeko(file_, off_t(offset), SEEK_SET) != 0)
      return false;
    return std::fread(out, 1, bytes, file_) == bytes;
  }

  bool read(uint64_t offset, size_t bytes, std::vector<unsigned char> *out) {
    if (!has(offset, bytes))
      return false;
    out->resize(bytes);
    return read(offset, out->data(), bytes);
  }

private:
  FILE *file_;
  uint64_t size_ = 0;
};

// Keeps data only when it is a plausible profile.
bool take(std::vector<unsigned char> *data, std::vector<unsigned char> *icc) {
  if (!plausibleProfile(data->data(), data->size()))
    return false;
  icc->swap(*data);
  return true;
}

// ---- PNG ----

const unsigned char pngSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
// Chunks looked at ahead of the first IDAT; real files have a handful.
constexpr int maxPngChunks = 10000;
// The most an iCCP chunk may hold: a keyword of up to 79 bytes, its NUL, the method byte, and
// a zlib stream of a profile no larger than maxEmbeddedProfile, which stored blocks make at
// most 5 bytes in 64 KB (plus 6) larger than the profile.
constexpr uint64_t maxIccpChunk = maxEmbeddedProfile + maxEmbeddedProfile / 1024 + 1024;

bool chunkIs(const unsigned char *type, const char *name) {
  return std::memcmp(type, name, 4) == 0;
}

// The zlib stream inflated into *out, which may grow to maxEmbeddedProfile and no further.
bool inflateBounded(const unsigned char *data, size_t size, std::vector<unsigned char> *out) {
  z_stream zs;
  std::memset(&zs, 0, sizeof zs);
  if (inflateInit(&zs) != Z_OK)
    return false;
  zs.next_in = const_cast<Bytef *>(data);
  zs.avail_in = uInt(size);
  unsigned char buffer[16384];
  bool ended = false;
  // Each round either makes progress on the bounded input or output, or ends the loop.
  for (;;) {
    zs.next_out = buffer;
    zs.avail_out = sizeof buffer;
    int ret = inflate(&zs, Z_NO_FLUSH);
    if (ret != Z_OK && ret != Z_STREAM_END)
      break; // damage, a dictionary asked for, or the input ending inside the stream
    size_t got = sizeof buffer - zs.avail_out;
    if (got > maxEmbeddedProfile - out->size())
      break;
    out->insert(out->end(), buffer, buffer + got);
    if (ret == Z_STREAM_END) {
      ended = true;
      break;
    }
  }
  inflateEnd(&zs);
  return ended;
}

// The iCCP chunk whose data (length bytes) starts at offset: keyword, NUL, compression method
// 0, zlib stream; its CRC checked as libpng checks it.
bool readIccp(FileReader &in, uint64_t offset, uint32_t length, std::vector<unsigned char> *icc) {
  if (length > maxIccpChunk)
    return false;
  std::vector<unsigned char> chunk;
  if (!in.read(offset, size_t(length) + 4, &chunk))
    return false;
  uLong crc = crc32(0L, reinterpret_cast<const Bytef *>("iCCP"), 4);
  crc = crc32(crc, chunk.data(), uInt(length));
  if (crc != be32(chunk.data() + length))
    return false;
  size_t limit = length < 80 ? length : 80;
  const void *nul = std::memchr(chunk.data(), 0, limit);
  if (!nul)
    return false;
  size_t keyword = size_t(static_cast<const unsigned char *>(nul) - chunk.data());
  if (keyword == 0 || keyword + 2 > length || chunk[keyword + 1] != 0)
    return false;
  std::vector<unsigned char> profile;
  if (!inflateBounded(chunk.data() + keyword + 2, length - keyword - 2, &profile))
    return false;
  return take(&profile, icc);
}

// Walks the chunk headers with seeks up to the first IDAT.
bool pngProfile(FileReader &in, std::vector<unsigned char> *icc) {
  uint64_t pos = 8;
  for (int n = 0; n < maxPngChunks; ++n) {
    unsigned char head[8];
    if (!in.read(pos, head, 8))
      return false;
    uint32_t length = be32(head);
    const unsigned char *type = head + 4;
    // The whole chunk, its CRC included, within the file.
    if (length > 0x7FFFFFFFu || !in.has(pos + 8, uint64_t(length) + 4))
      return false;
    if (chunkIs(type, "IDAT") || chunkIs(type, "IEND"))
      return false;
    if (chunkIs(type, "iCCP"))
      return readIccp(in, pos + 8, length, icc);
    pos += 12 + uint64_t(length);
  }
  return false;
}

// ---- TIFF ----

constexpr unsigned interColorProfileTag = 34675;
constexpr unsigned typeByte = 1;
constexpr unsigned typeUndefined = 7;

class TiffOrder {
public:
  explicit TiffOrder(bool bigEndian) : bigEndian_(bigEndian) {}
  unsigned u16(const unsigned char *p) const {
    return bigEndian_ ? unsigned(p[0]) << 8 | p[1] : unsigned(p[1]) << 8 | p[0];
  }
  uint32_t u32(const unsigned char *p) const { return bigEndian_ ? be32(p) : le32(p); }

private:
  bool bigEndian_;
};

bool isTiff(const unsigned char *head) {
  return (head[0] == 'I' && head[1] == 'I') || (head[0] == 'M' && head[1] == 'M');
}

// IFD0's InterColorProfile tag of a classic TIFF; BigTIFF (version 43) is not read.
bool tiffProfile(FileReader &in, const unsigned char *head, std::vector<unsigned char> *icc) {
  TiffOrder order(head[0] == 'M');
  if (order.u16(head + 2) != 42)
    return false;
  uint64_t ifd = order.u32(head + 4);
  unsigned char countBytes[2];
  if (!in.read(ifd, countBytes, 2))
    return false;
  unsigned count = order.u16(countBytes);
  std::vector<unsigned char> entries;
  if (!in.read(ifd + 2, size_t(count) * 12, &entries))
    return false;
  for (unsigned i = 0; i < count; ++i) {
    const unsigned char *entry = entries.data() + size_t(i) * 12;
    if (order.u16(entry) != interColorProfileTag)
      continue;
    unsigned type = order.u16(entry + 2);
    uint32_t bytes = order.u32(entry + 4);
    if ((type != typeByte && type != typeUndefined) || bytes > maxEmbeddedProfile)
      return false;
    std::vector<unsigned char> profile;
    if (bytes <= 4)
      profile.assign(entry + 8, entry + 8 + bytes); // in the entry itself; never plausible
    else if (!in.read(order.u32(entry + 8), bytes, &profile))
      return false;
    return take(&profile, icc);
  }
  return false;
}

// ---- WebP ----

constexpr unsigned char vp8xIccFlag = 0x20;
// Chunks looked at between VP8X and the picture; the format puts ICCP right after VP8X.
constexpr int maxWebpChunks = 1000;

bool isWebp(const unsigned char *head) {
  return std::memcmp(head, "RIFF", 4) == 0 && std::memcmp(head + 8, "WEBP", 4) == 0;
}

// The ICCP chunk of an extended WebP whose VP8X chunk announces it, ahead of the picture's
// own chunks. Every chunk within the RIFF size and the file.
bool webpProfile(FileReader &in, const unsigned char *head, std::vector<unsigned char> *icc) {
  uint64_t end = 8 + uint64_t(le32(head + 4));
  auto within = [&](uint64_t offset, uint64_t bytes) {
    return offset <= end && bytes <= end - offset;
  };
  uint64_t pos = 12;
  unsigned char chunk[18];
  if (!within(pos, 18) || !in.read(pos, chunk, 18) || !chunkIs(chunk, "VP8X"))
    return false;
  uint32_t size = le32(chunk + 4);
  if (size < 10 || !within(pos + 8, size) || !(chunk[8] & vp8xIccFlag))
    return false;
  pos += 8 + uint64_t(size) + (size & 1);
  for (int n = 0; n < maxWebpChunks; ++n) {
    if (!within(pos, 8) || !in.read(pos, chunk, 8))
      return false;
    size = le32(chunk + 4);
    if (chunkIs(chunk, "ICCP")) {
      std::vector<unsigned char> profile;
      if (size > maxEmbeddedProfile || !within(pos + 8, size) || !in.read(pos + 8, size, &profile))
        return false;
      return take(&profile, icc);
    }
    if (chunkIs(chunk, "VP8 ") || chunkIs(chunk, "VP8L") || chunkIs(chunk, "ALPH") ||
        chunkIs(chunk, "ANIM") || chunkIs(chunk, "ANMF"))
      return false;
    pos += 8 + uint64_t(size) + (size & 1);
  }
  return false;
}

// ---- JPEG ----

const unsigned char iccChunkId[12] = {'I', 'C', 'C', '_', 'P', 'R', 'O', 'F', 'I', 'L', 'E', 0};
constexpr size_t iccChunkHeader = sizeof iccChunkId + 2; // the id, sequence number, count

bool isIccChunk(const JpegSegment &s) {
  return s.marker == 0xE2 && s.size >= sizeof iccChunkId &&
         std::memcmp(s.payload, iccChunkId, sizeof iccChunkId) == 0;
}

// "Adobe", version (2), flags0 (2), flags1 (2), transform (1): libjpeg's APP14_DATA_LEN.
constexpr size_t adobeSegmentSize = 12;

} // namespace

bool plausibleProfile(const unsigned char *data, size_t size) {
  return size >= 128 && size <= maxEmbeddedProfile && be32(data) == size &&
         std::memcmp(data + 36, "acsp", 4) == 0;
}

bool jpegProfile(const std::vector<JpegSegment> &segments, std::vector<unsigned char> *icc) {
  icc->clear();
  const JpegSegment *chunks[256] = {};
  unsigned count = 0;
  size_t total = 0;
  for (const JpegSegment &s : segments) {
    if (!isIccChunk(s))
      continue;
    if (s.size < iccChunkHeader)
      return false;
    unsigned seq = s.payload[12];
    unsigned n = s.payload[13];
    if (n == 0 || seq == 0 || seq > n || (count != 0 && n != count) || chunks[seq])
      return false;
    count = n;
    chunks[seq] = &s;
    // At most 255 chunks of under 64 KB each: no overflow.
    total += s.size - iccChunkHeader;
  }
  if (count == 0 || total > maxEmbeddedProfile)
    return false;
  std::vector<unsigned char> profile;
  profile.reserve(total);
  for (unsigned seq = 1; seq <= count; ++seq) {
    if (!chunks[seq])
      return false;
    const unsigned char *data = chunks[seq]->payload + iccChunkHeader;
    profile.insert(profile.end(), data, data + (chunks[seq]->size - iccChunkHeader));
  }
  return take(&profile, icc);
}

bool jpegAdobeTransform(const std::vector<JpegSegment> &segments, int *transform) {
  bool found = false;
  int value = 0;
  for (const JpegSegment &s : segments) {
    if (s.marker == 0xEE && s.size >= adobeSegmentSize && std::memcmp(s.payload, "Adobe", 5) == 0) {
      found = true;
      value = s.payload[11];
    }
  }
  if (found)
    *transform = value;
  return found;
}

bool fileProfile(FILE *file, std::vector<unsigned char> *icc) {
  icc->clear();
  if (!file)
    return false;
  std::rewind(file);
  bool found = false;
  FileReader in(file);
  unsigned char head[12];
  if (in.measure() && in.read(0, head, sizeof head)) {
    if (std::memcmp(head, pngSignature, 8) == 0)
      found = pngProfile(in, icc);
    else if (isTiff(head))
      found = tiffProfile(in, head, icc);
    else if (isWebp(head))
      found = webpProfile(in, head, icc);
  }
  std::rewind(file);
  return found;
}
