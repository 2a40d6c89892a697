#include "app/show_state.h"
#include "app/startup.h"
#include "input/events.h"
#include "platform/clock.h"

void playCollection() {
  for (;;) {
    pollEvents();
    platform::delay(10);
  }
}
