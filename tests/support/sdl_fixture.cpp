/*
 * Builds what the tests stand on: an SDL screen, a show state, a temporary folder, a current
 * folder and captured streams. The classes take something over in their constructor or SetUp and
 * give it back in their destructor or TearDown, so nesting matters: a CurrentFolder declared after
 * its TempDir moves out before the folder is removed. Capturing works on file descriptors, so it
 * catches what goes through stdio as well as direct writes.
 */
#include "support/sdl_fixture.h"

#include "platform/sdl_implementation.h"
#include "state/show_state.h"

#include <fcntl.h>
#include <grp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace testing_support {

ShowState startupShowState() {
  ShowState s;
  s.settings.filefilter = "*.jpg";
  return s;
}

SDL_Surface *refuseEveryMode(int, int, int, Uint32) {
  SDL_SetError("no such mode");
  return nullptr;
}

void pushKey(Uint8 type, SDLKey sym, Uint32 mod) {
  SDL_Event e{};
  e.type = type;
  e.key.type = type;
  e.key.state = type == SDL_KEYDOWN ? SDL_PRESSED : SDL_RELEASED;
  e.key.keysym.sym = sym;
  e.key.keysym.mod = static_cast<SDLMod>(mod);
  SDL_PushEvent(&e);
}

std::string openError(const std::string &path) {
  // An error left by an earlier call must not pass for one of this attempt.
  SDL_ClearError();
  SDL_RWops *file = SDL_RWFromFile(path.c_str(), "rb");
  if (file) {
    SDL_RWclose(file);
    return "(" + path + " opens)";
  }
  return SDL_GetError();
}

void SdlTest::SetUp() {
  state = startupShowState();
  logFile = std::tmpfile();
  ASSERT_EQ(0, SDL_Init(SDL_INIT_VIDEO)) << SDL_GetError();
}

void SdlTest::TearDown() {
  SDL_Event e;
  while (SDL_PollEvent(&e)) {
  }
  SDL_Quit();
  // SDL_Quit frees the screen surface, so the pointer may not be used after it.
  state.screen.surface = nullptr;
  if (logFile)
    std::fclose(logFile);
  logFile = nullptr;
}

void ScreenClockTest::SetUp() {
  SdlTest::SetUp();
  openScreen();
  clock = std::make_unique<VirtualClock>(1000);
  state.pacing.lastShowTicks = 1000;
}

void ScreenClockTest::TearDown() {
  // Binds SDL's clock again before SDL is shut down.
  clock.reset();
  SdlTest::TearDown();
}

void SdlTest::openScreen(int w, int h, int bpp, Uint32 flags) {
  state.screen.surface = SDL_SetVideoMode(w, h, bpp, flags);
  ASSERT_NE(nullptr, state.screen.surface) << SDL_GetError();
  // As the show does after every new mode.
  platform::forgetEventsOfNewMode();
}

std::string SdlTest::depth() { return std::to_string(state.screen.surface->format->BitsPerPixel); }

std::string SdlTest::logText() {
  std::fflush(logFile);
  // The stream stands at its end after writing, so its position is the length of the text; the
  // last seek puts it back there for the next write.
  long end = std::ftell(logFile);
  std::string text(static_cast<size_t>(end), '\0');
  std::rewind(logFile);
  size_t got = std::fread(&text[0], 1, text.size(), logFile);
  text.resize(got);
  std::fseek(logFile, 0, SEEK_END);
  return text;
}

bool giveUpRoot(const std::string &folder) {
  if (geteuid() != 0)
    return true;
  // setuid comes last because setgroups and setgid need root: once the process is nobody, it could
  // no longer drop its groups.
  const gid_t nobodyGroup = 65534;
  const uid_t nobody = 65534;
  // The child works in folder from here on: nobody may not be let into the folders above it.
  return chmod(folder.c_str(), 0755) == 0 && chdir(folder.c_str()) == 0 &&
         setgroups(0, nullptr) == 0 && setgid(nobodyGroup) == 0 && setuid(nobody) == 0;
}

TempDir::TempDir() {
  char templ[] = "/tmp/zvtest.XXXXXX";
  char *made = mkdtemp(templ);
  path_ = made ? made : "";
}

namespace {

// Folders made unreadable by a test must be opened again before they can be removed.
void makeRemovable(const std::filesystem::path &folder) {
  namespace fs = std::filesystem;
  // The error codes keep the destructor that calls this from throwing. Rights are added before the
  // folder is listed, and links are not followed, so the walk stays inside the folder.
  std::error_code ec;
  fs::permissions(folder, fs::perms::owner_all, fs::perm_options::add, ec);
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
    if (it->symlink_status(ec).type() == fs::file_type::directory)
      makeRemovable(it->path());
}

} // namespace

TempDir::~TempDir() {
  if (path_.empty())
    return;
  makeRemovable(path_);
  std::error_code ec;
  std::filesystem::remove_all(path_, ec);
}

void TempDir::makeDir(const std::string &relative) const {
  std::filesystem::create_directories(path_ + "/" + relative);
}

void TempDir::writeFile(const std::string &relative, const std::string &content) const {
  std::filesystem::path p(path_ + "/" + relative);
  std::filesystem::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << content;
}

CurrentFolder::CurrentFolder(const std::string &path) {
  char buf[4096];
  // The current folder may have no path, as when it was removed; the way back then leads to the
  // root folder.
  saved_ = getcwd(buf, sizeof buf) ? buf : "/";
  ok_ = chdir(path.c_str()) == 0;
}

CurrentFolder::~CurrentFolder() {
  if (chdir(saved_.c_str()) != 0)
    std::perror(saved_.c_str());
}

CapturedStream::CapturedStream(int fd) : fd_(fd) {
  char templ[] = "/tmp/zvcapture.XXXXXX";
  int tmp = mkstemp(templ);
  file_ = templ;
  // Text still buffered belongs to the old target and has to go out before the descriptor is
  // redirected.
  std::fflush(fd == 1 ? stdout : stderr);
  saved_ = dup(fd);
  dup2(tmp, fd);
  close(tmp);
}

CapturedStream::~CapturedStream() {
  // Read while the descriptor still points at the file, since text() flushes the stream into it.
  std::string captured = text();
  dup2(saved_, fd_);
  close(saved_);
  unlink(file_.c_str());
  // GoogleTest reports a failed check on standard output as it happens: while the stream was
  // captured that report went into the capture, so a failed test gets it back.
  if (::testing::Test::HasFailure()) {
    FILE *stream = fd_ == 1 ? stdout : stderr;
    std::fputs(captured.c_str(), stream);
    std::fflush(stream);
  }
}

std::string CapturedStream::text() {
  std::fflush(fd_ == 1 ? stdout : stderr);
  std::ifstream in(file_, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

} // namespace testing_support
