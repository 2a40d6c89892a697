/*
 * Reads files back for the tests and makes new ones. The functions that make something report a
 * failure to GoogleTest themselves before returning false, so a caller need only stop.
 */
#include "support/files.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

namespace testing_support {

std::string readFile(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  // An empty or unopened file inserts nothing, which leaves the string empty.
  ss << in.rdbuf();
  return ss.str();
}

std::vector<unsigned char> readBytes(const std::string &path) {
  std::string bytes = readFile(path);
  return std::vector<unsigned char>(bytes.begin(), bytes.end());
}

bool runQuietly(const std::string &command) {
  int status = std::system((command + " >/dev/null 2>&1").c_str());
  if (status != 0)
    ADD_FAILURE() << "failed (" << status << "): " << command;
  return status == 0;
}

bool writeBmp(const std::string &path, int w, int h, Uint8 r, Uint8 g, Uint8 b) {
  SDL_Surface *s = SDL_CreateRGBSurface(SDL_SWSURFACE, w, h, 24, 0xff, 0xff00, 0xff0000, 0);
  if (!s) {
    ADD_FAILURE() << "no " << w << "x" << h << " surface: " << SDL_GetError();
    return false;
  }
  SDL_FillRect(s, nullptr, SDL_MapRGB(s->format, r, g, b));
  // The result is kept so that the surface is freed on both outcomes, after SDL_GetError has been
  // read.
  bool saved = SDL_SaveBMP(s, path.c_str()) == 0;
  if (!saved)
    ADD_FAILURE() << "cannot write " << path << ": " << SDL_GetError();
  SDL_FreeSurface(s);
  return saved;
}

} // namespace testing_support
