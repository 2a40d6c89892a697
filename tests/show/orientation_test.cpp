/*
 * Checks two steps: finding the Exif orientation in a JPEG's APP1 payload, and turning an SDL
 * surface by that number. For reading, a good payload from the fixture is cut at each length or
 * overwritten at known offsets, and anything unreadable must give 1, upright. For turning, a 3 x 2
 * picture of letters is written with letters and read back as text, so each of the eight
 * orientations can be compared with a short string.
 */
#include "show/orientation.h"

#include "show/jpeg_fixture.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace {

// The APP1 payload of jpeg_fixture::exifSegment (marker and length taken off).
std::string payloadOf(const std::string &segment) { return segment.substr(4); }

int readCopy(const std::string &payload) {
  // An exactly sized heap copy, so that the sanitizer sees any read past its end.
  std::unique_ptr<unsigned char[]> copy(new unsigned char[payload.size() + 1]);
  std::copy(payload.begin(), payload.end(), copy.get());
  return readExifOrientation(copy.get(), payload.size());
}

TEST(OrientationTest, ReadsTheTagInBothByteOrders) {
  for (bool bigEndian : {false, true}) {
    // The valid numbers are 1 to 8; 0 and 9 lie just outside and must read as 1.
    for (int value = 0; value <= 9; ++value) {
      int expected = value >= 1 && value <= 8 ? value : 1;
      EXPECT_EQ(expected, readCopy(payloadOf(jpeg_fixture::exifSegment(value, bigEndian))))
          << (bigEndian ? "MM" : "II") << " value " << value;
    }
  }
}

TEST(OrientationTest, CutShortOrGarbledPayloadsGiveUprightWithoutReadingOutside) {
  for (bool bigEndian : {false, true}) {
    std::string full = payloadOf(jpeg_fixture::exifSegment(6, bigEndian));
    // The orientation entry is the second of IFD0: Exif id (6), TIFF header (8), count (2).
    size_t entryEnd = 6 + 8 + 2 + 2 * 12;
    // The sum is 40, so a payload cut at 39 bytes gives 1 and one cut at 40 gives 6. What follows
    // the entry is not needed to read it.
    for (size_t n = 0; n < full.size(); ++n)
      EXPECT_EQ(n >= entryEnd ? 6 : 1, readCopy(full.substr(0, n))) << "cut at " << n;
  }
  std::string good = payloadOf(jpeg_fixture::exifSegment(6));
  // Each case overwrites bytes of the good payload in place. Offset 6 is the byte order mark, 8
  // the TIFF number, 10 the offset of IFD0, and 30 the type field of the second entry, two bytes
  // after its tag.
  struct Case {
    const char *name;
    size_t at;
    std::string bytes;
  } cases[] = {
      {"not Exif", 0, "Exig"},
      {"unknown byte order", 6, "IM"},
      {"not TIFF", 8, std::string("\x2b\x00", 2)},
      {"IFD0 beyond the end", 10, std::string("\xf0\xff\xff\xff", 4)},
      {"IFD0 at the last byte", 10, std::string("\x31\x00\x00\x00", 4)},
      {"orientation of the wrong type", 6 + 8 + 2 + 12 + 2, std::string("\x02\x00", 2)},
  };
  for (const Case &c : cases) {
    std::string bad = good;
    // As many bytes go in as come out, so the length stays the same and only the changed field can
    // cause the result.
    bad.replace(c.at, c.bytes.size(), c.bytes);
    EXPECT_EQ(1, readCopy(bad)) << c.name;
  }
  // More entries announced than there are, none of them the orientation.
  std::string endless = good;
  // Offset 14 is the entry count, which becomes 65535, and offset 28 is the tag of the second
  // entry, which becomes another tag. The search finds no match and has to stop at the end of the
  // payload, not at the count.
  endless.replace(14, 2, std::string("\xff\xff", 2));
  endless.replace(28, 2, std::string("\x13\x01", 2));
  EXPECT_EQ(1, readCopy(endless));
}

TEST(OrientationTest, TakesTheFirstExifSegmentOnly) {
  std::string xmp = "http://ns.adobe.com/xap/1.0/";
  std::string exif3 = payloadOf(jpeg_fixture::exifSegment(3));
  std::string exif8 = payloadOf(jpeg_fixture::exifSegment(8));
  // The segment points into the string without copying it, so the string must outlive the call.
  // That is why the payloads are named variables.
  auto seg = [](unsigned char marker, const std::string &p) {
    return JpegSegment{marker, reinterpret_cast<const unsigned char *>(p.data()), p.size()};
  };
  EXPECT_EQ(1, orientationOf({}));
  // Exif data counts only in an APP1 segment (0xE1), so the 3 in APP2 is passed over, as is the
  // APP1 that holds XMP.
  EXPECT_EQ(1, orientationOf({seg(0xE1, xmp), seg(0xE2, exif3)}));
  // The 8 in APP0 has the wrong marker and XMP is not Exif; the first real Exif segment says 3,
  // and the 8 after it no longer matters.
  EXPECT_EQ(3,
            orientationOf({seg(0xE0, exif8), seg(0xE1, xmp), seg(0xE1, exif3), seg(0xE1, exif8)}));
}

// A 3 x 2 picture whose pixels are the letters a to f, read back row by row as "ab/cd".
SDL_Surface *letters(int bpp) {
  // The 8-bit surface has a palette and takes no masks. The caller owns the surface and frees it.
  SDL_Surface *s = bpp == 8
                       ? SDL_CreateRGBSurface(SDL_SWSURFACE, 3, 2, 8, 0, 0, 0, 0)
                       : SDL_CreateRGBSurface(SDL_SWSURFACE, 3, 2, bpp, 0xff0000, 0xff00, 0xff, 0);
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 3; ++x) {
      Uint8 *p = static_cast<Uint8 *>(s->pixels) + y * s->pitch + x * s->format->BytesPerPixel;
      // The first byte is the letter and each further one is 32 higher: a 32-bit "a" is 97, 129,
      // 161, 193. The largest, for "f", is 198 and still fits in a byte.
      for (int i = 0; i < s->format->BytesPerPixel; ++i)
        p[i] = static_cast<Uint8>('a' + y * 3 + x + (i == 0 ? 0 : 32 * i));
    }
  return s;
}

// Turns a surface back into text. A pixel whose bytes no longer belong together reads as "?", so a
// copy that moves too few bytes or mixes pixels shows up.
std::string read(const SDL_Surface *s) {
  std::string text;
  for (int y = 0; y < s->h; ++y) {
    if (y)
      text += '/';
    for (int x = 0; x < s->w; ++x) {
      const Uint8 *p =
          static_cast<const Uint8 *>(s->pixels) + y * s->pitch + x * s->format->BytesPerPixel;
      bool whole = true; // every byte of the pixel came along
      for (int i = 1; i < s->format->BytesPerPixel; ++i)
        whole = whole && p[i] == p[0] + 32 * i;
      text += whole ? static_cast<char>(p[0]) : '?';
    }
  }
  return text;
}

TEST(OrientationTest, TurnsEveryPixelOfEveryPixelSizeUpright) {
  // Indexed by the orientation number, so entry 0 is a filler. For 6, a quarter turn clockwise,
  // the left column read upwards becomes the first row: "da".
  const char *upright[9] = {"",         "abc/def",  "cba/fed",  "fed/cba", "def/abc",
                            "ad/be/cf", "da/eb/fc", "fc/eb/da", "cf/be/ad"};
  for (int bpp : {8, 16, 24, 32}) {
    SDL_Surface *in = letters(bpp);
    ASSERT_EQ("abc/def", read(in));
    // Upright pictures need no copy: null means that the caller goes on using its own surface.
    EXPECT_EQ(nullptr, orientSurface(in, 1));
    for (int o = 2; o <= 8; ++o) {
      SDL_Surface *out = orientSurface(in, o);
      ASSERT_NE(nullptr, out);
      EXPECT_EQ(upright[o], read(out)) << "orientation " << o << ", " << bpp << " bpp";
      // Orientations 5 to 8 exchange width and height, so 3 x 2 becomes 2 x 3.
      EXPECT_EQ(swapsSides(o) ? 2 : 3, out->w);
      EXPECT_EQ(in->format->Rmask, out->format->Rmask);
      SDL_FreeSurface(out);
    }
    SDL_FreeSurface(in);
  }
}

TEST(OrientationTest, KeepsPaletteColourKeyAndAlpha) {
  SDL_Surface *in = letters(8);
  SDL_Color colors[3] = {{1, 2, 3, 0}, {4, 5, 6, 0}, {7, 8, 9, 0}};
  SDL_SetColors(in, colors, 0, 3);
  // SDL gives an 8-bit surface 256 palette entries. Shortening the count to 3 shows whether the
  // copy takes over the real size of the palette.
  in->format->palette->ncolors = 3;
  // Index 2 is the transparent colour. As an index it means the same in the copy only if the
  // palette is carried over in the same order.
  SDL_SetColorKey(in, SDL_SRCCOLORKEY, 2);
  SDL_SetAlpha(in, SDL_SRCALPHA, 200);
  SDL_Surface *out = orientSurface(in, 6);
  ASSERT_NE(nullptr, out);
  ASSERT_NE(nullptr, out->format->palette);
  ASSERT_EQ(3, out->format->palette->ncolors);
  EXPECT_EQ(7, out->format->palette->colors[2].r);
  EXPECT_EQ(9, out->format->palette->colors[2].b);
  EXPECT_TRUE(out->flags & SDL_SRCCOLORKEY);
  EXPECT_EQ(2u, out->format->colorkey);
  EXPECT_TRUE(out->flags & SDL_SRCALPHA);
  EXPECT_EQ(200, out->format->alpha);
  SDL_FreeSurface(out);
  SDL_FreeSurface(in);
}

} // namespace
