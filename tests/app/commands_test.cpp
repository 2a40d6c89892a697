/*
 * Runs text commands through carryOut and checks what they reply, print and change in the show.
 * The fixture's reply() folds a result into one string, so a refusal shows up as text starting
 * with "error: " and a successful set as an empty string. Tests that need the action or the value
 * of a result call carryOut directly. Settings are read back either by a get command or from the
 * global state the show works on.
 */
#include "app/commands.h"

#include "walk_fixture.h"

#include "app/presentation_cycle.h"

#include "support/files.h"
#include "support/sdl_fixture.h"
#include "support/stand_in_walker.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using testing_support::CapturedStream;

class CommandsTest : public app_test::ShowTest {
protected:
  // The reply of a command given as text, or its error.
  std::string reply(const std::string &text) {
    CommandResult result = carryOut(show, text);
    return result.ok ? result.reply : "error: " + result.reply;
  }
  testing_support::StandInWalker walker;
  testing_support::TempDir dir;
};

// The cases run in order on one show, so a case starts from what the one before left: fps 0
// follows a running rate, and pause false follows pause true. Values come back in one form,
// whatever was typed: 3 as 3x3, on and 1 as true.
TEST_F(CommandsTest, SetChangesWhatGetTells) {
  show.walker = &walker;
  const struct {
    const char *set;
    const char *get;
    const char *told;
  } cases[] = {
      {"set delay 40", "get delay", "40"},
      {"set delay -3", "get delay", "-3"},
      {"set fps 24", "get fps", "24"},
      {"set fps 30000/1001", "get fps", "30000/1001"},
      {"set fps 0", "get fps", "0"},
      {"set grid 3", "get grid", "3x3"},
      {"set grid 4x2", "get grid", "4x2"},
      {"set layout 2", "get layout", "2"},
      {"set pause true", "get pause", "true"},
      {"set pause false", "get pause", "false"},
      {"set fit on", "get fit", "true"},
      {"set random true", "get random", "true"},
      {"set random false", "get random", "false"},
      {"set repeat 1", "get repeat", "true"},
  };
  for (const auto &c : cases) {
    CapturedStream out(1);
    EXPECT_EQ("", reply(c.set)) << c.set;
    EXPECT_EQ(c.told, reply(c.get)) << c.set;
  }
}

// Besides malformed and out-of-range values, "set random true" is refused here although the test
// above accepts it: this one sets no walker.
TEST_F(CommandsTest, SetRefusesWhatIsNoValueAndLeavesTheShowAsItWas) {
  const char *refused[] = {
      "set delay soon", "set fps 1001", "set fps -2",      "set grid 0",      "set grid 3x10",
      "set grid x3",    "set layout 4", "set pause maybe", "set random true", "set picture a",
  };
  for (const char *text : refused) {
    CommandResult result = carryOut(show, text);
    EXPECT_FALSE(result.ok) << text;
    EXPECT_FALSE(result.reply.empty()) << text;
    EXPECT_EQ(LoopAction::none, result.action) << text;
  }
  // The start-up values, still there after ten refusals.
  EXPECT_EQ("150", reply("get delay"));
  EXPECT_EQ("1x1", reply("get grid"));
  EXPECT_EQ("0", reply("get layout"));
  EXPECT_EQ("false", reply("get pause"));
  EXPECT_EQ("false", reply("get random"));
}

// An absolute set goes the way the key would and says what the key says; a set to the value
// there is does nothing and says nothing.
TEST_F(CommandsTest, ASetThatChangesAFlagSaysWhatItsKeySays) {
  show.walker = &walker;
  CapturedStream out(1);
  reply("set pause true");
  reply("set pause true");
  reply("set pause false");
  // recDir is the reverse of repeat and starts true, so this turns it off. The second set changes
  // nothing, and the five sets print three lines.
  reply("set repeat true");
  reply("set repeat true");
  EXPECT_EQ("pause = true\nP -> pause = false\nrecursive subfolders: false\n", out.text());
  EXPECT_FALSE(state.settings.recDir);
}

TEST_F(CommandsTest, ARateSetLateKeepsTimeFromTheLastDisplay) {
  state.pacing.lastShowTicks = 1000;
  EXPECT_EQ("", reply("set fps 25"));
  EXPECT_TRUE(state.pacing.schedule.active());
  EXPECT_EQ(40, state.settings.delay);
  // 25 pictures a second are 40 ms each, so the next is due at 1000 + 40.
  EXPECT_EQ(1040, state.pacing.schedule.nextDue());
  EXPECT_EQ("", reply("set delay 100"));
  EXPECT_FALSE(state.pacing.schedule.active());
}

TEST_F(CommandsTest, GetTellsThePictureOnTheScreenAndTheDisplays) {
  EXPECT_EQ("", reply("get picture"));
  EXPECT_EQ("0", reply("get displays"));
  std::string path = dir.path() + "/a.bmp";
  testing_support::writeBmp(path, 64, 48, 1, 2, 3);
  {
    CapturedStream out(1);
    app_test::runToEnd(show, pictureStep(path));
  }
  EXPECT_EQ(path, reply("get picture"));
  EXPECT_EQ("1", reply("get displays"));
}

TEST_F(CommandsTest, QuitEndsWithItsStatusAndCloseSilently) {
  CapturedStream out(1);
  CommandResult quit = carryOut(show, "quit 4");
  EXPECT_EQ(LoopAction::endShow, quit.action);
  EXPECT_EQ(4, quit.value);
  CommandResult close = carryOut(show, "close");
  EXPECT_EQ(LoopAction::endShow, close.action);
  EXPECT_EQ(0, close.value);
  // One line for both commands: quit prints it, close adds nothing.
  EXPECT_EQ("ESCAPE -> normal exitus\n", out.text());
  CommandResult unknown = carryOut(show, "leave");
  EXPECT_FALSE(unknown.ok);
  EXPECT_EQ("unknown command: leave", unknown.reply);
}

} // namespace
