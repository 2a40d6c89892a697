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

#include <cstdio>
#include <cstring>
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

// A gap of a whole cell or more leaves the cells no size: the factors go to zoomSurface as
// they are.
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

// zoomSurface gives every 8-bit result a colour key, on index 0 when the picture had none, which
// would show the previous picture through every pixel of the first palette colour. The result
// keeps only a key the picture itself had. nullptr when the zoom fails.
SDL_Surface *zoomKeepingKey(SDL_Surface *picture, double zoomX, double zoomY) {
  bool keyed = (picture->flags & SDL_SRCCOLORKEY) != 0;
  SDL_Surface *zoomed = zoomSurface(picture, zoomX, zoomY, 1);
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
};

enum class Opened { ok, failed, refused };

// Opens path without following it into anything that could block or crash SDL_image: a FIFO,
// socket or device is refused before it is opened (the scan leaves those out, but the
// start-up picture is named, not found), and the open itself neither waits for a FIFO's
// writer nor takes a file that became something else since the check. A regular file of a
// kind the loader decodes itself is read whole, but for a camera raw file, which its decoder
// reads where it needs. SDL_image takes a file named .tga for a TGA before it looks at the
// content, so such a file is left to it.
Opened openPictureFile(const char *path, PictureFile *file) {
  struct stat st;
  bool found = stat(path, &st) == 0;
  if (found && !S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode)) {
    SDL_SetError("Not a regular file");
    return Opened::refused;
  }
  // A folder is left to SDL, whose reason differs between the implementations: classic SDL
  // opens it and finds no picture in it, SDL 2 refuses to open it.
  if (found && S_ISDIR(st.st_mode))
    return Opened::failed;
  int fd = open(path, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0)
    return Opened::failed;
  if (fstat(fd, &st) != 0 || (!S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode))) {
    close(fd);
    SDL_SetError("Not a regular file");
    return Opened::refused;
  }
  unsigned char head[16];
  size_t headSize = S_ISREG(st.st_mode) ? readFully(fd, head, sizeof head) : 0;
  if (S_ISREG(st.st_mode))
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
  file->stream = fdopen(fd, "rb");
  if (!file->stream) {
    close(fd);
    return Opened::failed;
  }
  return Opened::ok;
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
  SDL_Surface *picture = cmyk ? decoder.decodeCmyk(data.data(), data.size(), w, h, dct)
                              : decoder.decode(data.data(), data.size(), w, h, dct);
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

// A GIF whose first image is 0 pixels wide or high, which SDL_image's GIF reader writes
// through a null pointer for: walks the blocks up to that image's descriptor.
bool gifWithEmptyFirstImage(FILE *file) {
  unsigned char head[13];
  if (std::fread(head, 1, sizeof head, file) != sizeof head || std::memcmp(head, "GIF8", 4) != 0)
    return false;
  if (head[10] & 0x80)
    std::fseek(file, 3L << ((head[10] & 0x07) + 1), SEEK_CUR);
  for (;;) {
    int block = std::fgetc(file);
    if (block == 0x2C) {
      unsigned char d[8];
      if (std::fread(d, 1, sizeof d, file) != sizeof d)
        return false;
      return (d[4] | d[5] << 8) == 0 || (d[6] | d[7] << 8) == 0;
    }
    if (block != 0x21 || std::fgetc(file) == EOF)
      return false;
    for (int size = std::fgetc(file); size > 0; size = std::fgetc(file))
      std::fseek(file, size, SEEK_CUR);
  }
}

void closePictureFile(PictureFile *file) {
  if (file->stream)
    std::fclose(file->stream);
  file->stream = nullptr;
}

// IMG_Load on the opened file, from its bytes when they were read already, refusing pictures
// without pixels; the file is closed. Every failure prints the one load failure message.
SDL_Surface *loadWithSdlImage(const char *path, PictureFile *file) {
  SDL_Surface *picture = nullptr;
  std::rewind(file->stream);
  if (file->data.empty() && gifWithEmptyFirstImage(file->stream)) {
    SDL_SetError("The picture has no pixels");
  } else {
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

// A file that could not be opened: IMG_Load gives SDL's own reason (or, should the file
// have become readable since, the picture).
SDL_Surface *loadUnopened(const char *path) {
  SDL_Surface *picture = IMG_Load(path);
  if (!picture)
    std::fprintf(stderr, "Couldn't load %s: %s\n", path, SDL_GetError());
  return picture;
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

// What a gap of a whole cell or more gives: factors of zero or below, passed on unchanged to
// the picture turned upright.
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
    return loadUnopened(path);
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
