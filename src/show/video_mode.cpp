#include "show/video_mode.h"

#include "platform/sdl_implementation.h"
#include "state/show_state.h"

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

bool openShowScreen() {
  state.screen = setVideoMode(state.width, state.height, state.desired_bpp, state.video_flags);
  if (!state.screen)
    return false;
  const SDL_Surface *s = state.screen;
  printMode(s);
  std::printf("(video surface located in %s memory)\n",
              (s->flags & SDL_HWSURFACE) ? "video" : "system");
  if (s->flags & SDL_DOUBLEBUF) {
    std::printf("Double-buffering enabled\n");
    state.flip = 1;
  }
  return true;
}

bool toggleFullScreen(VideoModeSetter setMode) {
  std::printf("Try to switch to %s-mode\n",
              (state.screen->flags & SDL_FULLSCREEN) ? "window" : "fullscreen");
  // The old screen surface is invalid once SDL sets a mode, so its figures are taken first.
  int oldWidth = state.screen->w;
  int oldHeight = state.screen->h;
  int oldBpp = state.screen->format->BitsPerPixel;
  Uint32 oldFlags = state.video_flags;

  state.video_flags ^= SDL_FULLSCREEN;
  ++state.videoModeSets;
  state.screen =
      setVideoMode(state.width, state.height, state.desired_bpp, state.video_flags, setMode);
  if (!state.screen) {
    state.video_flags = oldFlags;
    state.screen = setVideoMode(oldWidth, oldHeight, oldBpp, oldFlags, setMode);
    if (!state.screen)
      return false;
  }
  printMode(state.screen);
  return true;
}
