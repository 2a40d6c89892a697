/*
 * Replaces the program's time with a counter that tests and delays move forward, running due
 * actions in the order of their ticks. The counter and the actions are shared at file scope, so
 * one VirtualClock may live at a time.
 */
#include "support/virtual_clock.h"

#include "platform/clock.h"

#include <map>
#include <utility>
#include <vector>

namespace testing_support {
namespace {

uint32_t current = 0;
int calls = 0;
std::multimap<uint32_t, std::function<void()>> pending;

void runDue() {
  while (!pending.empty() && pending.begin()->first <= current) {
    // Taken out of the map before it runs, as an action may itself schedule another or advance the
    // clock.
    auto action = std::move(pending.begin()->second);
    pending.erase(pending.begin());
    action();
  }
}

uint32_t virtualTicks() { return current; }

void virtualDelay(uint32_t ms) {
  ++calls;
  current += ms;
  runDue();
}

} // namespace

VirtualClock::VirtualClock(uint32_t startTicks) {
  current = startTicks;
  calls = 0;
  pending.clear();
  platform::setClock(virtualTicks, virtualDelay);
}

VirtualClock::~VirtualClock() {
  pending.clear();
  platform::useSdlClock();
}

uint32_t VirtualClock::now() const { return current; }

void VirtualClock::advance(uint32_t ms) {
  current += ms;
  runDue();
}

void VirtualClock::at(uint32_t tick, std::function<void()> action) {
  pending.emplace(tick, std::move(action));
  runDue();
}

int VirtualClock::delayCalls() const { return calls; }

} // namespace testing_support
