// A fresh directory for tests that build a tree of files and links, and the
// "@" shorthand for it in the paths of their tables.
#pragma once

#include <string>

#include <ftw.h>
#include <limits.h>
#include <stdio.h>
#include <stdlib.h>

// Replaces every "@" of `pattern` by `root`.
inline std::string at(const char *pattern, const std::string &root)
{
	std::string s;

	for (const char *p = pattern; *p; p++) {
		if (*p == '@')
			s += root;
		else
			s += *p;
	}
	return s;
}

// A new directory under /tmp named after `prefix`, by its canonical path;
// "" when it cannot be made.
inline std::string make_scratch_dir(const char *prefix)
{
	std::string tmpl = std::string("/tmp/") + prefix + ".XXXXXX";
	char real[PATH_MAX];

	if (mkdtemp(&tmpl[0]) == nullptr || realpath(tmpl.c_str(), real) == nullptr)
		return "";
	return real;
}

inline int remove_scratch_entry(const char *path, const struct stat *, int, struct FTW *)
{
	return remove(path);
}

// Removes `dir` and everything below it, links not followed.
inline void remove_scratch_dir(const std::string &dir)
{
	if (!dir.empty())
		(void)nftw(dir.c_str(), remove_scratch_entry, 16, FTW_DEPTH | FTW_PHYS);
}
