// What an event asks of the show loop beyond the settings its handler changed itself. The
// loop carries it out at once, before it takes the next event.
#pragma once

enum class ActionKind {
  none,
  // End the process with status (value) after finishing the show log and closing the CD.
  endShow,
  // Hold the show until value ms after the last display, polling as any wait does, then end
  // the tempo recording.
  waitForBeat,
};

struct Action {
  ActionKind kind = ActionKind::none;
  int value = 0;
};

constexpr Action noAction() { return Action{}; }
constexpr Action endShowAction(int status) { return Action{ActionKind::endShow, status}; }
constexpr Action waitForBeatAction(int span) { return Action{ActionKind::waitForBeat, span}; }
