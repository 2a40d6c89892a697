#include "app/startup.h"

#include "app/data_files.h"
#include "app/folder_follow.h"
#include "app/icon.h"
#include "app/link_follow.h"
#include "app/read_ahead.h"
#include "app/replay.h"
#include "app/show.h"
#include "app/show_loop.h"
#include "app/walk_steps.h"
#include "cdaudio/cd_audio.h"
#include "cdaudio/disc_player.h"
#include "collection/entry.h"
#include "collection/picture_list.h"
#include "input/command.h"
#include "platform/clock.h"
#include "platform/decimal_text.h"
#include "platform/frame_rate.h"
#include "remote/remote_control.h"
#include "show/crossfade.h"
#include "show/video_mode.h"
#include "showlog/show_log.h"

#include <algorithm>
#include <climits>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <new>
#include <thread>

#include <sys/stat.h>

namespace {

struct ValueOption {
  const char *name;
  int Settings::*target;
  bool atLeastOne;
};

struct TextOption {
  const char *name;
  std::string Settings::*target;
};

struct FlagOption {
  const char *name;
  void (*apply)(Settings &s);
};

// One row an option, as the usage text and the manual page list them.
// clang-format off
const ValueOption valueOptions[] = {
    {"-delay", &Settings::delay, false},
    {"-width", &Settings::width, true},
    {"-height", &Settings::height, true},
    {"-bpp", &Settings::desired_bpp, false},
    {"-workers", &Settings::workers, false},
    {"-memory", &Settings::memoryMb, true},
    {"-crossfade", &Settings::crossfade, false},
};
// clang-format on
// clang-format off
const TextOption textOptions[] = {
    {"-ipc", &Settings::ipcPath},
    {"-osc", &Settings::oscListen},
    {"-osc-send", &Settings::oscSend},
    {"-list", &Settings::listFile},
    {"-replay", &Settings::replayLog},
};
// clang-format on
const FlagOption flagOptions[] = {
    {"-speedy", [](Settings &s) { s.speedy = 1; }},
    {"-fade", [](Settings &s) { s.nofade = 0; }},
    {"-warp", [](Settings &s) { s.video_flags |= SDL_HWPALETTE; }},
    {"-hw", [](Settings &s) { s.video_flags |= SDL_HWSURFACE; }},
    {"-flip", [](Settings &s) { s.video_flags |= SDL_DOUBLEBUF; }},
    {"-norec", [](Settings &s) { s.recDir = false; }},
    {"-fullscreen", [](Settings &s) { s.video_flags |= SDL_FULLSCREEN; }},
    {"-fit", [](Settings &s) { s.fit = true; }},
    {"-link", [](Settings &s) { s.link = true; }},
    {"-watch", [](Settings &s) { s.watch = true; }},
    {"-newest",
     [](Settings &s) {
       s.watch = true;
       s.newest = true;
     }},
    {"-audio",
     [](Settings &s) {
       s.initFlags |= SDL_INIT_CDROM;
       std::printf("Enabling subsystem CDROM for playing cd audio");
     }},
};

// -fps: the rate, and the delay it comes nearest to, which the delay keys start from.
bool takeFrameRate(const char *text, Settings *settings, Pacing *pacing, std::string *error) {
  platform::FrameRate rate;
  if (!platform::parseFrameRate(text, &rate)) {
    *error = "The -fps option requires a rate above 0 and at most 1000, such as 25, 29.97 or "
             "30000/1001\n";
    return false;
  }
  pacing->schedule.start(rate, 0);
  settings->delay = platform::nearestDelay(rate);
  return true;
}

// A number of beats: at least 1/64 (at the fastest tempo still about a ms), at most 1000.
bool readBeats(const char *text, platform::FrameRate *beats) {
  return platform::parseFrameRate(text, beats) && 64 * beats->num >= beats->den;
}

bool takeBeats(const char *text, Settings *s) {
  platform::FrameRate beats;
  if (!readBeats(text, &beats))
    return false;
  s->beats = static_cast<double>(beats.num) / beats.den;
  s->beatsText = std::to_string(beats.num) + (beats.den > 1 ? "/" + std::to_string(beats.den) : "");
  return true;
}

bool takeQuantum(const char *text, Settings *s) {
  platform::FrameRate quantum;
  if (!readBeats(text, &quantum))
    return false;
  s->quantum = static_cast<double>(quantum.num) / quantum.den;
  s->quantumText = platform::decimalText(s->quantum, 3);
  return true;
}

bool takeLinkOffset(const char *text, Settings *s) {
  int ms = 0;
  if (!parseInteger(text, &ms) || ms < -1000 || ms > 1000)
    return false;
  s->linkOffset = ms;
  return true;
}

// The options of -link, which mean nothing without it.
struct LinkOption {
  const char *name;
  bool (*take)(const char *text, Settings *s);
  const char *wanted;
};
const LinkOption linkOptions[] = {
    {"-beats", takeBeats, "a number of beats from 1/64 to 1000, such as 1, 2, 1/2 or 0.25"},
    {"-quantum", takeQuantum, "a number of beats from 1/64 to 1000, such as 4"},
    {"-link-offset", takeLinkOffset, "whole ms from -1000 to 1000, such as 20 or -15"},
};

// A list and a replay take the place of the folder, and of each other.
bool checkPictureSource(const Settings &s, std::string *error) {
  bool list = !s.listFile.empty();
  bool replay = !s.replayLog.empty();
  if (!list && !replay)
    return true;
  const char *option = list ? "-list" : "-replay";
  if (list && replay)
    *error = "The -list and -replay options cannot be used together\n";
  else if (s.rootDir != ".")
    *error = std::string("The ") + option +
             " option takes the place of a folder: give no folder with it\n";
  else if (s.watch)
    *error = std::string("The ") + (s.newest ? "-newest" : "-watch") +
             " option watches a folder: it cannot be used with " + option + "\n";
  else if (replay && s.link)
    *error = "The -replay option keeps the times of its log: it cannot be used with -link\n";
  else
    return true;
  return false;
}

// Given back when memory runs out, so that finishing the show log finds room.
void *memoryReserve = nullptr;
constexpr size_t memoryReserveSize = 64 * 1024;
// The show the new-handler finishes: the handler is called without arguments.
Show *showRunningOutOfMemory = nullptr;

// The thread that may finish the show: the beat session's threads allocate too.
std::thread::id showThread;

[[noreturn]] void outOfMemory() {
  // Should the ending itself run out, the next failure ends the process at once.
  std::set_new_handler(nullptr);
  if (std::this_thread::get_id() != showThread) {
    // The show's own thread may be writing the log right now; every record it finished is
    // in the file already.
    std::fputs("Out of memory!\n", stderr);
    std::abort();
  }
  std::free(memoryReserve);
  memoryReserve = nullptr;
  std::fputs("Out of memory!\n", stderr);
  if (showRunningOutOfMemory)
    finishShow(*showRunningOutOfMemory);
  std::exit(1);
}

} // namespace

void endShowWhenMemoryRunsOut(Show &show) {
  if (!memoryReserve)
    memoryReserve = std::malloc(memoryReserveSize);
  showRunningOutOfMemory = &show;
  showThread = std::this_thread::get_id();
  std::set_new_handler(outOfMemory);
}

void finishShow(Show &show) {
  if (show.remote)
    show.remote->close();
  show.log.close(show.state.pacing);
  cdClose(show.cd);
}

std::vector<CommandLineOption> commandLineOptions() {
  std::vector<CommandLineOption> options;
  for (const ValueOption &o : valueOptions)
    options.push_back({o.name, true});
  for (const TextOption &o : textOptions)
    options.push_back({o.name, true});
  for (const FlagOption &o : flagOptions)
    options.push_back({o.name, false});
  for (const LinkOption &o : linkOptions)
    options.push_back({o.name, true});
  options.push_back({"-fps", true});
  // Its drive or disc image may be left out.
  options.push_back({"-cdda", true});
  return options;
}

// What follows -cdda is its drive or disc image unless it is the next option or a folder to
// show.
bool isCddaSource(const char *arg) {
  struct stat st;
  return arg[0] != '\0' && arg[0] != '-' && !(stat(arg, &st) == 0 && S_ISDIR(st.st_mode));
}

bool parseCommandLine(int argc, char **argv, Settings *settings, Pacing *pacing,
                      std::string *error) {
  const char *needsLink = nullptr;
  for (int i = 1; i < argc; ++i) {
    const char *arg = argv[i];
    bool matched = false;
    for (const LinkOption &o : linkOptions) {
      if (std::strcmp(arg, o.name) != 0)
        continue;
      matched = true;
      if (i + 1 >= argc) {
        *error = std::string("The ") + o.name + " option requires an argument\n";
        return false;
      }
      if (!o.take(argv[++i], settings)) {
        *error = std::string("The ") + o.name + " option requires " + o.wanted + "\n";
        return false;
      }
      if (!needsLink)
        needsLink = o.name;
    }
    if (matched)
      continue;
    if (std::strcmp(arg, "-cdda") == 0) {
      settings->cdda = true;
      if (i + 1 < argc && isCddaSource(argv[i + 1]))
        settings->cddaSource = argv[++i];
      continue;
    }
    if (std::strcmp(arg, "-fps") == 0) {
      if (i + 1 >= argc) {
        *error = "The -fps option requires an argument\n";
        return false;
      }
      if (!takeFrameRate(argv[++i], settings, pacing, error))
        return false;
      settings->paceGiven = true;
      continue;
    }
    for (const ValueOption &o : valueOptions) {
      if (std::strcmp(arg, o.name) != 0)
        continue;
      matched = true;
      int value = i + 1 < argc ? std::atoi(argv[i + 1]) : 0;
      if (i + 1 >= argc || (o.atLeastOne && value < 1)) {
        *error = std::string("The ") + o.name + " option requires an argument\n";
        return false;
      }
      settings->*o.target = value;
      // Of -delay and -fps, the last one given sets the pace.
      if (o.target == &Settings::delay) {
        pacing->schedule.stop();
        settings->paceGiven = true;
      }
      ++i;
    }
    for (const TextOption &o : textOptions) {
      if (std::strcmp(arg, o.name) != 0)
        continue;
      matched = true;
      if (i + 1 >= argc || argv[i + 1][0] == '\0') {
        *error = std::string("The ") + o.name + " option requires an argument\n";
        return false;
      }
      settings->*o.target = argv[++i];
    }
    for (const FlagOption &o : flagOptions) {
      if (std::strcmp(arg, o.name) != 0)
        continue;
      matched = true;
      o.apply(*settings);
    }
    if (!matched)
      settings->rootDir = arg;
  }
  if (settings->cdda && !(settings->initFlags & SDL_INIT_CDROM)) {
    *error = "The -cdda option needs -audio\n";
    return false;
  }
  if (needsLink && !settings->link) {
    *error = std::string("The ") + needsLink + " option needs -link\n";
    return false;
  }
  return checkPictureSource(*settings, error);
}

void printBanner(const Settings &s, const Pacing &pacing) {
  std::printf("Zelvaronix Configuration\n");
  std::printf("------------------------\n");
  std::printf("delay = %d\n", s.delay);
  if (pacing.schedule.active())
    std::printf("fps = %s\n", platform::frameRateText(pacing.schedule.rate()).c_str());
  std::printf("pause = %s\n", s.pause ? "true" : "false");
  std::printf("recDir = %s\n", s.recDir ? "true" : "false");
  std::printf("nofade = %d\n", s.nofade);
  std::printf("speedy = %d\n", s.speedy);
  std::printf("flip = %d\n", s.flip);
  std::printf("desired_bpp = %d\n", s.desired_bpp);
  std::printf("video_flags = %d\n", static_cast<int>(s.video_flags));
  std::printf("filefilter = %s\n", s.filefilter);
  if (s.link)
    std::printf("link: a picture every %s beat(s), quantum %s, offset %d ms\n", s.beatsText.c_str(),
                s.quantumText.c_str(), s.linkOffset);
  std::printf("---------------------\n");
  std::printf("\n");
}

static void setWindowIcon() {
  Uint8 *mask = nullptr;
  SDL_Surface *icon = loadIcon(findDataFile("icon_zelvaro.bmp").c_str(), &mask);
  if (icon)
    SDL_WM_SetIcon(icon, mask);
  std::free(mask);
}

int runShow(Show &show, int argc, char **argv, bool *begun) {
  *begun = false;
  Settings &settings = show.state.settings;
  Pacing &pacing = show.state.pacing;
  endShowWhenMemoryRunsOut(show);
  unsigned seed = static_cast<unsigned>(std::time(nullptr));
  show.walkRandom.seed(seed);
  // Apart from the walk's, so that a picture's cell and the walk's pick are not one draw.
  show.state.grid.random.seed(seed + 1);
  show.log.open();

  std::string error;
  if (!parseCommandLine(argc, argv, &settings, &pacing, &error)) {
    std::fputs(error.c_str(), stderr);
    return 1;
  }
  settings.filefilter = "*.jpg";
  printBanner(settings, pacing);

  const char *startupName = "00_dscf2602.jpg";
  std::string startupPicture = FileEntry(findDataFile(startupName)).getPath();
  Replay replay;
  if (!settings.listFile.empty())
    show.tree = readPictureListFile(settings.listFile, &error);
  else if (!settings.replayLog.empty() &&
           readReplay(settings.replayLog, startupName, startupPicture, &replay, &error))
    show.tree = std::move(replay.tree);
  if ((!settings.listFile.empty() || !settings.replayLog.empty()) && !show.tree) {
    std::fprintf(stderr, "%s\n", error.c_str());
    return 1;
  }

  // Refused before anything starts: a show that cannot be reached as asked is no show.
  std::unique_ptr<remote::RemoteControl> remote;
  if (!settings.ipcPath.empty() || !settings.oscListen.empty() || !settings.oscSend.empty()) {
    remote = std::make_unique<remote::RemoteControl>();
    bool opened = (settings.ipcPath.empty() || remote->openSocket(settings.ipcPath, &error)) &&
                  (settings.oscListen.empty() || remote->openOsc(settings.oscListen, &error)) &&
                  (settings.oscSend.empty() || remote->openOscSend(settings.oscSend, &error));
    if (!opened) {
      std::fprintf(stderr, "%s\n", error.c_str());
      return 1;
    }
  }
  show.remote = remote.get();
  // Whichever way the show returns from here, nothing points at the closed remote after it.
  struct ForgetRemote {
    Show &show;
    ~ForgetRemote() { show.remote = nullptr; }
  } forgetRemote{show};

  // Joined before the screen opens, so that the peers are found meanwhile.
  std::unique_ptr<beat::BeatSession> session;
  if (settings.link) {
    session = beat::joinLinkSession(startTempo(settings, pacing.schedule.rate()), settings.quantum,
                                    &error);
    if (!session) {
      std::fprintf(stderr, "%s\n", error.c_str());
      return 1;
    }
    // The session's beat paces the show from here.
    pacing.schedule.stop();
  }
  std::unique_ptr<LinkFollow> link;
  struct ForgetLink {
    Show &show;
    ~ForgetLink() { show.link = nullptr; }
  } forgetLink{show};

  // Without a watch the show still shows the folder, as it is at the scan.
  std::unique_ptr<FolderFollow> follow;
  if (settings.watch) {
    follow = std::make_unique<FolderFollow>(settings.newest);
    if (!follow->open(&error)) {
      std::fprintf(stderr, "%s\n", error.c_str());
      follow.reset();
    }
  }
  show.follow = follow.get();
  struct ForgetFollow {
    Show &show;
    ~ForgetFollow() { show.follow = nullptr; }
  } forgetFollow{show};

  // The show waits for its children (workers, the checks of disc images) and reads how they
  // ended, which an ignored SIGCHLD inherited from whatever started it would hide.
  std::signal(SIGCHLD, SIG_DFL);

  // Workers are started before SDL is, and never by a fork: none shares the display's
  // connection or SDL's state.
  std::unique_ptr<ReadAhead> readAhead;
  ReadAheadLimits limits = readAheadLimitsFor(settings.workers, settings.width, settings.height,
                                              settings.memoryMb, settings.crossfade > 0);
  if (settings.workers != 0)
    readAhead = startReadAhead(limits);
  show.readAhead = readAhead.get();
  // Without workers the show's own process decodes, with the header checks a worker makes.
  show.pictureMemoryLimit = limits.pool.memoryLimit;

  settings.initFlags |= SDL_INIT_VIDEO;
  if (SDL_Init(settings.initFlags) < 0) {
    std::fprintf(stderr, "Couldn't initialize SDL: %s\n", SDL_GetError());
    return 1;
  }
  std::atexit(SDL_Quit);
  // After SDL, whose audio it starts here: its own thread only opens and closes it.
  if (settings.cdda)
    show.cd.digital = std::make_shared<cdaudio::DiscPlayer>(settings.cddaSource);
  catchHangup();

  if (!openShowScreen(settings, show.state.screen))
    return 1;
  // A palette screen cannot mix two pictures' colours, and the back of a second buffer does not
  // hold what is visible: the show goes on with cuts.
  if (settings.crossfade > 0 && !crossfadeFits(show.state.screen.surface))
    std::fputs(
        show.state.screen.surface->format->BitsPerPixel < 15
            ? "-crossfade needs a screen of 15 bits or more; the pictures change without it\n"
            : "-crossfade needs a screen with one buffer; the pictures change without it\n",
        stderr);

  std::string caption = std::string("Zelvaronix  ") + version;
  SDL_WM_SetCaption(caption.c_str(), "zelvaro.bmp");
  setWindowIcon();
  SDL_ShowCursor(SDL_DISABLE);

  if (session) {
    link = std::make_unique<LinkFollow>(std::move(session), settings);
    show.link = link.get();
    followSession(show);
    show.log.writeText(linkLogElement(show).c_str());
  }
  show.log.writeTimeMark("start");
  pacing.lastShowTicks = static_cast<Sint32>(platform::getTicks());
  pacing.schedule.restart(pacing.lastShowTicks);
  // A replay's first display is due as long after the start as the original's was.
  if (replay.firstDue >= 0)
    pacing.times.displayedAt(pacing.lastShowTicks, replay.firstDue, true);
  show.log.writeText("<init");

  *begun = true;
  LoopEnd end = runLoop(show, settings.replayLog.empty() ? showStep(startupPicture) : replayStep());
  show.readAhead = nullptr;
  return end.status;
}
