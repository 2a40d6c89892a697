// A show that follows a beat session, on the virtual clock with a scripted session in the
// place of the network's: displays on the slots, a new tempo applied to the picture waited
// for, the delay keys, tap tempo and the tempo commands proposing tempos, and the log's tempo.
#include "app/commands.h"
#include "app/link_follow.h"
#include "app/walk_steps.h"

#include "walk_fixture.h"

#include "platform/clock.h"
#include "support/files.h"
#include "support/sdl_fixture.h"
#include "support/virtual_clock.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <regex>
#include <string>
#include <vector>

namespace {

// The session as a test scripts it: its beat runs on the virtual clock, a tempo proposed is
// taken at once as a lone peer's is, and the test may swap the timeline at any moment.
class ScriptedSession : public beat::BeatSession {
public:
  explicit ScriptedSession(double tempo) { timeline_.tempo = tempo; }
  int64_t nowUs() override { return int64_t{platform::getTicks()} * 1000; }
  beat::Timeline timeline() override { return timeline_; }
  size_t peers() override { return peers_; }
  void proposeTempo(double bpm) override {
    proposed.push_back(bpm);
    changeTempo(bpm);
  }
  // From now on at bpm, the beat going on from where it is.
  void changeTempo(double bpm) {
    int64_t now = nowUs();
    timeline_ = beat::Timeline{bpm, now, timeline_.beatAt(now)};
  }

  beat::Timeline timeline_;
  size_t peers_ = 0;
  std::vector<double> proposed;
};

class LinkLoopTest : public app_test::WalkTest {
protected:
  void follow(double tempo, double beats, const char *beatsText, int offsetMs = 0) {
    state.settings.link = true;
    state.settings.beats = beats;
    state.settings.beatsText = beatsText;
    state.settings.linkOffset = offsetMs;
    auto scripted = std::make_unique<ScriptedSession>(tempo);
    session = scripted.get();
    link = std::make_unique<LinkFollow>(std::move(scripted), state.settings);
    show.link = link.get();
    state.settings.delay = delayForTempo(tempo, beats);
  }
  void TearDown() override {
    show.link = nullptr;
    link.reset();
    WalkTest::TearDown();
  }
  void pictures(int count) {
    for (int i = 0; i < count; ++i)
      testing_support::writeBmp(dir.path() + "/p" + std::to_string(i) + ".bmp", 32, 24, 200, 40,
                                40);
    walkFolder(dir.path());
  }
  // The showtime, planned time and tempo of each record in the log.
  struct Logged {
    int showtime;
    int planned;
    std::string tempo;
  };
  std::vector<Logged> logged() {
    std::vector<Logged> records;
    std::string text = logText();
    std::regex record(
        R"re(showtime="(-?\d+)" showtime_planned="(-?\d+)"[^/]*?(?: tempo="([^"]*)")?/>)re");
    for (std::sregex_iterator i(text.begin(), text.end(), record), end; i != end; ++i)
      records.push_back({std::stoi((*i)[1]), std::stoi((*i)[2]), (*i)[3]});
    return records;
  }

  ScriptedSession *session = nullptr;
  std::unique_ptr<LinkFollow> link;
};

TEST_F(LinkLoopTest, WithoutPeersTheShowKeepsASteadyTempoOnTheBeat) {
  pictures(5);
  follow(120, 0.5, "1/2");
  Uint32 start = clock->now();
  app_test::runToEnd(show, sequenceStep(*walker));
  std::vector<Logged> records = logged();
  ASSERT_EQ(5u, records.size()) << logText();
  // The clock starts at 1000 ms, on beat 2: the first slot after it is 2.5, at 1250 ms.
  int64_t expectedShowtime = 1250 - start;
  for (const Logged &r : records) {
    EXPECT_EQ(expectedShowtime, r.showtime) << logText();
    EXPECT_EQ(r.showtime, r.planned) << logText();
    EXPECT_EQ("120", r.tempo);
    expectedShowtime = 250;
  }
  EXPECT_EQ(1250u + 4 * 250, clock->now());
  EXPECT_TRUE(session->proposed.empty());
  EXPECT_EQ(250, state.settings.delay) << "the delay follows the tempo";
}

TEST_F(LinkLoopTest, ANewTempoAppliesToThePictureWaitedFor) {
  pictures(3);
  follow(120, 1, "1");
  // Beat 2 at 1000 ms; the first picture is due on beat 3 at 1500 ms. At 1600 ms (beat 3.2)
  // the session goes on at 150: beat 4 comes 0.8 beats of 400 ms later, at 1920 ms.
  clock->at(1600, [this] { session->changeTempo(150); });
  app_test::runToEnd(show, sequenceStep(*walker));
  std::vector<Logged> records = logged();
  ASSERT_EQ(3u, records.size()) << logText();
  EXPECT_EQ(500, records[0].showtime);
  EXPECT_EQ("120", records[0].tempo);
  EXPECT_EQ(420, records[1].showtime);
  EXPECT_EQ(420, records[1].planned) << "the span the picture was planned to have after all";
  EXPECT_EQ("150", records[1].tempo);
  EXPECT_EQ(400, records[2].showtime);
}

TEST_F(LinkLoopTest, TheOffsetAimsEachDisplayEarly) {
  pictures(2);
  follow(120, 1, "1", 30);
  app_test::runToEnd(show, sequenceStep(*walker));
  // Slot 3 at 1500 ms, aimed 30 ms early; the next, slot 4, likewise.
  EXPECT_EQ(1970u, clock->now());
}

TEST_F(LinkLoopTest, TheDelayKeysTapTempoAndSetTempoProposeATempo) {
  follow(120, 0.5, "1/2");
  state.settings.delayStep = 10;
  struct Case {
    const char *command;
    double proposed; // 0: nothing proposed
    int delay;       // the delay afterwards
  } cases[] = {
      {"faster", 0.5 * 60000 / 240, 240},
      {"slower five", 0.5 * 60000 / 290, 290},
      {"faster half", 0.5 * 60000 / 145, 145},
      {"fixed-delay 500", 60, 500},
      {"set delay 1000", 30, 1000},
      {"set tempo 128.5", 128.5, 233},
      {"set delay 0", 999, 30},
      {"set delay 100000", 20, 1500},
  };
  for (const Case &c : cases) {
    session->proposed.clear();
    CommandResult result = carryOut(show, c.command);
    EXPECT_TRUE(result.ok) << c.command << ": " << result.reply;
    ASSERT_EQ(1u, session->proposed.size()) << c.command;
    EXPECT_NEAR(c.proposed, session->proposed[0], 1e-9) << c.command;
    EXPECT_EQ(c.delay, state.settings.delay) << c.command;
  }
  EXPECT_FALSE(state.pacing.schedule.active());
}

// Taps slower than the session's beat: its displays go on between them, and only the spans
// between the taps' own displays count. Each tap is a beat, at any beats a picture.
TEST_F(LinkLoopTest, ATappedTempoIsTheSpanBetweenTheTapsAndGoesToTheSession) {
  pictures(12);
  follow(120, 0.5, "1/2");
  using testing_support::pushKey;
  const uint32_t taps[] = {1100, 1700, 2300, 2900};
  for (uint32_t t : taps)
    clock->at(t, [t, &taps] {
      if (t == taps[0])
        pushKey(SDL_KEYDOWN, SDLK_RETURN, KMOD_LALT);
      else
        pushKey(SDL_KEYDOWN, SDLK_RETURN);
    });
  clock->at(3000, [] { pushKey(SDL_KEYDOWN, SDLK_SPACE); });
  clock->at(3100, [] { pushKey(SDL_KEYUP, SDLK_SPACE); });
  testing_support::CapturedStream out(1);
  app_test::runToEnd(show, sequenceStep(*walker));
  ASSERT_EQ(1u, session->proposed.size()) << out.text();
  EXPECT_DOUBLE_EQ(100, session->proposed[0]) << "a beat every 600 ms\n" << out.text();
  EXPECT_FALSE(show.tapList);
}

TEST_F(LinkLoopTest, ReleasingSpaceBeforeATapProposesNothing) {
  follow(120, 1, "1");
  carryOut(show, "tap");
  ASSERT_TRUE(show.tapList);
  CommandResult result = carryOut(show, "resume");
  EXPECT_EQ(LoopAction::none, result.action);
  EXPECT_FALSE(show.tapList);
  EXPECT_TRUE(session->proposed.empty());
  EXPECT_EQ(500, state.settings.delay);
}

TEST_F(LinkLoopTest, TheDelayKeysStartFromATempoAPeerSetSinceTheLastDisplay) {
  follow(120, 1, "1");
  state.settings.delayStep = 10;
  session->changeTempo(150);
  carryOut(show, "faster");
  ASSERT_EQ(1u, session->proposed.size());
  EXPECT_DOUBLE_EQ(60000.0 / 390, session->proposed[0]) << "400 ms less a step";
}

// Off the grid, each stay is planned from where it really began: a held display for the slot
// its wait aimed at plus the hold, the one after a forced display for the rest of the span.
TEST_F(LinkLoopTest, HeldAndForcedDisplaysArePlannedAsTheyReallyBegan) {
  pictures(4);
  follow(120, 1, "1");
  using testing_support::pushKey;
  // Slots every 500 ms from 1500. A pause from 1400 to 2200 holds the first picture; the
  // display at 2200 takes slot 2000, nearest to it, and the next is due at 2500. Return at 2600
  // forces one, 0.2 beats after slot 2500: the next slot is 3000.
  clock->at(1400, [] { pushKey(SDL_KEYDOWN, SDLK_p); });
  clock->at(2200, [] { pushKey(SDL_KEYDOWN, SDLK_p); });
  clock->at(2600, [] { pushKey(SDL_KEYDOWN, SDLK_RETURN); });
  testing_support::CapturedStream out(1);
  app_test::runToEnd(show, sequenceStep(*walker));
  std::vector<Logged> records = logged();
  ASSERT_EQ(4u, records.size()) << logText();
  // Held: 1000 to 2200 is 1200, planned as the 500 to slot 1500 plus the 700 held.
  EXPECT_EQ(1200, records[0].showtime) << logText();
  EXPECT_EQ(1200, records[0].planned) << logText();
  // From 2200 to the next slot, 2500.
  EXPECT_EQ(300, records[1].showtime) << logText();
  EXPECT_EQ(300, records[1].planned) << logText();
  // Forced at 2600: its own stay is as long as it was.
  EXPECT_EQ(100, records[2].showtime) << logText();
  EXPECT_EQ(100, records[2].planned) << logText();
  // From 2600 to slot 3000.
  EXPECT_EQ(400, records[3].showtime) << logText();
  EXPECT_EQ(400, records[3].planned) << logText();
}

TEST_F(LinkLoopTest, TheTempoCommandsTellAndRefuse) {
  auto reply = [this](const std::string &text) {
    CommandResult result = carryOut(show, text);
    return result.ok ? result.reply : "error: " + result.reply;
  };
  const std::string noSession = "error: the show follows no Link session: start it with -link";
  EXPECT_EQ(noSession, reply("get tempo"));
  EXPECT_EQ(noSession, reply("get peers"));
  EXPECT_EQ(noSession, reply("get beat"));
  EXPECT_EQ(noSession, reply("set tempo 120"));

  follow(127.25, 1, "1");
  session->peers_ = 2;
  clock->advance(250);
  const struct {
    const char *command;
    const char *told;
  } cases[] = {
      {"get tempo", "127.25"},
      {"get peers", "2"},
      {"get beat", "2.651"},
      {"set tempo 19.9", "error: a tempo is 20 to 999 beats a minute: 19.9"},
      {"set tempo 1000", "error: a tempo is 20 to 999 beats a minute: 1000"},
      {"set tempo fast", "error: a tempo is 20 to 999 beats a minute: fast"},
      {"set tempo -120", "error: a tempo is 20 to 999 beats a minute: -120"},
      {"set tempo nan", "error: a tempo is 20 to 999 beats a minute: nan"},
      {"set fps 25", "error: the Link session's tempo sets the pace: set tempo instead"},
      {"set tempo 20", ""},
      {"get tempo", "20"},
      {"set tempo 999", ""},
      {"get tempo", "999"},
  };
  for (const auto &c : cases)
    EXPECT_EQ(c.told, reply(c.command)) << c.command;
}

TEST(StartTempoTest, FromTheDelayOrTheRateGivenElse120) {
  struct Case {
    bool paceGiven;
    int delay;
    platform::FrameRate rate;
    double beats;
    double tempo;
  } cases[] = {
      {false, 150, {}, 1, 120},  {false, 150, {}, 0.25, 120}, {true, 500, {}, 1, 120},
      {true, 250, {}, 0.5, 120}, {true, 150, {}, 1, 400},     {true, 0, {}, 1, 999},
      {true, 100000, {}, 1, 20}, {true, 42, {24, 1}, 1, 999}, {true, 42, {2, 1}, 0.5, 60},
  };
  for (const Case &c : cases) {
    Settings s;
    s.paceGiven = c.paceGiven;
    s.delay = c.delay;
    s.beats = c.beats;
    EXPECT_DOUBLE_EQ(c.tempo, startTempo(s, c.rate))
        << "delay " << c.delay << ", rate " << c.rate.num << "/" << c.rate.den << ", beats "
        << c.beats;
  }
}

TEST_F(LinkLoopTest, TheCaptionShowsTheTempoAndThePeers) {
  follow(120, 0.5, "1/2");
  session->peers_ = 1;
  showCaption(show);
  char *title = nullptr;
  SDL_WM_GetCaption(&title, nullptr);
  ASSERT_NE(nullptr, title);
  EXPECT_NE(std::string::npos, std::string(title).find("Link 120 bpm  1/2 beats  1 peer")) << title;
}

} // namespace
