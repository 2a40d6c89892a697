// The show's tick count and delay. The program runs on SDL's clock; tests bind a virtual
// clock so that pacing, pauses and fades are checked without sleeping.
#pragma once

#include <poll.h>

#include <cstddef>
#include <cstdint>

namespace platform {

using TickSource = uint32_t (*)();
using DelaySink = void (*)(uint32_t ms);

// Milliseconds since SDL was initialised (or the virtual clock's time).
uint32_t getTicks();
// Sleeps (or advances the virtual clock) by ms.
void delay(uint32_t ms);

// Sleeps by ms or until one of fds is ready (see their revents). On the virtual clock the clock
// advances by ms and the descriptors are only looked at.
void waitForInput(pollfd *fds, size_t count, uint32_t ms);
// The same to the microsecond, for the last stretch before a beat; with no descriptors a plain
// sleep. The virtual clock advances by whole ms, rounded up.
void waitForInputMicroseconds(pollfd *fds, size_t count, uint64_t us);

// Microseconds on CLOCK_MONOTONIC, the clock other programs on this machine can compare with;
// never virtual.
int64_t monotonicMicroseconds();

// Binds the seam to the given functions; useSdlClock() restores SDL_GetTicks/SDL_Delay.
void setClock(TickSource ticks, DelaySink sleeper);
void useSdlClock();

} // namespace platform
