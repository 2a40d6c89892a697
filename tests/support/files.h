// Files for tests: reading one whole, writing a picture of one colour as a BMP, and making one
// with a program of the test packages (an encoder, ImageMagick).
#pragma once

#include <SDL.h>

#include <string>
#include <vector>

namespace testing_support {

// The file's bytes; empty when it cannot be read.
std::string readFile(const std::string &path);

// The file's bytes as unsigned ones, as the decoders take them.
std::vector<unsigned char> readBytes(const std::string &path);

// Runs a shell command with its output discarded; false (with a test failure naming it) when
// it does not succeed, as when its program is missing.
bool runQuietly(const std::string &command);

// A w x h 24-bit BMP filled with r, g, b; false (with a test failure) when it cannot be written.
bool writeBmp(const std::string &path, int w, int h, Uint8 r, Uint8 g, Uint8 b);

} // namespace testing_support
