#include "show/picture_loader.h"

#include "app/show_state.h"
#include "show/grid.h"

#include <SDL_image.h>
#include <SDL_rotozoom.h>

#include <cstdio>

SDL_Surface* loadScaledPicture(const char* path) {
  SDL_Surface* picture = IMG_Load(path);
  if (!picture) {
    std::fprintf(stderr, "Couldn't load %s: %s\n", path, SDL_GetError());
    return nullptr;
  }
  double zoomX = 1.0;
  double zoomY = 1.0;
  bool scale = true;
  if (state.cols == 1 && state.rows == 1) {
    scale = picture->w != state.width && picture->h != state.height;
    zoomX = static_cast<double>(state.width) / picture->w;
    zoomY = static_cast<double>(state.height) / picture->h;
  } else {
    cellFactors(picture->w, picture->h, &zoomX, &zoomY);
  }
  if (scale) {
    SDL_Surface* scaled = zoomSurface(picture, zoomX, zoomY, 1);
    if (scaled) {
      SDL_FreeSurface(picture);
      picture = scaled;
    }
  }
  return picture;
}
