#include "show/picture_loader.h"

#include "show/avif_decoder.h"
#include "show/colour_profile.h"
#include "show/decoded_picture.h"
#include "show/embedded_profile.h"
#include "show/fit.h"
#include "show/grid.h"
#include "show/heif_decoder.h"
#include "show/jpeg_decoder.h"
#include "show/jpeg_markers.h"
#include "show/jxl_decoder.h"
#include "show/orientation.h"
#include "show/picture_sides.h"
#include "show/pixel_convert.h"
#include "show/raw_decoder.h"
#include "show/resample.h"
#include "show/webp_decoder.h"

#include <SDL_image.h>
#include <SDL_rotozoom.h>
#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

namespace {

// The scaling rule for an upright picture of w x h: whether it is zoomed, by which factors,
// and the size zoomSurface would give it. With -fit, the size that fits the window or the cell
// in the picture's own proportions, and the black frame that fills the rest of it.
struct ScalePlan {
  bool scale;
  double zoomX;
  double zoomY;
  int width;
  int height;
  bool framed;
  int boxW;
  int boxH;
  FitRect place;
};

ScalePlan planScaling(int w, int h, const ScaleSettings &scale) {
  ScalePlan plan{true, 1.0, 1.0, w, h, false, 0, 0, FitRect{}};
  if (scale.fit && fitBox(scale.width, scale.height, scale.cols, scale.rows, scale.gap, &plan.boxW,
                          &plan.boxH)) {
    plan.place = fitInto(w, h, plan.boxW, plan.boxH);
    plan.width = plan.place.w;
    plan.height = plan.place.h;
    plan.scale = plan.width != w || plan.height != h;
    plan.zoomX = static_cast<double>(plan.width) / w;
    plan.zoomY = static_cast<double>(plan.height) / h;
    plan.framed = plan.width != plan.boxW || plan.height != plan.boxH;
    return plan;
  }
  if (scale.cols == 1 && scale.rows == 1) {
    plan.scale = w != scale.width && h != scale.height;
    plan.zoomX = static_cast<double>(scale.width) / w;
    plan.zoomY = static_cast<double>(scale.height) / h;
  } else {
    cellFactors(scale, w, h, &plan.zoomX, &plan.zoomY);
  }
  if (plan.scale)
    zoomSurfaceSize(w, h, plan.zoomX, plan.zoomY, &plan.width, &plan.height);
  return plan;
}

// The plan for a picture stored as w x h that the orientation turns upright.
ScalePlan planScalingStored(int w, int h, int orientation, const ScaleSettings &scale) {
  return swapsSides(orientation) ? planScaling(h, w, scale) : planScaling(w, h, scale);
}

// The size the plan gives, in the orientation the picture was stored in.
void storedSize(const ScalePlan &plan, int orientation, int *w, int *h) {
  bool swap = swapsSides(orientation);
  *w = swap ? plan.height : plan.width;
  *h = swap ? plan.width : plan.height;
}

// The DCT scale a JPEG stored as w x h is decoded at under its plan.
DctScale dctScaleOf(const ScalePlan &plan, int w, int h, int orientation) {
  if (!plan.scale)
    return DctScale{1, 1};
  int targetW = 0, targetH = 0;
  storedSize(plan, orientation, &targetW, &targetH);
  return chooseDctScale(w, h, targetW, targetH);
}

// A gap of a whole cell or more leaves the cells no size: the factors of zero or below are
// zoomed by as zoomSurface takes them (see zoomByAnyFactors).
bool nonPositiveCellFactors(const ScaleSettings &scale) {
  return !(scale.cols == 1 && scale.rows == 1) && scale.gap >= 1.0;
}

// Puts replacement in the place of *picture when there is one.
void replace(SDL_Surface **picture, SDL_Surface *replacement) {
  if (!replacement)
    return;
  SDL_FreeSurface(*picture);
  *picture = replacement;
}

// SDL_gfx's least zoom factor: zoomSurface zooms by it wherever it is given a smaller one.
constexpr double leastZoom = 0.001;

// zoomSurface by factors of any sign. zoomSurface itself takes a factor below zero for a mirror
// along its axis and zooms by its size, but its 8-bit zoomer, asked to mirror, reads outside the
// picture and crashes. So it is never given a factor of zero or below: the picture is mirrored
// here first and zoomed by the factors zoomSurface would have used, which gives 24- and 32-bit
// pictures the very pixels zoomSurface's own mirroring gives them, and a picture with a palette
// the same size and the same sides, still in its palette. nullptr when either step fails.
SDL_Surface *zoomByAnyFactors(SDL_Surface *picture, double zoomX, double zoomY) {
  // The EXIF orientations that mirror left and right (2), top and bottom (4), or both (3).
  int mirror = zoomX < 0 ? (zoomY < 0 ? 3 : 2) : (zoomY < 0 ? 4 : 1);
  SDL_Surface *mirrored = mirror == 1 ? nullptr : orientSurface(picture, mirror);
  if (mirror != 1 && !mirrored)
    return nullptr;
  SDL_Surface *zoomed =
      zoomSurface(mirrored ? mirrored : picture, std::max(std::fabs(zoomX), leastZoom),
                  std::max(std::fabs(zoomY), leastZoom), 1);
  if (mirrored)
    SDL_FreeSurface(mirrored);
  return zoomed;
}

// zoomSurface gives every 8-bit result a colour key, on index 0 when the picture had none, which
// would show the previous picture through every pixel of the first palette colour. The result
// keeps only a key the picture itself had. nullptr when the zoom fails.
SDL_Surface *zoomKeepingKey(SDL_Surface *picture, double zoomX, double zoomY) {
  bool keyed = (picture->flags & SDL_SRCCOLORKEY) != 0;
  SDL_Surface *zoomed = zoomByAnyFactors(picture, zoomX, zoomY);
  if (zoomed && !keyed && (zoomed->flags & SDL_SRCCOLORKEY) && SDL_SetColorKey(zoomed, 0, 0) < 0) {
    std::fprintf(stderr, "Couldn't clear the colour key of a zoomed picture: %s\n", SDL_GetError());
    SDL_FreeSurface(zoomed);
    return nullptr;
  }
  return zoomed;
}

// The upright, scaled picture into its black frame. A picture the scaler left at another size
// stays as it is, like one it could not scale at all.
void frame(SDL_Surface **picture, const ScalePlan &plan) {
  if (plan.framed && (*picture)->w == plan.width && (*picture)->h == plan.height)
    replace(picture, frameInBlack(*picture, plan.boxW, plan.boxH, plan.place));
}

const char *extensionOf(const char *path) {
  const char *dot = std::strrchr(path, '.');
  return dot ? dot + 1 : "";
}

// Reads up to size bytes; fewer only at the end of the file or on an error.
size_t readFully(int fd, unsigned char *buffer, size_t size) {
  size_t got = 0;
  while (got < size) {
    ssize_t n = read(fd, buffer + got, size - got);
    if (n <= 0)
      break;
    got += static_cast<size_t>(n);
  }
  return got;
}

// What the loader makes of a file: JPEG, AVIF, the other HEIF files, JPEG XL and the WebP files
// SDL_image cannot read are known by their content, camera raw files by their names; everything
// else is SDL_image's to read.
enum class Kind { other, jpeg, avif, heif, jxl, webp, raw };

// A regular file's kind, from the first bytes of it.
Kind kindOf(const char *path, const unsigned char *head, size_t size) {
  if (strcasecmp(extensionOf(path), "tga") == 0)
    return Kind::other;
  if (hasJpegSignature(head, size))
    return Kind::jpeg;
  if (isAvif(head, size))
    return Kind::avif;
  if (isHeif(head, size))
    return Kind::heif;
  if (isJxl(head, size))
    return Kind::jxl;
  if (isExtendedWebp(head, size))
    return Kind::webp;
  return isRawName(path) ? Kind::raw : Kind::other;
}

// A picture file, opened once for everything the loader does with it.
struct PictureFile {
  FILE *stream = nullptr;
  Kind kind = Kind::other;
  // The whole file for every kind but other and raw, else empty.
  std::vector<unsigned char> data;
  int error = 0; // errno when the file could not be opened
};

enum class Opened { ok, failed, refused, folder };

// Opens path once, without following it into anything that could block or crash SDL_image: a
// FIFO, socket or device is refused before it is opened (the scan leaves those out, but the
// start-up picture is named, not found), and the open itself neither waits for a FIFO's writer
// nor takes a file that became something else since the check. Nothing opens path again
// afterwards, so that nothing can find a FIFO there a moment later. A folder is opened too, for
// SDL's own reason. A regular file of a kind the loader decodes itself is read whole, but for a
// camera raw file, which its decoder reads where it needs. SDL_image takes a file named .tga for
// a TGA before it looks at the content, so such a file is left to it.
Opened openPictureFile(const char *path, PictureFile *file) {
  struct stat st;
  if (stat(path, &st) == 0 && !S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode)) {
    SDL_SetError("Not a regular file");
    return Opened::refused;
  }
  int fd = open(path, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) {
    file->error = errno;
    return Opened::failed;
  }
  if (fstat(fd, &st) != 0 || (!S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode))) {
    close(fd);
    SDL_SetError("Not a regular file");
    return Opened::refused;
  }
  if (S_ISREG(st.st_mode)) {
    unsigned char head[16];
    size_t headSize = readFully(fd, head, sizeof head);
    file->kind = kindOf(path, head, headSize);
    // A camera's raw file is read where its decoder asks, which for a preview is a small part.
    if (file->kind != Kind::other && file->kind != Kind::raw) {
      // One byte more than the size fstat gave, to notice a file that has grown since.
      std::vector<unsigned char> &data = file->data;
      data.assign(head, head + headSize);
      size_t got = headSize;
      size_t expected = st.st_size > off_t(headSize) ? static_cast<size_t>(st.st_size) : headSize;
      for (data.resize(expected + 1);; data.resize(data.size() * 2)) {
        got += readFully(fd, data.data() + got, data.size() - got);
        if (got < data.size())
          break;
      }
      data.resize(got);
    }
  }
  file->stream = fdopen(fd, "rb");
  if (!file->stream) {
    file->error = errno;
    close(fd);
    return Opened::failed;
  }
  return S_ISDIR(st.st_mode) ? Opened::folder : Opened::ok;
}

// The colours of a JPEG as its segments describe them.
struct JpegColours {
  std::vector<unsigned char> icc;
  bool adobe = false; // an Adobe segment, whose CMYK is stored inverted
};

JpegColours jpegColours(const std::vector<JpegSegment> &segments) {
  JpegColours colours;
  jpegProfile(segments, &colours.icc);
  int transform = 0;
  colours.adobe = jpegAdobeTransform(segments, &transform);
  return colours;
}

// A JPEG by libjpeg-turbo: decoded at the DCT scale that covers the target, resampled to
// exactly the size the straightforward way gives, turned upright, converted from its colour
// profile. A CMYK or YCCK JPEG is decoded to its inks and turned into colours first. nullptr
// whenever that fails; the caller then goes the IMG_Load way.
SDL_Surface *loadJpeg(const std::vector<unsigned char> &data, int orientation,
                      const JpegColours &colours, const ScaleSettings &scale) {
  JpegDecoder decoder;
  int w = 0;
  int h = 0;
  bool cmyk = false;
  if (!decoder.readHeader(data.data(), data.size(), &w, &h)) {
    cmyk = decoder.readCmykHeader(data.data(), data.size(), &w, &h);
    if (!cmyk)
      return nullptr;
  }
  ScalePlan plan = planScalingStored(w, h, orientation, scale);
  int targetW = 0, targetH = 0;
  storedSize(plan, orientation, &targetW, &targetH);
  DctScale dct = dctScaleOf(plan, w, h, orientation);
  // A picture that is resampled next is decoded in three bytes a pixel, which resample reads
  // as the four-byte one it stands for: the largest buffer of a preparation shrinks by a
  // quarter, and with it what a worker is counted at.
  bool toResample = scaledSide(w, dct) != targetW || scaledSide(h, dct) != targetH;
  SDL_Surface *picture = nullptr;
  if (cmyk)
    picture = decoder.decodeCmyk(data.data(), data.size(), w, h, dct);
  else if (toResample)
    picture = decoder.decodePacked(data.data(), data.size(), w, h, dct);
  if (!picture && !cmyk)
    picture = decoder.decode(data.data(), data.size(), w, h, dct);
  if (!picture)
    return nullptr;
  if (cmyk)
    cmykToRgb(picture, colours.adobe, colours.icc);
  if (picture->w != targetW || picture->h != targetH) {
    SDL_Surface *resampled = resample(picture, targetW, targetH);
    SDL_FreeSurface(picture);
    if (!resampled)
      return nullptr;
    picture = resampled;
  }
  replace(&picture, orientSurface(picture, orientation));
  if (!cmyk)
    convertToSrgb(picture, colours.icc);
  frame(&picture, plan);
  return picture;
}

void closePictureFile(PictureFile *file) {
  if (file->stream)
    std::fclose(file->stream);
  file->stream = nullptr;
}

// IMG_Load on the opened file, from its bytes when they were read already, refusing pictures
// without pixels and pictures too large for SDL before SDL_image reads them: for a GIF whose
// first image is 0 pixels wide or high SDL_image writes through a null pointer, as it does for
// one too large, and it says "Out of memory" of other formats too large. The file is closed.
// Every failure prints the one load failure message.
SDL_Surface *loadWithSdlImage(const char *path, PictureFile *file) {
  SDL_Surface *picture = nullptr;
  PictureSides sides;
  bool known = readSdlImageSides(file->stream, path, &sides);
  if (known && std::strcmp(sides.format, "GIF") == 0 && (sides.width == 0 || sides.height == 0)) {
    SDL_SetError("The picture has no pixels");
  } else if (!known || pictureFits(sides.width, sides.height)) {
    std::rewind(file->stream);
    SDL_RWops *source = file->data.empty()
                            ? SDL_RWFromFP(file->stream, 0)
                            : SDL_RWFromConstMem(file->data.data(), int(file->data.size()));
    // SDL_image's own IMG_Load passes the extension the same way.
    picture = IMG_LoadTyped_RW(source, 1, const_cast<char *>(extensionOf(path)));
    if (picture && (picture->w <= 0 || picture->h <= 0)) {
      SDL_FreeSurface(picture);
      picture = nullptr;
      SDL_SetError("The picture has no pixels");
    }
  }
  closePictureFile(file);
  if (!picture)
    std::fprintf(stderr, "Couldn't load %s: %s\n", path, SDL_GetError());
  return picture;
}

// What the SDL the show runs on says of a path it names: the words it said of probe, with path
// in probe's place and, where it gave the system's reason for probe (probeError), the one for
// error. Releases word the same failure differently ("Couldn't open F", "Couldn't open F: No
// such file or directory", "F is not a regular file or pipe").
std::string inSdlWords(std::string said, const std::string &probe, int probeError, const char *path,
                       int error) {
  size_t at = said.find(probe);
  if (at == std::string::npos)
    return said;
  said.replace(at, probe.size(), path);
  const char *probeReason = probeError ? std::strerror(probeError) : "";
  size_t reason = *probeReason ? said.find(probeReason, at + std::strlen(path)) : std::string::npos;
  if (reason != std::string::npos && error)
    said.replace(reason, std::strlen(probeReason), std::strerror(error));
  return said;
}

// SDL's reason for a path it cannot open, where open gave error. IMG_Load(path) would give it,
// but it opens path again and could find a FIFO there by then: the words are learnt once from a
// path that fails to open whatever the machine holds (a name below a device, never a folder).
std::string cannotOpenReason(const char *path, int error) {
  static const char probe[] = "/dev/null/picture";
  static const std::pair<std::string, int> learnt = [] {
    int fd = open(probe, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    int probeError = fd < 0 ? errno : 0;
    if (fd >= 0)
      close(fd);
    SDL_ClearError();
    if (SDL_RWops *opened = SDL_RWFromFile(probe, "rb"))
      SDL_RWclose(opened);
    return std::make_pair(std::string(SDL_GetError()), probeError);
  }();
  return inSdlWords(learnt.first, probe, learnt.second, path, error);
}

// A folder where a picture was named, opened as stream, reported with SDL's own reason, which
// differs between the implementations. Classic SDL opens a folder and finds no picture in it (in
// words that depend on the name: a .tga is read as a TGA), so SDL_image is given the opened
// folder to find that; recent SDL 2 refuses to open it, in words learnt once from the root
// folder, which is never anything else. The stream is closed.
void reportFolder(const char *path, FILE *stream) {
  static const char probe[] = "/.";
  static const std::pair<bool, std::string> refused = [] {
    SDL_ClearError();
    SDL_RWops *opened = SDL_RWFromFile(probe, "rb");
    if (opened)
      SDL_RWclose(opened);
    return std::make_pair(opened == nullptr, std::string(SDL_GetError()));
  }();
  if (refused.first)
    SDL_SetError("%s", inSdlWords(refused.second, probe, 0, path, 0).c_str());
  else if (SDL_Surface *surprise =
               IMG_LoadTyped_RW(SDL_RWFromFP(stream, 0), 1, const_cast<char *>(extensionOf(path))))
    SDL_FreeSurface(surprise);
  std::fclose(stream);
  std::fprintf(stderr, "Couldn't load %s: %s\n", path, SDL_GetError());
}

// IMG_Load, then the scaling rule on the upright size, then the colours from the profile. A
// 24-bit picture that is going to be zoomed is converted to 32 bits first, which zoomSurface
// would otherwise do far more slowly.
SDL_Surface *loadThroughSdlImage(const char *path, PictureFile *file, int orientation,
                                 const std::vector<unsigned char> &icc,
                                 const ScaleSettings &scale) {
  SDL_Surface *picture = loadWithSdlImage(path, file);
  if (!picture)
    return nullptr;
  bool swap = swapsSides(orientation);
  ScalePlan plan = planScalingStored(picture->w, picture->h, orientation, scale);
  if (plan.scale) {
    replace(&picture, convertTo32(picture));
    double zoomX = swap ? plan.zoomY : plan.zoomX;
    double zoomY = swap ? plan.zoomX : plan.zoomY;
    replace(&picture, zoomKeepingKey(picture, zoomX, zoomY));
  }
  replace(&picture, orientSurface(picture, orientation));
  convertToSrgb(picture, icc);
  frame(&picture, plan);
  return picture;
}

// What a gap of a whole cell or more gives: factors of zero or below, for the picture turned
// upright.
SDL_Surface *scaleByNonPositiveCellFactors(SDL_Surface *picture, int orientation,
                                           const std::vector<unsigned char> &icc,
                                           const ScaleSettings &scale) {
  replace(&picture, orientSurface(picture, orientation));
  convertToSrgb(picture, icc);
  double zoomX = 1.0;
  double zoomY = 1.0;
  cellFactors(scale, picture->w, picture->h, &zoomX, &zoomY);
  replace(&picture, zoomKeepingKey(picture, zoomX, zoomY));
  return picture;
}

// A picture of a format SDL_image does not read, by its own decoder, then scaled to the size
// the scaling rule gives the picture it stands for, turned upright and converted from its
// profile. The file is closed.
SDL_Surface *loadDecoded(const char *path, PictureFile *file, const ScaleSettings &scale) {
  DecodedPicture decoded;
  const unsigned char *data = file->data.data();
  size_t size = file->data.size();
  SDL_ClearError();
  bool ok = file->kind == Kind::avif   ? decodeAvif(data, size, &decoded)
            : file->kind == Kind::heif ? decodeHeif(data, size, &decoded)
            : file->kind == Kind::jxl  ? decodeJxl(data, size, &decoded)
            : file->kind == Kind::webp ? decodeWebp(data, size, &decoded)
                                       : decodeRawFile(file->stream, scale, &decoded);
  closePictureFile(file);
  file->data = std::vector<unsigned char>();
  if (!ok || !decoded.surface) {
    if (decoded.surface)
      SDL_FreeSurface(decoded.surface);
    std::fprintf(stderr, "Couldn't load %s: %s\n", path, SDL_GetError());
    return nullptr;
  }
  SDL_Surface *picture = decoded.surface;
  int orientation = decoded.orientation;
  if (nonPositiveCellFactors(scale))
    return scaleByNonPositiveCellFactors(picture, orientation, decoded.icc, scale);
  ScalePlan plan =
      planScalingStored(decoded.width > 0 ? decoded.width : picture->w,
                        decoded.height > 0 ? decoded.height : picture->h, orientation, scale);
  int targetW = 0, targetH = 0;
  storedSize(plan, orientation, &targetW, &targetH);
  // A failed resampling leaves the picture at the size it was decoded at, as a failed zoom
  // does.
  if (picture->w != targetW || picture->h != targetH)
    replace(&picture, resample(picture, targetW, targetH));
  replace(&picture, orientSurface(picture, orientation));
  convertToSrgb(picture, decoded.icc);
  frame(&picture, plan);
  return picture;
}

} // namespace

void shownSize(int w, int h, int orientation, const ScaleSettings &scale, int *shownW,
               int *shownH) {
  storedSize(planScalingStored(w, h, orientation, scale), orientation, shownW, shownH);
}

DctScale jpegDecodeScale(int w, int h, int orientation, const ScaleSettings &scale) {
  return dctScaleOf(planScalingStored(w, h, orientation, scale), w, h, orientation);
}

SDL_Surface *loadScaledPicture(const char *path, const ScaleSettings &scale) {
  PictureFile file;
  switch (openPictureFile(path, &file)) {
  case Opened::refused:
    std::fprintf(stderr, "Couldn't load %s: %s\n", path, SDL_GetError());
    return nullptr;
  case Opened::failed:
    std::fprintf(stderr, "Couldn't load %s: %s\n", path,
                 cannotOpenReason(path, file.error).c_str());
    return nullptr;
  case Opened::folder:
    reportFolder(path, file.stream);
    return nullptr;
  case Opened::ok:
    break;
  }
  if (file.kind != Kind::other && file.kind != Kind::jpeg)
    return loadDecoded(path, &file, scale);
  int orientation = 1;
  std::vector<JpegSegment> segments;
  JpegColours colours;
  bool segmentsRead =
      file.kind == Kind::jpeg && readJpegSegments(file.data.data(), file.data.size(), &segments);
  if (segmentsRead) {
    orientation = orientationOf(segments);
    colours = jpegColours(segments);
  } else {
    fileProfile(file.stream, &colours.icc);
  }
  if (nonPositiveCellFactors(scale)) {
    SDL_Surface *picture = loadWithSdlImage(path, &file);
    return picture ? scaleByNonPositiveCellFactors(picture, orientation, colours.icc, scale)
                   : nullptr;
  }
  if (segmentsRead) {
    if (SDL_Surface *picture = loadJpeg(file.data, orientation, colours, scale)) {
      closePictureFile(&file);
      return picture;
    }
  }
  return loadThroughSdlImage(path, &file, orientation, colours.icc, scale);
}
