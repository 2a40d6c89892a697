#include "app/icon.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

// The file as an SDL stream, refusing a FIFO or device: reading one would hold the start-up
// until a signal. It is opened without blocking and checked on the descriptor, so nothing can
// take its place between the check and the read.
static SDL_RWops *openRegularFile(const char *path) {
  int fd = open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    SDL_SetError("Couldn't open %s", path);
    return nullptr;
  }
  struct stat st;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    close(fd);
    SDL_SetError("Not a regular file");
    return nullptr;
  }
  FILE *file = fdopen(fd, "rb");
  if (!file) {
    close(fd);
    SDL_SetError("Couldn't open %s", path);
    return nullptr;
  }
  SDL_RWops *rw = SDL_RWFromFP(file, 1);
  if (!rw)
    std::fclose(file);
  return rw;
}

SDL_Surface *loadIcon(const char *path, Uint8 **maskOut) {
  *maskOut = nullptr;
  SDL_RWops *rw = openRegularFile(path);
  SDL_Surface *icon = rw ? SDL_LoadBMP_RW(rw, 1) : nullptr;
  if (!icon) {
    std::fprintf(stderr, "Couldn't load %s: %s\n", path, SDL_GetError());
    return nullptr;
  }
  if (icon->w % 8 != 0) {
    std::fprintf(stderr, "Icon width must be a multiple of 8!\n");
    SDL_FreeSurface(icon);
    return nullptr;
  }
  if (!icon->format->palette) {
    std::fprintf(stderr, "Icon must have a palette!\n");
    SDL_FreeSurface(icon);
    return nullptr;
  }
  const Uint8 *pixels = static_cast<const Uint8 *>(icon->pixels);
  Uint8 key = pixels[0];
  SDL_SetColorKey(icon, SDL_SRCCOLORKEY, key);
  const SDL_Color &c = icon->format->palette->colors[key];
  std::printf("Transparent pixel of icon: (%d,%d,%d)\n", c.r, c.g, c.b);
  size_t bytes = static_cast<size_t>(icon->w) * icon->h / 8;
  // A C allocation: the show goes on without an icon when there is no room for its mask.
  auto *mask = static_cast<Uint8 *>(std::malloc(bytes > 0 ? bytes : 1));
  if (!mask) {
    std::fprintf(stderr, "Out of memory!\n");
    SDL_FreeSurface(icon);
    return nullptr;
  }
  std::memset(mask, 0, bytes);
  // Rows are read through the pitch rather than assumed contiguous.
  for (int y = 0; y < icon->h; ++y) {
    const Uint8 *row = pixels + y * icon->pitch;
    for (int x = 0; x < icon->w; ++x) {
      int i = y * icon->w + x;
      if (row[x] != key)
        mask[i / 8] |= static_cast<Uint8>(1 << (7 - i % 8));
    }
  }
  *maskOut = mask;
  return icon;
}
