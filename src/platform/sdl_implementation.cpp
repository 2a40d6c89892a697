#include "platform/sdl_implementation.h"

namespace platform {

namespace {

// Classic SDL starts every window with all of these and reports a focus event only when it
// changes one of them.
constexpr Uint8 allFocus = SDL_APPMOUSEFOCUS | SDL_APPINPUTFOCUS | SDL_APPACTIVE;
Uint8 appState = allFocus;

SDLMod ownModifier(SDLKey sym) {
  switch (sym) {
  case SDLK_LSHIFT:
    return KMOD_LSHIFT;
  case SDLK_RSHIFT:
    return KMOD_RSHIFT;
  case SDLK_LCTRL:
    return KMOD_LCTRL;
  case SDLK_RCTRL:
    return KMOD_RCTRL;
  case SDLK_LALT:
    return KMOD_LALT;
  case SDLK_RALT:
    return KMOD_RALT;
  case SDLK_LMETA:
    return KMOD_LMETA;
  case SDLK_RMETA:
    return KMOD_RMETA;
  case SDLK_MODE:
    return KMOD_MODE;
  default:
    return KMOD_NONE;
  }
}

} // namespace

void forgetEventsOfNewMode() {
  SDL_PumpEvents();
  SDL_Event dropped[16];
  const Uint32 windowEvents =
      SDL_ACTIVEEVENTMASK | SDL_MOUSEMOTIONMASK | SDL_VIDEORESIZEMASK | SDL_VIDEOEXPOSEMASK;
  while (SDL_PeepEvents(dropped, 16, SDL_GETEVENT, windowEvents) > 0) {
  }
  appState = allFocus;
}

bool asClassicSdl(SDL_Event &event) {
  switch (event.type) {
  case SDL_ACTIVEEVENT: {
    Uint8 now =
        event.active.gain ? (appState | event.active.state) : (appState & ~event.active.state);
    if (now == appState)
      return false;
    appState = now;
    return true;
  }
  case SDL_VIDEORESIZE: {
    // The show's window is never resizable; only the compatibility library reports a size.
    const SDL_Surface *screen = SDL_GetVideoSurface();
    return screen && (screen->flags & SDL_RESIZABLE);
  }
  case SDL_KEYDOWN:
  case SDL_KEYUP: {
    SDL_keysym &key = event.key.keysym;
    // A lock key gives one event a press: KEYDOWN when it turns the lock on, KEYUP when it
    // turns it off; the compatibility library gives both for every press.
    Uint32 lock = key.sym == SDLK_NUMLOCK ? KMOD_NUM : key.sym == SDLK_CAPSLOCK ? KMOD_CAPS : 0;
    if (lock)
      return (event.type == SDL_KEYDOWN) == ((key.mod & lock) != 0);
    // A modifier's own press does not count it as held yet.
    if (event.type == SDL_KEYDOWN)
      key.mod = static_cast<SDLMod>(key.mod & ~ownModifier(key.sym));
    return true;
  }
  default:
    return true;
  }
}

bool sdlIsCompat() {
  const SDL_version *v = SDL_Linked_Version();
  return SDL_VERSIONNUM(v->major, v->minor, v->patch) >= SDL_VERSIONNUM(1, 2, 50);
}

bool paletteHolds(const SDL_Palette *palette, const SDL_Color *colors, int firstcolor, int n) {
  if (!palette || firstcolor < 0 || n < 0 || firstcolor + n > palette->ncolors)
    return false;
  for (int i = 0; i < n; ++i) {
    const SDL_Color &have = palette->colors[firstcolor + i];
    if (have.r != colors[i].r || have.g != colors[i].g || have.b != colors[i].b)
      return false;
  }
  return true;
}

int setColors(SDL_Surface *surface, SDL_Color *colors, int firstcolor, int n) {
  int set = SDL_SetColors(surface, colors, firstcolor, n);
  if (set == 0 && sdlIsCompat() && paletteHolds(surface->format->palette, colors, firstcolor, n))
    return 1;
  return set;
}

} // namespace platform
