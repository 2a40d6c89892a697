// JPEG XL pictures by libjxl, decoded on the calling thread: the show's workers decode one
// picture each, side by side, so a thread pool of libjxl's own would only compete with them.
#pragma once

#include "show/decoded_picture.h"

#include <cstddef>

// The file starts with a bare codestream or with the container's signature box.
bool isJxl(const unsigned char *data, size_t size);

// The picture (of an animation its first frame) at its full size, already turned and mirrored
// as the file asks (libjxl does that), composited over black when it has alpha, grey pictures
// as grey RGB. Its profile is left empty when its pixels are sRGB, else it is the ICC profile
// libjxl gives for the pixels. false with SDL's error set when the file is not JPEG XL, is
// damaged or cut short, claims more pixels than a surface can hold, or memory runs out.
bool decodeJxl(const unsigned char *data, size_t size, DecodedPicture *out);
