// Following a Link session: the session, the grid of the show's display slots on its beat,
// and what the rest of the show asks of it: when the next display is due, what the log and
// the remote clients are told of a display, the tempo the delay keys and tap tempo propose.
#pragma once

#include "beat/beat_grid.h"
#include "beat/beat_session.h"
#include "platform/frame_rate.h"
#include "state/settings.h"

#include <SDL.h>

#include <cstdint>
#include <memory>
#include <string>

struct Show;
struct DisplayRecord;
class Step;

struct LinkFollow {
  LinkFollow(std::unique_ptr<beat::BeatSession> joined, const Settings &settings);

  std::unique_ptr<beat::BeatSession> session;
  beat::BeatGrid grid;
  // While a tempo is tapped: when the last tap's display was made.
  bool tapped = false;
  Sint32 lastTapTicks = 0;
};

// The tempo a delay gives: one picture every beats beats lasting delay ms. A delay of 0 or less
// gives the fastest tempo a session takes.
double tempoForDelay(int delay, double beats);
// The delay a tempo gives, in whole ms.
int delayForTempo(double tempo, double beats);

// The tempo the show starts a session with when it finds none: from -fps or -delay, whichever
// was given last, else the tempo most music is made at (a default delay of 150 ms would be
// 400 beats a minute).
constexpr double defaultTempo = 120;
double startTempo(const Settings &settings, const platform::FrameRate &rate);

// The wait until the next display is due on the session's beat. Its result is what the log
// calls sleep: the ms waited, or how late the display already was.
std::unique_ptr<Step> linkDueWaitStep();

// A display's screen update began at startedUs and ended at finishedUs (the session's clock):
// the grid takes its slot, and the record its planned span and the tempo. Returns the
// session's beat when the update ended.
double linkDisplayed(Show &show, int64_t startedUs, int64_t finishedUs, DisplayRecord *record);

// Proposes to the session the tempo that delay gives, or bpm itself; the show's delay follows.
void proposeDelay(Show &show, int delay);
void proposeTempo(Show &show, double bpm);

// The show's tempo and delay as the session's are now.
void followSession(Show &show);

// A display made at now while a tempo is tapped: the session's beat goes on between the taps,
// so only the spans between the taps' own displays (the forced ones) are recorded.
void linkTap(Show &show, Sint32 now);
// The tapped tempo, from the median of those spans, proposed to the session; the recording
// ends. Nothing is proposed when nothing was recorded.
void proposeTappedTempo(Show &show);

// The window title: the tempo and the peers while following a session, else the delay's.
void showCaption(Show &show);

// The log's note that the show followed the session: its beats, quantum, offset and tempo.
std::string linkLogElement(const Show &show);
