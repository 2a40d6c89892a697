// Turning the log's bytes into text for the page.
#pragma once

#include <string>

namespace report {

// Escapes the five HTML special characters. Bytes that do not form UTF-8, and control
// characters, are written as \xHH so that a name from any file system stays readable and the
// page stays valid UTF-8.
std::string htmlText(const std::string &raw);

// A coordinate with at most two decimals and no trailing zeros.
std::string svgNumber(double value);

// The last path component.
std::string baseName(const std::string &path);

} // namespace report
