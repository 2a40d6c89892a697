#include "platform/clock.h"

#include <SDL.h>

namespace platform {
namespace {

uint32_t sdlTicks() { return SDL_GetTicks(); }
void sdlDelay(uint32_t ms) { SDL_Delay(ms); }

TickSource tickSource = sdlTicks;
DelaySink delaySink = sdlDelay;

} // namespace

uint32_t getTicks() { return tickSource(); }
void delay(uint32_t ms) { delaySink(ms); }

void setClock(TickSource ticks, DelaySink sleeper) {
  tickSource = ticks;
  delaySink = sleeper;
}

void useSdlClock() { setClock(sdlTicks, sdlDelay); }

} // namespace platform
