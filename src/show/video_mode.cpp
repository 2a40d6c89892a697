/*
 * Both entry points get their surface through setVideoMode, which reports a failure and leaves
 * recovery to its caller. openShowScreen must succeed before toggleFullScreen is called, because
 * the switch reads the current surface's flags, size and depth before it asks for a new mode.
 */
#include "show/video_mode.h"

#include "platform/sdl_implementation.h"
#include "state/screen.h"
#include "state/settings.h"

#include <cstdio>

namespace {

void printMode(const SDL_Surface *screen) {
  std::printf("Set%s %dx%dx%d mode\n", (screen->flags & SDL_FULLSCREEN) ? " fullscreen" : "",
              screen->w, screen->h, screen->format->BitsPerPixel);
}

} // namespace

SDL_Surface *setVideoMode(int width, int height, int bpp, Uint32 flags, VideoModeSetter setMode) {
  SDL_Surface *screen = setMode(width, height, bpp, flags);
  if (!screen)
    std::fprintf(stderr, "Couldn't set %dx%dx%d video mode: %s\n", width, height, bpp,
                 SDL_GetError());
  else
    platform::forgetEventsOfNewMode();
  return screen;
}

bool openShowScreen(Settings &settings, Screen &screen) {
  screen.surface =
      setVideoMode(settings.width, settings.height, settings.desired_bpp, settings.video_flags);
  if (!screen.surface)
    return false;
  const SDL_Surface *s = screen.surface;
  printMode(s);
  std::printf("(video surface located in %s memory)\n",
              (s->flags & SDL_HWSURFACE) ? "video" : "system");
  if (s->flags & SDL_DOUBLEBUF) {
    std::printf("Double-buffering enabled\n");
    // Without a double buffer flip keeps the value it had.
    settings.flip = 1;
  }
  return true;
}

bool toggleFullScreen(Settings &settings, Screen &screen, VideoModeSetter setMode) {
  std::printf("Try to switch to %s-mode\n",
              (screen.surface->flags & SDL_FULLSCREEN) ? "window" : "fullscreen");
  // The old screen surface is invalid once SDL sets a mode, so its figures are taken first.
  int oldWidth = screen.surface->w;
  int oldHeight = screen.surface->h;
  int oldBpp = screen.surface->format->BitsPerPixel;
  Uint32 oldFlags = settings.video_flags;

  // XOR turns this one bit over, so the same line serves both directions.
  settings.video_flags ^= SDL_FULLSCREEN;
  ++screen.videoModeSets;
  screen.surface = setVideoMode(settings.width, settings.height, settings.desired_bpp,
                                settings.video_flags, setMode);
  if (!screen.surface) {
    // The flags go back before the second attempt, so they describe the old mode even if that
    // fails too.
    settings.video_flags = oldFlags;
    // The old surface's own size and depth are asked for, since they can differ from the settings'
    // figures.
    screen.surface = setVideoMode(oldWidth, oldHeight, oldBpp, oldFlags, setMode);
    if (!screen.surface)
      return false;
  }
  printMode(screen.surface);
  return true;
}
