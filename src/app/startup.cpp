#include "app/startup.h"

#include "app/data_files.h"
#include "app/event_loop.h"
#include "app/icon.h"
#include "app/main_loop.h"
#include "app/presentation_cycle.h"
#include "app/read_ahead.h"
#include "collection/entry.h"
#include "platform/clock.h"
#include "platform/frame_rate.h"
#include "show/video_mode.h"
#include "showlog/show_log.h"
#include "state/show_state.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

namespace {

struct ValueOption {
  const char *name;
  int *target;
  bool atLeastOne;
};

struct FlagOption {
  const char *name;
  void (*apply)();
};

// One row an option, as the usage text and the manual page list them.
// clang-format off
const ValueOption valueOptions[] = {
    {"-delay", &state.delay, false},
    {"-width", &state.width, true},
    {"-height", &state.height, true},
    {"-bpp", &state.desired_bpp, false},
    {"-workers", &state.workers, false},
};
// clang-format on
const FlagOption flagOptions[] = {
    {"-speedy", [] { state.speedy = 1; }},
    {"-fade", [] { state.nofade = 0; }},
    {"-warp", [] { state.video_flags |= SDL_HWPALETTE; }},
    {"-hw", [] { state.video_flags |= SDL_HWSURFACE; }},
    {"-flip", [] { state.video_flags |= SDL_DOUBLEBUF; }},
    {"-norec", [] { state.recDir = false; }},
    {"-fullscreen", [] { state.video_flags |= SDL_FULLSCREEN; }},
    {"-fit", [] { state.fit = true; }},
    {"-audio",
     [] {
       state.initFlags |= SDL_INIT_CDROM;
       std::printf("Enabling subsystem CDROM for playing cd audio");
     }},
};

// -fps: the rate, and the delay it comes nearest to, which the delay keys start from.
bool takeFrameRate(const char *text, std::string *error) {
  platform::FrameRate rate;
  if (!platform::parseFrameRate(text, &rate)) {
    *error = "The -fps option requires a rate above 0 and at most 1000, such as 25, 29.97 or "
             "30000/1001\n";
    return false;
  }
  state.schedule.start(rate, 0);
  int64_t period = (2000 * rate.den + rate.num) / (2 * rate.num);
  state.delay = static_cast<int>(std::min<int64_t>(period, INT_MAX));
  return true;
}

} // namespace

std::vector<CommandLineOption> commandLineOptions() {
  std::vector<CommandLineOption> options;
  for (const ValueOption &o : valueOptions)
    options.push_back({o.name, true});
  for (const FlagOption &o : flagOptions)
    options.push_back({o.name, false});
  options.push_back({"-fps", true});
  return options;
}

bool parseCommandLine(int argc, char **argv, std::string *error) {
  for (int i = 1; i < argc; ++i) {
    const char *arg = argv[i];
    bool matched = false;
    if (std::strcmp(arg, "-fps") == 0) {
      if (i + 1 >= argc) {
        *error = "The -fps option requires an argument\n";
        return false;
      }
      if (!takeFrameRate(argv[++i], error))
        return false;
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
      *o.target = value;
      // Of -delay and -fps, the last one given sets the pace.
      if (o.target == &state.delay)
        state.schedule.stop();
      ++i;
    }
    for (const FlagOption &o : flagOptions) {
      if (std::strcmp(arg, o.name) != 0)
        continue;
      matched = true;
      o.apply();
    }
    if (!matched)
      state.rootDir = arg;
  }
  return true;
}

void printBanner() {
  std::printf("Zelvaronix Configuration\n");
  std::printf("------------------------\n");
  std::printf("delay = %d\n", state.delay);
  if (state.schedule.active())
    std::printf("fps = %s\n", platform::frameRateText(state.schedule.rate()).c_str());
  std::printf("pause = %s\n", state.pause ? "true" : "false");
  std::printf("recDir = %s\n", state.recDir ? "true" : "false");
  std::printf("nofade = %d\n", state.nofade);
  std::printf("speedy = %d\n", state.speedy);
  std::printf("flip = %d\n", state.flip);
  std::printf("desired_bpp = %d\n", state.desired_bpp);
  std::printf("video_flags = %d\n", static_cast<int>(state.video_flags));
  std::printf("filefilter = %s\n", state.filefilter);
  std::printf("---------------------\n");
  std::printf("\n");
}

static void setWindowIcon() {
  SDL_Surface *icon = loadIcon(findDataFile("icon_zelvaro.bmp").c_str(), &state.iconMask);
  if (icon)
    SDL_WM_SetIcon(icon, state.iconMask);
  std::free(state.iconMask);
  state.iconMask = nullptr;
}

static void showStartupPicture() {
  FileEntry *entry = new FileEntry(findDataFile("00_dscf2602.jpg"));
  std::string path = entry->getPath();
  pollEvents();
  showPicture(path.c_str());
  delete entry;
}

void runShow(int argc, char **argv) {
  endShowWhenMemoryRunsOut();
  assignStartupValues();
  std::srand(static_cast<unsigned>(std::time(nullptr)));
  openShowLog();

  std::string error;
  if (!parseCommandLine(argc, argv, &error)) {
    std::fputs(error.c_str(), stderr);
    std::exit(1);
  }
  state.filefilter = "*.jpg";
  printBanner();

  // Workers are started before SDL is, and never by a fork: none shares the display's
  // connection or SDL's state.
  if (state.workers != 0)
    startReadAhead(readAheadLimitsFor(state.workers));

  state.initFlags |= SDL_INIT_VIDEO;
  if (SDL_Init(state.initFlags) < 0) {
    std::fprintf(stderr, "Couldn't initialize SDL: %s\n", SDL_GetError());
    std::exit(1);
  }
  std::atexit(SDL_Quit);
  catchHangup();

  if (!openShowScreen())
    std::exit(1);

  std::string caption = std::string("Zelvaronix  ") + version;
  SDL_WM_SetCaption(caption.c_str(), "zelvaro.bmp");
  setWindowIcon();
  SDL_ShowCursor(SDL_DISABLE);

  writeTimeMark(state.showLog, "start");
  state.lastShowTicks = static_cast<Sint32>(platform::getTicks());
  state.schedule.restart(state.lastShowTicks);
  writeShowLogText("<init");

  showStartupPicture();
  playCollection();
}
