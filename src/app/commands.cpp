/*
 * Turns commands into changes of the running show and reports each outcome as a CommandResult. A
 * command given as text is parsed first and then takes the same path as a ready-made one: a single
 * switch that changes the shared Show, meaning its settings, pacing, grid, walk and CD drive. The
 * result tells the caller whether to carry on, wait for a beat or end the show, and holds either
 * an answer or the reason for a refusal. Properties read and set by name use the same helpers as
 * the keys where they can. When the show follows a Link session, delay and tempo changes are
 * proposed to it, and the session is followed up before each command.
 */
#include "app/commands.h"

#include "app/link_follow.h"
#include "input/tap_tempo.h"
#include "platform/decimal_text.h"
#include "platform/frame_rate.h"
#include "show/caption.h"
#include "show/grid.h"
#include "show/video_mode.h"

#include <algorithm>
#include <cctype>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

// Filled in by position, so the order has to match the fields of CdOperations. The switch calls
// through show.cdOperations and not through these functions directly, so a show can be given a
// different set.
const CdOperations sdlCdOperations = {cdStop, cdTogglePause, cdPlay, cdNextTrack, cdPrevTrack};

namespace {

const char *trueFalse(bool value) { return value ? "true" : "false"; }

// A long run of - presses must not wrap the delay around to a negative value.
int clampToInt(int64_t value) {
  // The caller adds in 64 bits and narrows only here: a delay of 2147483647 slowed by 50 stays at
  // 2147483647.
  return static_cast<int>(std::clamp<int64_t>(value, INT_MIN, INT_MAX));
}

// The number in a result depends on its action: the exit status with endShow, the length to wait
// with waitForBeat. The text is the answer when the flag is true and the reason when it is false.
CommandResult ended(int status) { return {LoopAction::endShow, status, true, ""}; }
CommandResult failed(const std::string &why) { return {LoopAction::none, 0, false, why}; }
CommandResult told(const std::string &value) { return {LoopAction::none, 0, true, value}; }

// How far faster and slower move the delay: by the argument's name.
int64_t changedDelay(const Settings &s, bool faster, const std::string &change) {
  // Widened before any arithmetic, so that doubling the delay or taking five steps cannot overflow
  // an int.
  int64_t delay = s.delay;
  int64_t step = s.delayStep;
  // Both names do the same; the direction alone decides between halving and doubling.
  if (change == "half" || change == "double")
    return faster ? delay / 2 : delay * 2;
  // With a delay of 1000 and a step of 50, faster gives 750 for "five" and 990 for "fifth". A step
  // below 5 would divide to 0, so a fifth is at least 1 and the key still has an effect. Other
  // names take the plain step.
  if (change == "five")
    step = 5 * step;
  else if (change == "fifth")
    step = std::max<int64_t>(1, step / 5);
  // Can go below zero when speeding up; the caller limits it.
  return faster ? delay - step : delay + step;
}

// Returns a reference, possibly to the fallback itself, so the fallback must outlive the use of
// the result. That is why callers pass static strings and not literals, which would make a
// temporary.
const std::string &argOr(const Command &c, size_t i, const std::string &fallback) {
  return c.args.size() > i ? c.args[i] : fallback;
}

void toggleWalkFlag(EntryIterator &walker, WalkFlags flag) {
  if (walker.hasFlag(flag))
    walker.clearFlag(flag);
  else
    walker.setFlag(flag);
}

void nextPicture(Show &show, bool startRecording) {
  show.state.pacing.nextPic = 1;
  std::printf("NEXTPIC (%d) -> switch to next pic immediately\n", show.state.pacing.nextPic);
  // Only the first tap creates the list; later taps find it there and keep what it has gathered.
  if (startRecording && !show.tapList) {
    show.tapList = std::make_unique<DelayMedianList>();
    std::printf("start saving delay (showtime)\n");
  }
}

void pauseOn(Show &show) {
  show.state.settings.pause = true;
  std::printf("pause = true\n");
}

// Ends the pause, then deals with a tap recording if one is under way.
CommandResult resume(Show &show) {
  Settings &s = show.state.settings;
  s.pause = false;
  std::printf("pause = false\n");
  if (!show.tapList)
    return {};
  // On a session the tapped tempo goes to every peer, and the session's beat is the one the
  // next display waits for.
  if (show.link) {
    proposeTappedTempo(show);
    return {};
  }
  // A positive span is handed to the loop as the wait, and the list is kept so that recording can
  // go on. Otherwise the recording is over and the list is dropped, which lets the next tap start
  // a fresh one.
  int span = tapTempoStep(*show.tapList, &s.delay, show.state.pacing);
  if (span > 0)
    return {LoopAction::waitForBeat, span, true, ""};
  show.tapList.reset();
  return {};
}

// Unlike resume, this leaves a tap recording as it is, even when it ends the pause.
void togglePause(Show &show) {
  Settings &s = show.state.settings;
  s.pause = !s.pause;
  std::printf("P -> pause = %s\n", trueFalse(s.pause));
}

// A delay in milliseconds replaces a frame rate, so the schedule stops first. On a session the
// delay is only proposed here and the setting is not written directly.
void newDelay(Show &show, int delay) {
  show.state.pacing.schedule.stop();
  if (show.link)
    proposeDelay(show, delay);
  else
    show.state.settings.delay = delay;
}

const char *const noSession = "the show follows no Link session: start it with -link";

// A tempo in beats a minute that a session takes: a decimal number, nothing before or after.
bool parseTempo(const std::string &text, double *bpm) {
  if (text.empty() || text.size() > 32)
    return false;
  char *end = nullptr;
  double value = std::strtod(text.c_str(), &end);
  // The end pointer refuses trailing text such as "120bpm", and the digit test refuses what strtod
  // would skip or accept in front: blanks, a sign, "inf" or "nan". The range is tested in the
  // negative so that a value that compares with nothing fails too. The output is written only on
  // success.
  if (*end != '\0' || !(value >= beat::lowestTempo && value <= beat::highestTempo) ||
      !std::isdigit(static_cast<unsigned char>(text[0])))
    return false;
  *bpm = value;
  return true;
}

// The walk exists only once the collection is built; during the start-up picture the
// commands that act on it do nothing.
void toggleRandom(Show &show) {
  if (show.walker)
    toggleWalkFlag(*show.walker, Random);
}

void toggleRepeat(Show &show) {
  if (!show.walker)
    return;
  // The walk's flag and the setting are each flipped, not copied from one another, so a change to
  // one alone would leave them out of step from then on.
  toggleWalkFlag(*show.walker, Repeat);
  Settings &s = show.state.settings;
  s.recDir = !s.recDir;
  std::printf("recursive subfolders: %s\n", trueFalse(s.recDir));
}

void nextFolder(Show &show) {
  if (!show.walker)
    return;
  int &count = show.state.pacing.changeDirCount;
  // A negative count starts again from zero: -3 becomes 1, while 2 becomes 3.
  count = (count < 0 ? 0 : count) + 1;
  std::printf("changeDir(%d): next\n", count);
  // The flag is raised around this one step only; left set, it would apply to the steps after it
  // as well.
  show.walker->setFlag(NextFolder);
  show.walker->next();
  show.walker->clearFlag(NextFolder);
}

void turnDirection(Show &show) {
  if (!show.walker)
    return;
  toggleWalkFlag(*show.walker, Backward);
  // Counts every turn, the one back to forward included.
  ++show.state.pacing.reverseSkips;
  std::printf("change direction to %s\n", show.walker->hasFlag(Backward) ? "BACKWARD" : "FORWARD");
}

// Goes round 0, 1, 2, 3 and back to 0. Modes 1 to 3 ask for a cleared screen; the return to 0 does
// not.
void nextLayout(GridState &grid) {
  if (++grid.layoutMode <= 3)
    grid.clearScreen = true;
  else
    grid.layoutMode = 0;
}

void setGridSize(GridState &grid, const Command &c) {
  static const std::string square = "square";
  const std::string &shape = argOr(c, 1, square);
  GridShape s = shape == "rows"      ? GridShape::rows
                : shape == "columns" ? GridShape::columns
                : shape == "strip"   ? GridShape::strip
                                     : GridShape::square;
  // The size, the first argument, must be present; a missing or unknown shape has already become
  // square.
  setGrid(grid, s, std::atoi(c.args[0].c_str()));
}

void changeGap(GridState &grid, bool wider) {
  if (wider) {
    grid.gap += 0.005;
    grid.clearScreen = true;
    return;
  }
  // Stops at zero: a gap of 0.003 becomes 0, not -0.002.
  grid.gap -= 0.005;
  if (grid.gap < 0.0)
    grid.gap = 0.0;
}

// Any other name switches between the first two orders: 0 becomes 1, while 1 and 2 both become 0.
void setFillOrder(GridState &grid, const std::string &order) {
  if (order == "forward")
    grid.fillOrder = 0;
  else if (order == "backward")
    grid.fillOrder = 1;
  else if (order == "random")
    grid.fillOrder = 2;
  else
    grid.fillOrder = grid.fillOrder == 0 ? 1 : 0;
}

// Does nothing, without a message, when SDL was not asked for its CD-ROM part.
void cdCommand(Show &show, int (*operation)(CdDrive &)) {
  if (show.state.settings.initFlags & SDL_INIT_CDROM)
    operation(show.cd);
}

// The words must match exactly, in lower case; on a refusal the output keeps its old value.
bool parseBool(const std::string &text, bool *value) {
  if (text == "true" || text == "1" || text == "on" || text == "yes")
    *value = true;
  else if (text == "false" || text == "0" || text == "off" || text == "no")
    *value = false;
  else
    return false;
  return true;
}

// Columns come first, in the form that set accepts, so an answer can be sent back as a value.
std::string gridText(const GridState &grid) {
  return std::to_string(grid.cols) + "x" + std::to_string(grid.rows);
}

CommandResult get(Show &show, const std::string &name) {
  const ShowState &st = show.state;
  if (name == "delay")
    return told(std::to_string(st.settings.delay));
  if (name == "fps")
    return told(st.pacing.schedule.active() ? platform::frameRateText(st.pacing.schedule.rate())
                                            : "0");
  if (name == "pause")
    return told(trueFalse(st.settings.pause));
  if (name == "grid")
    return told(gridText(st.grid));
  if (name == "layout")
    return told(std::to_string(st.grid.layoutMode));
  if (name == "random")
    return told(trueFalse(show.walker && show.walker->hasFlag(Random)));
  if (name == "repeat")
    return told(trueFalse(show.walker && show.walker->hasFlag(Repeat)));
  if (name == "fit")
    return told(trueFalse(st.settings.fit));
  if (name == "picture")
    return told(show.shownPath);
  if (name == "displays")
    return told(std::to_string(st.pacing.displays));
  // These three exist only on a session, so one check covers them before the session is used.
  if (name == "tempo" || name == "peers" || name == "beat") {
    if (!show.link)
      return failed(noSession);
    beat::BeatSession &session = *show.link->session;
    if (name == "peers")
      return told(std::to_string(session.peers()));
    beat::Timeline timeline = session.timeline();
    if (name == "tempo")
      return told(platform::decimalText(timeline.tempo, 2));
    // Worked out for the moment of the question, from the session's own clock.
    return told(platform::decimalText(timeline.beatAt(session.nowUs()), 3));
  }
  return failed("unknown property: " + name);
}

// A flag set to value goes the way its key would take it, with the key's message, when it
// differs; otherwise nothing happens.
CommandResult setFlag(bool now, bool value, Show &show, void (*toggle)(Show &)) {
  if (now != value)
    toggle(show);
  return {};
}

// Names with their own kind of value come first, each checking its value before changing anything;
// what remains is taken as a true-or-false property.
CommandResult set(Show &show, const std::string &name, const std::string &value) {
  ShowState &st = show.state;
  int number = 0;
  bool flag = false;
  if (name == "delay") {
    if (!parseInteger(value, &number))
      return failed("not a number: " + value);
    newDelay(show, number);
    showCaption(show);
    return {};
  }
  if (name == "tempo") {
    double bpm = 0;
    if (!show.link)
      return failed(noSession);
    if (!parseTempo(value, &bpm))
      return failed("a tempo is 20 to 999 beats a minute: " + value);
    proposeTempo(show, bpm);
    showCaption(show);
    return {};
  }
  if (name == "fps") {
    if (show.link)
      return failed("the Link session's tempo sets the pace: set tempo instead");
    platform::FrameRate rate;
    if (value == "0") {
      st.pacing.schedule.stop();
    } else if (platform::parseFrameRate(value.c_str(), &rate)) {
      // The rate is counted from the last display, not from the arrival of the command.
      st.pacing.schedule.start(rate, st.pacing.lastShowTicks);
      // Written directly, since newDelay would stop the schedule just started. It gives the delay
      // keys a matching place to start from: 25 pictures a second is one every 40 ms.
      st.settings.delay = platform::nearestDelay(rate);
    } else {
      return failed("a rate is above 0 and at most 1000, such as 25, 29.97 or 30000/1001");
    }
    showCaption(show);
    return {};
  }
  if (name == "layout") {
    if (!parseInteger(value, &number) || number < 0 || number > 3)
      return failed("a layout is 0 to 3: " + value);
    st.grid.layoutMode = number;
    st.grid.clearScreen = true;
    return {};
  }
  if (name == "grid") {
    int cols = 0;
    int rows = 0;
    size_t x = value.find('x');
    // "3" is read twice and gives 3x3; "3x2" gives 3 columns and 2 rows. Both go into locals
    // first, so a refused value such as "10x2" leaves the grid untouched.
    bool read = x == std::string::npos ? parseInteger(value, &cols) && parseInteger(value, &rows)
                                       : parseInteger(value.substr(0, x), &cols) &&
                                             parseInteger(value.substr(x + 1), &rows);
    if (!read || cols < 1 || cols > 9 || rows < 1 || rows > 9)
      return failed("a grid is N or COLSxROWS, each 1 to 9: " + value);
    st.grid.cols = cols;
    st.grid.rows = rows;
    st.grid.clearScreen = true;
    return {};
  }
  // The value is judged before the name, so an unknown or read-only name with a value like "7" is
  // answered with this message and not with the one at the end.
  if (!parseBool(value, &flag))
    return failed("not true or false: " + value);
  if (name == "pause") {
    // Nothing happens when the state already matches. Switching off goes through the toggle and
    // not through resume, so a tap recording is not evaluated.
    if (flag && !st.settings.pause)
      pauseOn(show);
    else if (!flag && st.settings.pause)
      togglePause(show);
    return {};
  }
  if (name == "fit") {
    st.settings.fit = flag;
    return {};
  }
  if (!show.walker)
    return failed("there is no walk yet");
  if (name == "random")
    return setFlag(show.walker->hasFlag(Random), flag, show, toggleRandom);
  if (name == "repeat")
    return setFlag(show.walker->hasFlag(Repeat), flag, show, toggleRepeat);
  return failed("read-only property: " + name);
}

} // namespace

CommandResult carryOut(Show &show, const Command &c) {
  ShowState &st = show.state;
  // A peer may have moved the tempo since the last display: the delay keys start from the
  // session's tempo as it is now.
  if (show.link)
    followSession(show);
  // Static because argOr may return a reference to it, and placed before the switch so that no
  // case jumps over its initialisation.
  static const std::string step = "step";
  switch (c.id) {
  case CommandId::next:
    nextPicture(show, false);
    break;
  case CommandId::tap:
    nextPicture(show, true);
    break;
  case CommandId::pause:
    pauseOn(show);
    break;
  case CommandId::resume:
    return resume(show);
  case CommandId::togglePause:
    togglePause(show);
    break;
  case CommandId::faster: {
    const std::string &change = argOr(c, 0, step);
    // Halving also moves on to the next picture at once; the other changes leave the current one
    // its time.
    if (change == "half")
      st.pacing.nextPic = 1;
    // Limited to zero while still in 64 bits: a delay of 30 with a step of 50 gives -20 and
    // becomes 0.
    newDelay(show, clampToInt(std::max<int64_t>(0, changedDelay(st.settings, true, change))));
    std::printf("PLUS -> speed up: delay = %d ms\n", st.settings.delay);
    showCaption(show);
    break;
  }
  case CommandId::slower:
    newDelay(show, clampToInt(changedDelay(st.settings, false, argOr(c, 0, step))));
    std::printf("MINUS -> slow down: delay = %d ms\n", st.settings.delay);
    showCaption(show);
    break;
  case CommandId::fixedDelay:
    st.pacing.nextPic = 1;
    newDelay(show, std::atoi(c.args[0].c_str()));
    showCaption(show);
    std::printf("MULTIPLY -> delay = %d -> full speed\n", st.settings.delay);
    break;
  case CommandId::nextFolder:
    nextFolder(show);
    break;
  case CommandId::direction:
    turnDirection(show);
    break;
  case CommandId::random:
    toggleRandom(show);
    break;
  case CommandId::repeat:
    toggleRepeat(show);
    break;
  case CommandId::restart:
    if (show.walker)
      show.walker->first();
    break;
  case CommandId::grid:
    setGridSize(st.grid, c);
    break;
  case CommandId::layout:
    nextLayout(st.grid);
    break;
  case CommandId::gap:
    changeGap(st.grid, c.args[0] == "wider");
    break;
  case CommandId::clear:
    st.grid.clearScreen = true;
    break;
  case CommandId::fillOrder:
    setFillOrder(st.grid, c.args[0]);
    break;
  case CommandId::fullscreen:
    // A failed switch of the screen mode ends the show with status 1.
    if (!toggleFullScreen(st.settings, st.screen, show.setMode))
      return ended(1);
    break;
  case CommandId::cdPlay:
    cdCommand(show, show.cdOperations.play);
    break;
  case CommandId::cdPause:
    cdCommand(show, show.cdOperations.togglePause);
    break;
  case CommandId::cdStop:
    cdCommand(show, show.cdOperations.stop);
    break;
  case CommandId::cdNext:
    cdCommand(show, show.cdOperations.nextTrack);
    break;
  case CommandId::cdPrev:
    cdCommand(show, show.cdOperations.prevTrack);
    break;
  case CommandId::quit:
    std::printf("ESCAPE -> normal exitus\n");
    // The exit status is optional and 0 without an argument; close takes none.
    return ended(c.args.empty() ? 0 : std::atoi(c.args[0].c_str()));
  case CommandId::close:
    return ended(0);
  case CommandId::set:
    return set(show, c.args[0], c.args[1]);
  case CommandId::get:
    return get(show, c.args[0]);
  }
  // Reached by the commands that break out of the switch: they have nothing to answer and the show
  // goes on.
  return {};
}

// Text that does not parse comes back as a failure with the parser's reason, before the show is
// touched.
CommandResult carryOut(Show &show, const std::string &text) {
  Command command;
  std::string error;
  if (!parseCommand(text, &command, &error))
    return failed(error);
  return carryOut(show, command);
}
