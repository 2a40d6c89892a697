// Files for tests: reading one whole, and writing a picture of one colour as a BMP.
#pragma once

#include <SDL.h>

#include <string>

namespace testing_support {

// The file's bytes; empty when it cannot be read.
std::string readFile(const std::string &path);

// A w x h 24-bit BMP filled with r, g, b; false (with a test failure) when it cannot be written.
bool writeBmp(const std::string &path, int w, int h, Uint8 r, Uint8 g, Uint8 b);

} // namespace testing_support
