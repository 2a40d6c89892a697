// A clock the tests advance themselves: getTicks reads it, delay moves it forward. Actions
// scheduled for a tick run when the clock reaches it (a key pushed during a wait, say).
#pragma once

#include <cstdint>
#include <functional>

namespace testing_support {

class VirtualClock {
public:
  // Binds the program's clock seam to this clock, starting at startTicks.
  explicit VirtualClock(uint32_t startTicks = 1000);
  ~VirtualClock(); // rebinds SDL's clock

  uint32_t now() const;
  void advance(uint32_t ms);
  // Runs action the first time the clock reaches or passes tick.
  void at(uint32_t tick, std::function<void()> action);
  // How many delays were requested so far.
  int delayCalls() const;
};

} // namespace testing_support
