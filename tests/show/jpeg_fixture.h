// JPEG fixtures made at test time with TurboJPEG: pictures whose four quadrants have their own
// colour, an Exif APP1 segment to splice in, and damaged variants.
#pragma once

#include <turbojpeg.h>

#include <fstream>
#include <string>
#include <vector>

namespace jpeg_fixture {

struct Rgb {
  unsigned char r, g, b;
};

// Quadrant colours: top left red, top right green, bottom left blue, bottom right white.
constexpr Rgb quadrantColors[4] = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {255, 255, 255}};

inline std::vector<unsigned char> quadrants(int w, int h) {
  std::vector<unsigned char> rgb(static_cast<size_t>(w) * h * 3);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const Rgb &c = quadrantColors[(y >= h / 2) * 2 + (x >= w / 2)];
      unsigned char *p = &rgb[(static_cast<size_t>(y) * w + x) * 3];
      p[0] = c.r, p[1] = c.g, p[2] = c.b;
    }
  return rgb;
}

// A w x h quadrant picture as a JPEG; TJPF_CMYK as pixelFormat gives a YCCK file, the kind
// Adobe's programs write.
inline std::string compress(int w, int h, int subsampling = TJSAMP_420, int flags = 0,
                            int pixelFormat = TJPF_RGB) {
  std::vector<unsigned char> pixels = quadrants(w, h);
  if (pixelFormat == TJPF_CMYK) {
    // Inverted, as Adobe's programs store CMYK beside the Adobe segment TurboJPEG writes: 255
    // is no ink, so each colour's ink is its complement and there is no black.
    std::vector<unsigned char> cmyk;
    for (size_t i = 0; i < pixels.size(); i += 3) {
      cmyk.push_back(pixels[i]);
      cmyk.push_back(pixels[i + 1]);
      cmyk.push_back(pixels[i + 2]);
      cmyk.push_back(255);
    }
    pixels.swap(cmyk);
  }
  tjhandle handle = tjInitCompress();
  unsigned char *out = nullptr;
  unsigned long size = 0;
  std::string jpeg;
  if (tjCompress2(handle, pixels.data(), w, 0, h, pixelFormat, &out, &size, subsampling, 90,
                  flags) == 0)
    jpeg.assign(reinterpret_cast<char *>(out), size);
  tjFree(out);
  tjDestroy(handle);
  return jpeg;
}

// An APP1 segment, marker included, whose IFD0 holds a few tags with the orientation between
// them.
inline std::string exifSegment(int orientation, bool bigEndian = false) {
  std::string tiff;
  auto u16 = [&](unsigned v) {
    if (bigEndian)
      tiff += char(v >> 8), tiff += char(v & 0xff);
    else
      tiff += char(v & 0xff), tiff += char(v >> 8);
  };
  auto u32 = [&](unsigned long v) {
    if (bigEndian)
      u16(unsigned(v >> 16)), u16(unsigned(v & 0xffff));
    else
      u16(unsigned(v & 0xffff)), u16(unsigned(v >> 16));
  };
  tiff += bigEndian ? "MM" : "II";
  u16(42);
  u32(8);
  u16(3);
  u16(0x010F), u16(2), u32(4), tiff += std::string("Cam", 4); // Make, inline ASCII
  u16(0x0112), u16(3), u32(1), u16(unsigned(orientation)), u16(0);
  u16(0x011A), u16(5), u32(1), u32(0); // XResolution, its offset left at 0
  u32(0);
  std::string payload = std::string("Exif\0\0", 6) + tiff;
  size_t length = payload.size() + 2;
  return std::string("\xFF\xE1", 2) + char(length >> 8) + char(length & 0xff) + payload;
}

// jpeg with segment placed right after its start of image.
inline std::string withSegment(const std::string &jpeg, const std::string &segment) {
  return jpeg.substr(0, 2) + segment + jpeg.substr(2);
}

inline void write(const std::string &path, const std::string &content) {
  std::ofstream(path, std::ios::binary) << content;
}

} // namespace jpeg_fixture
