#include "show/raw_decoder.h"

#include "platform/files.h"
#include "show/jpeg_decoder.h"
#include "show/picture_loader.h"
#include "show/pixel_convert.h"

#include <libraw.h>
#include <strings.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

namespace {

// LibRaw reports damaged data through this callback, which by default writes to standard
// error; the loader prints its own line for a picture that fails.
void ignoreDataError(void *, const char *, const int) {}

// One LibRaw instance, set up for what the show needs before anything is opened (half_size
// decides how the raw image is unpacked).
class RawHandle {
public:
  RawHandle() : raw_(libraw_init(0)) {
    if (!raw_)
      return;
    libraw_set_dataerror_handler(raw_, ignoreDataError, nullptr);
#if LIBRAW_VERSION < LIBRAW_MAKE_VERSION(0, 21, 0)
    // Kodak-style previews would otherwise come turned upright already, unlike all others.
    raw_->params.raw_processing_options |= LIBRAW_PROCESSING_NO_ROTATE_FOR_KODAK_THUMBNAILS;
#else
    raw_->rawparams.options |= LIBRAW_RAWOPTIONS_NO_ROTATE_FOR_KODAK_THUMBNAILS;
#endif
    // LibRaw's own limit on the memory of the raw image (2 GB on both releases) stays; a worker
    // refuses a file claiming more pixels than it may decode before LibRaw is asked.
    libraw_output_params_t &p = raw_->params;
    p.half_size = 1;
    p.output_bps = 8;
    p.output_color = 1; // sRGB
    p.use_camera_wb = 1;
    // The sRGB curve itself, not LibRaw's default of BT.709's.
    p.gamm[0] = 1 / 2.4;
    p.gamm[1] = 12.92;
    // Brightening by each picture's own highlights would stretch a dark scene or a picture of
    // few colours into something the camera never saw; the exposure stays the camera's.
    p.no_auto_bright = 1;
  }
  ~RawHandle() {
    if (raw_)
      libraw_close(raw_);
  }
  RawHandle(const RawHandle &) = delete;
  RawHandle &operator=(const RawHandle &) = delete;
  libraw_data_t *get() const { return raw_; }

private:
  libraw_data_t *raw_;
};

// LibRaw's reason for code in plain words.
const char *reasonOf(int code) {
  switch (code) {
  case LIBRAW_UNSUFFICIENT_MEMORY:
  case ENOMEM:
    return "Out of memory";
  case LIBRAW_IO_ERROR:
    return "The raw file is cut short";
  case LIBRAW_TOO_BIG:
    return "The raw picture is too large";
  case LIBRAW_FILE_UNSUPPORTED:
    return "Not a raw file LibRaw can read";
  case LIBRAW_REQUEST_FOR_NONEXISTENT_IMAGE:
    return "The raw file has no picture";
  default:
    return libraw_strerror(code);
  }
}

bool fail(int code) {
  SDL_SetError("%s", reasonOf(code));
  return false;
}

// LibRaw's flip (bit 0 mirrors left and right, bit 1 top and bottom, bit 2 swaps the axes
// first) as the EXIF orientation that turns the picture upright.
int orientationOfFlip(int flip) {
  static const int exif[8] = {1, 2, 4, 3, 5, 8, 6, 7};
  return flip >= 0 && flip < 8 ? exif[flip] : 1;
}

// width x height samples of colors (1 or 3) bytes each, rows pitch bytes apart, in a new
// prepared surface; nullptr (SDL's error set) when it cannot be allocated.
SDL_Surface *copyToPrepared(const unsigned char *samples, int width, int height, int colors,
                            size_t pitch) {
  SDL_Surface *out = createPreparedSurface(width, height);
  if (!out)
    return nullptr;
  for (int y = 0; y < height; ++y)
    packRow(samples + static_cast<size_t>(y) * pitch, colors, false,
            reinterpret_cast<Uint32 *>(static_cast<Uint8 *>(out->pixels) + y * out->pitch),
            static_cast<size_t>(width));
  return out;
}

// The file itself, read where LibRaw asks (a camera's raw file is mostly raw data, of which a
// preview needs none), noting reads that run past its end: LibRaw unpacks a preview that ends a
// little beyond the end of a cut file without complaint, leaving the rest of it uninitialised.
class FileStream : public LibRaw_abstract_datastream {
public:
  explicit FileStream(FILE *file) : file_(file) {
    if (fseeko(file_, 0, SEEK_END) == 0)
      size_ = ftello(file_);
    fseeko(file_, 0, SEEK_SET);
  }
  int valid() override { return size_ >= 0; }
  int read(void *ptr, size_t sz, size_t nmemb) override {
    size_t got = std::fread(ptr, sz, nmemb, file_);
    if (got < nmemb)
      cutShort = true;
    return static_cast<int>(got);
  }
  int seek(INT64 o, int whence) override { return fseeko(file_, o, whence); }
  INT64 tell() override { return ftello(file_); }
  INT64 size() override { return size_; }
  int get_char() override { return getc_unlocked(file_); }
  char *gets(char *str, int sz) override { return std::fgets(str, sz, file_); }
  int scanf_one(const char *fmt, void *val) override { return std::fscanf(file_, fmt, val); }
  int eof() override { return std::feof(file_); }
#if LIBRAW_VERSION < LIBRAW_MAKE_VERSION(0, 21, 0) || defined(LIBRAW_OLD_VIDEO_SUPPORT)
  // Only the video formats of older LibRaw read through it, which the show does not take.
  void *make_jas_stream() override { return nullptr; }
#endif
  bool cutShort = false;

private:
  FILE *file_;
  INT64 size_ = -1;
};

// A preview as it lies in the file, before it is unpacked.
struct PreviewEntry {
  int index; // in LibRaw's list of previews; -1 for the one LibRaw chose itself
  uint64_t pixels;
};

// The previews of the file that the show can read, largest first: JPEG and 8-bit bitmaps. LibRaw
// before 0.21 knows only the one it chose.
std::vector<PreviewEntry> previewsOf(const libraw_data_t *raw) {
  std::vector<PreviewEntry> entries;
#if LIBRAW_VERSION >= LIBRAW_MAKE_VERSION(0, 21, 0)
  const libraw_thumbnail_list_t &list = raw->thumbs_list;
  int count = std::min(list.thumbcount, LIBRAW_THUMBNAIL_MAXCOUNT);
  for (int i = 0; i < count; ++i) {
    const libraw_thumbnail_item_t &t = list.thumblist[i];
    if (t.tformat == LIBRAW_INTERNAL_THUMBNAIL_JPEG || t.tformat == LIBRAW_INTERNAL_THUMBNAIL_PPM)
      entries.push_back({i, uint64_t(t.twidth) * t.theight});
  }
  std::stable_sort(
      entries.begin(), entries.end(),
      [](const PreviewEntry &a, const PreviewEntry &b) { return a.pixels > b.pixels; });
#else
  if (raw->thumbnail.tlength > 0)
    entries.push_back({-1, uint64_t(raw->thumbnail.twidth) * raw->thumbnail.theight});
#endif
  return entries;
}

int unpackPreview(libraw_data_t *raw, const PreviewEntry &entry) {
#if LIBRAW_VERSION >= LIBRAW_MAKE_VERSION(0, 21, 0)
  return libraw_unpack_thumb_ex(raw, entry.index);
#else
  (void)entry;
  return libraw_unpack_thumb(raw);
#endif
}

// The unpacked preview as the show can use it: a JPEG with its size, or 8-bit samples.
struct Preview {
  bool jpeg = false;
  const unsigned char *data = nullptr;
  size_t size = 0;
  int width = 0;
  int height = 0;
  int colors = 0;
};

// The largest preview that unpacks to something the show can read; false when there is none.
bool findPreview(libraw_data_t *raw, FileStream *stream, JpegDecoder *decoder, Preview *preview) {
  for (const PreviewEntry &entry : previewsOf(raw)) {
    stream->cutShort = false;
    if (unpackPreview(raw, entry) != LIBRAW_SUCCESS || stream->cutShort)
      continue;
    const libraw_thumbnail_t &t = raw->thumbnail;
    if (!t.thumb || t.tlength == 0)
      continue;
    Preview p;
    p.data = reinterpret_cast<const unsigned char *>(t.thumb);
    p.size = t.tlength;
    if (t.tformat == LIBRAW_THUMBNAIL_JPEG) {
      p.jpeg = true;
      if (!decoder->readHeader(p.data, p.size, &p.width, &p.height))
        continue;
    } else if (t.tformat == LIBRAW_THUMBNAIL_BITMAP) {
      p.width = t.twidth;
      p.height = t.theight;
      p.colors = t.tcolors;
      if ((p.colors != 1 && p.colors != 3) || p.width <= 0 || p.height <= 0 ||
          p.size < static_cast<size_t>(p.width) * p.height * p.colors)
        continue;
    } else {
      continue;
    }
    *preview = p;
    return true;
  }
  return false;
}

// The preview when it covers the size it is going to be shown at; nullptr otherwise or when it
// does not decode.
SDL_Surface *decodePreview(const Preview &p, JpegDecoder *decoder, int orientation,
                           const ScaleSettings &scale) {
  int shownW = 0;
  int shownH = 0;
  shownSize(p.width, p.height, orientation, scale, &shownW, &shownH);
  if (shownW > p.width || shownH > p.height)
    return nullptr;
  if (p.jpeg)
    return decoder->decode(p.data, p.size, p.width, p.height,
                           jpegDecodeScale(p.width, p.height, orientation, scale));
  return copyToPrepared(p.data, p.width, p.height, p.colors,
                        static_cast<size_t>(p.width) * p.colors);
}

// The raw image developed at half size; LibRaw turns it upright as it copies it out. The loader
// scales it as the picture at its full size.
bool developRaw(libraw_data_t *raw, DecodedPicture *out) {
  // Asked before unpacking, LibRaw gives the size of the full picture, upright.
  int fullW = 0;
  int fullH = 0;
  int colors = 0;
  int bits = 0;
  static_cast<const LibRaw *>(raw->parent_class)
      ->get_mem_image_format(&fullW, &fullH, &colors, &bits);
  int code = libraw_unpack(raw);
  if (code == LIBRAW_SUCCESS)
    code = libraw_dcraw_process(raw);
  if (code != LIBRAW_SUCCESS)
    return fail(code);
  libraw_processed_image_t *image = libraw_dcraw_make_mem_image(raw, &code);
  if (!image)
    return fail(code);
  SDL_Surface *surface = nullptr;
  bool usable = image->type == LIBRAW_IMAGE_BITMAP && image->bits == 8 &&
                (image->colors == 1 || image->colors == 3) && image->width > 0 &&
                image->height > 0 &&
                image->data_size >= size_t(image->width) * image->height * image->colors;
  if (!usable)
    SDL_SetError("LibRaw gave the raw picture in a form the show cannot use");
  else
    surface = copyToPrepared(image->data, image->width, image->height, image->colors,
                             size_t(image->width) * image->colors);
  libraw_dcraw_clear_mem(image);
  if (!surface)
    return false;
  out->surface = surface;
  out->orientation = 1;
  out->icc.clear();
  out->width = fullW;
  out->height = fullH;
  return true;
}

// The larger of the raw image's pixels and its largest preview's, from the metadata LibRaw read
// on opening the file.
uint64_t claimedPixels(const libraw_data_t *raw) {
  uint64_t claimed = uint64_t(raw->sizes.raw_width) * raw->sizes.raw_height;
#if LIBRAW_VERSION >= LIBRAW_MAKE_VERSION(0, 21, 0)
  const libraw_thumbnail_list_t &list = raw->thumbs_list;
  for (int i = 0; i < std::min(list.thumbcount, LIBRAW_THUMBNAIL_MAXCOUNT); ++i)
    claimed = std::max(claimed, uint64_t(list.thumblist[i].twidth) * list.thumblist[i].theight);
#endif
  claimed = std::max(claimed, uint64_t(raw->thumbnail.twidth) * raw->thumbnail.theight);
  return claimed;
}

} // namespace

bool isRawName(const char *path) {
  static const char *const extensions[] = {"dng", "cr2", "cr3", "nef", "nrw", "arw",
                                           "srw", "orf", "raf", "rw2", "pef"};
  const char *slash = std::strrchr(path, '/');
  const char *dot = std::strrchr(slash ? slash : path, '.');
  if (!dot)
    return false;
  for (const char *e : extensions)
    if (strcasecmp(dot + 1, e) == 0)
      return true;
  return false;
}

bool decodeRawFile(FILE *file, const ScaleSettings &scale, DecodedPicture *out) {
  // The stream outlives the handle, which does not own it.
  FileStream stream(file);
  if (stream.size() == 0) {
    SDL_SetError("The raw file is empty");
    return false;
  }
  RawHandle handle;
  libraw_data_t *raw = handle.get();
  if (!raw) {
    SDL_SetError("Out of memory");
    return false;
  }
  int code = static_cast<LibRaw *>(raw->parent_class)->open_datastream(&stream);
  if (code != LIBRAW_SUCCESS)
    return fail(code);
  int orientation = orientationOfFlip(raw->sizes.flip);
  JpegDecoder decoder;
  Preview preview;
  if (findPreview(raw, &stream, &decoder, &preview)) {
    if (SDL_Surface *surface = decodePreview(preview, &decoder, orientation, scale)) {
      out->surface = surface;
      out->orientation = orientation;
      out->icc.clear();
      out->width = preview.width;
      out->height = preview.height;
      return true;
    }
  }
  return developRaw(raw, out);
}

bool rawClaimedPixels(const char *path, uint64_t *pixels) {
  // LibRaw would open a FIFO or a device by its name too, and wait on it; even one that took
  // the file's place a moment ago. It reads the file opened here instead, as the decoder's.
  FILE *file = platform::openRegularStream(path);
  if (!file)
    return false;
  bool opened = false;
  {
    // The stream outlives the handle, which does not own it.
    FileStream stream(file);
    RawHandle handle;
    libraw_data_t *raw = handle.get();
    opened =
        raw && static_cast<LibRaw *>(raw->parent_class)->open_datastream(&stream) == LIBRAW_SUCCESS;
    if (opened)
      *pixels = claimedPixels(raw);
  }
  std::fclose(file);
  return opened;
}
