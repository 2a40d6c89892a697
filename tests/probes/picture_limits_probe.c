/* What an SDL 1.2 implementation and SDL_gfx do with the pictures the loader must guard against:
 * zoomSurface with factors of zero or below (a grid gap of a whole cell or more), and surfaces
 * too wide for SDL. One fact per line. Build and run, once per implementation:
 *   cc -std=c99 -o /tmp/limits tests/probes/picture_limits_probe.c \
 *       $(pkg-config --cflags --libs sdl SDL_image SDL_gfx)
 *   SDL_VIDEODRIVER=dummy /tmp/limits [FOLDER]
 *   SDL_VIDEODRIVER=dummy LD_LIBRARY_PATH=/usr/lib/x86_64-linux-gnu/sdl12-compat /tmp/limits
 * With FOLDER, PNG files of 16383 x 10 and 16384 x 10 there are loaded too. */
#include <SDL.h>
#include <SDL_image.h>
#include <SDL_rotozoom.h>

#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/wait.h>
#include <unistd.h>

/* A w x h picture of bpp bits over pixels of our own, followed by `after` bytes of fill, so that
 * whether zoomSurface reads past the picture shows in its result. */
static SDL_Surface *pictureOver(Uint8 *pixels, int w, int h, int bpp, int after, Uint8 fill) {
  int pitch = (w * bpp / 8 + 3) & ~3;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < pitch; ++x)
      pixels[y * pitch + x] = (Uint8)(x * 7 + y * 13);
  memset(pixels + h * pitch, fill, after);
  SDL_Surface *s = bpp == 8 ? SDL_CreateRGBSurfaceFrom(pixels, w, h, 8, pitch, 0, 0, 0, 0)
                            : SDL_CreateRGBSurfaceFrom(pixels, w, h, 32, pitch, 0x00ff0000,
                                                       0x0000ff00, 0x000000ff, 0);
  if (s && bpp == 8) {
    SDL_Color colours[256];
    for (int i = 0; i < 256; ++i) {
      colours[i].r = (Uint8)i;
      colours[i].g = (Uint8)(255 - i);
      colours[i].b = (Uint8)(i / 2);
    }
    SDL_SetColors(s, colours, 0, 256);
  }
  return s;
}

static unsigned long checksum(const SDL_Surface *s) {
  unsigned long sum = 0;
  for (int y = 0; y < s->h; ++y)
    for (int x = 0; x < s->w * s->format->BytesPerPixel; ++x)
      sum = sum * 31 + ((const Uint8 *)s->pixels)[y * s->pitch + x];
  return sum;
}

/* One zoom in a child process, which may crash. */
static void zoomCase(int w, int h, int bpp, double zx, double zy) {
  fflush(stdout);
  pid_t child = fork();
  if (child == 0) {
    int pitch = (w * bpp / 8 + 3) & ~3;
    int after = 4 * pitch + 64;
    Uint8 *pixels = malloc((size_t)pitch * h + after);
    unsigned long sums[2];
    int rw = 0, rh = 0, rbpp = 0;
    for (int i = 0; i < 2; ++i) {
      SDL_Surface *s = pictureOver(pixels, w, h, bpp, after, i ? 0xff : 0x00);
      SDL_Surface *z = zoomSurface(s, zx, zy, 1);
      if (!z) {
        printf("zoom %dx%d %d-bit by %g,%g: no result (%s)\n", w, h, bpp, zx, zy, SDL_GetError());
        fflush(stdout);
        _exit(0);
      }
      sums[i] = checksum(z);
      rw = z->w;
      rh = z->h;
      rbpp = z->format->BitsPerPixel;
      SDL_FreeSurface(z);
      SDL_FreeSurface(s);
    }
    int sw = 0, sh = 0;
    zoomSurfaceSize(w, h, zx, zy, &sw, &sh);
    printf("zoom %dx%d %d-bit by %g,%g: %dx%d %d-bit (zoomSurfaceSize %dx%d), %s\n", w, h, bpp, zx,
           zy, rw, rh, rbpp, sw, sh,
           sums[0] == sums[1] ? "pixels from the picture only" : "pixels from past its end");
    fflush(stdout);
    _exit(0);
  }
  int status = 0;
  waitpid(child, &status, 0);
  if (WIFSIGNALED(status))
    printf("zoom %dx%d %d-bit by %g,%g: crashed (signal %d)\n", w, h, bpp, zx, zy,
           WTERMSIG(status));
}

static void surfaceCase(int w, int h, int bpp) {
  SDL_ClearError();
  SDL_Surface *s = SDL_CreateRGBSurface(SDL_SWSURFACE, w, h, bpp, 0, 0, 0, 0);
  printf("surface %dx%d %d-bit: %s%s\n", w, h, bpp,
         s ? "made" : "refused: ", s ? "" : SDL_GetError());
  if (s)
    SDL_FreeSurface(s);
}

int main(int argc, char **argv) {
  setvbuf(stdout, NULL, _IOLBF, 0);
  if (SDL_Init(SDL_INIT_VIDEO) < 0) {
    printf("SDL_Init: %s\n", SDL_GetError());
    return 1;
  }
  const SDL_version *v = SDL_Linked_Version();
  printf("SDL %d.%d.%d\n", v->major, v->minor, v->patch);
  /* The factors cellFactors gives a 2 x 2 grid on 640 x 480 with gaps 1.0 and 1.5. */
  const int sizes[][2] = {{2, 2}, {40, 30}, {80, 60}, {640, 480}, {1000, 700}, {4000, 3000}};
  for (size_t i = 0; i < sizeof sizes / sizeof sizes[0]; ++i) {
    int w = sizes[i][0], h = sizes[i][1];
    for (int bpp = 8; bpp <= 32; bpp += 24) {
      zoomCase(w, h, bpp, 0.0, 0.0);
      zoomCase(w, h, bpp, -0.25 * 640 / w, -0.25 * 480 / h);
      zoomCase(w, h, bpp, -0.25 * 640 / w, 0.5);
      zoomCase(w, h, bpp, 0.5, -0.25 * 480 / h);
    }
  }
  const int widths[] = {8191, 8192, 16383, 16384, 16385, 21845, 21846, 65535, 65536};
  for (size_t i = 0; i < sizeof widths / sizeof widths[0]; ++i)
    for (int bpp = 8; bpp <= 32; bpp += 8)
      surfaceCase(widths[i], 10, bpp);
  surfaceCase(10, 65535, 32);
  surfaceCase(10, 65536, 32);
  if (argc > 1) {
    const char *names[] = {"16383x10.png", "16384x10.png", "16383x10.gif",
                           "16383x10.bmp", "16384x10.bmp", "16384x10.gif"};
    for (size_t i = 0; i < sizeof names / sizeof names[0]; ++i) {
      char path[4096];
      snprintf(path, sizeof path, "%s/%s", argv[1], names[i]);
      SDL_ClearError();
      SDL_Surface *s = IMG_Load(path);
      if (s)
        printf("IMG_Load %s: %dx%d %d-bit\n", names[i], s->w, s->h, s->format->BitsPerPixel);
      else
        printf("IMG_Load %s: %s\n", names[i], SDL_GetError());
      if (s)
        SDL_FreeSurface(s);
    }
  }
  SDL_Quit();
  return 0;
}
