// The size of the surface SDL_image makes for a picture file, read from the file's header
// before SDL_image decodes anything: a picture too large for SDL 1.2 is then refused with its
// size, where SDL_image would say "Out of memory" or, for a GIF, crash.
#pragma once

#include <cstdio>

struct PictureSides {
  const char *format = ""; // SDL_image's name for it: "BMP", "GIF", "JPG", "LBM", "PCX" ...
  long long width = 0;
  long long height = 0;
};

// The sides of the surface SDL_image makes for the picture in file, told apart the way
// SDL_image tells the formats apart: a name ending in .tga is a TGA, anything else is known by
// its first bytes, tried in SDL_image's order (BMP, GIF, JPEG, LBM, PCX, PNG, PNM, TIFF, XCF,
// XPM, XV). A GIF gives its first image's sides, an LBM its width rounded up to 16 as SDL_image
// rounds it. false for the formats whose sides cannot exceed what SDL holds (icons, the lossy
// WebP files SDL_image reads), for every other file and for a header cut short. The file's
// position is left anywhere.
bool readSdlImageSides(FILE *file, const char *path, PictureSides *sides);
