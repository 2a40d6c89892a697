// The first byte picks the file's name, the rest is the file, read through an in-memory stream.
// Beyond not crashing, leaking or stalling: the claim does not depend on where the stream stood,
// no side passes 32 bits (so that width x height cannot wrap), the name decides a TGA and keeps
// a camera raw file from the TIFF reader, and LibRaw is never asked.
#include "fuzz_checks.h"
#include "prepare/picture_size.h"

#include <libraw/libraw.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

using fuzz::require;
using prepare::ClaimedSize;
using prepare::PictureFormat;

// Every use of LibRaw begins here; the header reader must never come to it. The program's own
// definition takes the place of the library's.
extern "C" libraw_data_t *libraw_init(unsigned int) {
  std::fprintf(stderr, "the header reader asked LibRaw\n");
  std::abort();
}

namespace {

struct Name {
  const char *name;
  bool tga, raw;
};

const Name names[] = {
    {"picture", false, false},    {"p.jpg", false, false}, {"p.tga", true, false},
    {"P.TGA", true, false},       {"p.dng", false, true},  {"p.NEF", false, true},
    {"p.tif", false, false},      {"p.xpm", false, false}, {"a.tga/p.png", false, false},
    {"a.dng/p.tga", true, false}, {"p.cr2", false, true},  {".tga", true, false},
    {"p.iff", false, false},      {"p.", false, false},    {"tga", false, false},
    {"p.orf", false, true},
};

bool same(const ClaimedSize &a, const ClaimedSize &b) {
  return a.format == b.format && a.width == b.width && a.height == b.height;
}

std::string described(const ClaimedSize &s) {
  return std::to_string(int(s.format)) + " " + std::to_string(s.width) + "x" +
         std::to_string(s.height);
}

bool claimOf(std::vector<char> &bytes, const char *name, ClaimedSize *size) {
  FILE *f = fmemopen(bytes.data(), bytes.size(), "rb");
  require(f != nullptr, "fmemopen failed", std::to_string(bytes.size()) + " bytes");
  bool known = prepare::readClaimedSize(f, name, size);
  std::fclose(f);
  return known;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  // fmemopen takes no empty buffer.
  if (size < 2)
    return 0;
  const Name &n = names[data[0] % (sizeof names / sizeof names[0])];
  std::vector<char> bytes(data + 1, data + size);

  ClaimedSize first;
  bool known = claimOf(bytes, n.name, &first);

  // The same stream asked twice, from wherever the first answer left it.
  FILE *f = fmemopen(bytes.data(), bytes.size(), "rb");
  require(f != nullptr, "fmemopen failed", std::to_string(bytes.size()) + " bytes");
  ClaimedSize again[2];
  bool knownAgain[2];
  for (int i = 0; i < 2; ++i)
    knownAgain[i] = prepare::readClaimedSize(f, n.name, &again[i]);
  std::fclose(f);
  for (int i = 0; i < 2; ++i)
    require(knownAgain[i] == known && (!known || same(again[i], first)),
            "a claim that depends on the stream's position",
            std::string(n.name) + ": " + described(first) + " then " + described(again[i]));
  if (!known)
    return 0;

  require(first.width <= 0xFFFFFFFFu && first.height <= 0xFFFFFFFFu, "a side beyond 32 bits",
          described(first));
  require(first.format != PictureFormat::unknown && first.format != PictureFormat::raw,
          "a claim of no format, or of LibRaw's", described(first));
  require(n.tga == (first.format == PictureFormat::tga), "a TGA not known by its name",
          std::string(n.name) + ": " + described(first));
  require(!n.raw || first.format != PictureFormat::tiff, "a camera raw file read as a TIFF",
          n.name);
  return 0;
}
