// What a decoder of the formats SDL_image does not read gave for a file, for tests: the
// outcome, SDL's error and the picture, whose surface goes with it; and its colours.
#pragma once

#include "show/decoded_picture.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <string>

namespace decoded_fixture {

struct Decoded {
  bool ok = false;
  DecodedPicture picture;
  std::string error;
  Decoded() = default;
  Decoded(const Decoded &) = delete;
  Decoded &operator=(const Decoded &) = delete;
  ~Decoded() {
    if (picture.surface)
      SDL_FreeSurface(picture.surface);
  }
};

// decoder(data, size, picture) on the bytes of file, with SDL's error cleared first.
template <typename Decoder> void decodeWith(Decoder decoder, const std::string &file, Decoded *d) {
  SDL_ClearError();
  d->ok = decoder(reinterpret_cast<const unsigned char *>(file.data()), file.size(), &d->picture);
  d->error = SDL_GetError();
}

// The colour of a pixel of a prepared surface.
inline void rgbAt(const SDL_Surface *s, int x, int y, Uint8 *r, Uint8 *g, Uint8 *b) {
  SDL_GetRGB(static_cast<const Uint32 *>(s->pixels)[y * s->pitch / 4 + x], s->format, r, g, b);
}

// The pixel within tolerance of r, g, b, as lossy coding leaves a flat colour.
inline void expectRgb(const SDL_Surface *s, int x, int y, int r, int g, int b,
                      const std::string &what, int tolerance = 8) {
  Uint8 gr, gg, gb;
  rgbAt(s, x, y, &gr, &gg, &gb);
  EXPECT_NEAR(r, gr, tolerance) << what << " at " << x << "," << y;
  EXPECT_NEAR(g, gg, tolerance) << what << " at " << x << "," << y;
  EXPECT_NEAR(b, gb, tolerance) << what << " at " << x << "," << y;
}

} // namespace decoded_fixture
