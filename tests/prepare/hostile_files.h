// Picture files that break the decoders the show uses, made byte by byte: one crashes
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

// A graphic control extension that claims 9 bytes where there are none: the reader waits at
// the end of the file for ever.
inline std::string endlessGif() {
  return "GIF89a" + le16(4) + le16(4) + std::string("\x80\0\0\0\0\0\xff\xff\xff", 9) +
         std::string("\x21\xf9\x09\x01\0\0\0\0", 8);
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
