#include "show/heif_decoder.h"

#include "show/colour_profile.h"
#include "show/orientation.h"
#include "show/pixel_convert.h"

#include <libheif/heif.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <mutex>
#include <vector>

namespace {

template <typename T, void (*Free)(T *)> struct Freer {
  void operator()(T *p) const { Free(p); }
};
template <typename T, void (*Free)(T *)> using Owned = std::unique_ptr<T, Freer<T, Free>>;

// libheif's free functions take const pointers for some types.
void freeContext(heif_context *c) { heif_context_free(c); }
void freeHandle(heif_image_handle *h) { heif_image_handle_release(h); }
void freeImage(heif_image *i) { heif_image_release(i); }
void freeOptions(heif_decoding_options *o) { heif_decoding_options_free(o); }
void freeNclx(heif_color_profile_nclx *n) { heif_nclx_color_profile_free(n); }

bool failed(const heif_error &e) {
  if (e.code == heif_error_Ok)
    return false;
  if (e.code == heif_error_Memory_allocation_error)
    SDL_SetError("Out of memory");
  else
    SDL_SetError("%s", e.message && *e.message ? e.message : "The HEIF file is damaged");
  return true;
}

// Newer libheif finds its HEVC and AV1 decoders as plugins, which only heif_init loads.
void initialiseOnce() {
  static std::once_flag once;
  std::call_once(once, [] { heif_init(nullptr); });
}

// The profile the file's colours are meant in: its ICC profile, or one made from the
// primaries it names. Empty for sRGB and for what no profile describes (PQ and HLG).
std::vector<unsigned char> profileOf(const heif_image_handle *handle) {
  std::vector<unsigned char> icc;
  heif_color_profile_type type = heif_image_handle_get_color_profile_type(handle);
  if (type == heif_color_profile_type_prof || type == heif_color_profile_type_rICC) {
    icc.resize(heif_image_handle_get_raw_color_profile_size(handle));
    if (icc.empty() ||
        heif_image_handle_get_raw_color_profile(handle, icc.data()).code != heif_error_Ok)
      icc.clear();
    return icc;
  }
  heif_color_profile_nclx *raw = nullptr;
  if (heif_image_handle_get_nclx_color_profile(handle, &raw).code != heif_error_Ok || !raw)
    return icc;
  Owned<heif_color_profile_nclx, freeNclx> nclx(raw);
  const double xy[8] = {nclx->color_primary_red_x,   nclx->color_primary_red_y,
                        nclx->color_primary_green_x, nclx->color_primary_green_y,
                        nclx->color_primary_blue_x,  nclx->color_primary_blue_y,
                        nclx->color_primary_white_x, nclx->color_primary_white_y};
  return profileForCodePoints(nclx->color_primaries, nclx->transfer_characteristics, xy);
}

uint32_t be32(const unsigned char *p) {
  return uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 | p[3];
}

// Calls found(type, payload, size) for each box in data[0, size); stops at the first damaged
// one. Full boxes' version and flags are part of the payload.
template <typename Found> void eachBox(const unsigned char *data, size_t size, Found found) {
  size_t at = 0;
  while (size - at >= 8) {
    uint64_t length = be32(data + at);
    size_t header = 8;
    if (length == 1) {
      if (size - at < 16)
        return;
      length = uint64_t{be32(data + at + 8)} << 32 | be32(data + at + 12);
      header = 16;
    } else if (length == 0) {
      length = size - at;
    }
    if (length < header || length > size - at)
      return;
    found(data + at + 4, data + at + header, static_cast<size_t>(length) - header);
    at += static_cast<size_t>(length);
  }
}

// Whether the file turns or mirrors its pictures itself: an irot or imir property in
// meta/iprp/ipco.
bool hasOwnTransforms(const unsigned char *data, size_t size) {
  auto is = [](const unsigned char *type, const char *name) {
    return std::memcmp(type, name, 4) == 0;
  };
  bool found = false;
  eachBox(
      data, size, [&](const unsigned char *metaType, const unsigned char *meta, size_t metaSize) {
        if (!is(metaType, "meta") || metaSize < 4)
          return;
        eachBox(meta + 4, metaSize - 4,
                [&](const unsigned char *iprpType, const unsigned char *iprp, size_t iprpSize) {
                  if (!is(iprpType, "iprp"))
                    return;
                  eachBox(iprp, iprpSize,
                          [&](const unsigned char *ipcoType, const unsigned char *ipco,
                              size_t ipcoSize) {
                            if (!is(ipcoType, "ipco"))
                              return;
                            eachBox(ipco, ipcoSize,
                                    [&](const unsigned char *type, const unsigned char *, size_t) {
                                      found = found || is(type, "irot") || is(type, "imir");
                                    });
                          });
                });
      });
  return found;
}

// The EXIF orientation of the picture's Exif block: its payload starts with the offset of the
// TIFF header, which usually follows "Exif\0\0".
int exifOrientation(const heif_image_handle *handle) {
  heif_item_id id = 0;
  if (heif_image_handle_get_list_of_metadata_block_IDs(handle, "Exif", &id, 1) != 1)
    return 1;
  size_t size = heif_image_handle_get_metadata_size(handle, id);
  if (size < 4 || size > (size_t{1} << 20))
    return 1;
  std::vector<unsigned char> block(size);
  if (heif_image_handle_get_metadata(handle, id, block.data()).code != heif_error_Ok)
    return 1;
  size_t tiff = 4 + size_t{be32(block.data())};
  if (tiff >= size)
    return 1;
  std::vector<unsigned char> payload{'E', 'x', 'i', 'f', 0, 0};
  payload.insert(payload.end(), block.begin() + static_cast<long>(tiff), block.end());
  return readExifOrientation(payload.data(), payload.size());
}

} // namespace

bool isHeif(const unsigned char *data, size_t size) {
  static const char *const brands[] = {"heic", "heix", "heim", "heis", "hevc", "hevx",
                                       "hevm", "hevs", "mif1", "msf1", "avif", "avis"};
  if (size < 12 || std::memcmp(data + 4, "ftyp", 4) != 0)
    return false;
  for (const char *brand : brands)
    if (std::memcmp(data + 8, brand, 4) == 0)
      return true;
  return false;
}

bool decodeHeif(const unsigned char *data, size_t size, DecodedPicture *out) {
  initialiseOnce();
  Owned<heif_context, freeContext> context(heif_context_alloc());
  if (!context) {
    SDL_SetError("Out of memory");
    return false;
  }
  if (failed(heif_context_read_from_memory_without_copy(context.get(), data, size, nullptr)))
    return false;
  heif_image_handle *rawHandle = nullptr;
  if (failed(heif_context_get_primary_image_handle(context.get(), &rawHandle)))
    return false;
  Owned<heif_image_handle, freeHandle> handle(rawHandle);
  bool alpha = heif_image_handle_has_alpha_channel(handle.get()) != 0;
  Owned<heif_decoding_options, freeOptions> options(heif_decoding_options_alloc());
  if (!options) {
    SDL_SetError("Out of memory");
    return false;
  }
  options->convert_hdr_to_8bit = 1;
  heif_image *rawImage = nullptr;
  if (failed(heif_decode_image(handle.get(), &rawImage, heif_colorspace_RGB,
                               alpha ? heif_chroma_interleaved_RGBA : heif_chroma_interleaved_RGB,
                               options.get())))
    return false;
  Owned<heif_image, freeImage> image(rawImage);
  int stride = 0;
  const uint8_t *rows =
      heif_image_get_plane_readonly(image.get(), heif_channel_interleaved, &stride);
  int w = heif_image_get_width(image.get(), heif_channel_interleaved);
  int h = heif_image_get_height(image.get(), heif_channel_interleaved);
  if (!rows || w <= 0 || h <= 0 ||
      heif_image_get_bits_per_pixel_range(image.get(), heif_channel_interleaved) != 8) {
    SDL_SetError("The HEIF file has no picture the show can use");
    return false;
  }
  if (!pictureFits(w, h))
    return false;
  SDL_Surface *surface = createPreparedSurface(w, h);
  if (!surface) {
    SDL_SetError("Out of memory");
    return false;
  }
  for (int y = 0; y < h; ++y)
    packRow(
        rows + static_cast<size_t>(y) * stride, alpha ? 4 : 3, false,
        reinterpret_cast<Uint32 *>(static_cast<uint8_t *>(surface->pixels) + y * surface->pitch),
        static_cast<size_t>(w));
  out->surface = surface;
  // A file that has irot or imir has been turned by libheif already, and its EXIF orientation
  // (phones write both) says the same again; one without them is turned as a JPEG would be.
  out->orientation = hasOwnTransforms(data, size) ? 1 : exifOrientation(handle.get());
  out->icc = profileOf(handle.get());
  return true;
}
