// A list of pictures as a tree that the walks go over like a folder's: each group of lines
// (groups are parted by blank lines) is a folder of its own, so the next-folder key moves from
// group to group, and each line is a file whose path is the line as it was given.
#pragma once

#include "collection/entry.h"

#include <cstdio>
#include <memory>
#include <string>

// The longest show time a line may give: a day.
constexpr int longestShowTime = 24 * 60 * 60 * 1000;

// Reads the list from in, named name in messages. A line is a path, optionally followed by a
// tab and the picture's show time in ms; a line that begins with '#' is a comment. A time that
// is not a whole number from 0 to longestShowTime is reported on standard error ("List NAME,
// line N: ...") and the picture takes the show's delay. The root and the group folders have
// empty names, so that each file's path is its line. Returns nullptr with a message in *error
// when the list cannot be read.
std::unique_ptr<FolderEntry> readPictureList(FILE *in, const std::string &name, std::string *error);

// The same for the file at path, "-" for standard input.
std::unique_ptr<FolderEntry> readPictureListFile(const std::string &path, std::string *error);
