// Scratch directories for tests that build a tree of files and links, and
// the "@" shorthand for such a directory in the paths of their tables.
#pragma once

#include <string>

// Replaces every "@" of `pattern` by `root`.
std::string at(const char *pattern, const std::string &root);

// A new directory under /tmp named after `prefix`, by its canonical path;
// "" when it cannot be made.
std::string make_scratch_dir(const char *prefix);

// Removes `dir` and everything below it, links not followed. Nothing for "".
void remove_scratch_dir(const std::string &dir);

// Removes everything below `dir` and leaves it empty: 0 or -1.
int empty_scratch_dir(const char *dir);
