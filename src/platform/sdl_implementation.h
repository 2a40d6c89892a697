// Which SDL 1.2 runs the show: classic SDL 1.2, or the SDL 1.2 interface over SDL 2 (the
// compatibility library, whose versions count from 1.2.50). The show evens out the few places
// where they differ; docs/sdl-implementations.md lists them.
#pragma once

#include <SDL.h>

namespace platform {

bool sdlIsCompat();

// Whether the colours of palette hold exactly the n colours given, from firstcolor on.
bool paletteHolds(const SDL_Palette *palette, const SDL_Color *colors, int firstcolor, int n);

// SDL_SetColors, with the compatibility library's answer read right: up to 1.2.60 it answers 0
// though it took every colour, while it keeps no physical palette apart from the logical one.
int setColors(SDL_Surface *surface, SDL_Color *colors, int firstcolor, int n);

// Drops the events that setting a video mode queued by itself (focus, mouse position, size,
// exposure): they are the new window's doing, not the user's, and the implementations differ
// in them. Called right after every video mode the show sets.
void forgetEventsOfNewMode();

// Turns an event into what classic SDL 1.2 delivers, which the show is made for; false when
// classic SDL would not deliver it at all. Every event the show polls passes through it.
bool asClassicSdl(SDL_Event &event);

} // namespace platform
