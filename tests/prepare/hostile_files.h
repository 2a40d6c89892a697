// Picture files that break the decoders the show uses, made byte by byte: two crash
// SDL_image, one makes it read for ever, one makes libpng warn for ever, and one JPEG header
// claims far more pixels than any screen needs.
#pragma once

#include "show/jpeg_fixture.h"

#include <SDL_image.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace hostile {

// Under AddressSanitizer a worker that crashes writes a symbolized report first, which on a
// busy machine can outlast a short time limit; workers started after this die at once.
inline void letWorkersCrashQuickly() {
#if defined(__SANITIZE_ADDRESS__)
  const char *old = std::getenv("ASAN_OPTIONS");
  std::string options = std::string(old ? old : "") + ":handle_segv=0:handle_abort=0";
  setenv("ASAN_OPTIONS", options.c_str(), 1);
#endif
}

inline std::string le16(unsigned v) { return {char(v & 0xff), char(v >> 8)}; }

inline std::string be32(uint32_t v) {
  return {char(v >> 24), char(v >> 16 & 0xff), char(v >> 8 & 0xff), char(v & 0xff)};
}

// A GIF 16384 pixels wide and one high, 35 bytes: SDL_image's GIF reader writes past its line.
inline std::string crashingGif() {
  return "GIF89a" + le16(16384) + le16(1) + std::string("\x80\0\0\0\0\0\xff\xff\xff", 9) + "\x2c" +
         le16(0) + le16(0) + le16(16384) + le16(1) + std::string("\0\x02\x02\x4c\x01\0\x3b", 7);
}

// An XPM cut inside its colours, 70 bytes: SDL_image's XPM reader goes past the end of what it
// read. (The wide GIF above is refused for its width before SDL_image sees it.)
inline std::string crashingXpm() {
  return std::string("/* XPM */\nstatic char *x[] = {\n\"4 4 2 1\",\n\"a c #ff0000\",\n\"b c "
                     "#0000ff\",\n\"abab\",\n\"baba\",\n\"abab\",\n\"baba\"\n};\n")
      .substr(0, 70);
}

// A graphic control extension that claims 9 bytes where there are none: the reader waits at
// the end of the file for ever.
inline std::string endlessGif() {
  return "GIF89a" + le16(4) + le16(4) + std::string("\x80\0\0\0\0\0\xff\xff\xff", 9) +
         std::string("\x21\xf9\x09\x01\0\0\0\0", 8);
}

// Header bombs of the formats whose size is read before decoding: a JPEG XL size header and
// a HEIF file's boxes, built from their parts.

// Bits in the order a JPEG XL codestream reads them: the lowest of each byte first.
class BitWriter {
public:
  void put(uint32_t value, int bits) {
    for (int i = 0; i < bits; ++i, ++bit_) {
      if (bit_ % 8 == 0)
        bytes_ += '\0';
      bytes_.back() = char(bytes_.back() | ((value >> i) & 1) << (bit_ % 8));
    }
  }
  // A side less one, in the narrowest of the size header's four widths.
  void side(uint32_t minusOne) {
    static const int widths[4] = {9, 13, 18, 30};
    int selector = 0;
    while (selector < 3 && minusOne >> widths[selector])
      ++selector;
    put(selector, 2);
    put(minusOne, widths[selector]);
  }
  const std::string &bytes() const { return bytes_; }

private:
  std::string bytes_;
  int bit_ = 0;
};

// A codestream's signature and size header giving the height, then either an aspect ratio
// (1 to 7) or, for ratio 0, the width; zeros after it.
inline std::string jxlCodestream(uint32_t w, uint32_t h, int ratio = 0) {
  BitWriter bits;
  bool small = h % 8 == 0 && h <= 256 && (ratio != 0 || (w % 8 == 0 && w <= 256));
  bits.put(small, 1);
  small ? bits.put(h / 8 - 1, 5) : bits.side(h - 1);
  bits.put(ratio, 3);
  if (ratio == 0)
    small ? bits.put(w / 8 - 1, 5) : bits.side(w - 1);
  return "\xFF\x0A" + bits.bytes() + std::string(12, '\0');
}

inline std::string box(const std::string &type, const std::string &content) {
  return be32(uint32_t(8 + content.size())) + type + content;
}

// A box whose size follows its type in 64 bits.
inline std::string largeBox(const std::string &type, const std::string &content) {
  return be32(1) + type + be32(0) + be32(uint32_t(16 + content.size())) + content;
}

// A box whose content begins with a version and flags of four bytes.
inline std::string fullBox(const std::string &type, const std::string &content) {
  return box(type, std::string(4, '\0') + content);
}

inline std::string ispe(uint32_t w, uint32_t h) { return fullBox("ispe", be32(w) + be32(h)); }

// A HEIF file of the brand whose item properties are properties, as libheif's writer lays it
// out: ftyp, then meta with its handler, primary item and properties, then the data.
inline std::string heif(const std::string &brand, const std::string &properties,
                        bool largeMeta = false) {
  std::string ftyp = box("ftyp", brand + std::string(4, '\0') + "mif1" + brand);
  std::string hdlr = fullBox("hdlr", std::string(4, '\0') + "pict" + std::string(13, '\0'));
  std::string pitm = fullBox("pitm", std::string("\0\x01", 2));
  std::string ipma = fullBox("ipma", be32(1) + std::string("\0\x01\x01\x81", 4));
  std::string iprp = box("iprp", box("ipco", properties) + ipma);
  std::string meta = std::string(4, '\0') + hdlr + pitm + iprp;
  return ftyp + (largeMeta ? largeBox("meta", meta) : box("meta", meta)) +
         box("mdat", std::string(16, '\x55'));
}

// A DNG (little-endian, as tests/e2e/dng.py writes it) with the width and height of its first
// directory replaced: LibRaw reads the claim from its metadata alone.
inline std::string dngClaiming(std::string dng, uint32_t w, uint32_t h) {
  auto u16 = [&](size_t at) {
    return unsigned(Uint8(dng[at])) | unsigned(Uint8(dng[at + 1])) << 8;
  };
  size_t entries = u16(8);
  for (size_t i = 0; i < entries; ++i) {
    size_t at = 10 + 12 * i;
    unsigned tag = u16(at);
    if (tag == 256 || tag == 257) {
      uint32_t v = tag == 256 ? w : h;
      for (int k = 0; k < 4; ++k)
        dng[at + 8 + k] = char(v >> (8 * k) & 0xff);
    }
  }
  return dng;
}

inline uint32_t crc32(const std::string &bytes) {
  uint32_t crc = 0xFFFFFFFFu;
  for (unsigned char b : bytes) {
    crc ^= b;
    for (int k = 0; k < 8; ++k)
      crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1)));
  }
  return ~crc;
}

inline std::string pngChunk(const std::string &type, const std::string &data) {
  return be32(static_cast<uint32_t>(data.size())) + type + data + be32(crc32(type + data));
}

// A PNG cut inside its cHRM chunk: libpng warns about its checksum again and again.
inline std::string endlessWarningPng() {
  std::string ihdr = be32(4) + be32(4) + std::string("\x08\x02\0\0\0", 5);
  std::string chrm = pngChunk("cHRM", std::string(32, '\0'));
  return "\x89PNG\r\n\x1a\n" + pngChunk("IHDR", ihdr) + chrm.substr(0, 20);
}

// Whether SDL_image comes to an end on the file at all, tried in a child given two seconds:
// the libpng of Debian 12 warns about a cut chunk for ever, that of Debian 13 gives up on it.
inline bool loadingEnds(const std::string &path) {
  pid_t child = fork();
  if (child == 0) {
    // SDL may have taken SIGALRM for itself in the parent.
    signal(SIGALRM, SIG_DFL);
    sigset_t alarmOnly;
    sigemptyset(&alarmOnly);
    sigaddset(&alarmOnly, SIGALRM);
    sigprocmask(SIG_UNBLOCK, &alarmOnly, nullptr);
    alarm(2);
    std::freopen("/dev/null", "w", stderr);
    IMG_Load(path.c_str());
    std::_Exit(0);
  }
  int status = 0;
  return child > 0 && waitpid(child, &status, 0) == child && WIFEXITED(status);
}

// A small progressive JPEG whose frame header claims 65000 x 65000 pixels.
inline std::string headerBombJpeg() {
  std::string jpeg = jpeg_fixture::compress(16, 16, TJSAMP_420, TJFLAG_PROGRESSIVE);
  size_t sof = jpeg.find("\xFF\xC2");
  if (sof != std::string::npos)
    jpeg.replace(sof + 5, 4, std::string("\xFD\xE8\xFD\xE8", 4));
  return jpeg;
}

} // namespace hostile
