/*
 * Decodes still pictures and animations alike through libwebp's animation decoder, which hands
 * back a whole canvas either way. decodeWebp checks the canvas size before decoding a frame,
 * copies the first frame into a prepared surface, and reads the colour profile through a separate
 * demuxer over the same bytes. The fields of out are written only after every check has passed.
 */
#include "show/webp_decoder.h"

#include "show/pixel_convert.h"

#include <webp/decode.h>
#include <webp/demux.h>

#include <cstring>
#include <memory>

namespace {

struct AnimationCloser {
  void operator()(WebPAnimDecoder *d) const { WebPAnimDecoderDelete(d); }
};
struct DemuxCloser {
  void operator()(WebPDemuxer *d) const { WebPDemuxDelete(d); }
};

// The ICCP chunk, when the file has one.
std::vector<unsigned char> profileOf(const WebPData &file) {
  std::vector<unsigned char> icc;
  std::unique_ptr<WebPDemuxer, DemuxCloser> demux(WebPDemux(&file));
  WebPChunkIterator chunk;
  // Chunk numbers start at 1, so this asks for the first ICCP chunk.
  if (demux && WebPDemuxGetChunk(demux.get(), "ICCP", 1, &chunk)) {
    // The iterator points into the file's data, so the profile is copied to outlive it.
    icc.assign(chunk.chunk.bytes, chunk.chunk.bytes + chunk.chunk.size);
    WebPDemuxReleaseChunkIterator(&chunk);
  }
  return icc;
}

} // namespace

bool isExtendedWebp(const unsigned char *data, size_t size) {
  // Sixteen bytes reach the end of the first chunk's tag at 12; bytes 4 to 7, the RIFF size, are
  // not checked.
  return size >= 16 && std::memcmp(data, "RIFF", 4) == 0 && std::memcmp(data + 8, "WEBP", 4) == 0 &&
         (std::memcmp(data + 12, "VP8L", 4) == 0 || std::memcmp(data + 12, "VP8X", 4) == 0);
}

bool decodeWebp(const unsigned char *data, size_t size, DecodedPicture *out) {
  WebPData file{data, size};
  WebPAnimDecoderOptions options;
  if (!WebPAnimDecoderOptionsInit(&options)) {
    SDL_SetError("The WebP library is not the one the show was built with");
    return false;
  }
  // Premultiplied is the picture over black, in the prepared layout's byte order.
  options.color_mode = SDL_BYTEORDER == SDL_LIL_ENDIAN ? MODE_bgrA : MODE_Argb;
  options.use_threads = 0;
  std::unique_ptr<WebPAnimDecoder, AnimationCloser> decoder(WebPAnimDecoderNew(&file, &options));
  WebPAnimInfo info;
  if (!decoder || !WebPAnimDecoderGetInfo(decoder.get(), &info) || info.canvas_width == 0 ||
      info.canvas_height == 0) {
    SDL_SetError("The WebP file is damaged");
    return false;
  }
  if (!pictureFits(info.canvas_width, info.canvas_height))
    return false;
  uint8_t *canvas = nullptr;
  int timestamp = 0;
  // The canvas belongs to the decoder, so it must not be freed here and its pixels have to be
  // copied out.
  if (!WebPAnimDecoderGetNext(decoder.get(), &canvas, &timestamp) || !canvas) {
    SDL_SetError("The WebP file is damaged or cut short");
    return false;
  }
  int w = static_cast<int>(info.canvas_width);
  int h = static_cast<int>(info.canvas_height);
  SDL_Surface *surface = createPreparedSurface(w, h);
  if (!surface) {
    SDL_SetError("Out of memory");
    return false;
  }
  // Rows go one by one because the surface's pitch may exceed the canvas row, which is 12 bytes at
  // w = 3.
  for (int y = 0; y < h; ++y)
    std::memcpy(static_cast<uint8_t *>(surface->pixels) + y * surface->pitch,
                canvas + static_cast<size_t>(y) * w * 4, static_cast<size_t>(w) * 4);
  out->surface = surface;
  out->orientation = 1;
  out->icc = profileOf(file);
  return true;
}
