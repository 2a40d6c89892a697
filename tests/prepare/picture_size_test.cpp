/*
 * Builds picture files byte by byte, hands them to prepare::readClaimedSize and
 * prepare::readClaimedPixels, and compares the answers with the sides written into the headers.
 * Small builders assemble the TGA, IFF, XPM and TIFF bytes, and tables of cases pair such bytes
 * with the claim they should give, or with none. The later tables send the same bytes in as a
 * named file and as an in-memory stream, because both forms have to agree. The last tests turn to
 * files written by ImageMagick and a DNG script, and to a FIFO asked about from a child process.
 */
#include "prepare/picture_size.h"

#include "hostile_files.h"
#include "support/sdl_fixture.h"

#include "support/files.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <thread>

namespace {

using hostile::be32;
using hostile::box;
using hostile::fullBox;
using hostile::heif;
using hostile::ispe;
using hostile::jxlCodestream;
using hostile::largeBox;
using hostile::le16;

// Low half first, so le32(30) is 1e 00 00 00. A negative argument wraps to its two's complement:
// le32(-5) is fb ff ff ff, which the top-down BMP case uses as its height.
std::string le32(uint32_t v) { return le16(v & 0xffff) + le16(v >> 16); }
// The braces make a string of exactly two characters, zero bytes included; be16(320) is 01 40.
// Bits above the sixteenth are dropped.
std::string be16(unsigned v) { return {char(v >> 8 & 0xff), char(v & 0xff)}; }

// The length is spelled out because the literal starts with zero bytes; built from the pointer
// alone, the string would end at the first of them and be empty.
const std::string jxlSignature("\0\0\0\x0cJXL \r\n\x87\n", 12);
const std::string jxlFtyp = box("ftyp", std::string("jxl \0\0\0\0jxl ", 12));

// The boxes follow the two fixed ones directly, so callers pass complete boxes, size field
// included. That lets a case write a size that is zero, too small or too large.
std::string jxlContainer(const std::string &boxes) { return jxlSignature + jxlFtyp + boxes; }

struct Case {
  const char *what;
  std::string bytes;
  // False means that the reader must refuse the bytes; pixels is then not compared.
  bool known;
  uint64_t pixels;
};

// All these cases are stored under one name without an extension, so the format has to be told
// from the bytes alone.
TEST(PictureSize, ReadsWhatTheHeaderClaims) {
  // 13 bytes: the signature, a 10 x 10 screen, and a zero flags byte that declares no global
  // colour table, so the next block may follow at once.
  std::string gifHead = "GIF89a" + le16(10) + le16(10) + std::string("\0\0\0", 3);
  std::string jpeg = jpeg_fixture::compress(40, 30);
  // The expected counts follow each format's way of storing sides. PCX keeps inclusive corners: 2
  // to 11 and 3 to 5 give 10 x 3 = 30. WebP keeps each side less one: 99 and 49 give 100 x 50 =
  // 5000. A BMP height of -5 counts as 5 rows. A JPEG XL width derived from a ratio is rounded
  // down: 1081 x 16 / 9 is 1921.8, hence 1921. Products that would overflow an int are written
  // with ull or as one 64-bit number.
  const Case cases[] = {
      {"baseline JPEG", jpeg, true, 40 * 30},
      {"JPEG behind an Exif segment", jpeg_fixture::withSegment(jpeg, jpeg_fixture::exifSegment(6)),
       true, 40 * 30},
      {"progressive header bomb", hostile::headerBombJpeg(), true, 65000ull * 65000},
      {"JPEG without a frame", std::string("\xFF\xD8\xFF\xD9", 4) + std::string(12, '\0'), false,
       0},
      {"PNG", hostile::endlessWarningPng(), true, 16},
      {"GIF screen", gifHead + "\x3b" + std::string(12, '\0'), true, 100},
      {"GIF first image larger than its screen, behind an extension",
       gifHead + std::string("\x21\xf9\x04\x01\0\0\0\0", 8) + "\x2c" + le16(0) + le16(0) +
           le16(30000) + le16(20000) + std::string("\0\x02", 2),
       true, 30000ull * 20000},
      {"BMP stored top down", "BM" + std::string(12, '\0') + le32(40) + le32(7) + le32(-5), true,
       35},
      {"BMP core header", "BM" + std::string(12, '\0') + le32(12) + le16(9) + le16(4), true, 36},
      {"PPM with a comment", "P6\n# made by hand\n12 7\n255\n" + std::string(8, '\0'), true, 84},
      {"PCX",
       std::string("\x0a\x05\x01\x08", 4) + le16(2) + le16(3) + le16(11) + le16(5) +
           std::string(20, '\0'),
       true, 30},
      {"XCF", std::string("gimp xcf file\0", 14) + be32(300) + be32(200) + std::string(8, '\0'),
       true, 60000},
      {"WebP with an extended header",
       "RIFF" + le32(30) + "WEBPVP8X" + le32(10) + le32(0) + le16(99) + std::string(1, '\0') +
           le16(49) + std::string(3, '\0'),
       true, 5000},
      {"JPEG XL codestream as cjxl writes it",
       std::string("\xff\x0a\x72\x17\x03\x01\xc5\x85\x08\x02\x01\x00\x48\x00", 14), true,
       1001 * 751},
      {"JPEG XL codestream of eighths, the width from the aspect ratio", jxlCodestream(64, 48, 3),
       true, 64 * 48},
      {"JPEG XL codestream of eighths, the width given", jxlCodestream(256, 8), true, 256 * 8},
      {"JPEG XL codestream of 12:10", jxlCodestream(0, 500, 2), true, 600 * 500},
      {"JPEG XL codestream of 16:9, not in eighths", jxlCodestream(0, 1081, 5), true,
       1921ull * 1081},
      {"JPEG XL codestream, the width given", jxlCodestream(100003, 3), true, 300009},
      {"JPEG XL codestream claiming 2^30 x 2^30", jxlCodestream(1u << 30, 1u << 30), true,
       1ull << 60},
      {"JPEG XL container with a jxlc box", jxlContainer(box("jxlc", jxlCodestream(33, 17))), true,
       561},
      {"JPEG XL container whose jxlc box runs to the end of the file",
       jxlContainer(be32(0) + "jxlc" + jxlCodestream(40000, 30000)), true, 40000ull * 30000},
      {"JPEG XL container whose jxlc box has a 64-bit size",
       jxlContainer(largeBox("jxlc", jxlCodestream(5000, 7))), true, 35000},
      {"JPEG XL container whose jxlc box claims more than the file holds",
       jxlContainer(be32(1000000) + "jxlc" + jxlCodestream(640, 480)), true, 640 * 480},
      {"JPEG XL container, the size header split over jxlp boxes with Exif between",
       jxlContainer(box("jxll", "\x0a") + box("jxlp", be32(0) + jxlCodestream(1920, 1080).substr(0, 3)) +
                    box("Exif", be32(0) + "II*") +
                    box("jxlp", be32(0x80000001) + jxlCodestream(1920, 1080).substr(3))),
       true, 1920 * 1080},
      {"JPEG XL container without a codestream", jxlContainer(box("Exif", be32(0) + "II*")), false,
       0},
      {"JPEG XL container cut in the size header",
       jxlContainer(box("jxlc", jxlCodestream(1u << 30, 1u << 30).substr(0, 4))), false, 0},
      {"JPEG XL container with a box too small for its header",
       jxlContainer(be32(4) + "jxlc" + jxlCodestream(64, 64)), false, 0},
      {"HEIC with a thumbnail",
       heif("heic", fullBox("colr", "nclx") + ispe(4032, 3024) + box("hvcC", "") + ispe(320, 240)),
       true, 4032 * 3024},
      {"AVIF", heif("avif", box("av1C", "\x81") + ispe(64, 48)), true, 3072},
      {"AVIF sequence", heif("avis", ispe(33, 17)), true, 561},
      {"HEIF claiming 60000 x 60000", heif("mif1", ispe(60000, 60000)), true, 3600000000ull},
      {"HEIF whose meta box has a 64-bit size", heif("heix", ispe(300, 200), true), true, 60000},
      {"HEIF cut before its image extent",
       [] {
         std::string file = heif("heic", ispe(640, 480));
         // The box's four size bytes stand before its type, so stepping back 4 from the type ends
         // the file exactly where the box would have begun.
         return file.substr(0, file.find("ispe") - 4);
       }(),
       false, 0},
      {"HEIF cut in its image extent",
       [] {
         std::string file = heif("heic", ispe(640, 480));
         // The 12 bytes kept from the type onwards are the type, the version with flags, and the
         // width, so the height is what is missing.
         return file.substr(0, file.find("ispe") + 12);
       }(),
       false, 0},
      {"HEIF whose properties hold no image extent", heif("heic", box("colr", "nclx")), false, 0},
      {"a brand libheif does not read", heif("qt  ", ispe(640, 480)), false, 0},
      {"text", "just some words, no picture", false, 0},
      {"PNG cut before its size", std::string("\x89PNG\r\n\x1a\n", 8) + "\0\0\0", false, 0},
  };
  testing_support::TempDir dir;
  for (const Case &c : cases) {
    std::string path = dir.path() + "/picture";
    // The stream is a temporary, destroyed at the end of this statement, so the bytes are flushed
    // and the file closed before it is read. Truncating matters because the next case reuses the
    // path and may be shorter.
    std::ofstream(path, std::ios::binary | std::ios::trunc) << c.bytes;
    uint64_t pixels = 0;
    // An expectation rather than an assertion, so one wrong case does not hide those after it;
    // c.what tells which it was.
    EXPECT_EQ(c.known, prepare::readClaimedPixels(path.c_str(), &pixels)) << c.what;
    if (c.known) {
      EXPECT_EQ(c.pixels, pixels) << c.what;
    }
  }
  uint64_t pixels = 0;
  // A file that cannot be opened is answered like an unreadable header, with false.
  EXPECT_FALSE(prepare::readClaimedPixels((dir.path() + "/missing").c_str(), &pixels));
}

using prepare::ClaimedSize;
using prepare::PictureFormat;

// The file is closed when this returns, so it can be read straight away.
void write(const std::string &path, const std::string &bytes) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

// The claim of bytes as an open stream, as a worker holding the file would ask for it.
bool claimOfStream(const std::string &bytes, const std::string &name, ClaimedSize *size) {
  // Opened for reading, the stream leaves the buffer alone, which is what makes the const_cast
  // acceptable. It reads from the caller's bytes, so they have to outlive it.
  FILE *f = fmemopen(const_cast<char *>(bytes.data()), bytes.size(), "rb");
  // POSIX lets fmemopen refuse an empty buffer. That counts as an unknown size, the answer the cut
  // to 0 bytes expects.
  if (!f)
    return false;
  // The name goes along because a TGA has no signature at its start: the same header is read as
  // a.tga and refused as plain tga.
  bool known = prepare::readClaimedSize(f, name.c_str(), size);
  std::fclose(f);
  return known;
}

// An 18-byte TGA header of an image type, then data.
std::string tga(unsigned type, unsigned w, unsigned h, size_t data = 8) {
  // The header is 2 zero bytes (no ID text, no colour map), the type, 9 zeros, the two sides, then
  // 24 bits per pixel and the descriptor: 2 + 1 + 9 + 4 + 2 = 18. With the default 8 bytes of data
  // the file has 26.
  return std::string("\0\0", 2) + char(type) + std::string(9, '\0') + le16(w) + le16(h) +
         std::string("\x18\x20", 2) + std::string(data, '\x7f');
}

std::string iffChunk(const std::string &id, const std::string &content) {
  // IFF chunks start at even offsets, so odd content gets a padding byte that the size field does
  // not count. For "odd" the size says 3 while the content takes 4 bytes; a reader that skips only
  // 3 misses the next chunk.
  std::string padding(content.size() & 1, '\0');
  return id + be32(uint32_t(content.size())) + content + padding;
}

// An IFF picture of the form type (ILBM or PBM ) whose chunks are chunks.
std::string iff(const std::string &type, const std::string &chunks) {
  // The FORM size covers the four bytes of the type and the chunks, but not the eight bytes of
  // FORM and the size itself.
  return "FORM" + be32(uint32_t(4 + chunks.size())) + type + chunks;
}

std::string bmhd(unsigned w, unsigned h) {
  // The sides lead the content and 16 zeros fill it up to the 20 bytes a bitmap header has.
  return iffChunk("BMHD", be16(w) + be16(h) + std::string(16, '\0'));
}

// The signature comment has to be the first thing in the file; what follows is C source from which
// the reader picks the first string.
std::string xpm(const std::string &afterSignature) { return "/* XPM */\n" + afterSignature; }

// One TIFF directory entry whose value fits in it.
struct Entry {
  // The types used here are 3 (SHORT, 16 bits), 4 (LONG, 32 bits) and 5 (RATIONAL). Tag 256 is the
  // width and 257 the length; other tags serve as filler.
  unsigned tag, type;
  uint32_t value;
};

// A TIFF file of one directory at directoryAt (8 or beyond), in either byte order; count, when
// given, replaces the number of entries the directory declares.
std::string tiff(bool little, const std::vector<Entry> &entries, uint32_t directoryAt = 8,
                 int count = -1) {
  // Both lambdas fix the byte order once, so the layout below is written a single time for the two
  // kinds of file.
  auto u16 = [little](unsigned v) { return little ? le16(v) : be16(v); };
  auto u32 = [little](uint32_t v) { return little ? le32(v) : be32(v); };
  // The mark contains a zero byte in either order, hence the explicit length of 4.
  std::string file = std::string(little ? "II*\0" : "MM\0*", 4) + u32(directoryAt);
  // Pads the gap between the 8-byte header and the directory with zeros. An offset below 8 would
  // cut into the header instead.
  file.resize(directoryAt, '\0');
  file += u16(count < 0 ? unsigned(entries.size()) : unsigned(count));
  // Each entry takes 12 bytes: tag, type, a count of one, and a value field of four bytes. A SHORT
  // sits in the first two bytes of that field in both byte orders, so 640 is 80 02 00 00 in a
  // little-endian file and 02 80 00 00 in a big-endian one.
  for (const Entry &e : entries)
    file +=
        u16(e.tag) + u16(e.type) + u32(1) +
        (e.type == 3 ? (little ? le16(e.value) + le16(0) : be16(e.value) + be16(0)) : u32(e.value));
  // The zero offset says that no further directory follows.
  return file + u32(0) + std::string(8, '\0');
}

struct SizeCase {
  const char *what;
  // Used whole for the stream form, and without its directory part for the file on disk.
  std::string name;
  std::string bytes;
  PictureFormat format;
  uint64_t width, height;
};

// What the header claims, read the same from the path and from an open stream (twice, from
// wherever the first read left it).
TEST(PictureSize, ReadsWidthHeightAndFormat) {
  std::string jpeg = jpeg_fixture::compress(40, 30);
  std::string gifHead = "GIF89a" + le16(10) + le16(10) + std::string("\0\0\0", 3);
  // The sides stand between two unrelated tags, so the reader has to pick them by tag and not by
  // position.
  std::vector<Entry> tiffSides = {{254, 4, 0}, {256, 3, 640}, {257, 3, 480}, {258, 3, 8}};
  // Some rows pin a choice. The JPEG named a.nef stays a JPEG, since content outranks a camera raw
  // name. Of several HEIF extents the larger counts, here listed second. A PGM width too long for
  // 32 bits is held at 0xFFFFFFFF instead of wrapping to a small number. The ILBM whose FORM size
  // is 4 is still searched beyond that size.
  const SizeCase cases[] = {
      {"JPEG", "a.jpg", jpeg, PictureFormat::jpeg, 40, 30},
      {"JPEG with a camera raw name, as the loader decodes it", "a.nef", jpeg, PictureFormat::jpeg,
       40, 30},
      {"GIF whose first image is larger than its screen", "a.gif",
       gifHead + "\x2c" + le16(0) + le16(0) + le16(300) + le16(20) + std::string("\0\x02", 2),
       PictureFormat::gif, 300, 20},
      {"PNG", "a.png", hostile::endlessWarningPng(), PictureFormat::png, 4, 4},
      {"PPM", "a.ppm", "P6 12 7 255\n" + std::string(8, '\0'), PictureFormat::pnm, 12, 7},
      {"PGM whose width runs past 32 bits", "a.pgm", "P5 123456789012345678901234 2 255\n",
       PictureFormat::pnm, 0xFFFFFFFFu, 2},
      {"JPEG XL", "a.jxl", jxlCodestream(0, 500, 2), PictureFormat::jxl, 600, 500},
      {"HEIC, its thumbnail the smaller", "a.heic", heif("heic", ispe(320, 240) + ispe(4032, 3024)),
       PictureFormat::heif, 4032, 3024},
      {"AVIF", "a.avif", heif("avif", ispe(64, 48)), PictureFormat::avif, 64, 48},
      {"AVIF sequence", "a.avifs", heif("avis", ispe(33, 17)), PictureFormat::avif, 33, 17},
      {"TGA of 26 bytes claiming 16383 x 11000", "big.tga", tga(2, 16383, 11000),
       PictureFormat::tga, 16383, 11000},
      {"TGA named in capitals, run-length coded", "BIG.TGA", tga(10, 300, 200), PictureFormat::tga,
       300, 200},
      {"colour-mapped TGA", "dir.png/c.Tga", tga(1, 5, 6), PictureFormat::tga, 5, 6},
      {"ILBM", "a.iff", iff("ILBM", bmhd(320, 256) + iffChunk("BODY", "x")), PictureFormat::lbm,
       320, 256},
      {"PBM behind a chunk of odd length", "a.lbm",
       iff("PBM ", iffChunk("ANNO", "odd") + bmhd(640, 400)), PictureFormat::lbm, 640, 400},
      {"ILBM whose FORM claims less than it holds", "a.iff",
       "FORM" + be32(4) + "ILBM" + iffChunk("CMAP", "rgb") + bmhd(33, 44), PictureFormat::lbm, 33,
       44},
      {"XPM as ImageMagick writes it", "a.xpm",
       xpm("static const char *t[] = {\n/* columns rows colors chars-per-pixel */\n\"37 23 1 1 "
           "\",\n\"  c red\",\n"),
       PictureFormat::xpm, 37, 23},
      {"XPM with a hot spot", "a.xpm", xpm("static char *x[] = {\"\t8000 6000 2 2 3 4\",\n"),
       PictureFormat::xpm, 8000, 6000},
      {"little-endian TIFF", "a.tif", tiff(true, tiffSides), PictureFormat::tiff, 640, 480},
      {"big-endian TIFF, its directory at the end", "a.tiff", tiff(false, tiffSides, 4000),
       PictureFormat::tiff, 640, 480},
      {"TIFF of LONG sides in the order written", "a",
       tiff(false, {{257, 4, 70000}, {256, 4, 90000}}), PictureFormat::tiff, 90000, 70000},
      {"TIFF with a SHORT width and a LONG length", "a.tif",
       tiff(true, {{256, 3, 65535}, {257, 4, 1u << 31}}), PictureFormat::tiff, 65535, 1u << 31},
  };
  testing_support::TempDir dir;
  for (const SizeCase &c : cases) {
    // Keeps what follows the last slash. Without a slash rfind gives npos, and npos + 1 is 0, so
    // the whole name stays.
    std::string path = dir.path() + "/" + c.name.substr(c.name.rfind('/') + 1);
    write(path, c.bytes);
    // None of these files needs LibRaw, so allowing or forbidding it must not change the answer.
    for (bool askRawDecoder : {false, true}) {
      // A fresh object for each call, so values left from an earlier read cannot pass for this
      // one's.
      ClaimedSize size;
      ASSERT_TRUE(prepare::readClaimedSize(path.c_str(), &size, askRawDecoder)) << c.what;
      EXPECT_EQ(c.format, size.format) << c.what;
      EXPECT_EQ(c.width, size.width) << c.what;
      EXPECT_EQ(c.height, size.height) << c.what;
    }
    uint64_t pixels = 0;
    EXPECT_TRUE(prepare::readClaimedPixels(path.c_str(), &pixels)) << c.what;
    // The sides are 64-bit, so the product is exact even for the last case: 65535 x 2^31 =
    // 140735340871680.
    EXPECT_EQ(c.width * c.height, pixels) << c.what;

    FILE *f = fmemopen(const_cast<char *>(c.bytes.data()), c.bytes.size(), "rb");
    ASSERT_NE(nullptr, f);
    // The second call finds the stream where the first left it, so it succeeds only if the reader
    // goes back to the start by itself.
    for (int time = 0; time < 2; ++time) {
      ClaimedSize size;
      ASSERT_TRUE(prepare::readClaimedSize(f, c.name.c_str(), &size)) << c.what;
      EXPECT_EQ(c.format, size.format) << c.what;
      EXPECT_EQ(c.width, size.width) << c.what;
      EXPECT_EQ(c.height, size.height) << c.what;
    }
    std::fclose(f);
  }
}

struct UnknownCase {
  const char *what;
  std::string name;
  std::string bytes;
};

TEST(PictureSize, LeavesHeadersItCannotTrustUnknown) {
  std::vector<Entry> sides = {{256, 3, 640}, {257, 3, 480}};
  // 1100 harmless entries, two of which the next statement overwrites with the sides.
  std::string manyEntries = tiff(true, std::vector<Entry>(1100, Entry{254, 4, 0}));
  // Entries begin at byte 10, after the 8-byte header and the 2-byte count, and take 12 bytes
  // each. Offset 10 + 12 * 1050 is therefore entry 1050, beyond the 1024 that are looked at; the
  // 24 bytes put there are a width and a length entry.
  manyEntries.replace(10 + 12 * 1050, 24, tiff(true, sides).substr(10, 24));
  // The 5000 spaces push otherwise valid values beyond the first 4096 bytes.
  std::string xpmPastItsHead =
      xpm("/*" + std::string(5000, ' ') + "*/ static char *x[] = {\"16 16 2 1\",\n");
  // Most rows are a valid header with one thing wrong. The ILBM cut to 23 bytes, for instance, has
  // 12 bytes of FORM, 8 of chunk header and 3 of content: the width and half of the height. The
  // TIFF cut to 30 bytes ends just before the value of its second entry.
  const UnknownCase cases[] = {
      {"PNG named .tga, which SDL_image reads as a TGA", "p.tga", hostile::endlessWarningPng()},
      {"TGA of no image", "n.tga", tga(0, 64, 64)},
      {"TGA of a Huffman-coded type", "h.tga", tga(32, 64, 64)},
      {"TGA with a colour map type of 2", "m.tga",
       [] {
         std::string t = tga(2, 64, 64);
         // Byte 1 is the colour map type, for which the readable cases hold 0.
         t[1] = 2;
         return t;
       }()},
      {"TGA header without its name", "tga", tga(2, 64, 64)},
      {"TGA cut in its header", "c.tga", tga(2, 64, 64, 0).substr(0, 17)},
      {"IFF of sound", "s.iff", iff("8SVX", bmhd(64, 64))},
      {"ILBM without a bitmap header", "b.iff", iff("ILBM", iffChunk("BODY", "xy"))},
      {"ILBM cut in its bitmap header", "c.iff", iff("ILBM", bmhd(64, 64)).substr(0, 23)},
      {"ILBM whose bitmap header is too short", "s.iff", iff("ILBM", iffChunk("BMHD", "\1\2"))},
      {"ILBM of more chunks before its header than a picture has", "m.iff",
       [] {
         std::string chunks;
         // The 70 empty chunks are well formed and a valid bitmap header follows them; their
         // number alone makes the size unknown.
         for (int i = 0; i < 70; ++i)
           chunks += iffChunk("ANNO", "");
         return iff("ILBM", chunks + bmhd(64, 64));
       }()},
      {"XPM without chars per pixel", "a.xpm", xpm("static char *x[] = {\"16 16 2\",\n")},
      {"XPM of zero width", "z.xpm", xpm("static char *x[] = {\"0 16 2 1\",\n")},
      {"XPM cut in its values", "c.xpm", xpm("static char *x[] = {\"16 16")},
      {"XPM of no string", "n.xpm", xpm("static char *x[] = {16 16 2 1},\n")},
      {"XPM whose values come after its first 4 KiB", "l.xpm", xpmPastItsHead},
      {"TIFF without its length", "w.tif", tiff(true, {{256, 3, 640}})},
      {"TIFF whose width is a RATIONAL", "r.tif", tiff(false, {{256, 5, 640}, {257, 3, 480}})},
      {"TIFF cut in its directory", "c.tif", tiff(true, sides).substr(0, 30)},
      {"TIFF whose directory is past its end", "p.tif",
       std::string("II*\0", 4) + le32(4000) + tiff(true, sides).substr(8)},
      {"TIFF whose sides come after its first 1024 entries", "m.tif", manyEntries},
      {"TIFF with a camera raw name, which LibRaw decodes", "t.DNG", tiff(true, sides)},
      {"GIF cut in its screen", "c.gif", std::string("GIF89a") + le16(10) + le16(10)},
      {"BMP cut in its header", "c.bmp", "BM" + std::string(12, '\0') + le32(40) + le32(7)},
      {"WebP cut before its chunk", "c.webp", "RIFF" + le32(30) + "WEBP"},
  };
  testing_support::TempDir dir;
  for (const UnknownCase &c : cases) {
    std::string path = dir.path() + "/" + c.name;
    write(path, c.bytes);
    ClaimedSize size;
    // LibRaw is kept out, so the TIFF named t.DNG has no decoder to answer for it and must not be
    // read as a plain TIFF.
    EXPECT_FALSE(prepare::readClaimedSize(path.c_str(), &size, false)) << c.what;
    EXPECT_FALSE(claimOfStream(c.bytes, c.name, &size)) << c.what;
  }
  // The TIFF of many entries is read once its sides are within reach.
  std::string reachable = tiff(true, std::vector<Entry>(1100, Entry{254, 4, 0}));
  // The same filler and the same sides as above, but at entries 1000 and 1001, within the first
  // 1024. This shows that position was the reason for the refusal.
  reachable.replace(10 + 12 * 1000, 24, tiff(true, sides).substr(10, 24));
  ClaimedSize size;
  EXPECT_TRUE(claimOfStream(reachable, "m.tif", &size) && size.width == 640 && size.height == 480);
}

// A header is read whole or not at all: no cut of one gives a claim, least of all a wrong one.
TEST(PictureSize, NoCutHeaderGivesAClaim) {
  // Each header ends at the last byte the reader needs, so that even the longest cut takes away
  // something necessary. The ILBM has 12 bytes of FORM, 10 of padded ANNO, 8 of chunk header and 4
  // for the sides, 34 in all; the TIFF has 8 + 2 + 24 = 34. The XPM ends with its closing quote,
  // without which the last number might go on.
  const SizeCase whole[] = {
      {"TGA", "a.tga", tga(2, 300, 200, 0), PictureFormat::tga, 300, 200},
      {"ILBM", "a.iff", iff("ILBM", iffChunk("ANNO", "a") + bmhd(320, 256)).substr(0, 34),
       PictureFormat::lbm, 320, 256},
      {"XPM", "a.xpm", xpm("static char *x[] = {\"37 23 1 1\""), PictureFormat::xpm, 37, 23},
      {"TIFF", "a.tif", tiff(false, {{256, 4, 640}, {257, 4, 480}}).substr(0, 34),
       PictureFormat::tiff, 640, 480},
      {"PNG", "a.png", hostile::endlessWarningPng().substr(0, 24), PictureFormat::png, 4, 4},
  };
  for (const SizeCase &c : whole) {
    ClaimedSize size;
    // The uncut header has to be readable first, or the refusals below would prove nothing.
    ASSERT_TRUE(claimOfStream(c.bytes, c.name, &size)) << c.what;
    EXPECT_EQ(c.width, size.width) << c.what;
    for (size_t cut = 0; cut < c.bytes.size(); ++cut)
      EXPECT_FALSE(claimOfStream(c.bytes.substr(0, cut), c.name, &size))
          << c.what << " cut to " << cut << " bytes";
  }
}

// Pictures as ImageMagick writes them, so that the byte layouts above are the real ones.
TEST(PictureSize, ReadsWhatImageMagickWrites) {
  testing_support::TempDir dir;
  const std::string d = dir.path();
  // ImageMagick picks the format from the extension; the options vary compression and, for b.tif,
  // the byte order.
  const struct {
    const char *file;
    const char *options;
    PictureFormat format;
  } written[] = {
      {"p.tga", "", PictureFormat::tga},
      {"r.tga", "-compress RLE", PictureFormat::tga},
      {"p.xpm", "", PictureFormat::xpm},
      {"p.tif", "", PictureFormat::tiff},
      {"b.tif", "-define tiff:endian=msb -compress zip", PictureFormat::tiff},
  };
  for (const auto &w : written) {
    std::string path = d + "/" + w.file;
    // The sides differ, so a reader that swaps width and height is caught.
    ASSERT_TRUE(testing_support::runQuietly("convert -size 37x23 gradient:red-blue " +
                                            std::string(w.options) + " " + path));
    ClaimedSize size;
    ASSERT_TRUE(prepare::readClaimedSize(path.c_str(), &size, false)) << w.file;
    EXPECT_EQ(w.format, size.format) << w.file;
    EXPECT_EQ(37u, size.width) << w.file;
    EXPECT_EQ(23u, size.height) << w.file;
  }
}

// A camera raw file is TIFF inside, but its first directory holds the preview: only LibRaw
// tells what decoding it takes, and without it the size is unknown.
TEST(PictureSize, CameraRawIsLibRawsToRead) {
  testing_support::TempDir dir;
  const std::string d = dir.path();
  // The preview is 16 x 12 and the raw picture 64 x 48, so the pixel count alone, 192 or 3072,
  // tells which of them was read.
  ASSERT_TRUE(testing_support::runQuietly("convert -size 16x12 xc:gray " + d + "/preview.jpg"));
  ASSERT_TRUE(testing_support::runQuietly("python3 " ZV_SOURCE_DIR "/tests/e2e/dng.py " + d +
                                          "/p.dng 64 48 --preview " + d + "/preview.jpg"));
  std::string bytes = testing_support::readFile(d + "/p.dng");
  // The same bytes under another extension, which leaves the name as the one difference between
  // the two reads below.
  write(d + "/p.tif", bytes);

  ClaimedSize size;
  ASSERT_TRUE(prepare::readClaimedSize((d + "/p.tif").c_str(), &size, true));
  EXPECT_EQ(PictureFormat::tiff, size.format);
  EXPECT_EQ(16u * 12, size.pixels()) << "the first directory is the preview's";

  ASSERT_TRUE(prepare::readClaimedSize((d + "/p.dng").c_str(), &size, true));
  EXPECT_EQ(PictureFormat::raw, size.format);
  EXPECT_EQ(64u * 48, size.pixels());
  uint64_t pixels = 0;
  // This form has no switch for LibRaw, yet it reports the raw picture's 3072 pixels and not the
  // preview's 192.
  EXPECT_TRUE(prepare::readClaimedPixels((d + "/p.dng").c_str(), &pixels));
  EXPECT_EQ(64u * 48, pixels);

  // Without LibRaw the answer is unknown rather than the preview's size, which would understate
  // the decoding sixteenfold. The stream form below gives the same answer.
  EXPECT_FALSE(prepare::readClaimedSize((d + "/p.dng").c_str(), &size, false));
  EXPECT_FALSE(claimOfStream(bytes, "p.dng", &size));
}

// A FIFO without a writer named as a picture: every form comes back at once, false. Asked in
// a child, so that one that blocks fails the test instead of hanging it.
TEST(PictureSize, RefusesAFifoWithoutWaiting) {
  testing_support::TempDir dir;
  // One name each for a format known by its content, one known by its name, and one that goes to
  // LibRaw.
  for (const char *name : {"fifo.jpg", "fifo.tga", "fifo.dng"}) {
    std::string path = dir.path() + "/" + name;
    ASSERT_EQ(0, mkfifo(path.c_str(), 0600));
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      ClaimedSize size;
      uint64_t pixels = 0;
      // The chain stops at the first true, so a child that exits with 0 has been through all three
      // calls.
      bool any = prepare::readClaimedSize(path.c_str(), &size, false) ||
                 prepare::readClaimedSize(path.c_str(), &size, true) ||
                 prepare::readClaimedPixels(path.c_str(), &pixels);
      // _exit skips the exit handlers and the stdio buffers copied from the parent, which would
      // otherwise be run and flushed a second time.
      _exit(any ? 1 : 0);
    }
    int status = 0;
    pid_t done = 0;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    // With WNOHANG, waitpid returns 0 while the child is still running, so the loop ends at its
    // exit or at the deadline.
    while ((done = waitpid(child, &status, WNOHANG)) == 0 &&
           std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    if (done == 0) {
      // A child blocked in open would stay for good. It is killed and then reaped, and the loop
      // goes on with the next name.
      kill(child, SIGKILL);
      waitpid(child, &status, 0);
      ADD_FAILURE() << name << ": still waiting after 20 s";
      continue;
    }
    // Checking WIFEXITED as well makes a child that died of a signal count as a failure.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << name << ": claimed a size";
  }
}

} // namespace
