// Camera raw pictures by LibRaw: the largest preview the camera embedded when it covers the size
// the picture is shown at, else the raw image itself developed at half its size.
#pragma once

#include "show/decoded_picture.h"
#include "show/scale_settings.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>

// The name ends in the extension of a camera raw format (DNG, CR2, CR3, NEF, NRW, ARW, SRW, ORF,
// RAF, RW2, PEF), in any case. Many of them are TIFF files inside, so the name tells them apart.
bool isRawName(const char *path);

// The picture in the open file, which is read only where LibRaw needs it: of a camera's raw
// file with a large enough preview, its headers and the preview. The largest preview is used
// when the size shownSize gives for it fits inside it: a JPEG preview decoded at the DCT scale
// jpegDecodeScale picks, a bitmap one copied, with the camera's orientation; out->width x height
// is the preview's own size. Otherwise the raw image is developed at half size into sRGB with the
// camera's white balance, already turned upright (orientation 1); out->width x height is then its
// full size. out->icc stays empty. false with SDL's error set ("Out of memory" when memory ran
// out) when neither gives a picture.
bool decodeRawFile(FILE *file, const ScaleSettings &scale, DecodedPicture *out);

// The pixels decoding the file at path may take, read from its metadata alone: the larger of the
// raw image's and its largest preview's. false when path is no regular file (a FIFO or a device
// is never waited on, even one that took the file's place since it was looked at) or LibRaw
// cannot read it.
bool rawClaimedPixels(const char *path, uint64_t *pixels);
