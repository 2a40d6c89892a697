// The show's tick count and delay. The program runs on SDL's clock; tests bind a virtual
// clock so that pacing, pauses and fades are checked without sleeping.
#pragma once

#include <cstdint>

namespace platform {

using TickSource = uint32_t (*)();
using DelaySink = void (*)(uint32_t ms);

// Milliseconds since SDL was initialised (or the virtual clock's time).
uint32_t getTicks();
// Sleeps (or advances the virtual clock) by ms.
void delay(uint32_t ms);

// Binds the seam to the given functions; useSdlClock() restores SDL_GetTicks/SDL_Delay.
void setClock(TickSource ticks, DelaySink sleeper);
void useSdlClock();

} // namespace platform
