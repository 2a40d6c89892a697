/*
 * Checks how an embedded ICC profile is found in image files: fileProfile on a stdio stream for
 * PNG, TIFF and WebP, jpegProfile and jpegAdobeTransform on the segments of a JPEG. Helpers build
 * profiles and wrap them into chunks or segments by hand, and ImageMagick embeds them into real
 * files. Many damaged cases are made from a good file by changing one field. A found profile must
 * match the embedded bytes exactly, and a failed search must leave the result empty. The streams
 * count the bytes read, so tests can also limit how much of a file is looked at.
 */
#include "show/embedded_profile.h"

#include "prepare/hostile_files.h"
#include "show/jpeg_fixture.h"
#include "show/jpeg_markers.h"
#include "support/files.h"
#include "support/sdl_fixture.h"

#include <gtest/gtest.h>
#include <lcms2.h>
#include <sys/resource.h>
#include <turbojpeg.h>
#include <zlib.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

using testing_support::TempDir;

// ---- profiles ----

// The profile's bytes as LittleCMS saves it; closes the profile.
std::string saved(cmsHPROFILE profile) {
  std::string bytes;
  cmsUInt32Number size = 0;
  if (profile && cmsSaveProfileToMem(profile, nullptr, &size) && size > 0) {
    bytes.resize(size);
    if (!cmsSaveProfileToMem(profile, &bytes[0], &size))
      bytes.clear();
  }
  if (profile)
    cmsCloseProfile(profile);
  return bytes;
}

std::string srgbProfile() { return saved(cmsCreate_sRGBProfile()); }

// An RGB profile with Display P3's primaries and a plain gamma; with extra, a private tag of
// that many bytes makes it big.
std::string p3Profile(size_t extra = 0) {
  cmsCIExyY white;
  cmsWhitePointFromTemp(&white, 6504);
  cmsCIExyYTRIPLE primaries = {{0.680, 0.320, 1}, {0.265, 0.690, 1}, {0.150, 0.060, 1}};
  cmsToneCurve *gamma = cmsBuildGamma(nullptr, 2.2);
  cmsToneCurve *curves[3] = {gamma, gamma, gamma};
  cmsHPROFILE profile = cmsCreateRGBProfile(&white, &primaries, curves);
  cmsFreeToneCurve(gamma);
  if (profile && extra > 0) {
    std::string blob(extra, '\0');
    // i * 7 alone repeats after 256 bytes; the i / 251 added to it shifts the pattern as it goes
    // on, so a chunk of the profile put in the place of another would show.
    for (size_t i = 0; i < extra; ++i)
      blob[i] = char(i * 7 + i / 251);
    cmsWriteRawTag(profile, cmsTagSignature(0x7A767A76), blob.data(), cmsUInt32Number(extra));
  }
  return saved(profile);
}

// Bytes that pass for a profile: its size in the header, "acsp" at 36, a pattern elsewhere
// that tells every part of it from the others.
std::string syntheticProfile(size_t size) {
  // The size and "acsp" go in after the pattern has filled the string, since they overwrite part
  // of it. size must be at least 40 to hold both; the tests use 128 or more, the length of an ICC
  // header.
  std::string bytes(size, '\0');
  for (size_t i = 0; i < size; ++i)
    bytes[i] = char((i * 2654435761u) >> 13);
  bytes.replace(0, 4, hostile::be32(uint32_t(size)));
  bytes.replace(36, 4, "acsp");
  return bytes;
}

std::string text(const std::vector<unsigned char> &bytes) {
  return std::string(bytes.begin(), bytes.end());
}

// ---- reading ----

// A read-only stream over bytes in memory that counts how many bytes stdio takes from it.
class CountingFile {
public:
  // stdio gets the address of this object as its cookie and calls read and seek with it, so the
  // object must neither move nor be copied while the stream is open. stream_ stays null when
  // fopencookie fails; profileOf checks that.
  explicit CountingFile(std::string data) : data_(std::move(data)) {
    cookie_io_functions_t io{};
    io.read = &CountingFile::read;
    io.seek = &CountingFile::seek;
    stream_ = fopencookie(this, "rb", io);
  }
  ~CountingFile() {
    if (stream_)
      std::fclose(stream_);
  }
  CountingFile(const CountingFile &) = delete;
  CountingFile &operator=(const CountingFile &) = delete;
  FILE *stream() const { return stream_; }
  // Counts what stdio fetched, read-ahead included, not what the caller asked for, and bytes
  // fetched again after a seek count again. Limits on it therefore need room for a few buffers.
  size_t bytesRead() const { return read_; }

private:
  static ssize_t read(void *cookie, char *buffer, size_t size) {
    CountingFile *f = static_cast<CountingFile *>(cookie);
    size_t left = f->pos_ < f->data_.size() ? f->data_.size() - f->pos_ : 0;
    size_t n = size < left ? size : left;
    std::memcpy(buffer, f->data_.data() + f->pos_, n);
    f->pos_ += n;
    f->read_ += n;
    return ssize_t(n);
  }
  static int seek(void *cookie, off64_t *offset, int whence) {
    CountingFile *f = static_cast<CountingFile *>(cookie);
    off64_t base = whence == SEEK_SET   ? 0
                   : whence == SEEK_CUR ? off64_t(f->pos_)
                                        : off64_t(f->data_.size());
    off64_t to = base + *offset;
    // A position before the start is refused and pos_ stays as it was. Otherwise the new position
    // goes back through offset, as fopencookie requires, since stdio takes it for its own.
    if (to < 0)
      return -1;
    f->pos_ = size_t(to);
    *offset = to;
    return 0;
  }

  std::string data_;
  FILE *stream_ = nullptr;
  size_t pos_ = 0;
  size_t read_ = 0;
};

// fileProfile on the bytes, which must leave the stream at its start.
bool profileOf(const std::string &bytes, std::vector<unsigned char> *icc,
               size_t *bytesRead = nullptr) {
  CountingFile file(bytes);
  EXPECT_TRUE(file.stream());
  if (!file.stream())
    return false;
  // Somewhere else to begin with: it rewinds first.
  std::fseek(file.stream(), long(bytes.size() / 2), SEEK_SET);
  bool found = fileProfile(file.stream(), icc);
  EXPECT_EQ(0, std::ftell(file.stream()));
  EXPECT_EQ(found, !icc->empty());
  if (bytesRead)
    *bytesRead = file.bytesRead();
  return found;
}

// fileProfile on a real file.
bool profileOfPath(const std::string &path, std::vector<unsigned char> *icc) {
  FILE *file = std::fopen(path.c_str(), "rb");
  EXPECT_TRUE(file) << path;
  if (!file)
    return false;
  bool found = fileProfile(file, icc);
  EXPECT_EQ(0, std::ftell(file)) << path;
  std::fclose(file);
  return found;
}

// Segments whose payloads are exactly sized heap copies, so that the sanitizer sees any read
// past one.
class Segments {
public:
  // list_ keeps a bare pointer into an array that storage_ owns. The pointer stays good when
  // storage_ grows, since moving a unique_ptr does not move its array. The order matters:
  // copy.get() has to be taken before copy is moved from. Returning the object lets calls be
  // chained.
  Segments &add(unsigned char marker, const std::string &payload) {
    std::unique_ptr<unsigned char[]> copy(new unsigned char[payload.size() + 1]);
    std::memcpy(copy.get(), payload.data(), payload.size());
    list_.push_back({marker, copy.get(), payload.size()});
    storage_.push_back(std::move(copy));
    return *this;
  }
  const std::vector<JpegSegment> &list() const { return list_; }

private:
  std::vector<std::unique_ptr<unsigned char[]>> storage_;
  std::vector<JpegSegment> list_;
};

// The segments of a whole JPEG, walked the way the loader walks them, in an exactly sized
// copy of it.
struct ParsedJpeg {
  // data is kept next to segments because a JpegSegment holds a pointer and a size, not the bytes.
  // It has to live as long as the segments are used, so a caller keeps the whole ParsedJpeg.
  explicit ParsedJpeg(const std::string &jpeg) : data(new unsigned char[jpeg.size() + 1]) {
    std::memcpy(data.get(), jpeg.data(), jpeg.size());
    ok = readJpegSegments(data.get(), jpeg.size(), &segments);
  }
  std::unique_ptr<unsigned char[]> data;
  std::vector<JpegSegment> segments;
  bool ok = false;
};

bool jpegProfileOf(const std::string &jpeg, std::vector<unsigned char> *icc) {
  ParsedJpeg parsed(jpeg);
  EXPECT_TRUE(parsed.ok);
  bool found = jpegProfile(parsed.segments, icc);
  EXPECT_EQ(found, !icc->empty());
  return found;
}

// ---- JPEG pieces ----

std::string segment(unsigned char marker, const std::string &payload) {
  // A JPEG length counts its own two bytes but not the marker: a payload of 4 bytes is written
  // with length 00 06. It has 16 bits, so a payload can have at most 65533 bytes.
  size_t length = payload.size() + 2;
  return std::string{char(0xFF), char(marker), char(length >> 8), char(length & 0xFF)} + payload;
}

// 12 bytes of id with its NUL, then the number of the chunk, counted from 1, and the number of
// chunks, one byte each. With a full chunk this makes 12 + 2 + 65519 = 65533 bytes, the limit of a
// segment's payload.
std::string iccPayload(unsigned seq, unsigned count, const std::string &data) {
  return std::string("ICC_PROFILE\0", 12) + char(seq) + char(count) + data;
}

// The profile in chunks of at most 65519 bytes, the most one APP2 segment holds.
std::vector<std::string> chunked(const std::string &profile) {
  std::vector<std::string> chunks;
  for (size_t at = 0; at < profile.size(); at += 65519)
    chunks.push_back(profile.substr(at, 65519));
  return chunks;
}

// A small JPEG with the segments placed right after its start of image.
std::string jpegWith(const std::string &segments) {
  return jpeg_fixture::withSegment(jpeg_fixture::compress(16, 16), segments);
}

// Eleven bytes come before the transform, so it is the twelfth, at offset 11; cutting the payload
// to 11 bytes removes just that.
std::string adobePayload(int transform) {
  return std::string("Adobe\0\x64\0\0\0\0", 11) + char(transform);
}

// ---- PNG pieces ----

const std::string pngSignature("\x89PNG\r\n\x1a\n", 8);

// compressBound gives the most compress2 can need; the string is then cut to the size really used,
// which compress2 writes back through size. An error gives an empty string.
std::string deflated(const std::string &data) {
  uLongf size = compressBound(uLong(data.size()));
  std::string out(size, '\0');
  if (compress2(reinterpret_cast<Bytef *>(&out[0]), &size,
                reinterpret_cast<const Bytef *>(data.data()), uLong(data.size()), 9) != Z_OK)
    return "";
  out.resize(size);
  return out;
}

// The first of the two zero bytes ends the keyword, the second is compression method 0, the only
// one PNG defines.
std::string iccpData(const std::string &profile, const std::string &name = "icc") {
  return name + std::string("\0\0", 2) + deflated(profile);
}

// A 1 x 1 RGB PNG with the chunks between its IHDR and its IDAT, and after with the chunks
// after it.
std::string pngWith(const std::string &before, const std::string &after = "",
                    const std::string &idat = deflated(std::string(4, '\0'))) {
  // Width and height of 1, 8 bits a sample, colour type 2 for RGB, and zeros for compression,
  // filter and interlace. The default picture data is four bytes: the filter byte of the only row
  // and one RGB pixel.
  std::string ihdr = hostile::be32(1) + hostile::be32(1) + std::string("\x08\x02\0\0\0", 5);
  return pngSignature + hostile::pngChunk("IHDR", ihdr) + before + hostile::pngChunk("IDAT", idat) +
         after + hostile::pngChunk("IEND", "");
}

// A chunk whose CRC zlib computes: quicker than the test kit's for megabytes.
std::string quickChunk(const std::string &type, const std::string &data) {
  // The CRC of a PNG chunk covers the type and the data but not the length, so the sum is started
  // with the four type bytes and carried on over the data.
  uLong crc = crc32(0L, reinterpret_cast<const Bytef *>(type.data()), 4);
  crc = crc32(crc, reinterpret_cast<const Bytef *>(data.data()), uInt(data.size()));
  return hostile::be32(uint32_t(data.size())) + type + data + hostile::be32(uint32_t(crc));
}

// A zlib stream of megabytes MB of zeros, made by repeating one fully flushed block instead of
// compressing them all.
std::string zeroBomb(size_t megabytes) {
  // megabytes must be at least 1, because stream starts with the first megabyte in it. A full
  // flush ends on a byte boundary and drops the compressor's history, so the second block refers
  // to nothing before it and can be appended as often as needed.
  std::string zeros(1 << 20, '\0');
  std::string out(zeros.size(), '\0');
  z_stream zs;
  std::memset(&zs, 0, sizeof zs);
  deflateInit(&zs, 9);
  auto next = [&]() {
    zs.next_in = reinterpret_cast<Bytef *>(&zeros[0]);
    zs.avail_in = uInt(zeros.size());
    zs.next_out = reinterpret_cast<Bytef *>(&out[0]);
    zs.avail_out = uInt(out.size());
    deflate(&zs, Z_FULL_FLUSH);
    return out.substr(0, out.size() - zs.avail_out);
  };
  std::string stream = next(); // the zlib header and the first megabyte
  std::string block = next();  // any further megabyte, the same bytes each time
  deflateEnd(&zs);
  uLong adler = adler32(0L, Z_NULL, 0);
  for (size_t i = 0; i < megabytes; ++i) {
    if (i > 0)
      stream += block;
    // The Adler-32 at the end of a zlib stream is over the inflated data, so it has to run over
    // every megabyte, the repeated ones too.
    adler = adler32(adler, reinterpret_cast<const Bytef *>(zeros.data()), uInt(zeros.size()));
  }
  // An empty final block, then the checksum.
  return stream + std::string("\x03\x00", 2) + hostile::be32(uint32_t(adler));
}

// ru_maxrss is the peak since the process started, in kilobytes on Linux, and does not go down
// again. A difference of two readings therefore shows only growth beyond the earlier peak.
long peakMemoryKb() {
  struct rusage usage;
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

// ---- TIFF and WebP pieces ----

unsigned le16At(const std::string &s, size_t at) {
  // The casts to unsigned char keep a byte of 0x80 or more from being sign-extended where char is
  // signed. The position is not checked, so two bytes must be left in the string from there.
  return unsigned(static_cast<unsigned char>(s[at])) |
         unsigned(static_cast<unsigned char>(s[at + 1])) << 8;
}

uint32_t le32At(const std::string &s, size_t at) {
  return uint32_t(le16At(s, at)) | uint32_t(le16At(s, at + 2)) << 16;
}

uint32_t be32At(const std::string &s, size_t at) {
  uint32_t v = 0;
  for (size_t i = 0; i < 4; ++i)
    v = v << 8 | static_cast<unsigned char>(s[at + i]);
  return v;
}

std::string le32(uint32_t v) {
  return {char(v & 0xFF), char(v >> 8 & 0xFF), char(v >> 16 & 0xFF), char(v >> 24)};
}

// Where IFD0's InterColorProfile entry of a little-endian TIFF starts; npos without one.
size_t profileEntry(const std::string &tiff) {
  // The header holds the offset of IFD0 at byte 4. The IFD starts with a two-byte count, and its
  // entries take 12 bytes each: tag at 0, type at 2, count at 4, offset of the value at 8. With
  // IFD0 at 1000, the third entry starts at 1000 + 2 + 2 * 12 = 1026.
  if (tiff.size() < 8 || tiff.compare(0, 2, "II") != 0)
    return std::string::npos;
  size_t ifd = le32At(tiff, 4);
  unsigned count = le16At(tiff, ifd);
  for (unsigned i = 0; i < count; ++i) {
    size_t entry = ifd + 2 + size_t(i) * 12;
    if (le16At(tiff, entry) == 34675)
      return entry;
  }
  return std::string::npos;
}

// Overwrites as many bytes as it is given, so the length and the offsets in the rest of the file
// stay as they were. s is a copy, and the caller's file is left for the next case.
std::string replaced(std::string s, size_t at, const std::string &bytes) {
  return s.replace(at, bytes.size(), bytes);
}

// ---- ImageMagick ----

std::string shellQuoted(const std::string &s) {
  // Inside single quotes the shell takes everything literally except the quote itself, which has
  // to close the string, appear escaped and open it again: it's becomes 'it'\''s'.
  std::string q = "'";
  for (char c : s)
    q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

// ImageMagick's convert: Debian's own first, as scripts/make_assets.sh takes it, since one
// earlier in PATH may be a wrapper or GraphicsMagick's.
std::string findImageMagick() {
  for (const char *candidate : {"/usr/bin/convert", "convert"}) {
    std::string command = std::string(candidate) + " -version 2>/dev/null";
    FILE *pipe = popen(command.c_str(), "r");
    if (!pipe)
      continue;
    char line[64] = {};
    bool ok = std::fgets(line, sizeof line, pipe) != nullptr;
    pclose(pipe);
    // Only the first line is looked at, and its first 20 characters must be "Version:
    // ImageMagick". A missing program or another tool of the same name fails this, and the next
    // candidate is tried; with none left the result is empty.
    if (ok && std::strncmp(line, "Version: ImageMagick", 20) == 0)
      return candidate;
  }
  return "";
}

class EmbeddedProfileMagickTest : public ::testing::Test {
protected:
  // A failed ASSERT in SetUp keeps the test body from running, so the tests can rely on convert_,
  // dir_ and plain.png. convert_ has to be set before convert is called, as the command starts
  // with it.
  void SetUp() override {
    convert_ = findImageMagick();
    ASSERT_FALSE(convert_.empty()) << "these tests need ImageMagick's convert (Debian package "
                                      "imagemagick: scripts/deps.sh test)";
    ASSERT_FALSE(dir_.path().empty());
    // A picture without a profile, to give one to.
    ASSERT_TRUE(convert("-size 8x8 xc:'rgb(200,60,30)' " + shellQuoted(path("plain.png"))));
  }

  std::string path(const std::string &name) const { return dir_.path() + "/" + name; }

  bool convert(const std::string &arguments) const {
    std::string command = convert_ + " " + arguments + " 2>&1";
    int status = std::system(command.c_str());
    EXPECT_EQ(0, status) << command;
    return status == 0;
  }

  // plain.png with the profile embedded into name (its extension telling the format) by
  // ImageMagick; the file's bytes, empty when that failed.
  std::string embedded(const std::string &profile, const std::string &name,
                       const std::string &options = "") {
    std::string icc = path(name + ".icc");
    jpeg_fixture::write(icc, profile);
    if (!convert(shellQuoted(path("plain.png")) + " -profile " + shellQuoted(icc) + " " + options +
                 " " + shellQuoted(path(name))))
      return "";
    return testing_support::readFile(path(name));
  }

  TempDir dir_;
  std::string convert_;
};

// ---- plausibility ----

TEST(EmbeddedProfileTest, TakesWhatLooksLikeAProfile) {
  // One property at a time is broken: the length under 128, the size in the header one off in
  // either direction, the signature, a byte too many. The largest size allowed passes and one more
  // byte does not.
  std::string good = syntheticProfile(128);
  auto plausible = [](const std::string &s) {
    std::unique_ptr<unsigned char[]> copy(new unsigned char[s.size() + 1]);
    std::memcpy(copy.get(), s.data(), s.size());
    return plausibleProfile(copy.get(), s.size());
  };
  EXPECT_TRUE(plausible(good));
  EXPECT_TRUE(plausible(srgbProfile()));
  EXPECT_TRUE(plausible(p3Profile()));
  EXPECT_FALSE(plausible(""));
  EXPECT_FALSE(plausible(syntheticProfile(128).substr(0, 127)));
  EXPECT_FALSE(plausible(replaced(good, 0, hostile::be32(127))));
  EXPECT_FALSE(plausible(replaced(good, 0, hostile::be32(129))));
  EXPECT_FALSE(plausible(replaced(good, 36, "acsq")));
  EXPECT_FALSE(plausible(good + "x"));
  EXPECT_TRUE(plausible(syntheticProfile(maxEmbeddedProfile)));
  EXPECT_FALSE(plausible(syntheticProfile(maxEmbeddedProfile + 1)));
}

// ---- real profiles through ImageMagick ----

TEST_F(EmbeddedProfileMagickTest, GivesBackExactlyTheProfileImageMagickEmbeds) {
  struct Profile {
    const char *name;
    std::string bytes;
  } profiles[] = {
      {"srgb", srgbProfile()},
      {"p3", p3Profile()},
      // Larger than one APP2 segment holds: ImageMagick spreads it over four.
      {"big", p3Profile(200000)},
  };
  for (const Profile &p : profiles) {
    ASSERT_GE(p.bytes.size(), 128u) << p.name;
    std::string base = p.name;
    std::vector<unsigned char> icc;

    std::string jpeg = embedded(p.bytes, base + ".jpg");
    ASSERT_FALSE(jpeg.empty());
    EXPECT_TRUE(jpegProfileOf(jpeg, &icc)) << p.name;
    EXPECT_EQ(p.bytes, text(icc)) << p.name;
    ParsedJpeg parsed(jpeg);
    // The number expected is the length divided by 65519, rounded up: a profile just over 200000
    // bytes gives 4, one of a few hundred bytes 1.
    size_t chunks = 0;
    for (const JpegSegment &s : parsed.segments)
      chunks += s.marker == 0xE2;
    EXPECT_EQ((p.bytes.size() + 65518) / 65519, chunks) << p.name;
    // A JPEG's profile comes from its segments, not from fileProfile.
    EXPECT_FALSE(profileOfPath(path(base + ".jpg"), &icc)) << p.name;

    // The starting bytes are checked so that each TIFF case is known to have its byte order: II
    // for little-endian, MM for big-endian.
    struct Format {
      const char *name;
      const char *options;
      const char *head;
    } formats[] = {
        {".png", "", "\x89PNG"},
        {".lsb.tif", "-define tiff:endian=lsb", "II*"},
        {".msb.tif", "-define tiff:endian=msb", "MM"},
        {".webp", "", "RIFF"},
    };
    for (const Format &f : formats) {
      std::string file = embedded(p.bytes, base + f.name, f.options);
      ASSERT_FALSE(file.empty()) << p.name << f.name;
      EXPECT_EQ(0, file.compare(0, std::strlen(f.head), f.head)) << p.name << f.name;
      EXPECT_TRUE(profileOfPath(path(base + f.name), &icc)) << p.name << f.name;
      EXPECT_EQ(p.bytes, text(icc)) << p.name << f.name;
      EXPECT_TRUE(profileOf(file, &icc)) << p.name << f.name;
      EXPECT_EQ(p.bytes, text(icc)) << p.name << f.name;
    }
  }
}

TEST_F(EmbeddedProfileMagickTest, FilesWithoutAProfileGiveFalse) {
  std::string plain = shellQuoted(path("plain.png"));
  ASSERT_TRUE(convert(plain + " " + shellQuoted(path("plain.tif"))));
  ASSERT_TRUE(
      convert(plain + " " + "-define tiff:endian=msb " + shellQuoted(path("plain.msb.tif"))));
  ASSERT_TRUE(convert(plain + " " + shellQuoted(path("lossy.webp"))));
  ASSERT_TRUE(convert(plain + " -define webp:lossless=true " + shellQuoted(path("lossless.webp"))));
  // Transparency makes an extended WebP whose VP8X chunk announces no profile.
  ASSERT_TRUE(convert("-size 8x8 xc:'rgba(200,60,30,0.5)' " + shellQuoted(path("alpha.webp"))));
  ASSERT_TRUE(convert(plain + " " + shellQuoted(path("plain.jpg"))));
  ASSERT_TRUE(convert(plain + " " + shellQuoted(path("plain.gif"))));
  ASSERT_TRUE(convert(plain + " " + shellQuoted(path("plain.bmp"))));
  std::string alpha = testing_support::readFile(path("alpha.webp"));
  ASSERT_GE(alpha.size(), 16u);
  EXPECT_EQ("VP8X", alpha.substr(12, 4));
  std::vector<unsigned char> icc;
  for (const char *name : {"plain.png", "plain.tif", "plain.msb.tif", "lossy.webp", "lossless.webp",
                           "alpha.webp", "plain.jpg", "plain.gif", "plain.bmp"})
    EXPECT_FALSE(profileOfPath(path(name), &icc)) << name;
  EXPECT_FALSE(jpegProfileOf(testing_support::readFile(path("plain.jpg")), &icc));
  EXPECT_FALSE(jpegProfileOf(jpeg_fixture::compress(16, 16), &icc));
  // These end within or right after a header: three bytes of a TIFF, a TIFF whose IFD0 offset of 8
  // is the end of the file, the PNG signature alone, a RIFF with nothing behind WEBP.
  for (const std::string &bytes :
       {std::string(), std::string("II*"), std::string("II*\0\x08\0\0\0", 8), pngSignature,
        std::string("RIFF\4\0\0\0WEBP", 12), std::string("just some text, long enough")})
    EXPECT_FALSE(profileOf(bytes, &icc)) << bytes.size() << " bytes";
}

TEST_F(EmbeddedProfileMagickTest, LooksOnlyAtTheHeadersOfAFileWithoutAProfile) {
  // Noise keeps the pictures megabytes large whatever the compression.
  std::string noise = "-size 1024x1024 xc:gray +noise Random ";
  ASSERT_TRUE(convert(noise + shellQuoted(path("noise.png"))));
  ASSERT_TRUE(convert(noise + "-compress none " + shellQuoted(path("noise.tif"))));
  ASSERT_TRUE(convert(noise + "-quality 100 " + shellQuoted(path("noise.webp"))));
  std::vector<unsigned char> icc;
  for (const char *name : {"noise.png", "noise.tif", "noise.webp"}) {
    std::string bytes = testing_support::readFile(path(name));
    EXPECT_GT(bytes.size(), 1000000u) << name;
    // The files are over a million bytes while the reader may take less than 64 KB, so picture
    // data must be skipped by seeking, not by reading.
    size_t read = 0;
    EXPECT_FALSE(profileOf(bytes, &icc, &read)) << name;
    EXPECT_LT(read, 64u * 1024) << name;
  }
  // A profile after a large first IDAT is not looked for, nor is the IDAT read.
  std::string idat(4 * 1024 * 1024, '\0');
  for (size_t i = 0; i < idat.size(); ++i)
    idat[i] = char((i * 2654435761u) >> 17);
  std::string ihdr = hostile::be32(1024) + hostile::be32(1024) + std::string("\x08\x02\0\0\0", 5);
  // The iCCP chunk is intact and only its place is wrong: PNG wants it before the first IDAT, so
  // the search can stop there.
  std::string late = pngSignature + hostile::pngChunk("IHDR", ihdr) + quickChunk("IDAT", idat) +
                     hostile::pngChunk("iCCP", iccpData(p3Profile())) +
                     hostile::pngChunk("IEND", "");
  size_t read = 0;
  EXPECT_FALSE(profileOf(late, &icc, &read));
  EXPECT_LT(read, 64u * 1024);
}

// Cut anywhere, a file gives either nothing or the whole profile, never part of it, and the
// whole profile only when the cut comes after it.
TEST_F(EmbeddedProfileMagickTest, AFileCutShortGivesTheWholeProfileOrNothing) {
  std::string profile = p3Profile();
  for (const char *name : {"cut.png", "cut.tif", "cut.webp"}) {
    std::string file = embedded(profile, name);
    ASSERT_FALSE(file.empty()) << name;
    // Where the profile ends in the file: a PNG's is compressed, to the end of its chunk.
    size_t end = file.find(profile);
    if (end != std::string::npos) {
      end += profile.size();
    } else {
      // TIFF and WebP store the profile as it is, so the search above finds it. In a PNG the
      // length stands four bytes before the type, and after the start of the type come 4 bytes of
      // type, the data and 4 bytes of CRC, hence type + 8 + length.
      size_t type = file.find("iCCP");
      ASSERT_NE(std::string::npos, type) << name;
      end = type + 8 + be32At(file, type - 4);
    }
    // Every length from 0 to one byte short of the file is tried. From end on, finding the profile
    // is allowed but not required; before end it must not be found.
    for (size_t n = 0; n < file.size(); ++n) {
      std::vector<unsigned char> icc;
      bool found = profileOf(file.substr(0, n), &icc);
      if (found) {
        EXPECT_EQ(profile, text(icc)) << name << " cut at " << n;
      }
      if (n < end) {
        EXPECT_FALSE(found) << name << " cut at " << n;
      }
    }
  }
}

// ---- JPEG ----

TEST(EmbeddedProfileJpegTest, JoinsTheChunksInSequenceOrder) {
  // The big profile needs four chunks, so the order can vary. Between them stand segments to be
  // passed over: an APP2 that is no profile, and an APP1 that carries the profile id and would
  // break the count of 4 if it were taken.
  std::string big = syntheticProfile(200000);
  std::vector<std::string> chunks = chunked(big);
  ASSERT_EQ(4u, chunks.size());
  unsigned n = unsigned(chunks.size());
  std::string app0 = segment(0xE0, std::string("JFIF\0\1\1\0\0\1\0\1\0\0", 14));
  struct Case {
    const char *name;
    std::string segments;
  } cases[] = {
      {"in order",
       segment(0xE2, iccPayload(1, n, chunks[0])) + segment(0xE2, iccPayload(2, n, chunks[1])) +
           segment(0xE2, iccPayload(3, n, chunks[2])) + segment(0xE2, iccPayload(4, n, chunks[3]))},
      // Readers go by the sequence numbers, as libjpeg-turbo's jpeg_read_icc_profile does.
      {"in reverse order",
       segment(0xE2, iccPayload(4, n, chunks[3])) + segment(0xE2, iccPayload(3, n, chunks[2])) +
           segment(0xE2, iccPayload(2, n, chunks[1])) + segment(0xE2, iccPayload(1, n, chunks[0]))},
      {"other segments between",
       app0 + segment(0xE2, iccPayload(2, n, chunks[1])) + segment(0xE2, "not a profile") +
           segment(0xE2, iccPayload(1, n, chunks[0])) + segment(0xE1, iccPayload(9, 9, "")) +
           segment(0xE2, iccPayload(3, n, chunks[2])) + app0 +
           segment(0xE2, iccPayload(4, n, chunks[3]))},
  };
  for (const Case &c : cases) {
    std::vector<unsigned char> icc;
    EXPECT_TRUE(jpegProfileOf(jpegWith(c.segments), &icc)) << c.name;
    EXPECT_EQ(big, text(icc)) << c.name;
  }
  // The most one segment holds; and chunks of no data at all.
  std::string full = syntheticProfile(65519);
  std::vector<unsigned char> icc;
  EXPECT_TRUE(jpegProfileOf(jpegWith(segment(0xE2, iccPayload(1, 1, full))), &icc));
  EXPECT_EQ(full, text(icc));
  std::string small = syntheticProfile(300);
  // Chunks 1 and 3 add no bytes but still have to be there, as the count says 3.
  EXPECT_TRUE(jpegProfileOf(jpegWith(segment(0xE2, iccPayload(1, 3, "")) +
                                     segment(0xE2, iccPayload(2, 3, small)) +
                                     segment(0xE2, iccPayload(3, 3, ""))),
                            &icc));
  EXPECT_EQ(small, text(icc));
}

TEST(EmbeddedProfileJpegTest, TheLargestProfileIsEightMegabytes) {
  // About 8 MB in chunks of 65519 bytes makes fewer than 255 chunks, so the numbers fit into their
  // single bytes. The segments go straight to jpegProfile, without a JPEG around them.
  for (size_t size : {maxEmbeddedProfile, maxEmbeddedProfile + 1}) {
    std::string profile = syntheticProfile(size);
    std::vector<std::string> chunks = chunked(profile);
    Segments segments;
    for (size_t i = 0; i < chunks.size(); ++i)
      segments.add(0xE2, iccPayload(unsigned(i + 1), unsigned(chunks.size()), chunks[i]));
    std::vector<unsigned char> icc;
    bool found = jpegProfile(segments.list(), &icc);
    EXPECT_EQ(size <= maxEmbeddedProfile, found) << size;
    if (found)
      EXPECT_EQ(profile, text(icc));
    else
      EXPECT_TRUE(icc.empty());
  }
}

TEST(EmbeddedProfileJpegTest, DamagedChunksGiveFalse) {
  // The parts of 400, 300 and 300 bytes make up a good profile again when joined as a, b, c, so
  // each case fails for the damage it names. Size and acsp both lie in a, and putting b and c
  // first moves them away from the start.
  std::string profile = syntheticProfile(1000);
  std::string a = profile.substr(0, 400);
  std::string b = profile.substr(400, 300);
  std::string c = profile.substr(700);
  struct Case {
    const char *name;
    std::vector<std::pair<unsigned char, std::string>> segments;
  } cases[] = {
      {"no segments at all", {}},
      {"no profile chunks", {{0xE0, "JFIF"}, {0xE2, "MPF"}}},
      {"the id without its NUL", {{0xE2, "ICC_PROFILE" + std::string{1, 1} + profile}}},
      {"chunks in APP1", {{0xE1, iccPayload(1, 1, profile)}}},
      {"the middle chunk missing", {{0xE2, iccPayload(1, 3, a)}, {0xE2, iccPayload(3, 3, c)}}},
      {"a missing chunk that would hold nothing", {{0xE2, iccPayload(1, 2, profile)}}},
      {"the last chunk missing", {{0xE2, iccPayload(1, 3, a)}, {0xE2, iccPayload(2, 3, b)}}},
      {"the first chunk missing", {{0xE2, iccPayload(2, 3, b)}, {0xE2, iccPayload(3, 3, c)}}},
      {"a chunk twice",
       {{0xE2, iccPayload(1, 3, a)},
        {0xE2, iccPayload(2, 3, b)},
        {0xE2, iccPayload(2, 3, b)},
        {0xE2, iccPayload(3, 3, c)}}},
      {"a chunk twice in a profile of one",
       {{0xE2, iccPayload(1, 1, profile)}, {0xE2, iccPayload(1, 1, profile)}}},
      {"counts that disagree",
       {{0xE2, iccPayload(1, 3, a)}, {0xE2, iccPayload(2, 4, b)}, {0xE2, iccPayload(3, 3, c)}}},
      {"a count of zero", {{0xE2, iccPayload(1, 0, profile)}}},
      {"a sequence number of zero", {{0xE2, iccPayload(0, 1, profile)}}},
      {"a sequence number past the count",
       {{0xE2, iccPayload(1, 2, a + b)}, {0xE2, iccPayload(3, 2, c)}}},
      {"a chunk cut before its count", {{0xE2, std::string("ICC_PROFILE\0\1", 13)}}},
      {"a chunk of the id alone", {{0xE2, std::string("ICC_PROFILE\0", 12)}}},
      {"a good profile and a cut chunk",
       {{0xE2, iccPayload(1, 1, profile)}, {0xE2, std::string("ICC_PROFILE\0", 12)}}},
      {"joined, a wrong size in the header",
       {{0xE2, iccPayload(1, 2, replaced(a, 0, hostile::be32(999)))},
        {0xE2, iccPayload(2, 2, b + c)}}},
      {"joined, no acsp",
       {{0xE2, iccPayload(1, 2, replaced(a, 36, "ACSP"))}, {0xE2, iccPayload(2, 2, b + c)}}},
      {"joined in the wrong order by the numbers",
       {{0xE2, iccPayload(2, 2, a)}, {0xE2, iccPayload(1, 2, b + c)}}},
      {"shorter than a profile header",
       {{0xE2, iccPayload(1, 1, syntheticProfile(128).substr(0, 100))}}},
  };
  for (const Case &k : cases) {
    Segments segments;
    std::string jpegSegments;
    for (const auto &s : k.segments) {
      segments.add(s.first, s.second);
      jpegSegments += segment(s.first, s.second);
    }
    // Filled beforehand, so the check below shows that a failure clears the result and does not
    // just leave it alone.
    std::vector<unsigned char> icc{1, 2, 3};
    EXPECT_FALSE(jpegProfile(segments.list(), &icc)) << k.name;
    EXPECT_TRUE(icc.empty()) << k.name;
    // The same segments in a real JPEG, walked by the loader's walk.
    EXPECT_FALSE(jpegProfileOf(jpegWith(jpegSegments), &icc)) << k.name;
  }
}

// ---- the Adobe segment ----

TEST_F(EmbeddedProfileMagickTest, ReadsTheAdobeTransformOfACmykJpeg) {
  ASSERT_TRUE(
      convert("-size 8x8 xc:'rgb(200,60,30)' -colorspace CMYK " + shellQuoted(path("cmyk.jpg"))));
  std::string cmyk = testing_support::readFile(path("cmyk.jpg"));
  ParsedJpeg parsed(cmyk);
  ASSERT_TRUE(parsed.ok);
  // -1 is no transform, so a value left in place shows that the function wrote nothing. It is set
  // again before each later call for the same reason.
  int transform = -1;
  EXPECT_TRUE(jpegAdobeTransform(parsed.segments, &transform));
  // What libjpeg-turbo makes of the same file: YCCK for transform 2, CMYK for 0.
  tjhandle handle = tjInitDecompress();
  int w = 0, h = 0, subsampling = 0, colorspace = -1;
  ASSERT_EQ(0, tjDecompressHeader3(handle, reinterpret_cast<const unsigned char *>(cmyk.data()),
                                   cmyk.size(), &w, &h, &subsampling, &colorspace));
  tjDestroy(handle);
  ASSERT_TRUE(colorspace == TJCS_CMYK || colorspace == TJCS_YCCK) << colorspace;
  EXPECT_EQ(colorspace == TJCS_YCCK ? 2 : 0, transform);

  ASSERT_TRUE(convert(shellQuoted(path("plain.png")) + " " + shellQuoted(path("plain.jpg"))));
  ParsedJpeg plain(testing_support::readFile(path("plain.jpg")));
  ASSERT_TRUE(plain.ok);
  transform = -1;
  EXPECT_FALSE(jpegAdobeTransform(plain.segments, &transform));
  EXPECT_EQ(-1, transform);
}

TEST(EmbeddedProfileAdobeTest, ReadsTheTransformByte) {
  // TurboJPEG writes a CMYK picture as YCCK, with an Adobe segment that says so.
  ParsedJpeg ycck(jpeg_fixture::compress(16, 16, TJSAMP_444, 0, TJPF_CMYK));
  ASSERT_TRUE(ycck.ok);
  int transform = -1;
  EXPECT_TRUE(jpegAdobeTransform(ycck.segments, &transform));
  EXPECT_EQ(2, transform);
  ParsedJpeg rgb(jpeg_fixture::compress(16, 16));
  ASSERT_TRUE(rgb.ok);
  transform = -1;
  EXPECT_FALSE(jpegAdobeTransform(rgb.segments, &transform));
  EXPECT_EQ(-1, transform);

  // The marker must be 0xEE, the name Adobe, and the payload at least 12 bytes long. A segment
  // that falls short counts as absent and does not undo a good one before it, and a value like 200
  // must come out as 200, not as a negative char.
  struct Case {
    const char *name;
    std::vector<std::pair<unsigned char, std::string>> segments;
    bool found;
    int transform;
  } cases[] = {
      {"none", {}, false, -1},
      {"untransformed", {{0xEE, adobePayload(0)}}, true, 0},
      {"YCbCr", {{0xEE, adobePayload(1)}}, true, 1},
      {"YCCK", {{0xEE, adobePayload(2)}}, true, 2},
      {"a value past the known ones, as it is", {{0xEE, adobePayload(200)}}, true, 200},
      {"with more bytes after it", {{0xEE, adobePayload(1) + "more"}}, true, 1},
      {"cut before the transform", {{0xEE, adobePayload(1).substr(0, 11)}}, false, -1},
      {"only the name", {{0xEE, "Adobe"}}, false, -1},
      {"another name", {{0xEE, "Adobf" + adobePayload(1).substr(5)}}, false, -1},
      {"in APP13", {{0xED, adobePayload(1)}}, false, -1},
      {"the last one counts, as in libjpeg",
       {{0xEE, adobePayload(0)}, {0xE0, "JFIF"}, {0xEE, adobePayload(2)}},
       true,
       2},
      {"a short one after a good one", {{0xEE, adobePayload(1)}, {0xEE, "Adobe"}}, true, 1},
  };
  for (const Case &c : cases) {
    Segments segments;
    for (const auto &s : c.segments)
      segments.add(s.first, s.second);
    transform = -1;
    EXPECT_EQ(c.found, jpegAdobeTransform(segments.list(), &transform)) << c.name;
    EXPECT_EQ(c.transform, transform) << c.name;
  }
}

// ---- PNG ----

TEST(EmbeddedProfilePngTest, ReadsTheIccpChunk) {
  std::string profile = p3Profile();
  std::string other = srgbProfile();
  std::string gama = hostile::pngChunk("gAMA", hostile::be32(45455));
  std::string textChunk = hostile::pngChunk("tEXt", std::string("Comment\0hello", 13));
  struct Case {
    const char *name;
    std::string png;
  } cases[] = {
      {"right after IHDR", pngWith(hostile::pngChunk("iCCP", iccpData(profile)))},
      {"after other chunks",
       pngWith(gama + textChunk + hostile::pngChunk("iCCP", iccpData(profile)))},
      {"a keyword of 79 bytes",
       pngWith(hostile::pngChunk("iCCP", iccpData(profile, std::string(79, 'k'))))},
      {"the first of two", pngWith(hostile::pngChunk("iCCP", iccpData(profile)) +
                                   hostile::pngChunk("iCCP", iccpData(other)))},
      {"bytes after the zlib stream",
       pngWith(hostile::pngChunk("iCCP", iccpData(profile) + "tail"))},
  };
  for (const Case &c : cases) {
    std::vector<unsigned char> icc;
    EXPECT_TRUE(profileOf(c.png, &icc)) << c.name;
    EXPECT_EQ(profile, text(icc)) << c.name;
  }
  // The largest profile there may be.
  std::string largest = syntheticProfile(maxEmbeddedProfile);
  std::vector<unsigned char> icc;
  EXPECT_TRUE(profileOf(pngWith(quickChunk("iCCP", iccpData(largest))), &icc));
  EXPECT_EQ(largest, text(icc));
}

// A stream that inflates to a gigabyte is given up at 8 MB, long before its end.
TEST(EmbeddedProfilePngTest, AZlibBombIsGivenUpAtEightMegabytes) {
  // First the helper itself is tested, on 16 MB: uncompress also checks the Adler-32, and the
  // buffer starts out full of x, so a byte it did not write would show. The bomb below is made the
  // same way, only longer.
  std::string small = zeroBomb(16);
  std::string inflated(16 << 20, 'x');
  uLongf size = uLongf(inflated.size());
  ASSERT_EQ(Z_OK, uncompress(reinterpret_cast<Bytef *>(&inflated[0]), &size,
                             reinterpret_cast<const Bytef *>(small.data()), uLong(small.size())));
  ASSERT_EQ(std::string(16 << 20, '\0'), inflated);
  inflated = std::string();
  std::string bomb = zeroBomb(1024);
  ASSERT_LT(bomb.size(), 2u << 20);
  std::string png = pngWith(quickChunk("iCCP", std::string("icc\0\0", 5) + bomb));
  // The peak so far, with the building of the files, is taken as the base. Inflating the whole
  // gigabyte into memory would add about 1024 MB, far over the 256 MB allowed, while stopping near
  // 8 MB stays well below.
  long before = peakMemoryKb();
  std::vector<unsigned char> icc;
  EXPECT_FALSE(profileOf(png, &icc));
  EXPECT_LT(peakMemoryKb() - before, 256 * 1024);
}

TEST(EmbeddedProfilePngTest, DamagedChunksGiveFalse) {
  std::string profile = p3Profile();
  std::string good = hostile::pngChunk("iCCP", iccpData(profile));
  std::string stream = deflated(profile);
  std::string garbled = stream;
  // Eight bytes inside the stream are changed with its length kept. badAdler and badCrc change one
  // bit of the last byte, which belongs to the Adler-32 of the stream and to the CRC of the chunk.
  for (size_t i = stream.size() / 3; i < stream.size() / 3 + 8; ++i)
    garbled[i] = char(garbled[i] ^ 0x5A);
  std::string badAdler = stream;
  badAdler.back() = char(badAdler.back() ^ 1);
  std::string badCrc = good;
  badCrc.back() = char(badCrc.back() ^ 1);
  // A start for files put together by hand, which need a wrong length or a missing end that
  // pngWith would not give. The IHDR has the right length of 13, but its fields are zero.
  std::string head = pngSignature + hostile::pngChunk("IHDR", std::string(13, '\0'));
  std::string manyChunks;
  for (int i = 0; i < 10001; ++i)
    manyChunks += hostile::pngChunk("tEXt", "");
  // pngChunk adds the length and the CRC to whatever data it gets, so these cases fail on the
  // content and not on the CRC.
  auto iccp = [](const std::string &data) { return hostile::pngChunk("iCCP", data); };
  struct Case {
    const char *name;
    std::string png;
  } cases[] = {
      {"no iCCP at all", pngWith("")},
      {"iCCP after the first IDAT", pngWith("", good)},
      {"a corrupt zlib stream", pngWith(iccp(std::string("icc\0\0", 5) + garbled))},
      {"a zlib stream cut short",
       pngWith(iccp(std::string("icc\0\0", 5) + stream.substr(0, stream.size() - 10)))},
      {"a wrong Adler-32", pngWith(iccp(std::string("icc\0\0", 5) + badAdler))},
      {"no zlib stream", pngWith(iccp(std::string("icc\0\0", 5)))},
      {"a raw deflate stream", pngWith(iccp(std::string("icc\0\0", 5) + stream.substr(2)))},
      {"a wrong CRC", pngWith(badCrc)},
      {"an empty keyword", pngWith(iccp(iccpData(profile, "")))},
      {"a keyword of 80 bytes", pngWith(iccp(iccpData(profile, std::string(80, 'k'))))},
      {"no NUL at all", pngWith(iccp(std::string(60, 'k')))},
      {"nothing after the NUL", pngWith(iccp(std::string("icc\0", 4)))},
      {"compression method 1", pngWith(iccp(std::string("icc\0\1", 5) + stream))},
      {"a profile with a wrong size", pngWith(iccp(iccpData(profile + "x")))},
      {"not a profile", pngWith(iccp(iccpData(std::string(500, 'x'))))},
      {"a zlib bomb", pngWith(quickChunk("iCCP", iccpData(std::string(9 * 1024 * 1024, '\0'))))},
      {"a plausible profile past 8 MB",
       pngWith(quickChunk("iCCP", iccpData(syntheticProfile(maxEmbeddedProfile + 1))))},
      {"an iCCP running past the end", head + hostile::be32(1 << 20) + "iCCP" + iccpData(profile)},
      {"an iCCP without its CRC", head + good.substr(0, good.size() - 4)},
      {"a chunk length past 2^31",
       head + hostile::be32(0x80000010u) + "iCCP" + std::string(64, '\0')},
      {"a chunk running past the end",
       head + hostile::be32(1000) + "tEXt" + std::string(100, 'a') + good},
      {"the end inside a chunk header", head + good.substr(0, 6)},
      {"the end after the signature", pngSignature},
      {"IEND before any iCCP", head + hostile::pngChunk("IEND", "") + good},
      {"more than 10000 chunks before it", pngWith(manyChunks + good)},
  };
  for (const Case &c : cases) {
    std::vector<unsigned char> icc;
    EXPECT_FALSE(profileOf(c.png, &icc)) << c.name;
    EXPECT_TRUE(icc.empty()) << c.name;
  }
}

// ---- TIFF ----

TEST_F(EmbeddedProfileMagickTest, DamagedTiffsGiveFalse) {
  std::string profile = p3Profile();
  std::string tiff = embedded(profile, "p3.tif", "-define tiff:endian=lsb");
  ASSERT_FALSE(tiff.empty());
  size_t entry = profileEntry(tiff);
  ASSERT_NE(std::string::npos, entry);
  // The entry's count at + 4 and offset at + 8 are compared with the real profile before they are
  // changed, so the cases below are known to hit the fields they name. The undamaged file must be
  // read as well.
  uint32_t at = le32At(tiff, entry + 8);
  ASSERT_EQ(profile.size(), le32At(tiff, entry + 4));
  ASSERT_EQ(profile, tiff.substr(at, profile.size()));
  std::vector<unsigned char> icc;
  ASSERT_TRUE(profileOf(tiff, &icc));
  uint32_t size = uint32_t(tiff.size());
  uint32_t count = uint32_t(profile.size());
  size_t ifd = le32At(tiff, 4);
  // Each row changes one field or cuts the file. With offset size - count + 1 the profile would
  // end at size + 1, one byte past the end. 0xFFFF entries of 12 bytes would need 786420 bytes,
  // far more than this small file has. A count of 4 means the value stands in the entry itself, in
  // place of an offset.
  struct Case {
    const char *name;
    std::string tiff;
  } cases[] = {
      {"the profile at the end of the file", replaced(tiff, entry + 8, le32(size))},
      {"the profile one byte past the end", replaced(tiff, entry + 8, le32(size - count + 1))},
      {"the profile far outside the file", replaced(tiff, entry + 8, le32(0xFFFFFFF0u))},
      {"a count past the end", replaced(tiff, entry + 4, le32(size))},
      {"a count of 2^32 - 1", replaced(tiff, entry + 4, le32(0xFFFFFFFFu))},
      {"a count past 8 MB", replaced(tiff, entry + 4, le32(uint32_t(maxEmbeddedProfile + 1)))},
      {"a count one short", replaced(tiff, entry + 4, le32(count - 1))},
      {"a count of 4, in the entry", replaced(tiff, entry + 4, le32(4))},
      {"of type ASCII", replaced(tiff, entry + 2, std::string("\x02\x00", 2))},
      {"of type SHORT", replaced(tiff, entry + 2, std::string("\x03\x00", 2))},
      {"another tag", replaced(tiff, entry, std::string("\x74\x87", 2))},
      {"the file cut inside the profile", tiff.substr(0, at + count - 1)},
      {"IFD0 outside the file", replaced(tiff, 4, le32(size))},
      {"IFD0 at the last byte", replaced(tiff, 4, le32(size - 1))},
      {"IFD0 far outside the file", replaced(tiff, 4, le32(0xFFFFFFFFu))},
      {"more entries than the file holds", replaced(tiff, ifd, std::string("\xFF\xFF", 2))},
      {"no entries", replaced(tiff, ifd, std::string("\0\0", 2))},
      {"BigTIFF", replaced(tiff, 2, std::string("\x2B\x00", 2))},
      {"an unknown version", replaced(tiff, 2, std::string("\x29\x00", 2))},
      {"a mixed byte order", replaced(tiff, 0, "IM")},
      {"the header alone", tiff.substr(0, 8)},
  };
  for (const Case &c : cases) {
    EXPECT_FALSE(profileOf(c.tiff, &icc)) << c.name;
    EXPECT_TRUE(icc.empty()) << c.name;
  }
}

// ---- WebP ----

TEST_F(EmbeddedProfileMagickTest, ReadsTheIccpChunkOfAWebp) {
  std::string profile = p3Profile();
  std::string webp = embedded(profile, "p3.webp");
  // The RIFF header takes 12 bytes and the VP8X chunk 8 + 10, so the next chunk starts at 30. The
  // file is cut there into pieces that can be put together again with another chunk in between.
  ASSERT_EQ("VP8X", webp.substr(12, 4));
  ASSERT_EQ("ICCP", webp.substr(30, 4));
  std::string riff = webp.substr(0, 12);
  std::string vp8x = webp.substr(12, 18);
  // 8 bytes of header, the data, and a padding byte if the data has odd length, as RIFF chunks
  // start at even offsets: 601 bytes of data take 610.
  size_t iccpSize = 8 + profile.size() + (profile.size() & 1);
  std::string iccp = webp.substr(30, iccpSize);
  std::string rest = webp.substr(30 + iccpSize);
  // Chunks the walk steps over on its way: one of odd size, with its padding byte.
  std::string unknown = "ZVZV" + le32(3) + std::string("abc\0", 4);
  // The unknown chunk adds 4 + 4 + 3 + 1 = 12 bytes, and the RIFF size has to grow by as many, or
  // the end it gives would fall before the end of the last chunk.
  std::string between = replaced(riff, 4, le32(le32At(riff, 4) + uint32_t(unknown.size()))) + vp8x +
                        unknown + iccp + rest;
  std::vector<unsigned char> icc;
  EXPECT_TRUE(profileOf(between, &icc));
  EXPECT_EQ(profile, text(icc));
  // The end of the file counts, not a RIFF size that claims more.
  EXPECT_TRUE(profileOf(replaced(webp, 4, le32(0xFFFFFFF0u)), &icc));
  EXPECT_EQ(profile, text(icc));
}

TEST_F(EmbeddedProfileMagickTest, DamagedWebpsGiveFalse) {
  std::string profile = p3Profile();
  std::string webp = embedded(profile, "p3.webp");
  ASSERT_EQ("VP8X", webp.substr(12, 4));
  ASSERT_EQ("ICCP", webp.substr(30, 4));
  ASSERT_EQ(profile.size(), le32At(webp, 34));
  std::vector<unsigned char> icc;
  ASSERT_TRUE(profileOf(webp, &icc));
  size_t iccpSize = 8 + profile.size() + (profile.size() & 1);
  std::string afterIccp = webp.substr(30 + iccpSize);
  ASSERT_TRUE(afterIccp.compare(0, 3, "VP8") == 0) << afterIccp.substr(0, 4);
  // The profile chunk and what follows it are swapped, so the length and the RIFF size still fit
  // and only the order is wrong.
  std::string imageFirst = webp.substr(0, 30) + afterIccp + webp.substr(30, iccpSize);
  uint32_t riffSize = le32At(webp, 4);
  // The RIFF size counts from byte 8: 30 + 100 - 8 = 122 ends at byte 130, 100 bytes into the ICCP
  // chunk, which starts at 30. The flags of VP8X are at byte 20, where 0x20 announces a profile;
  // with it cleared the chunk is not to be used.
  struct Case {
    const char *name;
    std::string webp;
  } cases[] = {
      {"the ICCP chunk cut short", webp.substr(0, 30 + 8 + profile.size() / 2)},
      {"the ICCP chunk cut in its header", webp.substr(0, 30 + 6)},
      {"the file ending after VP8X", webp.substr(0, 30)},
      {"a RIFF size ending inside the ICCP chunk", replaced(webp, 4, le32(30 + 100 - 8))},
      {"a RIFF size of zero", replaced(webp, 4, le32(0))},
      {"an ICCP size past the RIFF size", replaced(webp, 34, le32(riffSize))},
      {"an ICCP size of 2^32 - 1", replaced(webp, 34, le32(0xFFFFFFFFu))},
      {"an ICCP size past 8 MB", replaced(webp, 34, le32(uint32_t(maxEmbeddedProfile + 1)))},
      {"an ICCP size one short", replaced(webp, 34, le32(uint32_t(profile.size() - 1)))},
      {"the ICC flag cleared", replaced(webp, 20, std::string(1, char(webp[20] & ~0x20)))},
      {"no ICCP chunk before the picture", replaced(webp, 30, "ICCQ")},
      {"the ICCP chunk after the picture", imageFirst},
      {"a VP8X too short", replaced(webp, 16, le32(9))},
      {"a VP8X past the end", replaced(webp, 16, le32(0xFFFFFFF0u))},
      {"no VP8X", replaced(webp, 12, "VP8Y")},
      {"not WEBP", replaced(webp, 8, "WEBQ")},
  };
  for (const Case &c : cases) {
    EXPECT_FALSE(profileOf(c.webp, &icc)) << c.name;
    EXPECT_TRUE(icc.empty()) << c.name;
  }
}

} // namespace
