/*
 * Runs whole command lines through parseCommandLine and checks the settings, the pacing, the error
 * text and what was printed on the way; the banner tests then print such a state and compare the
 * text. All tests share one file-wide state that parse() resets before it reads the arguments. A
 * test therefore looks at the state after its own parse and before the next one.
 */
#include "app/startup.h"

#include "state/show_state.h"
#include "support/sdl_fixture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using testing_support::CapturedStream;

// The records the command line is read into, as the show holds them before it.
ShowState state;

// When ok is true the error stays empty; otherwise it holds the whole message with its line end.
struct Parsed {
  bool ok;
  std::string error;
  std::string out;
};

// Takes the arguments by value because argv needs writable characters that live until the call is
// over. The pointers are collected only after the program name has been put in front, since that
// insertion moves the strings.
Parsed parse(std::vector<std::string> args) {
  state = testing_support::startupShowState();
  args.insert(args.begin(), "zelvaronix");
  std::vector<char *> argv;
  for (std::string &a : args)
    argv.push_back(a.data());
  // As in main, a null pointer closes the array and is not part of the count passed on.
  argv.push_back(nullptr);
  Parsed p;
  CapturedStream out(1);
  p.ok = parseCommandLine(static_cast<int>(args.size()), argv.data(), &state.settings,
                          &state.pacing, &p.error);
  p.out = out.text();
  return p;
}

TEST(CommandLineTest, DefaultsWithoutArguments) {
  Parsed p = parse({});
  EXPECT_TRUE(p.ok);
  EXPECT_EQ(".", state.settings.rootDir);
  EXPECT_EQ(150, state.settings.delay);
  EXPECT_EQ(640, state.settings.width);
  EXPECT_EQ(480, state.settings.height);
}

// A later folder replaces an earlier one, and an unknown option such as -x is taken as a folder.
// -delay swallows whatever follows it, so in "-delay -fade" the fade is read as the number 0 and
// nofade stays 1. Its number is read leniently: " 7x" is 7 and "abc" is 0.
TEST(CommandLineTest, OptionsTakeEffectLeftToRight) {
  struct Case {
    std::vector<std::string> args;
    int delay;
    std::string root;
  } cases[] = {
      {{"pics", "-delay", "50", "other"}, 50, "other"},
      {{"-delay", "-fade"}, 0, "."},
      {{"-delay", "abc"}, 0, "."},
      {{"-delay", "-40", "-delay", " 7x"}, 7, "."},
      {{"-x"}, 150, "-x"},
  };
  for (const Case &c : cases) {
    Parsed p = parse(c.args);
    EXPECT_TRUE(p.ok);
    EXPECT_EQ(c.delay, state.settings.delay) << c.args[0];
    EXPECT_EQ(c.root, state.settings.rootDir) << c.args[0];
    EXPECT_EQ(1, state.settings.nofade) << c.args[0];
  }
}

TEST(CommandLineTest, FlagsAccumulate) {
  Parsed p = parse({"-speedy", "-fade", "-warp", "-hw", "-flip", "-norec", "-fullscreen", "-width",
                    "800", "-height", "600", "-bpp", "16", "-fullscreen"});
  EXPECT_TRUE(p.ok);
  EXPECT_EQ(1, state.settings.speedy);
  EXPECT_EQ(0, state.settings.nofade);
  EXPECT_FALSE(state.settings.recDir);
  // The video options add their bits to one value. Giving -fullscreen twice leaves its bit set, so
  // it does not switch back and forth.
  EXPECT_EQ(SDL_HWPALETTE | SDL_HWSURFACE | SDL_DOUBLEBUF | SDL_FULLSCREEN,
            state.settings.video_flags);
  EXPECT_EQ(800, state.settings.width);
  EXPECT_EQ(600, state.settings.height);
  EXPECT_EQ(16, state.settings.desired_bpp);
  EXPECT_EQ(0u, state.settings.initFlags);
}

// The subsystem is only noted in initFlags for SDL's start. The message goes to standard output
// while the arguments are being read, which is why parse captures it.
TEST(CommandLineTest, AudioEnablesTheCdromAndSaysSoWithoutALineEnd) {
  Parsed p = parse({"-audio"});
  EXPECT_TRUE(p.ok);
  EXPECT_EQ(static_cast<Uint32>(SDL_INIT_CDROM), state.settings.initFlags);
  EXPECT_EQ("Enabling subsystem CDROM for playing cd audio", p.out);
}

// A size that is no number, zero or negative gets the same message as a missing one. -delay is
// more lenient: it fails only when nothing follows it.
TEST(CommandLineTest, MissingOrBadValuesAreFailures) {
  struct Case {
    std::vector<std::string> args;
    const char *message;
  } cases[] = {
      {{"-delay"}, "The -delay option requires an argument\n"},
      {{"pics", "-width"}, "The -width option requires an argument\n"},
      {{"-width", "abc"}, "The -width option requires an argument\n"},
      {{"-width", "0"}, "The -width option requires an argument\n"},
      {{"-height", "-5"}, "The -height option requires an argument\n"},
      {{"-height"}, "The -height option requires an argument\n"},
      {{"-bpp"}, "The -bpp option requires an argument\n"},
  };
  for (const Case &c : cases) {
    Parsed p = parse(c.args);
    EXPECT_FALSE(p.ok) << c.message;
    EXPECT_EQ(c.message, p.error);
  }
}

TEST(CommandLineTest, FitIsAFlag) {
  parse({"pics"});
  EXPECT_FALSE(state.settings.fit);
  // The folder after -fit is still taken as the folder, so the flag uses up no argument.
  Parsed p = parse({"-fit", "pics"});
  EXPECT_TRUE(p.ok);
  EXPECT_TRUE(state.settings.fit);
  EXPECT_EQ("pics", state.settings.rootDir);
}

// The delay is 1000 ms divided by the rate, rounded to the nearest: 24 gives 41.67 and so 42,
// 29.97 gives 33.37 and so 33. A later -delay turns the rate off, even when its value is no
// number: in "-delay -fps" the second word is read as 0.
TEST(CommandLineTest, FpsSetsARateAndTheLastOfItAndDelayWins) {
  Parsed p = parse({"pics"});
  EXPECT_FALSE(state.pacing.schedule.active());
  struct Case {
    std::vector<std::string> args;
    bool rate;
    int delay;
  } cases[] = {
      {{"-fps", "24"}, true, 42},
      {{"-fps", "29.97"}, true, 33},
      {{"-fps", "30000/1001"}, true, 33},
      {{"-fps", "0.5"}, true, 2000},
      {{"-fps", "1000"}, true, 1},
      {{"-delay", "100", "-fps", "25"}, true, 40},
      {{"-fps", "25", "-delay", "100"}, false, 100},
      {{"-fps", "25", "-delay", "-fps"}, false, 0},
  };
  for (const Case &c : cases) {
    std::string what = c.args[0] + " " + c.args[1] + (c.args.size() > 2 ? " ..." : "");
    p = parse(c.args);
    ASSERT_TRUE(p.ok) << what;
    EXPECT_EQ(c.rate, state.pacing.schedule.active()) << what;
    EXPECT_EQ(c.delay, state.settings.delay) << what;
  }
  p = parse({"pics", "-fps", "30000/1001"});
  // The rate keeps both numbers of the fraction. The rounded delay of 33 ms is about 0.37 ms short
  // for each picture, which would add up to some 0.37 s over 1000 pictures.
  EXPECT_EQ(30000, state.pacing.schedule.rate().num);
  EXPECT_EQ(1001, state.pacing.schedule.rate().den);
  EXPECT_EQ("pics", state.settings.rootDir);
}

// The upper limit belongs to the range: 1000 is accepted in the test above, 1000.5 is not. An
// option that follows -fps is taken as its value and refused, while only a -fps at the very end
// gets the message about a missing argument.
TEST(CommandLineTest, RatesThatAreNoRatesAreFailures) {
  const char *refused = "The -fps option requires a rate above 0 and at most 1000, such as 25, "
                        "29.97 or 30000/1001\n";
  struct Case {
    std::vector<std::string> args;
    const char *message;
  } cases[] = {
      {{"-fps"}, "The -fps option requires an argument\n"},
      {{"pics", "-fps", "0"}, refused},
      {{"-fps", "-24"}, refused},
      {{"-fps", "abc"}, refused},
      {{"-fps", "1000.5"}, refused},
      {{"-fps", "24/0"}, refused},
      {{"-fps", "-fit"}, refused},
  };
  for (const Case &c : cases) {
    Parsed p = parse(c.args);
    EXPECT_FALSE(p.ok) << c.args.back();
    EXPECT_EQ(c.message, p.error) << c.args.back();
  }
}

// Without further options a link has 1 beat, a quantum of 4 and no offset. -beats may stand before
// -link, so whether they belong together can be judged only after the last argument. The text for
// beats is written as a fraction, 0.5 becoming "1/2", while a quantum of 2.5 keeps its decimal
// form. The limits 1/64 and 1000 are themselves allowed.
TEST(CommandLineTest, LinkTakesItsBeatsQuantumAndOffset) {
  struct Case {
    std::vector<std::string> args;
    double beats;
    const char *beatsText;
    double quantum;
    const char *quantumText;
    int offset;
  } cases[] = {
      {{"-link"}, 1, "1", 4, "4", 0},
      {{"-link", "-beats", "1/4"}, 0.25, "1/4", 4, "4", 0},
      {{"-beats", "0.5", "-link"}, 0.5, "1/2", 4, "4", 0},
      {{"-link", "-beats", "2", "-quantum", "8"}, 2, "2", 8, "8", 0},
      {{"-link", "-beats", "3/2", "-quantum", "2.5"}, 1.5, "3/2", 2.5, "2.5", 0},
      {{"-link", "-beats", "1/64", "-link-offset", "-15"}, 1.0 / 64, "1/64", 4, "4", -15},
      {{"-link", "-link-offset", "1000", "-beats", "1000"}, 1000, "1000", 4, "4", 1000},
  };
  for (const Case &c : cases) {
    Parsed p = parse(c.args);
    ASSERT_TRUE(p.ok) << c.beatsText << ": " << p.error;
    EXPECT_TRUE(state.settings.link);
    EXPECT_DOUBLE_EQ(c.beats, state.settings.beats) << c.beatsText;
    EXPECT_EQ(c.beatsText, state.settings.beatsText);
    EXPECT_DOUBLE_EQ(c.quantum, state.settings.quantum) << c.quantumText;
    EXPECT_EQ(c.quantumText, state.settings.quantumText);
    EXPECT_EQ(c.offset, state.settings.linkOffset) << c.beatsText;
  }
  parse({"pics"});
  EXPECT_FALSE(state.settings.link);
}

// The cases lie just outside the limits: 1/65 is below 1/64, and 1001 is above 1000 for beats and
// offset alike. Unlike -delay, these options refuse trailing letters, so "4x" and "20ms" fail.
// When two of them lack -link, there is one message, here about -quantum.
TEST(CommandLineTest, BadLinkValuesAreFailures) {
  const char *beats = "The -beats option requires a number of beats from 1/64 to 1000, such as "
                      "1, 2, 1/2 or 0.25\n";
  const char *quantum =
      "The -quantum option requires a number of beats from 1/64 to 1000, such as 4\n";
  const char *offset =
      "The -link-offset option requires whole ms from -1000 to 1000, such as 20 or -15\n";
  struct Case {
    std::vector<std::string> args;
    const char *message;
  } cases[] = {
      {{"-link", "-beats"}, "The -beats option requires an argument\n"},
      {{"-link", "-beats", "0"}, beats},
      {{"-link", "-beats", "-1"}, beats},
      {{"-link", "-beats", "1/65"}, beats},
      {{"-link", "-beats", "1001"}, beats},
      {{"-link", "-beats", "1/0"}, beats},
      {{"-link", "-beats", "two"}, beats},
      {{"-link", "-beats", ""}, beats},
      {{"-link", "-quantum", "0"}, quantum},
      {{"-link", "-quantum", "4x"}, quantum},
      {{"-link", "-quantum"}, "The -quantum option requires an argument\n"},
      {{"-link", "-link-offset", "1001"}, offset},
      {{"-link", "-link-offset", "-1001"}, offset},
      {{"-link", "-link-offset", "2.5"}, offset},
      {{"-link", "-link-offset", "20ms"}, offset},
      {{"-link", "-link-offset"}, "The -link-offset option requires an argument\n"},
      // Without -link they would mean nothing.
      {{"-beats", "2", "pics"}, "The -beats option needs -link\n"},
      {{"-quantum", "4", "-link-offset", "10"}, "The -quantum option needs -link\n"},
  };
  for (const Case &c : cases) {
    Parsed p = parse(c.args);
    EXPECT_FALSE(p.ok) << c.args.back();
    EXPECT_EQ(c.message, p.error) << c.args.back();
  }
}

// The order does not matter: a folder before -replay is refused just as one after -list is. A
// single "-" counts as a value for -list, not as an option without its argument.
TEST(CommandLineTest, AListOrAReplayTakesThePlaceOfTheFolderAndOfEachOther) {
  struct Case {
    std::vector<std::string> args;
    const char *message; // nullptr: accepted
  } cases[] = {
      {{"-list", "show.txt", "-delay", "300"}, nullptr},
      {{"-replay", "a.xml", "-crossfade", "200"}, nullptr},
      {{"-list", "-"}, nullptr},
      {{"-list"}, "The -list option requires an argument\n"},
      {{"-list", "a.txt", "-replay", "b.xml"},
       "The -list and -replay options cannot be used together\n"},
      {{"-list", "a.txt", "pics"},
       "The -list option takes the place of a folder: give no folder with it\n"},
      {{"pics", "-replay", "b.xml"},
       "The -replay option takes the place of a folder: give no folder with it\n"},
      {{"-watch", "-list", "a.txt"},
       "The -watch option watches a folder: it cannot be used with -list\n"},
      {{"-replay", "b.xml", "-newest"},
       "The -newest option watches a folder: it cannot be used with -replay\n"},
      {{"-link", "-replay", "b.xml"},
       "The -replay option keeps the times of its log: it cannot be used with -link\n"},
  };
  for (const Case &c : cases) {
    Parsed p = parse(c.args);
    EXPECT_EQ(p.ok, c.message == nullptr) << c.args[0] << " " << p.error;
    EXPECT_EQ(c.message ? c.message : "", p.error) << c.args[0];
  }
}

// What follows -cdda is its drive or image unless it is an option or a folder, which is then
// the show's.
TEST(CommandLineTest, CddaTakesADriveOrImageWhenOneFollowsAndNeedsAudio) {
  testing_support::TempDir dir;
  // The folder has to exist, because only the file system tells a folder after -cdda from an
  // image. The same path follows "disc.cue" in one case and -cdda itself in another, and it
  // becomes the show's folder in both.
  dir.makeDir("pics");
  std::string pics = dir.path() + "/pics";
  struct Case {
    std::vector<std::string> args;
    const char *source;
    std::string folder;
    const char *message; // nullptr: accepted
  } cases[] = {
      {{"-audio", "-cdda"}, "", ".", nullptr},
      {{"-audio", "-cdda", "/dev/sr1"}, "/dev/sr1", ".", nullptr},
      {{"-audio", "-cdda", "disc.cue", pics}, "disc.cue", pics, nullptr},
      {{"-audio", "-cdda", pics}, "", pics, nullptr},
      {{"-cdda", "-delay", "300", "-audio"}, "", ".", nullptr},
      {{"-cdda", "disc.cue"}, "disc.cue", ".", "The -cdda option needs -audio\n"},
  };
  for (const Case &c : cases) {
    Parsed p = parse(c.args);
    EXPECT_EQ(p.ok, c.message == nullptr) << c.args[1] << " " << p.error;
    EXPECT_EQ(c.message ? c.message : "", p.error) << c.args[1];
    // After a refused line only the message is checked, not what the settings hold.
    if (!c.message) {
      EXPECT_TRUE(state.settings.cdda);
      EXPECT_EQ(c.source, state.settings.cddaSource) << c.args[1];
      EXPECT_EQ(c.folder, state.settings.rootDir) << c.args[1];
    }
  }
  // The call on the left is made first, so cdda is read from the state that this parse left
  // behind.
  EXPECT_FALSE(parse({"-audio"}).ok && state.settings.cdda);
}

// 1000 / 23.976 is 41.71, so the delay shown is 42, and the rate follows it on a line of its own
// in the form in which it was given.
TEST(BannerTest, NamesTheRateAfterTheDelayItComesNearest) {
  parse({"-fps", "23.976"});
  state.settings.filefilter = "*.jpg";
  CapturedStream out(1);
  printBanner(state.settings, state.pacing);
  EXPECT_NE(std::string::npos, out.text().find("\ndelay = 42\nfps = 23.976\npause = false\n"))
      << out.text();
}

// Without a rate there is no fps line. The flags are printed as a signed int, so SDL_FULLSCREEN,
// the highest of the 32 bits, appears as -2147483648.
TEST(BannerTest, PrintsTheConfigurationLetterForLetter) {
  parse({"-delay", "200", "-fullscreen", "pics"});
  state.settings.filefilter = "*.jpg";
  CapturedStream out(1);
  printBanner(state.settings, state.pacing);
  EXPECT_EQ("Zelvaronix Configuration\n"
            "------------------------\n"
            "delay = 200\n"
            "pause = false\n"
            "recDir = true\n"
            "nofade = 1\n"
            "speedy = 0\n"
            "flip = 0\n"
            "desired_bpp = 0\n"
            "video_flags = -2147483648\n"
            "filefilter = *.jpg\n"
            "---------------------\n"
            "\n",
            out.text());
}

} // namespace

namespace {

// Builds a plain ShowState instead of calling startupShowState, so the values seen are those the
// type itself begins with.
TEST(ShowStateTest, GapStartsAtOnePercentAtProgramLoad) {
  // Start-up leaves gap alone, so its value at load is what the first grid uses.
  state = ShowState{};
  EXPECT_DOUBLE_EQ(0.01, state.grid.gap);
  EXPECT_EQ(-1, state.grid.cellIndex);
  EXPECT_EQ(2, state.grid.fillOrder);
}

} // namespace
