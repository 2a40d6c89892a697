/*
 * Makes small pictures as PPM, PGM, PAM, PNG or JPEG bytes, has the cjxl program encode them, and
 * checks what decodeJxl makes of the result: pixels, size, orientation and colour profile. Where a
 * test depends on a feature of the encoded file, basicInfo first asks libjxl whether cjxl really
 * put it there, so that a test cannot pass on the wrong kind of file. Damaged and oversized input
 * comes from cutting good files, from repeatable noise and from a hand-written size header, and
 * must fail with an error text and no surface.
 */
#include "show/jxl_decoder.h"

#include "prepare/hostile_files.h"
#include "show/decoded_fixture.h"
#include "show/jpeg_fixture.h"
#include "show/pixel_convert.h"
#include "support/files.h"
#include "support/sdl_fixture.h"

#include <gtest/gtest.h>
#include <jxl/decode.h>
#include <lcms2.h>
#include <zlib.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

using testing_support::TempDir;

const unsigned char *bytesOf(const std::string &s) {
  return reinterpret_cast<const unsigned char *>(s.data());
}

// Most significant byte first, as PNG stores its numbers: 8 gives 00 00 00 08. The braces build
// the string from four separate chars, so zero bytes are kept.
std::string be32(uint32_t v) {
  return {char(v >> 24), char(v >> 16 & 0xff), char(v >> 8 & 0xff), char(v & 0xff)};
}

// ---- pictures for cjxl to encode ----

// Pixels as 0xRRGGBB, or 0xAARRGGBB where there is alpha.
using Pixels = std::vector<uint32_t>;

// One channel takes the low byte as the grey level. Otherwise red, green and blue are written in
// that order, and alpha, though it is the top byte of the number, comes last: 0x8000ff00 becomes
// 00 ff 00 80.
std::string channelBytes(const Pixels &pixels, int channels) {
  std::string bytes;
  for (uint32_t p : pixels) {
    if (channels == 1) {
      bytes += char(p & 0xff);
      continue;
    }
    bytes += char(p >> 16 & 0xff), bytes += char(p >> 8 & 0xff), bytes += char(p & 0xff);
    if (channels == 4)
      bytes += char(p >> 24);
  }
  return bytes;
}

std::string ppm(int w, int h, const Pixels &pixels) {
  return "P6\n" + std::to_string(w) + " " + std::to_string(h) + "\n255\n" + channelBytes(pixels, 3);
}

std::string pgm(int w, int h, const Pixels &levels) {
  return "P5\n" + std::to_string(w) + " " + std::to_string(h) + "\n255\n" + channelBytes(levels, 1);
}

// PPM has no alpha channel, so pictures with one go to cjxl as PAM, whose header names the four
// channels.
std::string pamWithAlpha(int w, int h, const Pixels &pixels) {
  return "P7\nWIDTH " + std::to_string(w) + "\nHEIGHT " + std::to_string(h) +
         "\nDEPTH 4\nMAXVAL 255\nTUPLTYPE RGB_ALPHA\nENDHDR\n" + channelBytes(pixels, 4);
}

std::string deflated(const std::string &bytes) {
  // compressBound gives the room needed in the worst case. compress2 then puts the real length in
  // size, and the string is cut to it; otherwise padding would end up in the chunk.
  uLongf size = compressBound(bytes.size());
  std::string out(size, '\0');
  compress2(reinterpret_cast<Bytef *>(&out[0]), &size, bytesOf(bytes), bytes.size(), 9);
  out.resize(size);
  return out;
}

std::string pngChunk(const std::string &type, const std::string &data) {
  // The checksum covers the type and the data but not the length, while the length counts the data
  // alone. That is why the two are joined here and the length is written apart.
  std::string typed = type + data;
  return be32(uint32_t(data.size())) + typed +
         be32(uint32_t(crc32(0, bytesOf(typed), uInt(typed.size()))));
}

// The rows of an RGB picture, each behind its filter byte, compressed.
std::string pngImageData(int w, int h, const Pixels &pixels) {
  std::string rows;
  std::string rgb = channelBytes(pixels, 3);
  // Filter byte 0 means the row is stored unfiltered. A row 4 pixels wide therefore takes 13 bytes
  // before compression.
  for (int y = 0; y < h; ++y)
    rows += '\0' + rgb.substr(size_t(y) * w * 3, size_t(w) * 3);
  return deflated(rows);
}

std::string pngHeader(int w, int h) {
  // After the two sides come bit depth 8, colour type 2 for RGB, and three zeros for the default
  // compression, filtering and no interlacing. The length 5 is given because a plain literal would
  // end at the first zero.
  return "\x89PNG\r\n\x1a\n" +
         pngChunk("IHDR", be32(w) + be32(h) + std::string("\x08\x02\0\0\0", 5));
}

// An RGB PNG with the chunks given (a profile, a gamma) before its pixels.
std::string png(int w, int h, const Pixels &pixels, const std::string &chunks) {
  return pngHeader(w, h) + chunks + pngChunk("IDAT", pngImageData(w, h, pixels)) +
         pngChunk("IEND", "");
}

// An animated PNG whose frames all cover the whole picture, a tenth of a second each.
std::string apng(int w, int h, const std::vector<Pixels> &frames) {
  // The second number is how often to play the animation; 0 means without end.
  std::string file = pngHeader(w, h) + pngChunk("acTL", be32(uint32_t(frames.size())) + be32(0));
  // Frame controls and frame data share one run of sequence numbers, but the first frame's pixels
  // are an ordinary IDAT and take none. With three frames the controls get 0, 1 and 3 and the fdAT
  // chunks 2 and 4.
  uint32_t sequence = 0;
  for (size_t i = 0; i < frames.size(); ++i) {
    // Sequence number, size, and an offset of 0,0, then a delay of 1/10 second as two 16-bit
    // numbers, and zeros for how the frame is disposed of and blended.
    std::string control = be32(sequence++) + be32(w) + be32(h) + be32(0) + be32(0) +
                          std::string("\0\x01\0\x0a\0\0", 6);
    file += pngChunk("fcTL", control);
    std::string data = pngImageData(w, h, frames[i]);
    file += i == 0 ? pngChunk("IDAT", data) : pngChunk("fdAT", be32(sequence++) + data);
  }
  return file + pngChunk("IEND", "");
}

// An RGB profile with a wider green than sRGB and a gamma of 563/256, about 2.2, so that its
// colours differ visibly from sRGB. Returns an empty vector when LittleCMS fails, which the caller
// has to check.
std::vector<unsigned char> adobeLikeProfile() {
  cmsCIExyY white{0.3127, 0.3290, 1.0};
  cmsCIExyYTRIPLE primaries{{0.64, 0.33, 1}, {0.21, 0.71, 1}, {0.15, 0.06, 1}};
  cmsToneCurve *curve = cmsBuildGamma(nullptr, 563 / 256.0);
  cmsToneCurve *curves[3] = {curve, curve, curve};
  cmsHPROFILE profile = cmsCreateRGBProfile(&white, &primaries, curves);
  // One curve serves the three channels, so it is freed once. The profile keeps copies of its own
  // and can still be saved afterwards.
  cmsFreeToneCurve(curve);
  std::vector<unsigned char> bytes;
  cmsUInt32Number size = 0;
  // The first call, without a buffer, only asks for the size; the second one writes the profile.
  if (profile && cmsSaveProfileToMem(profile, nullptr, &size) && size > 0) {
    bytes.resize(size);
    if (!cmsSaveProfileToMem(profile, bytes.data(), &size))
      bytes.clear();
  }
  if (profile)
    cmsCloseProfile(profile);
  return bytes;
}

std::string iccChunk(const std::vector<unsigned char> &icc) {
  std::string profile(icc.begin(), icc.end());
  // The chunk holds a profile name, the zero that ends it, a zero for the compression method, and
  // the compressed profile. The length 12 keeps both zeros.
  return pngChunk("iCCP", std::string("adobe-like\0\0", 12) + deflated(profile));
}

// What LittleCMS makes of one colour of the profile in sRGB.
uint32_t inSrgb(const std::vector<unsigned char> &icc, uint32_t colour) {
  unsigned char in[3] = {Uint8(colour >> 16), Uint8(colour >> 8), Uint8(colour)};
  unsigned char out[3] = {};
  cmsHPROFILE from = cmsOpenProfileFromMem(icc.data(), cmsUInt32Number(icc.size()));
  cmsHPROFILE to = cmsCreate_sRGBProfile();
  cmsHTRANSFORM t = cmsCreateTransform(from, TYPE_RGB_8, to, TYPE_RGB_8, INTENT_PERCEPTUAL, 0);
  if (t)
    cmsDoTransform(t, in, out, 1);
  cmsDeleteTransform(t);
  cmsCloseProfile(from);
  cmsCloseProfile(to);
  return uint32_t(out[0]) << 16 | out[1] << 8 | out[2];
}

// ---- codestreams made bit by bit ----

using hostile::BitWriter;

// A bare codestream that claims w x h in its size header, with default metadata and nothing
// of a frame but zeros.
std::string claimingCodestream(uint32_t w, uint32_t h) {
  // The fields must be written in just this order, since a codestream has no names or offsets to
  // find them by. Height comes before width, and both are stored less one.
  BitWriter bits;
  bits.put(0, 1); // not the small form
  bits.side(h - 1);
  bits.put(0, 3); // no aspect ratio: the width follows
  bits.side(w - 1);
  bits.put(1, 1); // all the image metadata at its defaults
  // The zeros behind the header let the decoder read the size in full, so a test can tell a
  // refusal of the size from input that ends too early.
  return "\xFF\x0A" + bits.bytes() + std::string(32, '\0');
}

// ---- decoding ----

using decoded_fixture::Decoded;

void decode(const std::string &jxl, Decoded *result) {
  decoded_fixture::decodeWith(decodeJxl, jxl, result);
}

// Works for 32-bit surfaces only. The pitch is in bytes, so the row is found through a byte
// pointer before the cast. The top byte is masked off, as it carries no colour.
uint32_t pixelAt(const SDL_Surface *s, int x, int y) {
  const Uint32 *row =
      reinterpret_cast<const Uint32 *>(static_cast<const Uint8 *>(s->pixels) + y * s->pitch);
  return row[x] & 0xFFFFFF;
}

std::string hex(uint32_t colour) {
  char text[16];
  std::snprintf(text, sizeof text, "#%06x", unsigned(colour));
  return text;
}

// Every channel within tolerance.
bool near(uint32_t want, uint32_t got, int tolerance) {
  // The difference is taken channel by channel, so an error cannot carry from one into the next:
  // 0x32190d and 0x33190c are near at tolerance 1. A difference equal to the tolerance still
  // passes.
  for (int shift = 0; shift < 24; shift += 8)
    if (std::abs(int(want >> shift & 0xff) - int(got >> shift & 0xff)) > tolerance)
      return false;
  return true;
}

// Compares the whole picture with want, listed row by row from the top left. A failed ASSERT
// leaves only this function, so the calling test goes on after it.
void expectPixels(const Decoded &d, int w, int h, const Pixels &want, int tolerance,
                  const std::string &what) {
  ASSERT_TRUE(d.ok) << what << ": " << d.error;
  ASSERT_NE(nullptr, d.picture.surface) << what;
  const SDL_Surface *s = d.picture.surface;
  ASSERT_EQ(w, s->w) << what;
  ASSERT_EQ(h, s->h) << what;
  EXPECT_EQ(32, s->format->BitsPerPixel) << what;
  // The masks are checked before the pixels because pixelAt reads raw numbers: with red and blue
  // swapped, they would not match 0xRRGGBB.
  EXPECT_EQ(preparedRedMask, s->format->Rmask) << what;
  EXPECT_EQ(preparedBlueMask, s->format->Bmask) << what;
  // The decoder hands over an upright picture, so there is no turn left for the caller to make.
  EXPECT_EQ(1, d.picture.orientation) << what;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      uint32_t got = pixelAt(s, x, y);
      uint32_t expected = want[size_t(y) * w + x];
      EXPECT_TRUE(near(expected, got, tolerance))
          << what << " at " << x << "," << y << ": want " << hex(expected) << ", got " << hex(got);
    }
}

// What the file itself says, orientation included, read by libjxl without decoding pixels.
bool basicInfo(const std::string &jxl, JxlBasicInfo *info) {
  JxlDecoder *dec = JxlDecoderCreate(nullptr);
  // Keeping the orientation makes libjxl report the one in the header; by default it reports the
  // picture as already turned. These settings have to be made before decoding starts, and the
  // chain stops at the first that fails.
  bool ok = dec && JxlDecoderSetKeepOrientation(dec, JXL_TRUE) == JXL_DEC_SUCCESS &&
            JxlDecoderSubscribeEvents(dec, JXL_DEC_BASIC_INFO) == JXL_DEC_SUCCESS &&
            JxlDecoderSetInput(dec, bytesOf(jxl), jxl.size()) == JXL_DEC_SUCCESS;
  if (ok) {
    // Tells libjxl that no more data will follow.
    JxlDecoderCloseInput(dec);
    // Basic info is the one event subscribed to, so for a good file it is the first thing the
    // decoder stops at.
    ok = JxlDecoderProcessInput(dec) == JXL_DEC_BASIC_INFO &&
         JxlDecoderGetBasicInfo(dec, info) == JXL_DEC_SUCCESS;
  }
  if (dec)
    JxlDecoderDestroy(dec);
  return ok;
}

// Provides a temporary directory and the cjxl step. A failed ASSERT in SetUp keeps the test body
// from running, so a machine without cjxl shows one clear message instead of many odd failures.
class JxlDecoderTest : public ::testing::Test {
protected:
  void SetUp() override {
    ASSERT_FALSE(dir_.path().empty());
    ASSERT_EQ(0, std::system("command -v cjxl >/dev/null 2>&1"))
        << "these tests make their JPEG XL files with cjxl (Debian package libjxl-tools)";
  }

  // input, saved as a file of that name, encoded by cjxl with options; the JPEG XL file's
  // bytes, or empty with a test failure when cjxl failed.
  std::string encode(const std::string &name, const std::string &input,
                     const std::string &options) {
    std::string in = dir_.path() + "/" + name;
    std::string out = in + ".jxl";
    std::string log = in + ".log";
    jpeg_fixture::write(in, input);
    // Tests encode under the same name more than once, so an earlier output has to go first.
    // Otherwise a run of cjxl that wrote nothing could pass with the old file.
    std::remove(out.c_str());
    // Both output streams go to the log, which is shown only when the run fails.
    std::string command = "cjxl " + in + " " + out + " " + options + " >" + log + " 2>&1";
    int status = std::system(command.c_str());
    std::string jxl = testing_support::readFile(out);
    if (status != 0 || jxl.empty()) {
      ADD_FAILURE() << command << " failed:\n" << testing_support::readFile(log);
      return "";
    }
    return jxl;
  }

  TempDir dir_;
};

// Four columns by two rows: the primaries, white, black, a middle grey and two mixed colours in
// which a swap of channels would show.
const Pixels eightColours = {0xff0000, 0x00ff00, 0x0000ff, 0xffffff,
                             0x102030, 0x808080, 0x000000, 0xc86432};

TEST_F(JxlDecoderTest, LosslessPicturesComeBackExactlyFromTheCodestreamAndTheContainer) {
  std::string input = ppm(4, 2, eightColours);
  std::string bare = encode("colours.ppm", input, "-d 0");
  std::string boxed = encode("colours.ppm", input, "-d 0 --container=1");
  ASSERT_FALSE(bare.empty());
  ASSERT_FALSE(boxed.empty());
  // Makes sure that cjxl wrote a bare codestream in one case and the container in the other, so
  // that both ways into the decoder are tested.
  ASSERT_EQ(std::string("\xFF\x0A", 2), bare.substr(0, 2));
  ASSERT_EQ(std::string("\0\0\0\x0cJXL \r\n\x87\n", 12), boxed.substr(0, 12));
  // Looping over pointers lets the body tell by address which of the two it has, and name it in
  // messages.
  for (const std::string *jxl : {&bare, &boxed}) {
    const char *what = jxl == &bare ? "codestream" : "container";
    EXPECT_TRUE(isJxl(bytesOf(*jxl), jxl->size())) << what;
    Decoded d;
    decode(*jxl, &d);
    expectPixels(d, 4, 2, eightColours, 0, what);
    EXPECT_TRUE(d.picture.icc.empty()) << what << ": an sRGB picture needs no profile";
  }
}

TEST_F(JxlDecoderTest, LossyPicturesComeBackClose) {
  std::vector<unsigned char> rgb = jpeg_fixture::quadrants(64, 64);
  Pixels pixels;
  // Packs three bytes at a time into 0xRRGGBB, the form that ppm and near take.
  for (size_t i = 0; i < rgb.size(); i += 3)
    pixels.push_back(uint32_t(rgb[i]) << 16 | rgb[i + 1] << 8 | rgb[i + 2]);
  std::string jxl = encode("quadrants.ppm", ppm(64, 64, pixels), "-d 1");
  ASSERT_FALSE(jxl.empty());
  Decoded d;
  decode(jxl, &d);
  ASSERT_TRUE(d.ok) << d.error;
  ASSERT_EQ(64, d.picture.surface->w);
  for (int q = 0; q < 4; ++q) {
    // Samples the middle of each quadrant, (16,16) to (48,48), away from the borders where lossy
    // coding mixes neighbouring colours.
    int x = 16 + (q % 2) * 32, y = 16 + (q / 2) * 32;
    uint32_t want = pixels[size_t(y) * 64 + x];
    uint32_t got = pixelAt(d.picture.surface, x, y);
    EXPECT_TRUE(near(want, got, 8)) << "quadrant " << q << ": " << hex(got);
  }
  EXPECT_TRUE(d.picture.icc.empty());
}

TEST_F(JxlDecoderTest, GreyComesOutAsGreyRgb) {
  std::string jxl = encode("grey.pgm", pgm(4, 1, {0, 64, 200, 255}), "-d 0");
  ASSERT_FALSE(jxl.empty());
  JxlBasicInfo info;
  ASSERT_TRUE(basicInfo(jxl, &info));
  // If cjxl had stored the grey as RGB, the pixels would still match and the grey path would go
  // untested.
  ASSERT_EQ(1u, info.num_color_channels) << "cjxl made no grey picture";
  Decoded d;
  decode(jxl, &d);
  // The levels are repeated in three channels: 64 is 0x40 and 200 is 0xc8.
  expectPixels(d, 4, 1, {0x000000, 0x404040, 0xc8c8c8, 0xffffff}, 0, "grey");
  EXPECT_TRUE(d.picture.icc.empty()) << "a grey with the sRGB curve needs no profile";
}

// The same four pixels with premultiplied alpha, as the cjxl of Debian 13 writes them with
// --premultiply=1 (which takes its input as premultiplied already) from red, half green, a
// transparent pixel and a quarter of #c86432; the cjxl of Debian 12 ignores the option.
const std::string premultipliedAlpha(
    "\xff\x0a\x00\x00\x06\x80\x01\x50\x02\x08\x10\x10\x00\x78\x00\x4b\x18\x8b\x15\x8e\xd2\x83\xee"
    "\x06\x00\x0e\x2a\xea\xf1\x03\xd8\x80\x8c\x9f\xbe\x6d\x88\x07\xfc\x8b\xe2\xbb\xdf\x5c\x06",
    45);

// libjxl gives premultiplied alpha as it is stored, which is the colour over black already.
TEST_F(JxlDecoderTest, AlphaIsCompositedOverBlack) {
  const std::string plain = encode(
      "alpha.pam", pamWithAlpha(4, 1, {0xffff0000, 0x8000ff00, 0x000000ff, 0x40c86432}), "-d 0");
  ASSERT_FALSE(plain.empty());
  for (const std::string *jxl : {&plain, &premultipliedAlpha}) {
    const char *what = jxl == &plain ? "alpha" : "premultiplied alpha";
    JxlBasicInfo info;
    ASSERT_TRUE(basicInfo(*jxl, &info)) << what;
    // Only the stored file may say that it is premultiplied, so the two passes cover both ways of
    // handling alpha.
    ASSERT_EQ(jxl == &premultipliedAlpha, info.alpha_premultiplied != 0) << what;
    Decoded d;
    decode(*jxl, &d);
    // Each colour is scaled by alpha/255. For 0x40c86432 alpha is 64, so 200, 100 and 50 become
    // about 50, 25 and 12.5, written 0x32190d; the tolerance of 1 allows for either rounding. Full
    // transparency gives black whatever the colour beneath.
    expectPixels(d, 4, 1, {0xff0000, 0x008000, 0x000000, 0x32190d}, 1, what);
  }
}

// cjxl keeps a JPEG's Exif orientation in the picture's header when it takes the JPEG over
// as it is.
TEST_F(JxlDecoderTest, TurnsThePictureAsTheFileAsks) {
  // Orientation 6 asks for a quarter turn clockwise, so the stored 40 x 30 has to come out as 30 x
  // 40. Unequal sides make a missing turn show in the size as well.
  std::string jpeg = jpeg_fixture::withSegment(jpeg_fixture::compress(40, 30, TJSAMP_444),
                                               jpeg_fixture::exifSegment(6));
  std::string jxl = encode("turned.jpg", jpeg, "--lossless_jpeg=1");
  ASSERT_FALSE(jxl.empty());
  JxlBasicInfo info;
  ASSERT_TRUE(basicInfo(jxl, &info));
  ASSERT_EQ(JXL_ORIENT_ROTATE_90_CW, info.orientation) << "cjxl did not keep the orientation";
  Decoded d;
  decode(jxl, &d);
  ASSERT_TRUE(d.ok) << d.error;
  // The header still says rotated, but the pixels are turned already. Passing the old value on
  // would have the picture turned twice.
  EXPECT_EQ(1, d.picture.orientation);
  ASSERT_EQ(30, d.picture.surface->w);
  ASSERT_EQ(40, d.picture.surface->h);
  // Turned a quarter clockwise: blue top left, red top right, white and green below.
  const uint32_t want[4] = {0x0000ff, 0xff0000, 0xffffff, 0x00ff00};
  for (int q = 0; q < 4; ++q) {
    // The middles of the quadrants of a 30 x 40 picture: x is 7 or 22, y is 10 or 30.
    uint32_t got = pixelAt(d.picture.surface, 7 + (q % 2) * 15, 10 + (q / 2) * 20);
    EXPECT_TRUE(near(want[q], got, 12)) << "quadrant " << q << ": " << hex(got);
  }
}

TEST_F(JxlDecoderTest, AnAnimationGivesItsFirstFrame) {
  // Three plain 4 x 4 frames in different colours, so a later frame or a blend of frames would
  // show at once.
  std::vector<Pixels> frames = {Pixels(16, 0xff0000), Pixels(16, 0x0000ff), Pixels(16, 0x00ff00)};
  std::string jxl = encode("animated.png", apng(4, 4, frames), "-d 0");
  ASSERT_FALSE(jxl.empty());
  JxlBasicInfo info;
  ASSERT_TRUE(basicInfo(jxl, &info));
  ASSERT_TRUE(info.have_animation) << "cjxl made no animation";
  Decoded d;
  decode(jxl, &d);
  expectPixels(d, 4, 4, frames[0], 0, "first frame");
}

// A lossless picture keeps the profile it came with, which the loader then converts from; a
// lossy one is given in sRGB by libjxl itself.
TEST_F(JxlDecoderTest, PicturesOutsideSrgbComeWithTheProfileOfTheirPixels) {
  std::vector<unsigned char> adobe = adobeLikeProfile();
  ASSERT_FALSE(adobe.empty());
  // Three unequal channels, none at an end of the range, so that a conversion between the profiles
  // changes the number.
  const uint32_t colour = 0x785a3c;
  std::string input = png(8, 8, Pixels(64, colour), iccChunk(adobe));

  std::string lossless = encode("adobe.png", input, "-d 0");
  ASSERT_FALSE(lossless.empty());
  Decoded kept;
  decode(lossless, &kept);
  // The pixels must be the untouched numbers of the file, for they have meaning only together with
  // the profile checked next. Had they been converted as well, applying the profile would convert
  // them twice.
  expectPixels(kept, 8, 8, Pixels(64, colour), 0, "lossless");
  EXPECT_EQ(adobe, kept.picture.icc);

  std::string lossy = encode("adobe.png", input, "-d 1");
  ASSERT_FALSE(lossy.empty());
  JxlBasicInfo info;
  ASSERT_TRUE(basicInfo(lossy, &info));
  // A file that kept its original profile would take the same path as the lossless one, and the
  // conversion inside libjxl would go untested.
  ASSERT_FALSE(info.uses_original_profile) << "cjxl made no lossy picture";
  Decoded converted;
  decode(lossy, &converted);
  EXPECT_TRUE(converted.picture.icc.empty());
  // The expected colour is LittleCMS's conversion of the same pixel. The tolerance of 4 covers the
  // lossy coding and the differences between two colour engines.
  expectPixels(converted, 8, 8, Pixels(64, inSrgb(adobe, colour)), 4, "lossy");

  // A gamma of its own in a PNG becomes a colour encoding rather than a profile.
  std::string gamma =
      encode("gamma.png", png(8, 8, Pixels(64, colour), pngChunk("gAMA", be32(100000))), "-d 0");
  ASSERT_FALSE(gamma.empty());
  // A gAMA chunk holds the gamma times 100000, so 100000 means 1.0, which is linear light. The
  // pixel numbers come back unchanged, and a profile must say how to read them.
  Decoded linear;
  decode(gamma, &linear);
  expectPixels(linear, 8, 8, Pixels(64, colour), 0, "linear");
  EXPECT_FALSE(linear.picture.icc.empty()) << "linear light is not sRGB";
}

// A small generator with a state of its own, so the noise is the same on each run and a failure
// can be repeated. The multiplication wraps at 32 bits as unsigned numbers do, and the upper half
// is returned because the low bits of such a generator repeat quickly.
uint32_t nextRandom(uint32_t *state) {
  *state = *state * 1103515245u + 12345u;
  return *state >> 16;
}

TEST_F(JxlDecoderTest, DamagedFilesFailWithAReason) {
  std::vector<unsigned char> rgb = jpeg_fixture::quadrants(32, 32);
  std::string input = "P6\n32 32\n255\n" + std::string(rgb.begin(), rgb.end());
  std::string bare = encode("good.ppm", input, "-d 0");
  std::string boxed = encode("good.ppm", input, "-d 1 --container=1");
  // The cuts below take up to 12 bytes from the front or half of the file; these minimum sizes
  // ensure that they really remove something.
  ASSERT_GT(bare.size(), 40u);
  ASSERT_GT(boxed.size(), 60u);
  uint32_t seed = 7;
  // Starts with the codestream's signature so that the noise gets past the first check. The
  // container case drops those two bytes again with substr(2).
  std::string noise = "\xFF\x0A";
  for (int i = 0; i < 300; ++i)
    noise += char(nextRandom(&seed));
  // An SDL 1.2 surface keeps its pitch in 16 bits: 16383 pixels of 4 bytes make 65532, which fits,
  // while 16384 make 65536, which does not. The last case is on the allowed side and so must fail
  // for its missing data instead.
  struct Case {
    const char *what;
    std::string bytes;
    const char *reason; // nullptr: any reason
  } cases[] = {
      {"nothing", "", "Not a JPEG XL file"},
      {"a JPEG", jpeg_fixture::compress(8, 8), "Not a JPEG XL file"},
      {"the signature alone", "\xFF\x0A", "cut short"},
      {"cut in the size header", bare.substr(0, 3), "cut short"},
      {"cut after the headers", bare.substr(0, 12), "cut short"},
      {"cut in half", bare.substr(0, bare.size() / 2), "cut short"},
      {"one byte short", bare.substr(0, bare.size() - 1), "cut short"},
      {"the container's signature alone", boxed.substr(0, 12), "cut short"},
      {"the container cut in half", boxed.substr(0, boxed.size() / 2), "cut short"},
      {"noise behind the signature", noise, nullptr},
      {"noise behind the container's signature", boxed.substr(0, 12) + noise.substr(2), nullptr},
      {"a million pixels square", claimingCodestream(1000000, 1000000),
       "is 1000000 pixels wide, more than the 16383"},
      {"a row wider than a surface", claimingCodestream(16384, 8),
       "is 16384 pixels wide, more than the 16383"},
      {"the widest row a surface holds, then nothing", claimingCodestream(16383, 8), "cut short"},
  };
  for (const Case &c : cases) {
    Decoded d;
    decode(c.bytes, &d);
    EXPECT_FALSE(d.ok) << c.what;
    // A failed decode must not leave a surface behind, not even a partly filled one.
    EXPECT_EQ(nullptr, d.picture.surface) << c.what;
    if (c.reason)
      EXPECT_NE(std::string::npos, d.error.find(c.reason)) << c.what << ": " << d.error;
    else
      EXPECT_FALSE(d.error.empty()) << c.what;
  }
}

} // namespace
