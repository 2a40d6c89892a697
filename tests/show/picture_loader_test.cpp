#include "show/picture_loader.h"

#include "prepare/hostile_files.h"
#include "show/changing_path.h"
#include "show/fit.h"
#include "show/grid.h"
#include "show/jpeg_fixture.h"
#include "show/pixel_convert.h"
#include "state/show_state.h"
#include "support/files.h"
#include "support/sdl_fixture.h"

#include <SDL_image.h>
#include <SDL_rotozoom.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <set>
#include <sstream>
#include <string>
#include <vector>
#include <zlib.h>

namespace {

using testing_support::CapturedStream;
using testing_support::TempDir;

// The scaling rule with zoomSurface, as the show did it before the loader; takes picture.
SDL_Surface *straightforwardScale(SDL_Surface *picture, const ScaleSettings &settings) {
  double zoomX = 1.0, zoomY = 1.0;
  bool scale = true;
  if (settings.cols == 1 && settings.rows == 1) {
    scale = picture->w != settings.width && picture->h != settings.height;
    zoomX = static_cast<double>(settings.width) / picture->w;
    zoomY = static_cast<double>(settings.height) / picture->h;
  } else {
    cellFactors(settings, picture->w, picture->h, &zoomX, &zoomY);
  }
  if (scale) {
    if (SDL_Surface *zoomed = zoomSurface(picture, zoomX, zoomY, 1)) {
      SDL_FreeSurface(picture);
      picture = zoomed;
    }
  }
  return picture;
}

// What the show did before the loader: IMG_Load, then the scaling rule.
SDL_Surface *straightforwardLoad(const char *path, const ScaleSettings &settings) {
  SDL_Surface *picture = IMG_Load(path);
  return picture ? straightforwardScale(picture, settings) : nullptr;
}

// A copy of picture turned a quarter clockwise, as EXIF orientation 6 asks; takes picture.
SDL_Surface *turnedClockwise(SDL_Surface *picture) {
  const SDL_PixelFormat *f = picture->format;
  SDL_Surface *turned = SDL_CreateRGBSurface(SDL_SWSURFACE, picture->h, picture->w, f->BitsPerPixel,
                                             f->Rmask, f->Gmask, f->Bmask, f->Amask);
  if (turned) {
    int bytes = f->BytesPerPixel;
    for (int y = 0; y < turned->h; ++y)
      for (int x = 0; x < turned->w; ++x)
        std::memcpy(static_cast<Uint8 *>(turned->pixels) + y * turned->pitch + x * bytes,
                    static_cast<const Uint8 *>(picture->pixels) +
                        (picture->h - 1 - x) * picture->pitch + y * bytes,
                    bytes);
  }
  SDL_FreeSurface(picture);
  return turned;
}

struct Mode {
  const char *name;
  int cols, rows;
  double gap;
  int width, height, layout;
};

const Mode modes[] = {
    {"single 640x480", 1, 1, 0.01, 640, 480, 0},
    {"single 1920x1080", 1, 1, 0.01, 1920, 1080, 0},
    {"grid 3x2", 3, 2, 0.01, 640, 480, 0},
    {"grid 9x9 staggered", 9, 9, 0.01, 640, 480, 3},
    {"strip 1x4 without gap", 1, 4, 0.0, 640, 480, 1},
    {"grid 2x2, gap nearly a whole cell", 2, 2, 0.999, 640, 480, 0},
};

Uint32 pixelAt(const SDL_Surface *s, int x, int y) {
  const Uint8 *p =
      static_cast<const Uint8 *>(s->pixels) + y * s->pitch + x * s->format->BytesPerPixel;
  Uint32 v = 0;
  std::memcpy(&v, p, s->format->BytesPerPixel);
  return v;
}

void expectColor(const SDL_Surface *s, int x, int y, const jpeg_fixture::Rgb &want,
                 const std::string &what) {
  Uint8 r, g, b;
  SDL_GetRGB(pixelAt(s, x, y), s->format, &r, &g, &b);
  EXPECT_NEAR(want.r, r, 40) << what << " at " << x << "," << y;
  EXPECT_NEAR(want.g, g, 40) << what << " at " << x << "," << y;
  EXPECT_NEAR(want.b, b, 40) << what << " at " << x << "," << y;
}

class PictureLoaderTest : public testing_support::SdlTest {
protected:
  void SetUp() override {
    SdlTest::SetUp();
    openScreen(640, 480, 32);
  }
  void apply(const Mode &m) {
    state.grid.cols = m.cols;
    state.grid.rows = m.rows;
    state.grid.gap = m.gap;
    state.settings.width = m.width;
    state.settings.height = m.height;
    state.grid.layoutMode = m.layout;
  }
  ScaleSettings scale() const { return scaleSettingsOf(state.settings, state.grid); }
  SDL_Rect placed(const SDL_Surface *picture) {
    state.grid.cellIndex = 4;
    SDL_Rect r;
    placePicture(state.grid, state.screen.surface, picture, &r);
    return r;
  }
  std::string file(const std::string &name, const std::string &content) {
    std::string path = dir.path() + "/" + name;
    jpeg_fixture::write(path, content);
    return path;
  }
  std::string bmp(const std::string &name, int w, int h) {
    std::string path = dir.path() + "/" + name;
    testing_support::writeBmp(path, w, h, 10, 200, 30);
    return path;
  }
  TempDir dir;
};

TEST_F(PictureLoaderTest, SizeAndPlaceAreThoseOfTheStraightforwardWay) {
  const int sizes[][2] = {{640, 480},   {640, 400},  {500, 480}, {1280, 960}, {1600, 1200},
                          {2001, 1333}, {333, 1000}, {100, 75},  {7, 5}};
  for (const auto &size : sizes) {
    int w = size[0], h = size[1];
    std::string upright = file("upright.jpg", jpeg_fixture::compress(w, h));
    std::string turned =
        file("turned.jpg",
             jpeg_fixture::withSegment(jpeg_fixture::compress(h, w), jpeg_fixture::exifSegment(6)));
    std::string other = bmp("other.bmp", w, h);
    for (const Mode &m : modes) {
      apply(m);
      SDL_Surface *reference = straightforwardLoad(upright.c_str(), scale());
      ASSERT_NE(nullptr, reference);
      bool scaled = reference->w != w || reference->h != h ||
                    !(m.cols == 1 && m.rows == 1 && (w == m.width || h == m.height));
      SDL_Rect want = placed(reference);
      struct Variant {
        const char *name;
        const std::string &path;
      } variants[] = {{"JPEG", upright}, {"JPEG turned by EXIF", turned}, {"BMP", other}};
      for (const Variant &v : variants) {
        std::string what =
            std::string(v.name) + " " + std::to_string(w) + "x" + std::to_string(h) + ", " + m.name;
        SDL_Surface *picture = loadScaledPicture(v.path.c_str(), scale());
        ASSERT_NE(nullptr, picture) << what;
        EXPECT_EQ(reference->w, picture->w) << what;
        EXPECT_EQ(reference->h, picture->h) << what;
        SDL_Rect got = placed(picture);
        EXPECT_EQ(want.x, got.x) << what;
        EXPECT_EQ(want.y, got.y) << what;
        // Everything zoomed, and every JPEG, comes in the prepared 32-bit layout.
        if (scaled || v.path != other) {
          EXPECT_EQ(32, picture->format->BitsPerPixel) << what;
          EXPECT_EQ(preparedRedMask, picture->format->Rmask) << what;
          EXPECT_EQ(0u, picture->format->Amask) << what;
        }
        SDL_FreeSurface(picture);
      }
      SDL_FreeSurface(reference);
    }
  }
}

TEST_F(PictureLoaderTest, UnusualAndDamagedFilesAreShownOrReportedAsIMG_LoadDoes) {
  std::string good = jpeg_fixture::compress(800, 600);
  size_t scan = good.find("\xFF\xDA");
  std::string jfif3 = good;
  jfif3[11] = 3;
  std::string ycck = jpeg_fixture::compress(800, 600, TJSAMP_444, 0, TJPF_CMYK);
  dir.makeDir("folder.jpg");
  struct Case {
    const char *name;
    std::string file;
    std::string content; // not written for the folder and the missing file
    bool shown;          // what IMG_Load makes of it, checked against IMG_Load itself below
    bool colorsKept;     // quadrant colours checked
  } cases[] = {
      {"progressive", "progressive.jpg",
       jpeg_fixture::compress(800, 600, TJSAMP_420, TJFLAG_PROGRESSIVE), true, true},
      {"grayscale", "gray.jpg", jpeg_fixture::compress(800, 600, TJSAMP_GRAY), true, false},
      {"CMYK (YCCK)", "cmyk.jpg", ycck, true, true},
      {"cut short in the scan", "cut.jpg", good.substr(0, (scan + good.size()) / 2), true, false},
      {"cut short in the header", "header.jpg", good.substr(0, scan - 30), false, false},
      {"a warning", "warning.jpg", jfif3, true, true},
      {"a warning, then an error", "error.jpg", jfif3.substr(0, jfif3.size() - 2) + "\xFF\x3A",
       false, false},
      {"JPEG content under a TGA name", "photo.tga", good, false, false},
      {"JPEG content under no extension", "photo", good, true, true},
      {"empty", "empty.jpg", "", false, false},
      {"text", "text.jpg", "no picture in here", false, false},
      {"folder", "folder.jpg", "", false, false},
      {"missing", "missing.jpg", "", false, false},
  };
  for (const Case &c : cases) {
    std::string path = dir.path() + "/" + c.file;
    if (c.file != "missing.jpg" && c.file != "folder.jpg")
      jpeg_fixture::write(path, c.content);
    SDL_Surface *reference = straightforwardLoad(path.c_str(), scale());
    std::string referenceError = SDL_GetError();
    CapturedStream err(2);
    SDL_Surface *picture = loadScaledPicture(path.c_str(), scale());
    ASSERT_EQ(c.shown, reference != nullptr) << c.name;
    ASSERT_EQ(c.shown, picture != nullptr) << c.name;
    if (!picture) {
      EXPECT_EQ("Couldn't load " + path + ": " + referenceError + "\n", err.text()) << c.name;
      continue;
    }
    EXPECT_EQ("", err.text()) << c.name;
    EXPECT_EQ(reference->w, picture->w) << c.name;
    EXPECT_EQ(reference->h, picture->h) << c.name;
    if (c.colorsKept) {
      for (int q = 0; q < 4; ++q)
        expectColor(picture, picture->w / 4 + (q % 2) * picture->w / 2,
                    picture->h / 4 + (q / 2) * picture->h / 2, jpeg_fixture::quadrantColors[q],
                    c.name);
    }
    SDL_FreeSurface(reference);
    SDL_FreeSurface(picture);
  }
}

TEST_F(PictureLoaderTest, FilesThatWouldBlockOrCrashSdlImageAreReported) {
  // FIFOs without a writer under the names of the loader's every way: its own JPEG decoder, a
  // camera raw decoder, SDL_image by name (TGA) and by content.
  std::vector<std::string> fifos;
  for (const char *name : {"00_dscf2602.jpg", "raw.dng", "named.tga", "no extension"}) {
    fifos.push_back(dir.path() + "/" + name);
    ASSERT_EQ(0, mkfifo(fifos.back().c_str(), 0600));
  }
  // An 18-byte TGA header of 0 x 0 pixels, and a GIF whose only image is 0 x 0.
  std::string tga = file("z.tga", std::string("\0\0\x02\0\0\0\0\0\0\0\0\0\0\0\0\0\x18\0", 18));
  std::string gif = file("z.gif", std::string("GIF89a\0\0\0\0\x80\0\0\0\0\0\xff\xff\xff,"
                                              "\0\0\0\0\0\0\0\0\0\x02\x02\x44\x01\0;",
                                              35));
  struct Case {
    std::string path;
    const char *why;
  } cases[] = {
      {fifos[0], "Not a regular file"},
      {fifos[1], "Not a regular file"},
      {fifos[2], "Not a regular file"},
      {fifos[3], "Not a regular file"},
      {tga, "The picture has no pixels"},
      {gif, "The picture has no pixels"},
      // SDL_image's GIF reader writes past a line it has no surface for.
      {file("wide.gif", hostile::crashingGif()),
       "is 16384 pixels wide, more than the 16383 a picture can have here"},
  };
  for (const Case &c : cases) {
    for (int grid = 0; grid < 2; ++grid) {
      state.grid.cols = state.grid.rows = grid ? 2 : 1;
      alarm(5); // a blocked open fails the test instead of hanging it
      CapturedStream err(2);
      EXPECT_EQ(nullptr, loadScaledPicture(c.path.c_str(), scale())) << c.path;
      EXPECT_EQ("Couldn't load " + c.path + ": " + c.why + "\n", err.text());
      alarm(0);
    }
  }
}

std::string le16(unsigned v) { return {char(v & 0xff), char(v >> 8 & 0xff)}; }
std::string le32(uint32_t v) { return le16(v & 0xffff) + le16(v >> 16); }
std::string be16(unsigned v) { return {char(v >> 8 & 0xff), char(v & 0xff)}; }
std::string be32(uint32_t v) { return be16(v >> 16) + be16(v & 0xffff); }

// An RGB PNG of one colour.
std::string png(uint32_t w, uint32_t h) {
  std::string rows;
  for (uint32_t y = 0; y < h; ++y)
    for (uint32_t x = 0, filter = 1; x < w; ++x, filter = 0)
      rows += (filter ? std::string(1, '\0') : "") + "\xc8\x1e\x0a";
  uLongf size = compressBound(rows.size());
  std::string deflated(size, '\0');
  compress2(reinterpret_cast<Bytef *>(&deflated[0]), &size,
            reinterpret_cast<const Bytef *>(rows.data()), rows.size(), 9);
  deflated.resize(size);
  auto chunk = [](const std::string &type, const std::string &data) {
    std::string typed = type + data;
    return be32(uint32_t(data.size())) + typed +
           be32(uint32_t(crc32(0, reinterpret_cast<const Bytef *>(typed.data()), typed.size())));
  };
  return "\x89PNG\r\n\x1a\n" + chunk("IHDR", be32(w) + be32(h) + std::string("\x08\x02\0\0\0", 5)) +
         chunk("IDAT", deflated) + chunk("IEND", "");
}

// A GIF of one colour, its LZW codes three bits each: every two pixels follow a clear code, so
// that the table never grows.
std::string gif(unsigned w, unsigned h) {
  std::string packed;
  int bits = 0;
  auto put = [&](unsigned code) {
    for (int i = 0; i < 3; ++i, ++bits) {
      if (bits % 8 == 0)
        packed += '\0';
      packed.back() = char(packed.back() | ((code >> i) & 1) << (bits % 8));
    }
  };
  for (unsigned long left = (unsigned long)w * h; left > 0; left -= std::min(left, 2ul)) {
    put(4);
    for (unsigned long i = 0; i < std::min(left, 2ul); ++i)
      put(0);
  }
  put(5);
  std::string blocks;
  for (size_t at = 0; at < packed.size(); at += 255)
    blocks += char(std::min<size_t>(255, packed.size() - at)) + packed.substr(at, 255);
  return "GIF89a" + le16(w) + le16(h) + std::string("\x80\0\0\xc8\x1e\x0a\0\0\0", 9) + "," +
         le16(0) + le16(0) + le16(w) + le16(h) + std::string(1, '\0') + "\x02" + blocks +
         std::string(1, '\0') + ";";
}

// A P6 PNM of one colour.
std::string pnm(unsigned w, unsigned h) {
  std::string pixels;
  for (unsigned long i = 0; i < (unsigned long)w * h; ++i)
    pixels += "\xc8\x1e\x0a";
  return "P6\n# made for a test\n" + std::to_string(w) + " " + std::to_string(h) + "\n255\n" +
         pixels;
}

// A picture claiming w x h in a header of its format, with no pixels after it (or too few).
std::string tgaHeader(unsigned w, unsigned h) {
  return std::string("\0\0\x02\0\0\0\0\0\0\0\0\0", 12) + le16(w) + le16(h) + "\x18\x20";
}
std::string pcxHeader(unsigned w, unsigned h) {
  return std::string("\x0a\x05\x01\x08\0\0\0\0", 8) + le16(w - 1) + le16(h - 1) +
         std::string(116, '\0');
}
std::string tiffHeader(unsigned w, unsigned h) {
  // The width a SHORT, the height a LONG, as writers store either.
  return std::string("II*\0", 4) + le32(8) + le16(2) + le16(256) + le16(3) + le32(1) + le16(w) +
         le16(0) + le16(257) + le16(4) + le32(1) + le32(h) + le32(0);
}
std::string xcfHeader(unsigned w, unsigned h) {
  return std::string("gimp xcf file\0", 14) + be32(w) + be32(h) + be32(0) + be32(0) + be32(0) +
         be32(0) + be32(0);
}
std::string lbmHeader(unsigned w, unsigned h) {
  std::string bmhd =
      be16(w) + be16(h) + std::string("\0\0\0\0\x08\0\0\0\0\0\x0a\x0b", 12) + be16(w) + be16(h);
  std::string form =
      "ILBM" + std::string("BMHD") + be32(uint32_t(bmhd.size())) + bmhd + "BODY" + be32(0);
  return "FORM" + be32(uint32_t(form.size())) + form;
}
std::string xpm(unsigned w, unsigned h) {
  std::string text = "/* XPM */\nstatic char *picture[] = {\n/* columns rows colours chars */\n\"" +
                     std::to_string(w) + " " + std::to_string(h) + " 1 1\",\n\"a c #c81e0a\",\n";
  for (unsigned y = 0; y < h; ++y)
    text += "\"" + std::string(w, 'a') + "\",\n";
  return text + "};\n";
}
std::string xvHeader(unsigned w, unsigned h) {
  return "P7 332\n#XVVERSION:Version 2.28  Rev: 9/26/92\n#END_OF_COMMENTS\n" + std::to_string(w) +
         " " + std::to_string(h) + " 255\n";
}
std::string bmpHeader(unsigned w, int32_t h) {
  return "BM" + le32(54) + le32(0) + le32(54) + le32(40) + le32(w) + le32(uint32_t(h)) + le16(1) +
         le16(24) + std::string(24, '\0');
}

// SDL 1.2 holds no picture 16384 pixels wide or 65536 high. SDL_image asks for one anyway and
// says "Out of memory" (or, for a GIF, crashes); the loader reads the size first and says why.
// A picture one pixel smaller loads, and so does a JPEG that is decoded at a smaller DCT scale.
TEST_F(PictureLoaderTest, PicturesTooLargeForSdlAreRefusedWithTheirSize) {
  const std::string wide = "is 16384 pixels wide, more than the 16383 a picture can have here";
  std::string jpeg = jpeg_fixture::compress(20000, 100);
  struct Case {
    const char *name;
    std::string content;
    bool fit;
    std::string why; // empty: loads
  } cases[] = {
      {"wide.png", png(16384, 10), false, wide},
      {"widest.png", png(16383, 10), false, ""},
      {"high.png", png(10, 65536), false,
       "is 65536 pixels high, more than the 65535 a picture can have here"},
      {"highest.png", png(10, 65535), false, ""},
      {"wide.bmp", bmpHeader(16384, 10), false, wide},
      {"high top-down.bmp", bmpHeader(10, -70000), false,
       "is 70000 pixels high, more than the 65535 a picture can have here"},
      {"wide.gif", gif(16384, 10), false, wide},
      {"widest.gif", gif(16383, 10), false, ""},
      {"wide.ppm", pnm(16384, 2), false, wide},
      {"widest.ppm", pnm(16383, 2), false, ""},
      {"wide.xpm", xpm(16384, 1), false, wide},
      {"widest.xpm", xpm(16383, 1), false, ""},
      {"wide.tga", tgaHeader(16384, 10), false, wide},
      {"wide.pcx", pcxHeader(16384, 10), false, wide},
      {"wide.tif", tiffHeader(16384, 10), false, wide},
      {"high.tif", tiffHeader(10, 70000), false,
       "is 70000 pixels high, more than the 65535 a picture can have here"},
      {"wide.xcf", xcfHeader(16384, 10), false, wide},
      // SDL_image makes an LBM's rows whole 16-pixel words wide.
      {"rounded up.lbm", lbmHeader(16369, 10), false, wide},
      {"wide.xv", xvHeader(16384, 10), false, wide},
      // 20000 x 100: stretched to 480 high it is decoded whole, fitted to 640 x 3 at an eighth.
      {"wide.jpg", jpeg, false,
       "is 20000 pixels wide, more than the 16383 a picture can have here"},
      {"fitted.jpg", jpeg, true, ""},
  };
  for (const Case &c : cases) {
    std::string path = file(c.name, c.content);
    state.settings.fit = c.fit;
    CapturedStream err(2);
    SDL_Surface *picture = loadScaledPicture(path.c_str(), scale());
    std::string said = err.text();
    if (c.why.empty()) {
      EXPECT_NE(nullptr, picture) << c.name << ": " << said;
      // Only the wide ones: SDL_gfx's zoomer runs past its counters for pictures tens of
      // thousands of rows high.
      if (picture && std::string(c.name).rfind("widest", 0) == 0) {
        // Stretched to the window, in the file's colour.
        EXPECT_EQ(640, picture->w) << c.name;
        expectColor(picture, 320, 240, {200, 30, 10}, c.name);
      }
    } else {
      EXPECT_EQ(nullptr, picture) << c.name;
      EXPECT_EQ("Couldn't load " + path + ": " + c.why + "\n", said) << c.name;
    }
    if (picture)
      SDL_FreeSurface(picture);
  }
}

// Headers one pixel within the limit are left to SDL_image, which finds them cut short.
TEST_F(PictureLoaderTest, HeadersWithinTheLimitAreLeftToSdlImage) {
  struct Case {
    const char *name;
    std::string content;
  } cases[] = {
      {"widest.tga", tgaHeader(16383, 10)},  {"widest.pcx", pcxHeader(16383, 10)},
      {"widest.tif", tiffHeader(16383, 10)}, {"widest.xcf", xcfHeader(16383, 10)},
      {"widest.lbm", lbmHeader(16368, 10)},  {"widest.xv", xvHeader(16383, 10)},
      {"widest.bmp", bmpHeader(16383, 10)},  {"highest.tif", tiffHeader(10, 65535)},
  };
  for (const Case &c : cases) {
    std::string path = file(c.name, c.content);
    CapturedStream err(2);
    SDL_Surface *reference = IMG_Load(path.c_str());
    std::string referenceError = SDL_GetError();
    SDL_Surface *picture = loadScaledPicture(path.c_str(), scale());
    EXPECT_EQ(reference != nullptr, picture != nullptr) << c.name;
    if (picture) {
      SDL_FreeSurface(picture);
    } else {
      // libtiff writes its own complaints before the loader's line.
      std::string said = err.text();
      std::string line = "Couldn't load " + path + ": " + referenceError + "\n";
      EXPECT_EQ(line, said.substr(said.size() - std::min(said.size(), line.size()))) << c.name;
    }
    if (reference)
      SDL_FreeSurface(reference);
  }
}

// A picture swapped for a FIFO, a folder or nothing at any moment, also between the loader's
// look at its name and its open of it: the loader never waits, and gives one of the reasons it
// gives for each of them when it is there to stay.
TEST_F(PictureLoaderTest, APictureSwappedForAFifoIsNeverWaitedOn) {
  using testing_support::ChangingPath;
  std::string picture = testing_support::readFile(bmp("picture.bmp", 8, 6));
  std::string path = dir.path() + "/turning.bmp";
  std::string lines;
  {
    ChangingPath changing(path, picture,
                          {ChangingPath::fifo, ChangingPath::missing, ChangingPath::folder,
                           ChangingPath::fifo, ChangingPath::file, ChangingPath::missing});
    CapturedStream err(2);
    for (int i = 0; i < 20000 && !changing.blocked(); ++i) {
      if (SDL_Surface *p = loadScaledPicture(path.c_str(), scale()))
        SDL_FreeSurface(p);
      changing.returned();
    }
    EXPECT_FALSE(changing.blocked());
    lines = err.text();
  }
  // What the loader says of the path while it stays missing, a folder, a FIFO.
  std::set<std::string> reasons;
  CapturedStream err(2);
  for (int s : {0, 1, 2}) {
    if (s == 1)
      dir.makeDir("turning.bmp");
    if (s == 2) {
      rmdir(path.c_str());
      mkfifo(path.c_str(), 0600);
    }
    EXPECT_EQ(nullptr, loadScaledPicture(path.c_str(), scale()));
  }
  std::istringstream steady(err.text());
  for (std::string line; std::getline(steady, line);)
    reasons.insert(line);
  EXPECT_EQ(3u, reasons.size());
  std::istringstream said(lines);
  for (std::string line; std::getline(said, line);)
    ASSERT_EQ(1u, reasons.count(line)) << line;
}

TEST_F(PictureLoaderTest, PicturesWithAPaletteKeepItAndOnlyTheirOwnColourKey) {
  // A 2 x 2 GIF of red and blue, and an 8-bit BMP with a grey ramp.
  const unsigned char gif[] = {'G', 'I', 'F', '8', '9', 'a', 2,   0,    2,    0,    0x80, 0,
                               0,   255, 0,   0,   0,   0,   255, ',',  0,    0,    0,    0,
                               2,   0,   2,   0,   0,   2,   3,   0x44, 0x02, 0x05, 0,    ';'};
  std::string gifPath =
      file("two.gif", std::string(reinterpret_cast<const char *>(gif), sizeof gif));
  SDL_Surface *eight = SDL_CreateRGBSurface(SDL_SWSURFACE, 40, 30, 8, 0, 0, 0, 0);
  SDL_Color ramp[256];
  for (int i = 0; i < 256; ++i)
    ramp[i] = {Uint8(i), Uint8(255 - i), Uint8(i / 2), 0};
  SDL_SetColors(eight, ramp, 0, 256);
  std::string bmpPath = dir.path() + "/eight.bmp";
  SDL_SaveBMP(eight, bmpPath.c_str());
  SDL_FreeSurface(eight);
  // The same GIF with index 1 (blue) transparent.
  std::string keyed(reinterpret_cast<const char *>(gif), 19);
  keyed += std::string("\x21\xF9\x04\x01\x00\x00\x01\x00", 8);
  keyed += std::string(reinterpret_cast<const char *>(gif) + 19, sizeof gif - 19);
  std::string keyedPath = file("keyed.gif", keyed);
  const Mode wholeCellGap = {"grid 2x2, gap of a whole cell", 2, 2, 1.0, 640, 480, 0};
  for (const std::string &path : {gifPath, bmpPath, keyedPath}) {
    for (const Mode &m : modes) {
      apply(m);
      SDL_Surface *reference = IMG_Load(path.c_str());
      ASSERT_NE(nullptr, reference);
      SDL_Surface *picture = loadScaledPicture(path.c_str(), scale());
      ASSERT_NE(nullptr, picture);
      // zoomSurface keys index 0 of every 8-bit result; only the picture's own key may stay.
      EXPECT_EQ(reference->flags & SDL_SRCCOLORKEY, picture->flags & SDL_SRCCOLORKEY)
          << path << ", " << m.name;
      if (reference->flags & SDL_SRCCOLORKEY) {
        EXPECT_EQ(reference->format->colorkey, picture->format->colorkey) << path;
      }
      SDL_FreeSurface(picture);
      SDL_FreeSurface(reference);
    }
    apply(wholeCellGap);
    SDL_Surface *picture = loadScaledPicture(path.c_str(), scale());
    ASSERT_NE(nullptr, picture);
    EXPECT_EQ(path == keyedPath, (picture->flags & SDL_SRCCOLORKEY) != 0) << path << ", gap 1";
    SDL_FreeSurface(picture);
  }
  for (const std::string &path : {gifPath, bmpPath}) {
    for (const Mode &m : {modes[0], modes[2]}) {
      apply(m);
      SDL_Surface *reference = IMG_Load(path.c_str());
      ASSERT_NE(nullptr, reference);
      SDL_Surface *picture = loadScaledPicture(path.c_str(), scale());
      ASSERT_NE(nullptr, picture);
      ASSERT_EQ(8, picture->format->BitsPerPixel) << path << ", " << m.name;
      ASSERT_NE(nullptr, picture->format->palette);
      ASSERT_EQ(reference->format->palette->ncolors, picture->format->palette->ncolors);
      for (int i = 0; i < picture->format->palette->ncolors; ++i) {
        const SDL_Color &a = reference->format->palette->colors[i];
        const SDL_Color &b = picture->format->palette->colors[i];
        ASSERT_TRUE(a.r == b.r && a.g == b.g && a.b == b.b) << path << " colour " << i;
      }
      SDL_FreeSurface(picture);
      SDL_FreeSurface(reference);
    }
  }
}

// For each orientation, the stored quadrant (0 top left, 1 top right, 2 bottom left, 3 bottom
// right) that ends up in each upright corner, in the same order.
const int cornerSource[9][4] = {{},           {0, 1, 2, 3}, {1, 0, 3, 2},
                                {3, 2, 1, 0}, {2, 3, 0, 1}, {0, 2, 1, 3},
                                {2, 0, 3, 1}, {3, 1, 2, 0}, {1, 3, 0, 2}};

TEST_F(PictureLoaderTest, ExifOrientationTurnsThePictureUpright) {
  const int w = 96, h = 64;
  for (int o = 1; o <= 8; ++o) {
    std::string path =
        file("o.jpg", jpeg_fixture::withSegment(jpeg_fixture::compress(w, h),
                                                jpeg_fixture::exifSegment(o, o % 2)));
    bool swap = o >= 5;
    int uprightW = swap ? h : w, uprightH = swap ? w : h;
    Mode unscaled = {"single, own size", 1, 1, 0.01, uprightW, 480, 0};
    for (const Mode &m : {unscaled, modes[0], modes[2]}) {
      apply(m);
      SDL_Surface *picture = loadScaledPicture(path.c_str(), scale());
      ASSERT_NE(nullptr, picture);
      std::string what = "orientation " + std::to_string(o) + ", " + m.name;
      if (m.width == uprightW) {
        EXPECT_EQ(uprightW, picture->w) << what;
        EXPECT_EQ(uprightH, picture->h) << what;
      }
      for (int corner = 0; corner < 4; ++corner) {
        int x = corner % 2 ? picture->w - 1 - picture->w / 8 : picture->w / 8;
        int y = corner / 2 ? picture->h - 1 - picture->h / 8 : picture->h / 8;
        expectColor(picture, x, y, jpeg_fixture::quadrantColors[cornerSource[o][corner]],
                    what + ", corner " + std::to_string(corner));
      }
      SDL_FreeSurface(picture);
    }
  }
}

TEST_F(PictureLoaderTest, CmykJpegsAreTurnedUprightToo) {
  const int w = 96, h = 64;
  std::string ycck = jpeg_fixture::compress(w, h, TJSAMP_444, 0, TJPF_CMYK);
  apply({"single, own size", 1, 1, 0.01, w, 480, 0});
  SDL_Surface *stored = loadScaledPicture(file("stored.jpg", ycck).c_str(), scale());
  ASSERT_NE(nullptr, stored);
  for (int o = 1; o <= 8; ++o) {
    std::string path = file("o.jpg", jpeg_fixture::withSegment(ycck, jpeg_fixture::exifSegment(o)));
    const Uint32 corners[4] = {pixelAt(stored, 0, 0), pixelAt(stored, w - 1, 0),
                               pixelAt(stored, 0, h - 1), pixelAt(stored, w - 1, h - 1)};
    bool swap = o >= 5;
    apply({"single, own size", 1, 1, 0.01, swap ? h : w, 480, 0});
    SDL_Surface *picture = loadScaledPicture(path.c_str(), scale());
    ASSERT_NE(nullptr, picture);
    ASSERT_EQ(swap ? h : w, picture->w) << o;
    ASSERT_EQ(swap ? w : h, picture->h) << o;
    for (int corner = 0; corner < 4; ++corner) {
      int x = corner % 2 ? picture->w - 1 : 0;
      int y = corner / 2 ? picture->h - 1 : 0;
      EXPECT_EQ(corners[cornerSource[o][corner]], pixelAt(picture, x, y))
          << "orientation " << o << ", corner " << corner;
    }
    SDL_FreeSurface(picture);
  }
  SDL_FreeSurface(stored);
}

// Factors of zero or below give what zoomSurface itself makes of them (a negative one mirrors),
// after the picture is turned upright.
TEST_F(PictureLoaderTest, AGapOfAWholeCellOrMoreTurnsThenKeepsTheStraightforwardWay) {
  std::string plain = jpeg_fixture::compress(80, 60);
  std::string turned =
      file("turned.jpg", jpeg_fixture::withSegment(plain, jpeg_fixture::exifSegment(6)));
  std::string upright = file("upright.jpg", plain);
  for (const std::string &path : {turned, upright}) {
    for (double gap : {1.0, 1.5}) {
      std::string what = path.substr(dir.path().size() + 1) + ", gap " + std::to_string(gap);
      apply({"grid 2x2", 2, 2, gap, 640, 480, 0});
      SDL_Surface *reference = IMG_Load(path.c_str());
      ASSERT_NE(nullptr, reference) << what;
      if (path == turned)
        reference = turnedClockwise(reference);
      ASSERT_NE(nullptr, reference) << what;
      reference = straightforwardScale(reference, scale());
      SDL_Surface *picture = loadScaledPicture(path.c_str(), scale());
      ASSERT_NE(nullptr, picture) << what;
      ASSERT_EQ(reference->w, picture->w) << what;
      ASSERT_EQ(reference->h, picture->h) << what;
      EXPECT_EQ(reference->format->Amask, picture->format->Amask) << what;
      for (int y = 0; y < picture->h; ++y)
        for (int x = 0; x < picture->w; ++x)
          ASSERT_EQ(pixelAt(reference, x, y), pixelAt(picture, x, y))
              << what << " at " << x << "," << y;
      SDL_FreeSurface(picture);
      SDL_FreeSurface(reference);
    }
  }
}

// 80 x 60 in the four quadrant colours, as a picture with a palette and as a true-colour one.
struct QuadrantPictures {
  std::string eightBmp, gif, rgbBmp, rgbaPng;
};

QuadrantPictures writeQuadrants(const std::string &dir) {
  SDL_Surface *eight = SDL_CreateRGBSurface(SDL_SWSURFACE, 80, 60, 8, 0, 0, 0, 0);
  SDL_Color colours[4];
  for (int q = 0; q < 4; ++q) {
    const jpeg_fixture::Rgb &c = jpeg_fixture::quadrantColors[q];
    colours[q] = {c.r, c.g, c.b, 0};
  }
  SDL_SetColors(eight, colours, 0, 4);
  for (int y = 0; y < 60; ++y)
    for (int x = 0; x < 80; ++x)
      static_cast<Uint8 *>(eight->pixels)[y * eight->pitch + x] = Uint8((y >= 30) * 2 + (x >= 40));
  QuadrantPictures p{dir + "/eight.bmp", dir + "/eight.gif", dir + "/rgb.bmp", dir + "/rgba.png"};
  SDL_SaveBMP(eight, p.eightBmp.c_str());
  SDL_Surface *rgb = SDL_CreateRGBSurface(SDL_SWSURFACE, 80, 60, 24, 0xff, 0xff00, 0xff0000, 0);
  SDL_BlitSurface(eight, nullptr, rgb, nullptr);
  SDL_SaveBMP(rgb, p.rgbBmp.c_str());
  SDL_FreeSurface(rgb);
  SDL_FreeSurface(eight);
  testing_support::runQuietly("convert " + p.eightBmp + " " + p.gif);
  testing_support::runQuietly("convert " + p.eightBmp + " PNG32:" + p.rgbaPng);
  return p;
}

// A grid gap of a whole cell gives zoom factors of zero, a larger one factors below zero, which
// zoomSurface takes for a mirror; its own 8-bit zoomer crashed on that. A picture with a palette
// comes at the size and with the corners a true-colour picture gets, still in its palette; a
// true-colour one exactly as zoomSurface makes it. Without a grid the gap changes nothing.
TEST_F(PictureLoaderTest, AGapOfAWholeCellOrMoreZoomsPicturesWithAPaletteAsTrueColourOnes) {
  QuadrantPictures files = writeQuadrants(dir.path());
  SDL_Surface *prepared = createPreparedSurface(1, 1);
  ASSERT_NE(nullptr, prepared);
  struct Picture {
    const std::string &path;
    int bits; // as SDL_image gives it
  } pictures[] = {{files.eightBmp, 8}, {files.gif, 8}, {files.rgbBmp, 24}, {files.rgbaPng, 32}};
  const Mode grids[] = {{"single", 1, 1, 0, 640, 480, 0},
                        {"grid 2x2", 2, 2, 0, 640, 480, 0},
                        {"grid 3x2", 3, 2, 0, 640, 480, 0}};
  for (const Picture &p : pictures) {
    for (double gap : {1.0, 1.5}) {
      for (Mode m : grids) {
        m.gap = gap;
        apply(m);
        std::string what =
            p.path.substr(dir.path().size() + 1) + ", " + m.name + ", gap " + std::to_string(gap);
        // The true-colour way: the picture in 32 bits, zoomed by the factors as they are.
        SDL_Surface *loaded = IMG_Load(p.path.c_str());
        ASSERT_NE(nullptr, loaded) << what;
        ASSERT_EQ(p.bits, loaded->format->BitsPerPixel) << what;
        SDL_Surface *reference = straightforwardScale(
            SDL_ConvertSurface(loaded, prepared->format, SDL_SWSURFACE), scale());
        SDL_FreeSurface(loaded);
        ASSERT_NE(nullptr, reference) << what;
        SDL_Surface *picture = loadScaledPicture(p.path.c_str(), scale());
        ASSERT_NE(nullptr, picture) << what;
        ASSERT_EQ(reference->w, picture->w) << what;
        ASSERT_EQ(reference->h, picture->h) << what;
        EXPECT_EQ(p.bits == 8 ? 8 : 32, picture->format->BitsPerPixel) << what;
        for (int corner = 0; corner < 4; ++corner) {
          int x = corner % 2 ? picture->w - 1 : 0;
          int y = corner / 2 ? picture->h - 1 : 0;
          Uint8 r, g, b, wantR, wantG, wantB;
          SDL_GetRGB(pixelAt(picture, x, y), picture->format, &r, &g, &b);
          SDL_GetRGB(pixelAt(reference, x, y), reference->format, &wantR, &wantG, &wantB);
          EXPECT_TRUE(r == wantR && g == wantG && b == wantB)
              << what << ", corner " << corner << ": " << int(r) << "," << int(g) << "," << int(b)
              << " for " << int(wantR) << "," << int(wantG) << "," << int(wantB);
        }
        if (p.bits == 32) {
          // Against zoomSurface's own result for the picture as SDL_image gave it.
          SDL_Surface *own = straightforwardLoad(p.path.c_str(), scale());
          ASSERT_NE(nullptr, own) << what;
          ASSERT_EQ(own->w, picture->w) << what;
          for (int y = 0; y < picture->h; ++y)
            ASSERT_EQ(0, std::memcmp(static_cast<Uint8 *>(own->pixels) + y * own->pitch,
                                     static_cast<Uint8 *>(picture->pixels) + y * picture->pitch,
                                     size_t(picture->w) * 4))
                << what << ", row " << y;
          SDL_FreeSurface(own);
        }
        SDL_FreeSurface(picture);
        SDL_FreeSurface(reference);
      }
    }
  }
  SDL_FreeSurface(prepared);
}

// With -fit: the box is the window or the cell, the picture keeps its proportions inside it and
// everything else is black.
TEST_F(PictureLoaderTest, FitKeepsProportionsInsideABlackFrameOfTheBox) {
  state.settings.fit = true;
  struct Case {
    int w, h;
    Mode mode;
    int boxW, boxH;
    FitRect inside;
  } cases[] = {
      {1500, 1000, modes[0], 640, 480, {0, 27, 640, 427}},    // 3:2 photo
      {600, 900, modes[0], 640, 480, {160, 0, 320, 480}},     // portrait
      {300, 300, modes[1], 1920, 1080, {420, 0, 1080, 1080}}, // square, enlarged
      {8, 6, modes[0], 640, 480, {0, 0, 640, 480}},           // tiny, enlarged, no margin
      {640, 400, modes[0], 640, 480, {0, 40, 640, 400}},      // only centred
      {4000, 100, modes[2], 211, 238, {0, 116, 211, 5}},      // huge strip in a 3 x 2 cell
      {400, 800, modes[2], 211, 238, {46, 0, 119, 238}},      // portrait in that cell
      {400, 300, modes[4], 640, 120, {240, 0, 160, 120}},     // strip layout, no gap
  };
  for (const Case &c : cases) {
    apply(c.mode);
    std::string jpeg = file("fit.jpg", jpeg_fixture::compress(c.w, c.h));
    std::string other = bmp("fit.bmp", c.w, c.h);
    for (const std::string &path : {jpeg, other}) {
      std::string what = path.substr(path.size() - 3) + " " + std::to_string(c.w) + "x" +
                         std::to_string(c.h) + ", " + c.mode.name;
      SDL_Surface *picture = loadScaledPicture(path.c_str(), scale());
      ASSERT_NE(nullptr, picture) << what;
      ASSERT_EQ(c.boxW, picture->w) << what;
      ASSERT_EQ(c.boxH, picture->h) << what;
      const FitRect &r = c.inside;
      // Black up to the picture's edge on every side, the picture's own colours inside it.
      for (int y = 0; y < c.boxH; y += std::max(1, c.boxH / 40)) {
        for (int x = 0; x < c.boxW; x += std::max(1, c.boxW / 40)) {
          Uint8 red, green, blue;
          SDL_GetRGB(pixelAt(picture, x, y), picture->format, &red, &green, &blue);
          bool inside = x >= r.x && x < r.x + r.w && y >= r.y && y < r.y + r.h;
          if (!inside) {
            ASSERT_EQ(0, red + green + blue) << what << " margin at " << x << "," << y;
          } else if (path == other) {
            ASSERT_TRUE(red == 10 && green == 200 && blue == 30) << what << " at " << x << "," << y;
          }
        }
      }
      // Tiny pictures blur when enlarged; their colours are not checked.
      if (path == jpeg && c.w > 32 && c.h > 32) {
        for (int q = 0; q < 4; ++q)
          expectColor(picture, r.x + r.w / 4 + (q % 2) * r.w / 2, r.y + r.h / 4 + (q / 2) * r.h / 2,
                      jpeg_fixture::quadrantColors[q], what);
      }
      SDL_FreeSurface(picture);
    }
  }
}

TEST_F(PictureLoaderTest, FitStandsExifTurnedPortraitsUprightInTheirProportions) {
  // Stored as a 96 x 64 landscape; orientations 5 to 8 make it a 64 x 96 portrait.
  state.settings.fit = true;
  apply(modes[0]);
  for (int o = 1; o <= 8; ++o) {
    std::string path = file("o.jpg", jpeg_fixture::withSegment(jpeg_fixture::compress(96, 64),
                                                               jpeg_fixture::exifSegment(o)));
    SDL_Surface *picture = loadScaledPicture(path.c_str(), scale());
    ASSERT_NE(nullptr, picture);
    ASSERT_EQ(640, picture->w);
    ASSERT_EQ(480, picture->h);
    FitRect r = o >= 5 ? FitRect{160, 0, 320, 480} : FitRect{0, 27, 640, 427};
    std::string what = "orientation " + std::to_string(o);
    for (int corner = 0; corner < 4; ++corner) {
      int x = r.x + (corner % 2 ? r.w - 1 - r.w / 8 : r.w / 8);
      int y = r.y + (corner / 2 ? r.h - 1 - r.h / 8 : r.h / 8);
      expectColor(picture, x, y, jpeg_fixture::quadrantColors[cornerSource[o][corner]],
                  what + ", corner " + std::to_string(corner));
    }
    expectColor(picture, r.x / 2, r.y / 2, {0, 0, 0}, what + ", margin");
    expectColor(picture, 639 - r.x / 2, 479 - r.y / 2, {0, 0, 0}, what + ", margin");
    SDL_FreeSurface(picture);
  }
}

TEST_F(PictureLoaderTest, JpegsAreDecodedAtTheScaleOfTheSizeTheyAreShownAt) {
  struct Case {
    bool fit;
    int w, h, orientation;
    Mode mode;
    DctScale expected;
  } cases[] = {
      // A portrait turned by EXIF on a 16:9 screen: fitted 720 x 1080 needs only a quarter,
      // stretched to the whole screen it needs a half.
      {true, 6000, 4000, 6, modes[1], {1, 4}},
      {false, 6000, 4000, 6, modes[1], {1, 2}},
      {true, 4000, 6000, 1, modes[1], {1, 4}},
      {true, 6000, 4000, 1, modes[1], {1, 2}},
      {true, 6000, 4000, 1, modes[0], {1, 8}},
      {true, 6000, 4000, 1, modes[3], {1, 8}},
      {true, 640, 480, 1, modes[0], {1, 1}},
      {true, 1280, 960, 1, modes[0], {1, 2}},
      {true, 1278, 958, 1, modes[0], {1, 1}},
      // A wide strip fitted to 640 x 160 can go at half size; stretched to 480 high it cannot.
      {true, 2000, 500, 1, modes[0], {1, 2}},
      {false, 2000, 500, 1, modes[0], {1, 1}},
  };
  for (const Case &c : cases) {
    apply(c.mode);
    state.settings.fit = c.fit;
    DctScale s = jpegDecodeScale(c.w, c.h, c.orientation, scale());
    EXPECT_EQ(c.expected.denom, s.denom * c.expected.num / s.num)
        << (c.fit ? "fit " : "") << c.w << "x" << c.h << " orientation " << c.orientation << ", "
        << c.mode.name;
  }
}

} // namespace
