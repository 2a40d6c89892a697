// Colours as the picture's own profile means them, on an sRGB screen: the conversion by
// LittleCMS of pictures that carry an ICC profile, and of CMYK pixels.
#pragma once

#include <SDL.h>

#include <cstddef>
#include <vector>

// Converts the picture in place from the profile to sRGB: the palette of an 8-bit picture,
// the pixels of one with three or four bytes a pixel, whichever way round its channels are;
// alpha and the spare byte are left as they are. Nothing happens, at no cost, when the profile
// is empty, is sRGB's own (as many cameras embed it), cannot be read, or is not an RGB or a
// grey profile. The transform made for a profile is kept for the next picture with the same.
void convertToSrgb(SDL_Surface *picture, const std::vector<unsigned char> &icc);

// The colour transfer of a profile made from a file's primaries and white point.
enum class Transfer { srgb, linear, gamma22, gamma28 };

// An RGB profile for the chromaticities of red, green, blue and white (CIE xy), as some files
// name them instead of embedding a profile; empty when they are sRGB's own within the
// precision files write them at, or make no profile.
std::vector<unsigned char> profileFromPrimaries(const double xy[8], Transfer transfer);

// The profile of pixels coded as ITU-T H.273 describes them by code points (what the nclx
// boxes of HEIF and AVIF files hold): primaries 2 and transfer 2 mean unspecified, transfer 13
// is sRGB's, 8 linear, 4 and 5 the gammas 2.2 and 2.8; xy are the primaries' and white's
// chromaticities. Empty for sRGB, for what is unspecified, and for transfers no ICC profile
// here describes (PQ, HLG). The video transfers (1, 6, 14, 15) count as sRGB's: pictures
// that name them were made for screens that show them so.
std::vector<unsigned char> profileForCodePoints(int primaries, int transfer, const double xy[8]);

// Turns the CMYK samples a prepared surface holds (four bytes a pixel, C first) into its
// colours, in place: through the CMYK profile when there is a usable one, otherwise the plain
// way (red = (1 - C)(1 - K) and so on). inverted is how Adobe's programs store CMYK in a JPEG,
// 255 meaning no ink.
void cmykToRgb(SDL_Surface *picture, bool inverted, const std::vector<unsigned char> &icc);
