// The screen's video mode: set at start-up and switched between window and full screen by
// the f key. Every failure prints "Couldn't set %dx%dx%d video mode: %s\n" with SDL's reason.
#pragma once

#include <SDL.h>

struct Screen;
struct Settings;

using VideoModeSetter = SDL_Surface *(*)(int width, int height, int bpp, Uint32 flags);

// The mode of width x height x bpp with flags; nullptr after the failure message.
SDL_Surface *setVideoMode(int width, int height, int bpp, Uint32 flags,
                          VideoModeSetter setMode = SDL_SetVideoMode);

// The start-up mode from the settings into screen, with the lines that describe it; double
// buffering granted turns the settings' flip on. false after the failure message.
bool openShowScreen(Settings &settings, Screen &screen);

// Switches between window and full screen, in the settings' video flags and on screen, which
// counts the mode set. When the new mode cannot be set the previous one comes back; false when
// even that fails and there is no screen left. setMode lets tests make the mode change fail.
bool toggleFullScreen(Settings &settings, Screen &screen,
                      VideoModeSetter setMode = SDL_SetVideoMode);
