// The show's loop driven the way the tests need it: a Show over a fixture's records and log
// file, one step run to its end, one taking of the queued events, and the ending that main
// makes of a status.
#pragma once

#include "app/show.h"
#include "app/show_loop.h"
#include "app/startup.h"

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

namespace app_test {

// Takes the queued events once, as the loop does after a wait, and ends.
class TakeEventsOnce : public Step {
public:
  Next run(Show &) override { return taken_++ ? Next::done() : Next::waitFor(Wake{}); }

private:
  int taken_ = 0;
};

inline LoopEnd pollEvents(Show &show) { return runLoop(show, std::make_unique<TakeEventsOnce>()); }

// What main does with the status the loop ended with: the log finished, the CD closed.
[[noreturn]] inline void endAs(Show &show, const LoopEnd &end) {
  finishShow(show);
  std::fflush(stdout);
  std::exit(end.showEnded ? end.status : 3);
}

// A step run to its end; a show that ends on the way ends the process as main would end it.
inline int runToEnd(Show &show, std::unique_ptr<Step> step) {
  LoopEnd end = runLoop(show, std::move(step));
  if (end.showEnded)
    endAs(show, end);
  return end.result;
}

// What the log holds after a display: the figures that close the element before it, then the
// element of the picture at path opened.
inline std::string recordText(int showtime, int planned, int planned2, int sleep, int paused,
                              int nextPic, const std::string &path) {
  return " showtime=\"" + std::to_string(showtime) + "\" showtime_planned=\"" +
         std::to_string(planned) + "\" showtime_planned2=\"" + std::to_string(planned2) +
         "\" sleep=\"" + std::to_string(sleep) + "\" paused=\"" + std::to_string(paused) +
         "\" nextPic=\"" + std::to_string(nextPic) + "\"/>\n<img file=\"" + path + "\"";
}

} // namespace app_test
