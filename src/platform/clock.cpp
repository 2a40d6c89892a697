/*
 * Ticks and delays go through two function pointers that setClock swaps together; the waits
 * compare the delay pointer with sdlDelay to tell real time from virtual.
 */
#include "platform/clock.h"

#include <SDL.h>

#include <ctime>

namespace platform {
namespace {

uint32_t sdlTicks() { return SDL_GetTicks(); }
void sdlDelay(uint32_t ms) { SDL_Delay(ms); }

TickSource tickSource = sdlTicks;
DelaySink delaySink = sdlDelay;

} // namespace

uint32_t getTicks() { return tickSource(); }
void delay(uint32_t ms) { delaySink(ms); }

void waitForInput(pollfd *fds, size_t count, uint32_t ms) {
  waitForInputMicroseconds(fds, count, uint64_t{ms} * 1000);
}

void waitForInputMicroseconds(pollfd *fds, size_t count, uint64_t us) {
  if (delaySink != sdlDelay) {
    // Rounded up so that a short wait still moves the clock: 1 us gives 1 ms, 1001 us give 2.
    delaySink(static_cast<uint32_t>((us + 999) / 1000));
    poll(fds, count, 0);
    return;
  }
  // 1500000 us become 1 s and 500000000 ns.
  timespec span{static_cast<time_t>(us / 1000000), static_cast<long>(us % 1000000) * 1000};
  ppoll(fds, count, &span, nullptr);
}

int64_t monotonicMicroseconds() {
  timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return int64_t{now.tv_sec} * 1000000 + now.tv_nsec / 1000;
}

void setClock(TickSource ticks, DelaySink sleeper) {
  tickSource = ticks;
  delaySink = sleeper;
}

void useSdlClock() { setClock(sdlTicks, sdlDelay); }

} // namespace platform
