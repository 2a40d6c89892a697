// Fixtures shared by the unit tests: SDL on the dummy driver with a video surface, the show's
// records at their start-up values, a temporary folder, and captured standard streams.
#pragma once

#include <SDL.h>
#include <gtest/gtest.h>

#include "state/show_state.h"
#include "support/virtual_clock.h"

#include <memory>
#include <string>

namespace testing_support {

// The show's records at their start-up values, as the show has them before its command line.
ShowState startupShowState();

// A video mode setter that fails every time with "no such mode".
SDL_Surface *refuseEveryMode(int width, int height, int bpp, Uint32 flags);

// Pushes a key event as SDL would deliver it.
void pushKey(Uint8 type, SDLKey sym, Uint32 mod = 0);

// What SDL says when it cannot open path; the wording differs between SDL implementations.
std::string openError(const std::string &path);

class SdlTest : public ::testing::Test {
protected:
  // bpp 0 gives the dummy driver's default: 8 bits with a palette on classic SDL, 32 bits on
  // the compatibility library.
  void SetUp() override;
  void TearDown() override;
  void openScreen(int w = 640, int h = 480, int bpp = 0, Uint32 flags = 0);
  // The bits per pixel of the screen now, as text: the dummy driver's own depth is 8 on
  // classic SDL and 32 on the compatibility library.
  std::string depth();
  // Everything written to logFile so far.
  std::string logText();

  // The records at their start-up values, the screen set by openScreen.
  ShowState state = startupShowState();
  // A temporary file for a show log to write into.
  FILE *logFile = nullptr;
};

// The dummy screen and the virtual clock at 1000 ms with the last display at that instant:
// what the show loop's tests stand on.
class ScreenClockTest : public SdlTest {
protected:
  void SetUp() override;
  void TearDown() override;
  std::unique_ptr<VirtualClock> clock;
};

// A fresh folder under the system's temporary folder, removed with everything in it.
class TempDir {
public:
  TempDir();
  ~TempDir();
  const std::string &path() const { return path_; }
  // Creates a file (and its folders) below the folder, holding content.
  void writeFile(const std::string &relative, const std::string &content = "x") const;
  void makeDir(const std::string &relative) const;

private:
  std::string path_;
};

// For checks of what an ordinary user cannot read, since root reads every folder: a process
// running as root (a fresh machine's tests) lets others into folder, moves into it and becomes
// the user nobody for the rest of its life; the caller then names files relative to folder, as
// nobody may not pass the folders above it. Call it in a child, inside EXPECT_EXIT; false when
// it failed.
bool giveUpRoot(const std::string &folder);

// Runs with path as the current folder for the life of the object, then returns to the old one.
class CurrentFolder {
public:
  explicit CurrentFolder(const std::string &path);
  ~CurrentFolder();
  CurrentFolder(const CurrentFolder &) = delete;
  CurrentFolder &operator=(const CurrentFolder &) = delete;
  bool ok() const { return ok_; }

private:
  std::string saved_;
  bool ok_;
};

// Redirects standard output or error into a string for the life of the object.
class CapturedStream {
public:
  explicit CapturedStream(int fd);
  ~CapturedStream();
  std::string text(); // flushes and returns everything captured so far

private:
  int fd_;
  int saved_;
  std::string file_;
};

} // namespace testing_support
