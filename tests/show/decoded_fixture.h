// What a decoder of the formats SDL_image does not read gave for a file, for tests: the
// outcome, SDL's error and the picture, whose surface goes with it.
#pragma once

#include "show/decoded_picture.h"

#include <SDL.h>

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

// decoder(data, size, scale, picture) on the bytes of file, with SDL's error cleared first.
template <typename Decoder>
void decodeWith(Decoder decoder, const std::string &file, const ScaleSettings &scale, Decoded *d) {
  SDL_ClearError();
  d->ok = decoder(reinterpret_cast<const unsigned char *>(file.data()), file.size(), scale,
                  &d->picture);
  d->error = SDL_GetError();
}

} // namespace decoded_fixture
