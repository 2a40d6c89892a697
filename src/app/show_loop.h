// The one loop of the show. Everything the show does over time is a Step: a picture's
// cycle, a pass of the walk, the rest after an empty pass, the wait for a beat. A step never
// waits or polls; it returns what it needs next: a wait (how long, which events to take
// after it), a step of its own to run first, or its end. The loop does the one wait there
// is, takes the events that came meanwhile and carries out their commands in order, and runs
// the step on. A new wait is a step that asks for one; a new command is a row of the command
// table and a case in app/commands.cpp.
#pragma once

#include "app/show.h"

#include <SDL.h>

#include <memory>

// Which events the loop takes after a wait.
enum class Listen {
  all,
  // Only when an end of the show is queued (then every event before it is taken too): a
  // picture on its way from a worker makes the other events wait, as a picture the show
  // decodes itself does.
  whenEnding,
  none,
};

struct Wake {
  Uint32 after = 0;   // ms to wait, 0 for none
  Uint32 afterUs = 0; // with after 0: us to wait, for the last stretch before a beat
  Listen listen = Listen::all;
  bool onWorkers = false; // the wait is for a worker's answer: the workers are heard meanwhile
};

class Step;

struct LoopEnd {
  bool showEnded = false; // a command or a signal ended the show
  int status = 0;         // its exit status
  int result = 0;         // else the step's own result
};

struct Next {
  enum class Kind { wait, begin, done };
  Kind kind = Kind::done;
  Wake wake;
  std::unique_ptr<Step> child;
  int result = 0;

  static Next waitFor(Wake wake);
  static Next begin(std::unique_ptr<Step> step);
  static Next done(int result = 0);
};

class Step {
public:
  virtual ~Step() = default;
  // Called when the step is begun, after every wait it asked for (the events are taken by
  // then), and when a step it began has ended (its result in childResult). A beat that held
  // the step during one of its waits ends the same way, with childResult 0; only a step that
  // waits can be held, so a step that reads childResult after its own child never sees it.
  virtual Next run(Show &show) = 0;

protected:
  int childResult = 0;

private:
  friend LoopEnd runLoop(Show &show, std::unique_ptr<Step> step);
};

// Runs step, and whatever it begins, until it is done or the show ends.
LoopEnd runLoop(Show &show, std::unique_ptr<Step> step);

// Waits until span ms after the last display, taking the events at least every 5 ms, and
// ends early when a skip or an immediate advance is requested. Its result is the ms waited,
// or, when nothing was left to wait, zero or minus the lateness.
std::unique_ptr<Step> dueWaitStep(int span);

// Whether an end of the show is waiting: a hangup, or a quit or Escape still in the queue,
// which is looked at (at most every 20 ms) without taking anything from it. A long folder
// scan asks this between folders; the loop then ends the show as always.
bool endOfShowPending();
// The same, with the remote commands: the remote sockets are read, and a quit or close among
// their commands is an end too.
bool endOfShowPending(Show &show);

// Makes SIGHUP end the show as SIGTERM does (the end of the show is the same, the log is
// complete), unless the show was started with SIGHUP ignored. Call after SDL_Init, which
// hooks SIGINT and SIGTERM in the same way.
void catchHangup();
